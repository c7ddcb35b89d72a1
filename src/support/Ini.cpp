#include "support/Ini.h"

// Debian builds libsimpleini with the ICU converter; the header must agree.
#define SI_CONVERT_ICU
#include <SimpleIni.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "support/Log.h"
#include "support/ReplaceFile.h"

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

namespace {

// The whole file with the key set, written beside it and renamed over it, so
// that a full disk or a crash leaves the old file. A link (a settings file kept
// elsewhere by its user) is written through, not replaced.
bool Rewrite(const std::string& file, const std::string& section, const std::string& key,
             const std::string& value) {
    CSimpleIniA ini;
    // A missing file is created; one that exists but cannot be read is left
    // alone rather than replaced by a file holding this key only.
    if (!Load(ini, file) && std::filesystem::exists(file)) {
        errno = EINVAL;
        return false;
    }
    ini.SetValue(section.c_str(), key.c_str(), value.c_str());
    ini.SetSpaces(false);  // "key=value", as the files are written by hand and by the installer
    std::string text;
    if (ini.Save(text, false) < 0) {
        errno = ENOMEM;
        return false;
    }
    std::error_code ec;
    std::filesystem::path target = file;
    if (std::filesystem::is_symlink(target, ec)) {
        target = std::filesystem::canonical(file, ec);  // fails for a link to nothing
        if (ec) {
            errno = ec.value();
            return false;
        }
    }
    return ReplaceFile(target, text);
}

}  // namespace

bool WriteIniString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value) {
    bool written = false;
    int why = 0;
    {
        std::lock_guard lock(g_iniLock);
        try {
            written = Rewrite(file, section, key, value);
            why = errno;
        } catch (const std::exception&) {
            why = ENOMEM;
        }
    }
    if (!written)
        WriteLog("设置写入失败：" + file + " [" + section + "] " + key + "：" + std::strerror(why));
    errno = written ? 0 : why;
    return written;
}

bool WriteIniInt(const std::string& file, const std::string& section, const std::string& key,
                 int value) {
    return WriteIniString(file, section, key, std::to_string(value));
}
