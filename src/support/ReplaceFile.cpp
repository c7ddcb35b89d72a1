#include "support/ReplaceFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace {

// Creates a new file beside `file` under a name nobody could have guessed,
// never one that exists, a link included: a link planted under a temporary
// name would otherwise have the write land on its target. -1 with errno set
// when none can be made.
int CreateTemporary(const std::filesystem::path& file, std::filesystem::path& temp) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 pick(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix = ".tmp";
        for (int i = 0; i < 10; ++i) suffix += kLetters[pick() % (sizeof kLetters - 1)];
        temp = file;
        temp += suffix;
        // 0666 and the umask, as any new file of the user's.
        const int fd =
            ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool ReplaceFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::path temp;
    const int fd = CreateTemporary(file, temp);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
    int why = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) ok = false, why = errno;
    std::error_code ec;
    // rename replaces `file` itself, a link there too, never the link's target.
    if (ok) std::filesystem::rename(temp, file, ec);
    if (ec) ok = false, why = ec.value();
    if (!ok) {
        std::filesystem::remove(temp, ec);
        errno = why;  // the failed step's, not the clean-up's
    }
    return ok;
}
