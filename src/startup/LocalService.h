// The bundled OFD service, started on demand: when the reader's service is the
// user's own local service (its socket in the user's runtime folder) and
// nothing answers there, the reader starts the program folder's ofdservice on
// that socket itself, so that a double-clicked invoice opens without anything
// set up by hand. Only this user reaches it, and it ends by itself once no
// reader of the user has used it for a while and none runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

struct AppState;

namespace startup {

inline constexpr const char* kServiceName = "ofdservice";

// How long the service the reader starts stays without requests once no
// reader of the user runs.
inline constexpr std::chrono::seconds kServiceIdleExit{120};

struct ServiceAddress {
    std::string host;  // as written, without brackets; "" for a socket
    int port = 0;
    std::string socket;  // the Unix domain socket of an http+unix address
};

// The host and port of an http or https address (ports 80 and 443 when none
// is written), or the socket of an http+unix one; nullopt for any other text.
std::optional<ServiceAddress> UrlAddress(const std::string& url);

// Whether `url` names this user's own local service (LocalServiceURL()), the
// one the reader starts when it is not running.
bool IsOwnLocalService(const std::string& url);

// Whether something accepts connections at the address within `timeout`.
bool Answers(const ServiceAddress& address, std::chrono::milliseconds timeout);

// Where requests go: the relay in mode 0, else m_FPURL.
std::string RequestBaseURL(const AppState& app);

struct ServiceStart {
    enum Outcome { NotLocal, AlreadyAnswering, Started, NotStarted } outcome;
    pid_t pid = 0;  // the started service, which may outlive the reader by its idle time
};

// Looks at the address requests go to (the relay in mode 0, else m_FPURL);
// when it is the user's own local service and silent, starts
// `ofdservice --socket SOCKET --idle-exit SECONDS` detached from the reader
// and waits up to `wait` for it to answer. Logs what it did.
ServiceStart EnsureLocalService(const AppState& app,
                                std::chrono::milliseconds wait = std::chrono::seconds(5),
                                std::chrono::seconds idleExit = kServiceIdleExit);

// For a request that found nobody at the service's address: starts the
// bundled service again when the address is the user's local service
// (EnsureLocalService), one caller at a time, so loaders failing together
// start one service. True when the local service answers now; false for any
// other address.
bool ReviveLocalService(const AppState& app);

// A running reader, as the user's local service sees it: a shared lock on
// runtime::kReadersLock in the user's runtime folder, held from construction
// to destruction, and by the kernel no longer than the process lives. The
// service started with --idle-exit ends only while no reader holds one.
class ReaderPresence {
  public:
    ReaderPresence();
    ~ReaderPresence();
    ReaderPresence(const ReaderPresence&) = delete;
    ReaderPresence& operator=(const ReaderPresence&) = delete;

    // False when the user has no runtime folder (nothing to be seen by).
    bool Held() const { return m_fd >= 0; }

  private:
    int m_fd = -1;
};

}  // namespace startup
