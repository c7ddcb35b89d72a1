#include "support/Ini.h"

// Debian builds libsimpleini with the ICU converter; the header must agree.
#define SI_CONVERT_ICU
#include <SimpleIni.h>

#include <charconv>
#include <filesystem>
#include <mutex>

namespace {

// Held for reads too, so a read never sees a file half rewritten by a writer.
std::mutex g_iniLock;

// False also for a name that is not a regular file: SimpleIni reads a folder's
// "size" as a huge number and asks for that much memory.
bool Load(CSimpleIniA& ini, const std::string& file) {
    std::error_code ec;
    if (std::filesystem::exists(file, ec) && !std::filesystem::is_regular_file(file, ec))
        return false;
    ini.SetUnicode(true);
    try {
        return ini.LoadFile(file.c_str()) >= 0;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::string ReadIniString(const std::string& file, const std::string& section,
                          const std::string& key, const std::string& defaultValue) {
    std::lock_guard lock(g_iniLock);
    CSimpleIniA ini;
    if (!Load(ini, file)) return defaultValue;
    const char* v = ini.GetValue(section.c_str(), key.c_str(), nullptr);
    return v ? v : defaultValue;
}

int ReadIniInt(const std::string& file, const std::string& section, const std::string& key,
               int defaultValue) {
    std::string text = ReadIniString(file, section, key);
    auto b = text.find_first_not_of(" \t");
    auto e = text.find_last_not_of(" \t");
    if (b == std::string::npos) return defaultValue;
    int value = 0;
    auto [end, ec] = std::from_chars(text.data() + b, text.data() + e + 1, value);
    if (ec != std::errc() || end != text.data() + e + 1) return defaultValue;
    return value;
}

bool WriteIniString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value) {
    std::lock_guard lock(g_iniLock);
    CSimpleIniA ini;
    // A missing file is created; one that exists but cannot be read is left
    // alone rather than replaced by a file holding this key only.
    if (!Load(ini, file) && std::filesystem::exists(file)) return false;
    ini.SetValue(section.c_str(), key.c_str(), value.c_str());
    ini.SetSpaces(false);  // "key=value", as the files are written by hand and by the installer
    return ini.SaveFile(file.c_str(), false) >= 0;
}

bool WriteIniInt(const std::string& file, const std::string& section, const std::string& key,
                 int value) {
    return WriteIniString(file, section, key, std::to_string(value));
}
