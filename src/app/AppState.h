// The main window's settings that the core reads: one object, owned by the
// window, handed to the core, so the core never needs the window itself.
#pragma once

#include <atomic>
#include <string>

struct AppState {
    std::string m_AppPath;  // program folder, with a trailing "/"
    // Where the cache and the history live, and where settings are written and
    // read first: the program folder when it is the user's own (a build
    // folder, a portable copy), else the user's XDG folders. Empty means the
    // program folder. Set by ChooseUserFolders.
    std::string m_DataPath;
    std::string m_ConfigPath;
    int m_ZoomIndex = 0;
    // The transport mode. Service requests on worker threads read it while a
    // fallback may switch it to 2, so it is atomic: a reader sees old or new.
    std::atomic<int> m_HttpLib{2};
    std::string m_Version;
    std::string m_UpgradeURL;
    std::string m_FPURL;
    std::string m_DBKey = "wbnst806";
    // The parse cache's bound in MB (cachesize of lqread.ini); the preferences
    // change it while loaders insert.
    std::atomic<int> m_CacheLimitMB{500};
    // Where mode 0 posts (plus "transfer.do"): this user's local OFD service,
    // so the relay form works offline too. Set with m_FPURL (ReadServiceURL).
    std::string m_RelayURL;
};
