// The splash window's update check: is there an updater, does the upgrade server
// offer a newer version, and starting the updater. No window here: the splash
// runs the check off its thread and shows the prompt itself.
#pragma once

#include <chrono>
#include <optional>
#include <string>

struct AppState;

namespace startup {

// The updater: the executable "update" in the program folder.
inline constexpr const char* kUpdaterName = "update";

bool UpdaterPresent(const AppState& app);

// GET upgradeURL + "/Version.xml" (with the default address that gives two
// slashes, as it always has); "" for any failure: no connection, a time-out, a
// status other than 200. Connect and read time-outs of 30 s each.
std::string FetchVersionXml(const std::string& upgradeURL,
                            std::chrono::milliseconds connect = std::chrono::seconds(30),
                            std::chrono::milliseconds read = std::chrono::seconds(30));

// The text between the first "<version>" and the first "</version>", when both
// occur in that order (plain text search; the answer is not parsed as XML).
std::optional<std::string> RemoteVersion(const std::string& answer);

// Byte-wise comparison of version texts, not numeric: the first differing byte
// (unsigned) decides, and of two texts one of which starts the other the longer
// one is greater. So 1.0.9 is newer than 1.0.10720.
bool IsNewerVersion(const std::string& remote, const std::string& local);

// The version to offer: the remote one when the updater exists and the server
// names a newer version than m_Version; nullopt otherwise.
std::optional<std::string> CheckForUpdate(const AppState& app);

// "检测到新版本" + version + "，是否立即更新?"
std::string UpdatePrompt(const std::string& version);

// Writes m_Version as VER into [INFO] of the program INI, then starts
// "update auto=1" from the program folder, detached; its outcome is not
// looked at. False, with nothing started, when VER cannot be written.
bool StartUpdater(const AppState& app);

}  // namespace startup
