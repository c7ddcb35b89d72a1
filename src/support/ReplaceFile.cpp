#include "support/ReplaceFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

bool ReplaceFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::path temp = file;
    temp += ".tmp" + std::to_string(::getpid());
    std::FILE* out = std::fopen(temp.c_str(), "wb");
    if (!out) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size() &&
              std::fflush(out) == 0 && ::fsync(::fileno(out)) == 0;
    int why = ok ? 0 : errno;
    if (std::fclose(out) != 0 && ok) ok = false, why = errno;
    std::error_code ec;
    if (ok) std::filesystem::rename(temp, file, ec);
    if (ec) ok = false, why = ec.value();
    if (!ok) {
        std::filesystem::remove(temp, ec);
        errno = why;  // the failed step's, not the clean-up's
    }
    return ok;
}
