// The four settings files in the program folder and the version string.
#pragma once

#include <string>
#include <string_view>

#include "app/AppState.h"

namespace config {

inline constexpr const char* kSettingsFile = "lqread.ini";  // [SETTING] zoomindex, cachesize
inline constexpr const char* kProgramIni = "lqreader.INI";  // [SETTING] httplib, [INFO] VER
inline constexpr const char* kUpdateIni = "update.ini";     // [INFO] url
inline constexpr const char* kServerIni = "SERVER.INI";     // [CONNECT] REQURL
// Put into the program folder by an installation: the folder is shared by the
// machine's users, and each keeps settings, cache and history of their own.
inline constexpr const char* kInstalledMarker = "INSTALLED";

inline constexpr const char* kDefaultUpgradeURL = "http://upgrade.lqreader.cn/fp_upgrade/lqreader/";
inline constexpr const char* kOrderServiceURL = "http://order.lqreader.cn:18083/qp-order/";
// The address an installation's SERVER.INI gives for the bundled ofdservice (as
// the package and run.sh write it). The reader reads it, and a missing
// SERVER.INI, as this user's own local service on its socket (LocalServiceURL):
// no other user reaches that one.
inline constexpr const char* kBundledServiceURL = "http://127.0.0.1:18750/";

// The parse cache's bound, cachesize in MB: the default and the range the
// preferences offer; a stored value outside the range reads as the default.
inline constexpr int kDefaultCacheMB = 500;
inline constexpr int kMinCacheMB = 10;
inline constexpr int kMaxCacheMB = 1024 * 1024;

// The version compiled into this build, in the four-part file-version form.
inline constexpr const char* kFileVersion = LQ_FILE_VERSION;

}  // namespace config

// "1.0.1.720" -> "1.0.10720": the last "." dropped, a tail shorter than four
// characters gets one "0" in front, the tail is at most five characters. A text
// without "." gives "" (there is no version to build).
std::string MakeVersion(std::string_view fileVersion);

// The program folder of the running executable, with a trailing "/".
std::string ProgramFolder();

// Whether the program folder is the user's own, to keep settings, cache and
// history in: a folder of this user that the user may write and that is no
// installation (it holds no kInstalledMarker). A system installation is
// nobody's own, root's neither.
bool OwnProgramFolder(const std::string& folder);

// The program folder when it is the user's own (a build folder, a portable
// copy); otherwise $XDG_DATA_HOME/lqreader/ (else ~/.local/share/lqreader/) for
// the cache and the history and $XDG_CONFIG_HOME/lqreader/ (else
// ~/.config/lqreader/) for the settings, created as needed.
void ChooseUserFolders(AppState& app);

// A data file (the cache, the history) in its folder.
std::string DataFile(const AppState& app, const char* name);
// The settings file to read: the user's copy when there is one, else the one
// shipped in the program folder. lqread.ini, which only the reader writes, is
// never read from a program folder that is not the user's own: what another
// user (root) once left there is not this user's.
std::string SettingsFileToRead(const AppState& app, const char* name);
// The settings file to write: the user's copy, first made from the shipped one
// so that a write keeps the other keys it had.
std::string SettingsFileToWrite(const AppState& app, const char* name);

// zoomindex of lqread.ini, default 0.
int ReadZoomIndex(const AppState& app);
// cachesize of lqread.ini, default kDefaultCacheMB.
int ReadCacheLimitMB(const AppState& app);
// Fills m_HttpLib, m_Version, m_UpgradeURL and m_CacheLimitMB, logging as it goes.
void LoadConfig(AppState& app);
// This user's own local service: its socket in the runtime folder as an
// http+unix address (support/UnixUrl.h); "" when the user has no runtime folder.
std::string LocalServiceURL();

// REQURL of SERVER.INI into m_FPURL, with the order-service replacement; the
// bundled service's address (kBundledServiceURL), or no SERVER.INI at all,
// gives LocalServiceURL(). m_RelayURL becomes the local service's relay.
void ReadServiceURL(AppState& app);

// The folder a file dialog starts in: `stored` (a folder the settings
// remember) when it is a folder, one the user may write when the dialog
// saves; else `documentFolder` when it is a folder; else `home`.
std::string DialogStartFolder(const std::string& stored, const std::string& documentFolder,
                              const std::string& home, bool toSave);
