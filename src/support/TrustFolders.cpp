#include "support/TrustFolders.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "support/Md5.h"

namespace {

// Nanoseconds of a modification time, so that two writes within a second differ.
std::string Modified(const struct stat& st) {
    return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// One folder's part of the stamp: its own identity and every regular file's
// name, size and time, in name order.
std::string FolderListing(const std::string& folder) {
    struct stat dir {};
    if (stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode)) return folder + "\n-\n";
    std::vector<std::string> lines;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        struct stat st {};
        // stat, not lstat: a link to a certificate counts by the file it names.
        if (stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        lines.push_back(it->path().filename().string() + "\t" + std::to_string(st.st_size) + "\t" +
                        Modified(st));
    }
    std::sort(lines.begin(), lines.end());
    std::string out = folder + "\n" + std::to_string(dir.st_ino) + " " + Modified(dir) + "\n";
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

}  // namespace

std::string UserTrustFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (config && *config == '/') return std::string(config) + "/lqreader/trust";
    if (home && *home) return std::string(home) + "/.config/lqreader/trust";
    return {};
}

std::vector<std::string> TrustFolders() {
    std::vector<std::string> folders{kSystemTrustFolder};
    if (std::string user = UserTrustFolder(); !user.empty()) folders.push_back(std::move(user));
    return folders;
}

std::string TrustFoldersStamp(const std::vector<std::string>& folders) {
    std::string listing;
    for (const std::string& folder : folders) listing += FolderListing(folder);
    // A file name holds no NUL byte, so Md5Hex sees the whole listing.
    return "trust:" + Md5Hex(listing);
}
