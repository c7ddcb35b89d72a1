// Addresses of an HTTP service on a Unix domain socket, in the form every
// transport takes as its URL: "http+unix://" + the socket's path with every
// byte but letters, digits and "-._~" written as "%XX" + the path of the
// request, e.g. http+unix://%2Frun%2Fuser%2F1000%2Flqreader%2Fofdservice.sock/transfer/transfer.do.
// Over the socket a request names the host kHost.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace unixurl {

inline constexpr std::string_view kScheme = "http+unix://";
// The Host a request over a socket carries, and the only one such a service takes.
inline constexpr const char* kHost = "localhost";

struct Target {
    std::string socket;  // the socket's path
    std::string path;    // the request's path, from its "/" on ("/" when none)
};

// The base address of the service on `socketPath`, ending in "/".
std::string ForSocket(std::string_view socketPath);

// The socket and the request path of an http+unix address; nullopt for any
// other address, and for a socket path that is empty, not absolute, holds a
// NUL or a malformed "%" escape.
std::optional<Target> Parse(std::string_view url);

}  // namespace unixurl
