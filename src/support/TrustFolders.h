// Where trust anchors (certificates a person chose to trust for seal checks)
// are kept on this machine, shared by the OFD service, which reads them, and
// the reader, which adds and removes the user's own: /etc/lqreader/trust for
// the whole system and $XDG_CONFIG_HOME/lqreader/trust (~/.config/lqreader/trust
// when unset) for the user.
#pragma once

#include <string>
#include <vector>

inline constexpr const char* kSystemTrustFolder = "/etc/lqreader/trust";

// The user's folder; "" when neither XDG_CONFIG_HOME (an absolute path) nor
// HOME is set.
std::string UserTrustFolder();

// The system folder, then the user's when there is one.
std::vector<std::string> TrustFolders();

// A short text that changes whenever a certificate file in `folders` is added,
// removed, renamed or rewritten, or a folder appears or goes: the names, sizes
// and modification times of the folders' regular files. Reads the folders'
// listings only, no file's content, so it is cheap enough to take before every
// seal check. Never throws; a folder that cannot be read counts as empty.
std::string TrustFoldersStamp(const std::vector<std::string>& folders);
