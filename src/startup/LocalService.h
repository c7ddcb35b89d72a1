// The bundled OFD service, started on demand: when the reader's service address
// is on this machine and nothing answers there, the reader starts the program
// folder's ofdservice itself, listening on that address only, so that a
// double-clicked invoice opens without anything set up by hand.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

struct AppState;

namespace startup {

inline constexpr const char* kServiceName = "ofdservice";

struct ServiceAddress {
    std::string host;  // as written, without brackets
    int port = 0;
};

// The host and port of an http or https address (ports 80 and 443 when none
// is written); nullopt for any other text.
std::optional<ServiceAddress> UrlAddress(const std::string& url);

// The host and port of an http address that names this machine (localhost,
// 127.x.x.x, ::1); nullopt for any other address.
std::optional<ServiceAddress> LocalAddress(const std::string& url);

// Whether something accepts connections at the address within `timeout`.
bool Answers(const ServiceAddress& address, std::chrono::milliseconds timeout);

// Where requests go: the relay in mode 0, else m_FPURL.
std::string RequestBaseURL(const AppState& app);

struct ServiceStart {
    enum Outcome { NotLocal, AlreadyAnswering, Started, NotStarted } outcome;
    pid_t pid = 0;  // the started service, which outlives the reader
};

// Looks at the address requests go to (the relay in mode 0, else m_FPURL);
// when it is local and silent, starts ofdservice detached from the reader and
// waits up to `wait` for it to answer. Logs what it did.
ServiceStart EnsureLocalService(const AppState& app,
                                std::chrono::milliseconds wait = std::chrono::seconds(5));

// For a request that found nobody at the service's address: starts the
// bundled service again when the address is local (EnsureLocalService), one
// caller at a time, so loaders failing together start one service. True when
// the local service answers now; false for any other address.
bool ReviveLocalService(const AppState& app);

}  // namespace startup
