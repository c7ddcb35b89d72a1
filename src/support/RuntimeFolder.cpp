#include "support/RuntimeFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace runtime {

namespace {

std::string AbsoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    std::string folder = value && value[0] == '/' ? value : "";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// $XDG_RUNTIME_DIR as the XDG rules describe it: this user's, 0700. One
// inherited from another user (su, sudo keep the variable) is not ours.
bool OwnRuntimeDir(const std::string& dir) {
    struct stat st {};
    return !dir.empty() && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

bool PrivateFolder(const std::string& folder) {
    ::mkdir(folder.c_str(), 0700);  // EEXIST is the normal case
    struct stat st {};
    return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

std::string Folder() {
    const std::string xdg = AbsoluteEnv("XDG_RUNTIME_DIR");
    std::string folder;
    if (OwnRuntimeDir(xdg)) {
        folder = xdg + "/lqreader";
    } else {
        std::string tmp = AbsoluteEnv("TMPDIR");
        if (tmp.empty()) tmp = "/tmp";
        folder = tmp + "/lqreader-" + std::to_string(geteuid());
    }
    return PrivateFolder(folder) ? folder + "/" : "";
}

std::string ServiceSocket() {
    const std::string folder = Folder();
    return folder.empty() ? "" : folder + kServiceSocket;
}

std::string FolderOf(const std::string& socketPath) {
    const auto slash = socketPath.rfind('/');
    return slash == std::string::npos ? "./" : socketPath.substr(0, slash + 1);
}

}  // namespace runtime
