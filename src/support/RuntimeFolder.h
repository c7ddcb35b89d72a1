// The user's runtime folder: where the local OFD service's socket lives, with
// the locks that tie a service to the user's readers. Only this user may
// enter it, so only this user reaches the service.
#pragma once

#include <string>

namespace runtime {

inline constexpr const char* kServiceSocket = "ofdservice.sock";
// Held exclusively by the service that serves the socket beside it, for its life.
inline constexpr const char* kServiceLock = "ofdservice.lock";
// Held shared by every running reader of the user (ReaderPresence).
inline constexpr const char* kReadersLock = "readers.lock";

// $XDG_RUNTIME_DIR/lqreader/ when XDG_RUNTIME_DIR is an absolute folder of this
// user that nobody else may enter; else $TMPDIR/lqreader-UID/ (/tmp without
// TMPDIR). Made 0700 when missing; "" when the folder is refused (see
// PrivateFolder).
std::string Folder();

// The local service's socket: Folder() + kServiceSocket, or "".
std::string ServiceSocket();

// Creates `folder` 0700 when it is missing (its parent must exist), then
// whether it is a real folder (no link) of this user that group and others
// cannot enter.
bool PrivateFolder(const std::string& folder);

// The folder part of a socket's path, with its trailing "/".
std::string FolderOf(const std::string& socketPath);

}  // namespace runtime
