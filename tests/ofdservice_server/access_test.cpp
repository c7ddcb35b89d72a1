// Who may use the service. A request a web page could send, one for another
// host, in a form the reader never sends, or from another user on the
// service's socket is refused before its body is read and before any work
// (the service logs every request it works on); the reader's transports get
// through on TCP and on the socket; one peer's slow requests leave the
// reader's request its connection.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "HttpServer.h"
#include "OfdServer.h"
#include "ServerFixture.h"
#include "TestSupport.h"
#include "service/Brthirdinvoice.h"
#include "support/Base64.h"
#include "support/Codepage.h"
#include "support/Envelope.h"
#include "support/UnixUrl.h"
#include "support/cipher/AesGcm.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A connection to a TCP port on loopback, or to a Unix domain socket.
class Connection {
  public:
    explicit Connection(int port) {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    explicit Connection(const std::string& socketPath) {
        m_fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un to{};
        to.sun_family = AF_UNIX;
        socketPath.copy(to.sun_path, sizeof to.sun_path - 1);
        m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~Connection() { close(m_fd); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool Connected() const { return m_connected; }
    bool Send(const std::string& data) {
        return send(m_fd, data.data(), data.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(data.size());
    }
    // One whole answer (head and Content-Length bytes of body), or what came
    // before the server closed or `wait` passed.
    std::string Answer(std::chrono::milliseconds wait = 30s) {
        std::string out;
        const auto until = std::chrono::steady_clock::now() + wait;
        char buf[65536];
        while (!Whole(out) && std::chrono::steady_clock::now() < until) {
            timeval tv{0, 100'000};
            setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            const ssize_t n = recv(m_fd, buf, sizeof buf, 0);
            if (n > 0) out.append(buf, static_cast<std::size_t>(n));
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) break;
        }
        return out;
    }

  private:
    static bool Whole(const std::string& answer) {
        const auto end = answer.find("\r\n\r\n");
        const auto length = answer.find("Content-Length: ");
        return end != std::string::npos && length != std::string::npos && length < end &&
               answer.size() >= end + 4 + std::stoul(answer.substr(length + 16));
    }

    int m_fd = -1;
    bool m_connected = false;
};

// The status of an answer, 0 for none.
int Status(const std::string& answer) {
    return answer.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(answer.c_str() + 9) : 0;
}

std::string ImgSvgXml() {
    return "<REQUEST><REQUEST_PARAM><VERSION>1.0.10720</VERSION><CLIENT>LQPC</CLIENT><TOKEN/>"
           "<ACTION>OFDImgSvg</ACTION><OFD_BYTES>" +
           Base64Encode(ReadSample("invoice.ofd")) +
           "</OFD_BYTES><IMG_TYPE>0</IMG_TYPE></REQUEST_PARAM></REQUEST>";
}

// A whole request with these header lines (each ending in CRLF) and body.
std::string Request(const std::string& line, const std::string& fields, const std::string& body) {
    return line + " HTTP/1.1\r\n" + fields + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

constexpr const char* kWork = "ofdservice OFDImgSvg";

// How often the service's log says it worked on a document.
int WorkLogged(const std::string& log) {
    int count = 0;
    for (auto at = log.find(kWork); at != std::string::npos; at = log.find(kWork, at + 1)) ++count;
    return count;
}

// A private folder for the service's socket, as the user's runtime folder is.
std::string PrivateSocket(const fs::path& tmp) {
    const fs::path folder = tmp / "run";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    return (folder / "ofdservice.sock").string();
}

// The real service on a Unix domain socket, in this process.
class SocketServer {
  public:
    explicit SocketServer(const std::string& path) : m_path(path) {
        m_bound = m_server.BindSocket(path);
        m_thread = std::thread([this] { m_server.Run(); });
        while (!m_server.IsRunning()) std::this_thread::sleep_for(1ms);
    }
    ~SocketServer() {
        m_server.Stop();
        m_thread.join();
        fs::remove(m_path);
    }
    bool Bound() const { return m_bound; }
    std::string Base() const { return unixurl::ForSocket(m_path); }

  private:
    std::string m_path;
    ofd::server::OfdServer m_server;
    bool m_bound = false;
    std::thread m_thread;
};

// Runs `body` in a child process as "nobody"; what it wrote to the pipe it
// was given. Only for a test running as root.
std::string AsNobody(const std::function<std::string()>& body) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
        const std::string out = body();
        if (write(pipeFds[1], out.data(), out.size()) < 0) _exit(1);
        _exit(0);
    }
    close(pipeFds[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(pipeFds[0]);
    waitpid(child, nullptr, 0);
    return text;
}

}  // namespace

class OfdServerAccess : public ServiceTest {};

// Each case is sent with its head and half its body: the refusal comes
// without the rest, and the service works on none of them. The same request
// in the reader's form is answered and worked on.
TEST_F(OfdServerAccess, RequestsAWebPageCouldSendAreRefusedBeforeAnyWork) {
    RunningServer server;
    const std::string port = std::to_string(server.Port());
    const std::string relay = "xml=" + envelope::RelayValue(ImgSvgXml());
    const std::string module =
        envelope::ModuleBody(cipher::SealBase64(Utf8ToGbk(ImgSvgXml()), kRequestKey));
    const std::string host = "Host: 127.0.0.1:" + port + "\r\n";
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    const std::string text = "Content-Type: text/plain; charset=UTF-8\r\n";
    const std::string toRelay = "POST /transfer/transfer.do",
                      toModule = "POST /rlx-ofdservice/OFDService";
    struct Case {
        const char* name;
        std::string line, fields, body;
        int status;
    };
    for (const Case& c : std::vector<Case>{
             {"a page elsewhere", toRelay, host + form + "Origin: http://evil.example\r\n", relay,
              403},
             {"a page of this very address", toModule,
              host + text + "Origin: http://127.0.0.1:" + port + "\r\n", module, 403},
             {"an opaque origin", toRelay, host + form + "Origin: null\r\n", relay, 403},
             {"a name that leads here (DNS rebinding)", toRelay,
              "Host: evil.example:" + port + "\r\n" + form, relay, 403},
             {"another port", toRelay, "Host: 127.0.0.1:1\r\n" + form, relay, 403},
             {"no host", toRelay, form, relay, 403},
             {"a browser's multipart form", toRelay,
              host + "Content-Type: multipart/form-data; boundary=x\r\n", relay, 415},
             {"text to the relay", toRelay, host + text, relay, 415},
             {"a form to the module path", toModule, host + form, module, 415},
             {"no content type", toModule, host, module, 415},
             {"another method", "PUT /transfer/transfer.do", host + form, relay, 405},
             {"another path", "POST /transfer/other.do", host + form, relay, 404},
         }) {
        SCOPED_TRACE(c.name);
        Connection client(server.Port());
        const std::string request = Request(c.line, c.fields, c.body);
        ASSERT_TRUE(client.Send(request.substr(0, request.size() - c.body.size() / 2)));
        EXPECT_EQ(Status(client.Answer()), c.status);
    }
    EXPECT_EQ(WorkLogged(LogText()), 0) << LogText();

    for (const auto& [line, fields, body] :
         {std::tuple{toRelay, "Host: localhost:" + port + "\r\n" + form, relay},
          std::tuple{toModule, host + text, module}}) {
        Connection client(server.Port());
        ASSERT_TRUE(client.Send(Request(line, fields, body)));
        const std::string answer = client.Answer();
        EXPECT_EQ(Status(answer), 200) << answer.substr(0, 300);
    }
    EXPECT_EQ(WorkLogged(LogText()), 2);
}

// The service a load balancer names: its own address and the name given.
TEST_F(OfdServerAccess, ANameGivenToTheServiceIsItsOwnToo) {
    ofd::server::OfdServer ofd;
    const int port = ofd.Bind("127.0.0.1", 0);
    ofd.AcceptHost("ofdservice");
    std::thread run([&] { ofd.Run(); });
    while (!ofd.IsRunning()) std::this_thread::sleep_for(1ms);
    const std::string relay = "xml=" + envelope::RelayValue(ImgSvgXml());
    for (const auto& [host, status] :
         std::vector<std::pair<std::string, int>>{{"ofdservice", 200},
                                                  {"OFDService:" + std::to_string(port), 200},
                                                  {"ofdservice:1", 403},
                                                  {"ofdservice.evil.example", 403}}) {
        Connection client(port);
        ASSERT_TRUE(client.Send(Request("POST /transfer/transfer.do",
                                        "Host: " + host +
                                            "\r\nContent-Type: "
                                            "application/x-www-form-urlencoded\r\n",
                                        relay)));
        EXPECT_EQ(Status(client.Answer()), status) << host;
    }
    ofd.Stop();
    run.join();
}

// The reader's three transports reach the service on its socket.
class OfdServerOnSocket : public ServiceTest, public ::testing::WithParamInterface<int> {};

TEST_P(OfdServerOnSocket, TheReadersTransportsAreAnswered) {
    SocketServer server(PrivateSocket(m_tmp));
    ASSERT_TRUE(server.Bound());
    Install({"httplib.so", "httpcurl.so"});
    Env(GetParam(), server.Base(), std::chrono::milliseconds(60000));
    const std::string doc = Base64Encode(ReadSample("invoice-sealed.ofd"));
    BrThirdInvoice pages(*m_env);
    std::string list;
    ASSERT_EQ(pages.ParseOFDSvg(doc, list), 0) << pages.ErrorMessage;
    EXPECT_EQ(Items(list, "svg").size(), 1u);
    BrThirdInvoice seal(*m_env);
    std::string sealText;
    EXPECT_EQ(seal.ParseOFDYZ(doc, sealText), 0) << seal.ErrorMessage;
    EXPECT_EQ(WorkLogged(LogText()), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Transports, OfdServerOnSocket, ::testing::Values(0, 1, 2), [](const auto& info) {
        return std::string(info.param == 0 ? "relay" : info.param == 1 ? "httplib" : "httpcurl");
    });

// Another user cannot reach the socket's folder; and when the folder and the
// socket are opened to everyone, the service itself refuses that user's
// request before reading it.
TEST_F(OfdServerAccess, AnotherUsersRequestOnTheSocketIsRefusedBeforeAnyWork) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user (nobody)";
    const std::string path = PrivateSocket(m_tmp);
    SocketServer server(path);
    ASSERT_TRUE(server.Bound());
    const std::string request = Request("POST /transfer/transfer.do",
                                        "Host: localhost\r\nContent-Type: "
                                        "application/x-www-form-urlencoded\r\n",
                                        "xml=" + envelope::RelayValue(ImgSvgXml()));
    auto ask = [&] {
        return AsNobody([&] {
            Connection client(path);
            if (!client.Connected()) return std::string("no connection");
            client.Send(request);
            return std::string("answer ") + std::to_string(Status(client.Answer()));
        });
    };
    EXPECT_EQ(ask(), "no connection");
    fs::permissions(m_tmp, fs::perms::all);
    fs::permissions(m_tmp / "run", fs::perms::all);
    fs::permissions(path, fs::perms::all);
    EXPECT_EQ(ask(), "answer 403");
    EXPECT_EQ(WorkLogged(LogText()), 0) << LogText();
    // The service's own user is served on the same socket.
    Connection own(path);
    ASSERT_TRUE(own.Send(request));
    EXPECT_EQ(Status(own.Answer()), 200);
}

// A process of the user holds 32 connections whose requests take long, as
// many as one peer may: its next connection is turned away, while the
// reader, another process, gets its request answered meanwhile.
TEST(HttpServerOnSocket, OnePeersSlowRequestsLeaveTheReadersRequestItsConnection) {
    coretest::TempFolder tmp;
    const std::string path = PrivateSocket(tmp.Path());
    std::mutex mutex;
    std::condition_variable changed;
    int slowRunning = 0;
    bool release = false;
    ofd::server::HttpLimits limits;  // 32 connections a peer
    limits.workers = limits.maxPerPeer + 2;
    ofd::server::HttpServer http(limits, [&](const ofd::server::HttpRequest& r) {
        if (r.path == "/slow") {
            std::unique_lock lock(mutex);
            ++slowRunning;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        }
        return ofd::server::HttpResponse{200, "text/plain", "answered " + r.path};
    });
    ASSERT_TRUE(http.BindSocket(path));
    std::thread run([&] { http.Run(); });

    int report[2], go[2];
    ASSERT_EQ(pipe(report), 0);
    ASSERT_EQ(pipe(go), 0);
    const std::string slow = Request("POST /slow", "Host: localhost\r\n", "");
    const pid_t peer = fork();
    if (peer == 0) {  // the slow peer: only socket calls from here on
        close(report[0]);
        close(go[1]);
        std::vector<std::unique_ptr<Connection>> held;
        for (int i = 0; i < limits.maxPerPeer; ++i) {
            held.push_back(std::make_unique<Connection>(path));
            held.back()->Send(slow);
        }
        char one = 0;
        if (read(go[0], &one, 1) != 1) _exit(1);  // all 32 are being worked on
        Connection past(path);
        past.Send(slow);
        const char outcome = past.Answer(10s).empty() ? 'C' : 'A';  // closed, or answered
        if (write(report[1], &outcome, 1) != 1) _exit(1);
        if (read(go[0], &one, 1) < 0) _exit(1);  // held until the test ends
        _exit(0);
    }
    close(report[1]);
    close(go[0]);
    // From here on no ASSERT: the peer and the server are ended below whatever happens.
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, 60s, [&] { return slowRunning == limits.maxPerPeer; }));
    }
    char outcome = 0;
    EXPECT_EQ(write(go[1], "1", 1), 1);
    EXPECT_EQ(read(report[0], &outcome, 1), 1);
    EXPECT_EQ(outcome, 'C') << "the slow peer's connection past its limit was taken";

    Connection reader(path);
    EXPECT_TRUE(reader.Send(Request("POST /fast", "Host: localhost\r\n", "")));
    const std::string answer = reader.Answer();
    EXPECT_NE(answer.find("answered /fast"), std::string::npos) << answer;

    close(go[1]);  // the peer ends and closes its connections
    waitpid(peer, nullptr, 0);
    close(report[0]);
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    http.Stop();
    run.join();
}
