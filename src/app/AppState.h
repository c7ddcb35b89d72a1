// The main window's settings that the core reads: one object, owned by the
// window, handed to the core, so the core never needs the window itself.
#pragma once

#include <atomic>
#include <string>

struct AppState {
    std::string m_AppPath;  // program folder, with a trailing "/"
    int m_ZoomIndex = 0;
    // The transport mode. Service requests on worker threads read it while a
    // fallback may switch it to 2, so it is atomic: a reader sees old or new.
    std::atomic<int> m_HttpLib{2};
    std::string m_Version;
    std::string m_UpgradeURL;
    std::string m_FPURL;
    std::string m_DBKey = "wbnst806";
    // Where mode 0 posts (plus "transfer.do"): the local OFD service by default,
    // so the relay form works offline too.
    std::string m_RelayURL = "http://127.0.0.1:18750/transfer/";
};
