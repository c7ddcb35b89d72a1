// The HTTP side of the local OFD service: both request forms of the reader,
// the actions "OFDImgSvg" and "OFDSignSeal".
//
//   POST /rlx-ofdservice/OFDService  module body (raw request body) -> the
//                                    business answer, GBK
//   POST /transfer/transfer.do       relay form (field xml)           -> the
//                                    RESPONSE answer, UTF-8
//
// Errors are answers: a body that is not Base64, XML that does not parse, an
// unknown action or OFD_BYTES that are not a usable package end as a non-zero
// CODE/RESULT with a Chinese message; nothing a client sends stops the server.
// Stateless: any number of copies can serve behind a load balancer.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ofd::server {

inline constexpr const char* kDefaultHost = "127.0.0.1";
inline constexpr int kDefaultPort = 18750;

// An action's outcome before it is put into either answer form.
struct Outcome {
    int code = 0;         // 0 success
    std::string message;  // UTF-8, "" on success
    std::string data;     // DATA's inner markup, UTF-8
};

// Runs one request given as its XML document (a REQUEST element).
Outcome HandleRequestXml(std::string_view requestXml);

// The two bodies to their answers; never throw.
std::string HandleModuleBody(std::string_view body);
std::string HandleRelayBody(std::string_view body);

class OfdServer {
  public:
    OfdServer();
    ~OfdServer();
    OfdServer(const OfdServer&) = delete;
    OfdServer& operator=(const OfdServer&) = delete;

    // Binds host:port (port 0 picks a free one); the bound port, or -1.
    int Bind(const std::string& host, int port);
    // Serves until Stop(); call after Bind. False when serving failed.
    bool Run();
    // From any thread; Run returns once running requests are done.
    void Stop();
    bool IsRunning() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The serve mode of the ofdservice program: no arguments, or
// "--listen ADDR:PORT". Serves until SIGINT or SIGTERM; returns the exit code.
int ServeMain(const std::vector<std::string>& args);

}  // namespace ofd::server
