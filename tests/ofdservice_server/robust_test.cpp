// The service under hostile clients: slow senders, oversized and chunked
// bodies, too many connections, documents past their budget, and a stop
// during a long render. Bounds are shown by outcome (refused, closed,
// answered), with deadlines far above what the outcome needs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>

#include "HttpServer.h"
#include "OfdServer.h"
#include "ServerFixture.h"
#include "TestData.h"
#include "TestZip.h"
#include "service/Brthirdinvoice.h"
#include "support/Base64.h"
#include "support/Envelope.h"

namespace {

using namespace std::chrono_literals;
using ofd::server::HttpLimits;
using ofd::server::HttpRequest;
using ofd::server::HttpResponse;
using ofd::server::HttpServer;

// A raw loopback connection, from `source` (another 127.x address stands for
// another peer).
class RawClient {
  public:
    explicit RawClient(int port, const char* source = "127.0.0.1") {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source, &from.sin_addr);
        bind(m_fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        m_connected = connect(m_fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~RawClient() { close(m_fd); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return m_connected; }
    // False once the server has closed (or reset) the connection.
    bool Send(const std::string& data) {
        return send(m_fd, data.data(), data.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(data.size());
    }
    // Everything until the server closes, or what came within `wait`.
    std::string ReadAll(std::chrono::milliseconds wait = 20s) {
        std::string out;
        auto until = std::chrono::steady_clock::now() + wait;
        char buf[65536];
        while (std::chrono::steady_clock::now() < until) {
            timeval tv{0, 100'000};
            setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            ssize_t n = recv(m_fd, buf, sizeof buf, 0);
            if (n > 0) out.append(buf, static_cast<std::size_t>(n));
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                m_closed = true;
                break;
            }
        }
        return out;
    }
    // What came until `needle` did (or the server closed, or `wait` passed).
    std::string ReadUntil(const std::string& needle, std::chrono::milliseconds wait = 20s) {
        std::string out;
        auto until = std::chrono::steady_clock::now() + wait;
        char buf[65536];
        while (out.find(needle) == std::string::npos && std::chrono::steady_clock::now() < until) {
            timeval tv{0, 100'000};
            setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            ssize_t n = recv(m_fd, buf, sizeof buf, 0);
            if (n > 0) out.append(buf, static_cast<std::size_t>(n));
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                m_closed = true;
                break;
            }
        }
        return out;
    }
    // Whether the server has closed the connection, waiting up to `wait`.
    bool ClosedByServer(std::chrono::milliseconds wait = 20s) {
        ReadAll(wait);
        return m_closed;
    }

  private:
    int m_fd = -1;
    bool m_connected = false;
    bool m_closed = false;
};

// An HttpServer with `limits` answering every request with its body's size.
class EchoServer {
  public:
    explicit EchoServer(HttpLimits limits)
        : m_http(limits, [](const HttpRequest& r) {
              return HttpResponse{200, "text/plain",
                                  r.method + " " + r.path + " " + std::to_string(r.body.size())};
          }) {
        m_port = m_http.Bind("127.0.0.1", 0);
        m_thread = std::thread([this] { m_http.Run(); });
        while (!m_http.IsRunning()) std::this_thread::sleep_for(1ms);
    }
    ~EchoServer() {
        m_http.Stop();
        m_thread.join();
    }
    int Port() const { return m_port; }

  private:
    HttpServer m_http;
    std::thread m_thread;
    int m_port = -1;
};

std::string Post(const std::string& path, const std::string& body) {
    return "POST " + path +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

std::string Chunked(const std::string& body, std::size_t chunk) {
    std::string out = "POST /c HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (std::size_t at = 0; at < body.size(); at += chunk) {
        std::string part = body.substr(at, chunk);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        out += size + part + "\r\n";
    }
    return out + "0\r\n\r\n";
}

HttpLimits SmallLimits() {
    HttpLimits l;
    l.maxBody = 1 << 20;
    l.maxHeld = 3 << 19;  // 1.5 MB
    l.maxPeerHeld = 1 << 20;
    l.headTimeout = 500ms;
    l.readTimeout = 500ms;
    l.idleTimeout = 500ms;
    l.maxPerPeer = 4;
    l.workers = 2;
    return l;
}

// The document's text in the request is read as the XML says, wherever the
// first "<OFD_BYTES>" of the text stands and whatever surrounds it: a long
// text the parser is spared must come from the very element the actions read.
TEST(OfdServerRequestXml, TheDocumentTextIsTheElementsOwnWhateverSurroundsIt) {
    const std::string doc = Base64Encode(testdata::Read("invoice.ofd"));
    const std::string decoy = Base64Encode(std::string(6000, '\x17'));  // no document
    std::string wrapped;  // the document's Base64 with line breaks, as some clients send it
    for (std::size_t at = 0; at < doc.size(); at += 76) wrapped += doc.substr(at, 76) + "\n";
    auto request = [](const std::string& before, const std::string& element,
                      const std::string& after = "") {
        return "<REQUEST><REQUEST_PARAM><ACTION>OFDImgSvg</ACTION>" + before + element +
               "<IMG_TYPE>0</IMG_TYPE>" + after + "</REQUEST_PARAM></REQUEST>";
    };
    auto bytes = [](const std::string& text) { return "<OFD_BYTES>" + text + "</OFD_BYTES>"; };
    struct Case {
        const char* what;
        std::string xml;
        int code;
    } cases[] = {
        {"plain", request("", bytes(doc)), 0},
        {"a decoy in a comment first", request("<!--" + bytes(decoy) + "-->", bytes(doc)), 0},
        {"a decoy nested first", request("<X>" + bytes(decoy) + "</X>", bytes(doc)), 0},
        {"the document nested, a decoy after", request("<X>" + bytes(doc) + "</X>", bytes(decoy)),
         1003},
        {"the stand-in's name elsewhere",
         request("<TOKEN>LQSTANDINFOROFDBYTESTEXT</TOKEN>", bytes(doc)), 0},
        {"CDATA", request("", bytes("<![CDATA[" + doc + "]]>")), 0},
        // The changed byte lands in a page's content, found damaged when the page is drawn.
        {"a character reference",
         request("", bytes(doc.substr(0, 5000) + "&#65;" + doc.substr(5001))), 1005},
        {"line breaks", request("", bytes(wrapped)), 1003},
        {"malformed after the text", request("", bytes(doc), "<BROKEN>"), 1001},
        {"an undeclared encoding",
         "<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + request("", bytes(doc)), 1001},
    };
    for (const Case& c : cases) {
        const ofd::server::Outcome out = ofd::server::HandleRequestXml(c.xml);
        EXPECT_EQ(out.code, c.code) << c.what << ": " << out.message;
        if (c.code == 0) {
            EXPECT_NE(out.data.find("<IMAGELIST PAGECOUNT=\"1\">"), std::string::npos) << c.what;
        }
    }
}

}  // namespace

TEST(HttpServerLimits, BodiesAreReadWithinTheirCapInEitherFraming) {
    EchoServer server(SmallLimits());
    const std::string inside(600'000, 'a'), over(1'200'000, 'b');
    struct Case {
        const char* name;
        std::string request;
        const char* answer;  // start of it
    } cases[] = {
        {"length inside the cap", Post("/p", inside), "HTTP/1.1 200 OK"},
        {"chunked inside the cap", Chunked(inside, 70'000), "HTTP/1.1 200 OK"},
        {"length over the cap", Post("/p", over), "HTTP/1.1 413"},
        {"chunked over the cap", Chunked(over, 70'000), "HTTP/1.1 413"},
        {"chunk size that is not hex",
         "POST /c HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
         "HTTP/1.1 400"},
        {"head that never ends", "POST /p HTTP/1.1\r\nX: " + std::string(70'000, 'x'),
         "HTTP/1.1 431"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(server.Port());
        client.Send(c.request);  // may fail part way once the server has answered
        std::string answer = client.ReadAll(3s);
        EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << answer.substr(0, 80);
    }
    RawClient client(server.Port());
    client.Send(Chunked(inside, 70'000));
    EXPECT_NE(client.ReadAll(3s).find("POST /c 600000"), std::string::npos);
}

// Only bytes that arrived are held: bodies declared at the cap and never
// sent hold nothing. Received bytes past maxHeld, or past one peer's share,
// are refused, and there is room again once they are answered.
TEST(HttpServerLimits, ReceivedRequestBytesAreBoundedInAllAndPerPeer) {
    EchoServer server(SmallLimits());
    const std::string body(1'000'000, 'a');
    const std::string request = Post("/p", body);
    RawClient declared1(server.Port(), "127.0.0.5"), declared2(server.Port(), "127.0.0.5");
    ASSERT_TRUE(declared1.Send(request.substr(0, 100)));
    ASSERT_TRUE(declared2.Send(request.substr(0, 100)));
    std::this_thread::sleep_for(100ms);
    for (const char* peer : {"127.0.0.1", "127.0.0.5"}) {
        RawClient other(server.Port(), peer);
        other.Send(request);
        EXPECT_NE(other.ReadAll(3s).find("POST /p 1000000"), std::string::npos) << peer;
    }

    RawClient a(server.Port()), b(server.Port(), "127.0.0.2");
    ASSERT_TRUE(a.Send(request.substr(0, 900'000)));
    std::this_thread::sleep_for(200ms);  // a's bytes are held first
    b.Send(request);
    EXPECT_EQ(b.ReadAll(3s).rfind("HTTP/1.1 503", 0), 0u);
    ASSERT_TRUE(a.Send(request.substr(900'000)));
    EXPECT_NE(a.ReadAll(3s).find("POST /p 1000000"), std::string::npos);
    RawClient c(server.Port(), "127.0.0.2");
    c.Send(request);
    EXPECT_NE(c.ReadAll(3s).find("POST /p 1000000"), std::string::npos);

    // One peer's connections share maxPeerHeld (1 MB): 600 KB each on two
    // is past it, while another peer still gets through.
    RawClient first(server.Port(), "127.0.0.3"), second(server.Port(), "127.0.0.3");
    ASSERT_TRUE(first.Send(request.substr(0, 600'000)));
    std::this_thread::sleep_for(200ms);
    second.Send(request.substr(0, 600'000));
    EXPECT_EQ(second.ReadAll(3s).rfind("HTTP/1.1 503", 0), 0u);
    RawClient third(server.Port(), "127.0.0.4");
    third.Send(Post("/p", "hello"));
    EXPECT_NE(third.ReadAll(3s).find("POST /p 5"), std::string::npos);
}

// Framing another server could read differently is answered 400 and the
// connection closed: the request sent behind it is never answered.
TEST(HttpServerLimits, AmbiguousFramingIsRefusedAndNothingBehindItIsRead) {
    EchoServer server(SmallLimits());
    const std::string behind = Post("/smuggled", "x");
    struct Case {
        const char* name;
        std::string request;
    } cases[] = {
        {"Content-Length with chunked",
         "POST /p HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
        {"chunked with Content-Length",
         "POST /p HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n0\r\n\r\n"},
        {"two Content-Length",
         "POST /p HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 0\r\n\r\nabc"},
        {"folded header line",
         "POST /p HTTP/1.1\r\nX-A: 1\r\n Content-Length: 3\r\nContent-Length: 0\r\n\r\n"},
        {"space before the colon", "POST /p HTTP/1.1\r\nContent-Length : 3\r\n\r\nabc"},
        {"signed length", "POST /p HTTP/1.1\r\nContent-Length: +3\r\n\r\nabc"},
        {"line without a colon", "POST /p HTTP/1.1\r\nContent-Length 3\r\n\r\nabc"},
        {"bare line feed in a field", "POST /p HTTP/1.1\r\nX-A: 1\nContent-Length: 3\r\n\r\nabc"},
        {"chunk size 0x3",
         "POST /p HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: "
         "chunked\r\n\r\n0x3\r\nabc\r\n0\r\n\r\n"},
        {"chunk size with a sign",
         "POST /p HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: "
         "chunked\r\n\r\n+3\r\nabc\r\n0\r\n\r\n"},
        {"unknown version", "POST /p HTTP/1.2\r\nContent-Length: 0\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawClient client(server.Port());
        client.Send(c.request + behind);
        std::string answer = client.ReadAll(3s);
        EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer.substr(0, 80);
        EXPECT_EQ(answer.find("smuggled"), std::string::npos);
        EXPECT_TRUE(client.ClosedByServer(1s));
    }
    // The same requests written plainly are read, and so is the one behind.
    RawClient plain(server.Port());
    plain.Send(
        "POST /p HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: "
        "chunked\r\n\r\n3;ext=1\r\nabc\r\n0\r\n\r\n" +
        behind);
    std::string answers = plain.ReadAll(1s);
    EXPECT_NE(answers.find("POST /p 3"), std::string::npos) << answers;
    EXPECT_NE(answers.find("POST /smuggled 1"), std::string::npos) << answers;
}

TEST(HttpServerLimits, SlowAndSilentConnectionsAreClosed) {
    EchoServer server(SmallLimits());
    RawClient silent(server.Port()), idle(server.Port()), dripping(server.Port());
    ASSERT_TRUE(silent.Send("POST /p HTTP/1.1\r\n"));
    ASSERT_TRUE(idle.Send(Post("/p", "x")));
    EXPECT_NE(idle.ReadAll(300ms).find("POST /p 1"), std::string::npos);
    // A byte every 50 ms never trips the read time-out, but the head is not
    // complete in time.
    auto drip = std::async(std::launch::async, [&] {
        const std::string head = Post("/p", "x");
        for (char ch : head) {
            if (!dripping.Send(std::string(1, ch))) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    });
    EXPECT_TRUE(silent.ClosedByServer());
    EXPECT_TRUE(idle.ClosedByServer());
    EXPECT_TRUE(drip.get()) << "the dripped request was taken whole";
}

// Connections of one peer past maxPerPeer push out the one that has waited
// longest; another peer is not touched, and a new request gets through.
TEST(HttpServerLimits, ConnectionsOfOnePeerAreBounded) {
    HttpLimits limits = SmallLimits();
    limits.headTimeout = limits.readTimeout = 60s;
    EchoServer server(limits);
    RawClient other(server.Port(), "127.0.0.2");
    ASSERT_TRUE(other.Connected());
    ASSERT_TRUE(other.Send("POST /p HTTP/1.1\r\n"));
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 10; ++i) {
        slow.push_back(std::make_unique<RawClient>(server.Port()));
        ASSERT_TRUE(slow.back()->Send("POST /p HTTP/1.1\r\n"));
        std::this_thread::sleep_for(20ms);  // an order of arrival
    }
    RawClient normal(server.Port());
    ASSERT_TRUE(normal.Send(Post("/p", "hello")));
    EXPECT_NE(normal.ReadAll(3s).find("POST /p 5"), std::string::npos);
    int closed = 0;
    for (auto& c : slow) closed += c->ClosedByServer(200ms);
    EXPECT_EQ(closed, 10 - limits.maxPerPeer + 1);
    EXPECT_FALSE(other.ClosedByServer(200ms));
}

// A peer at its limit gives up a connection idle between requests before one
// in the middle of a request, however long that one has waited.
TEST(HttpServerLimits, APeerAtItsLimitGivesUpIdleConnectionsFirst) {
    HttpLimits limits = SmallLimits();  // 4 a peer
    limits.headTimeout = limits.readTimeout = limits.idleTimeout = 60s;
    // One worker: it has handed each answer back before it takes the next
    // request, so an answer seen means its connection fell idle before the
    // next one did, whenever the server looks.
    limits.workers = 1;
    EchoServer server(limits);
    // The partial heads arrive before the other two connect, so the server
    // has read them before it reads their requests.
    RawClient reading(server.Port()), reading2(server.Port());
    ASSERT_TRUE(reading.Send("POST /p HTTP/1.1\r\n"));
    ASSERT_TRUE(reading2.Send("POST /p HTTP/1.1\r\n"));
    std::vector<std::unique_ptr<RawClient>> idle;  // in the order they fell idle
    for (int i = 0; i < 2; ++i) {
        idle.push_back(std::make_unique<RawClient>(server.Port()));
        ASSERT_TRUE(idle.back()->Send(Post("/p", "x")));
        ASSERT_NE(idle.back()->ReadUntil("POST /p 1").find("POST /p 1"), std::string::npos);
    }
    std::vector<std::unique_ptr<RawClient>> later;  // idle after their answer, the newest
    for (int i = 0; i < 2; ++i) {
        later.push_back(std::make_unique<RawClient>(server.Port()));
        ASSERT_TRUE(later.back()->Send(Post("/p", "hello")));
        EXPECT_NE(later.back()->ReadUntil("POST /p 5").find("POST /p 5"), std::string::npos);
        EXPECT_TRUE(idle[i]->ClosedByServer(5s)) << i;
    }
    EXPECT_FALSE(reading.ClosedByServer(200ms));
    EXPECT_FALSE(reading2.ClosedByServer(200ms));
}

TEST(HttpServerLimits, KeptAliveConnectionsAnswerRequestsInOrder) {
    EchoServer server(SmallLimits());
    RawClient client(server.Port());
    ASSERT_TRUE(client.Send(Post("/one", "1") + Chunked("22", 1) + Post("/three", "333")));
    std::string answers = client.ReadAll(1s);
    auto one = answers.find("POST /one 1"), two = answers.find("POST /c 2"),
         three = answers.find("POST /three 3");
    ASSERT_NE(three, std::string::npos) << answers;
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);
}

// An answer given as a frame around its body goes out whole, also when the
// reader takes it so slowly that the loop has to finish what the worker began.
TEST(HttpServerAnswers, FramedBodiesGoOutWholeAndInOrder) {
    std::string big(6 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
    HttpServer http(SmallLimits(), [&](const HttpRequest& r) {
        return HttpResponse{200, "text/plain", r.path == "/big" ? big : "small", "<head>",
                            "<tail>"};
    });
    const int port = http.Bind("127.0.0.1", 0);
    std::thread thread([&] { http.Run(); });
    RawClient client(port);
    ASSERT_TRUE(client.Send(Post("/big", "") + Post("/small", "")));
    std::this_thread::sleep_for(300ms);  // past the worker's own sending time
    const std::string answers = client.ReadAll(3s);
    const std::string first = "<head>" + big + "<tail>";
    const std::size_t bodyAt = answers.find("\r\n\r\n") + 4;
    ASSERT_NE(answers.find("Content-Length: " + std::to_string(first.size()) + "\r\n"),
              std::string::npos);
    EXPECT_EQ(answers.compare(bodyAt, first.size(), first), 0);
    const std::string rest = answers.substr(bodyAt + first.size());
    EXPECT_NE(rest.find("Content-Length: 17\r\n"), std::string::npos) << rest;
    EXPECT_TRUE(rest.ends_with("\r\n\r\n<head>small<tail>")) << rest;
    http.Stop();
    thread.join();
}

class OfdServerRobustness : public ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        Install({"httpcurl.so"});
        Env(2, m_server.Base(), std::chrono::milliseconds(60000));
    }
    RunningServer m_server;
};

// 200 connections that each sent part of a head and then a byte now and then
// hold no worker: a normal request is answered meanwhile.
TEST_F(OfdServerRobustness, NormalRequestIsAnsweredWhileSlowClientsWait) {
    const int port = std::stoi(m_server.Base().substr(m_server.Base().rfind(':') + 1));
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int i = 0; i < 200; ++i) {
        // Half from the reader's own address, half from another peer.
        slow.push_back(std::make_unique<RawClient>(port, i % 2 ? "127.0.0.1" : "127.0.0.3"));
        slow.back()->Send("POST /rlx-ofdservice/OFDService HTTP/1.1\r\n");
    }
    std::atomic<bool> done{false};
    std::thread drip([&] {
        while (!done) {
            for (auto& c : slow) c->Send("X");
            std::this_thread::sleep_for(200ms);
        }
    });
    BrThirdInvoice op(*m_env);
    std::string list;
    EXPECT_EQ(op.ParseOFDSvg(Base64Encode(ReadSample("invoice.ofd")), list), 0) << op.ErrorMessage;
    done = true;
    drip.join();
}

// A document past its budget is an answer with the reason, and the server
// goes on serving.
TEST_F(OfdServerRobustness, DocumentPastItsBudgetIsAnsweredAndServingGoesOn) {
    std::string pages;
    for (int i = 1; i <= 1001; ++i)
        pages += "<Page ID=\"" + std::to_string(i) + "\" BaseLoc=\"P/Content.xml\"/>";
    const std::string huge = ofdtest::MakeZip({
        {"OFD.xml", "<OFD><DocBody><DocRoot>D/Document.xml</DocRoot></DocBody></OFD>"},
        {"D/Document.xml", "<Document><Pages>" + pages + "</Pages></Document>"},
        {"D/P/Content.xml", "<Page><Content/></Page>"},
    });
    BrThirdInvoice refused(*m_env);
    std::string list;
    EXPECT_EQ(refused.ParseOFDSvg(Base64Encode(huge), list), 1005);
    EXPECT_NE(refused.ErrorMessage.find("文档过大：共1001页"), std::string::npos)
        << refused.ErrorMessage;
    BrThirdInvoice normal(*m_env);
    EXPECT_EQ(normal.ParseOFDSvg(Base64Encode(ReadSample("invoice.ofd")), list), 0)
        << normal.ErrorMessage;
}

// A page-image request for 40 pages of 300 full-page fills each: far longer
// to draw than any test waits.
std::string LongRenderRequest() {
    std::string layer;
    for (int i = 0; i < 300; ++i)
        layer += "<PathObject ID=\"" + std::to_string(i + 10) +
                 "\" Boundary=\"0 0 210 297\" Fill=\"true\"><FillColor Value=\"" +
                 std::to_string(i % 256) +
                 " 0 0\"/><AbbreviatedData>M 0 0 L 210 0 L 210 297 L 0 297 C</AbbreviatedData>"
                 "</PathObject>";
    std::string pages;
    for (int i = 1; i <= 40; ++i)
        pages += "<Page ID=\"" + std::to_string(i) + "\" BaseLoc=\"P/Content.xml\"/>";
    const std::string doc = ofdtest::MakeZip({
        {"OFD.xml", "<OFD><DocBody><DocRoot>D/Document.xml</DocRoot></DocBody></OFD>"},
        {"D/Document.xml",
         "<Document><CommonData><PageArea><PhysicalBox>0 0 210 "
         "297</PhysicalBox></PageArea></CommonData><Pages>" +
             pages + "</Pages></Document>"},
        {"D/P/Content.xml",
         "<Page><Content><Layer ID=\"9\">" + layer + "</Layer></Content></Page>"},
    });
    return "<REQUEST><REQUEST_PARAM><ACTION>OFDImgSvg</ACTION><IMG_TYPE>1</IMG_TYPE><WIDTH>4960</"
           "WIDTH><HEIGHT>6968</HEIGHT><OFD_BYTES>" +
           Base64Encode(doc) + "</OFD_BYTES></REQUEST_PARAM></REQUEST>";
}

std::string RelayPost(const std::string& requestXml) {
    const std::string body = "xml=" + envelope::RelayValue(requestXml);
    return "POST /transfer/transfer.do HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
           "application/x-www-form-urlencoded\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A raised stop flag ends every action that draws or checks seals, the seal
// check too, with the stop's own answer.
TEST(OfdServerStop, ARaisedStopFlagEndsSealChecksAndConversions) {
    const std::string sealed = Base64Encode(ReadSample("invoice-5pages-sealed.ofd"));
    const std::atomic<bool> stop{true};
    for (const std::string action : {"OFDSignSeal", "OFDToPdf", "OFDImgSvg"}) {
        SCOPED_TRACE(action);
        const ofd::server::Outcome out =
            ofd::server::HandleRequestXml("<REQUEST><REQUEST_PARAM><ACTION>" + action +
                                              "</ACTION><IMG_TYPE>0</IMG_TYPE><OFD_BYTES>" +
                                              sealed + "</OFD_BYTES></REQUEST_PARAM></REQUEST>",
                                          {.stop = &stop});
        EXPECT_EQ(out.code, 1005);
        EXPECT_EQ(out.message, "服务正在停止，转换已取消");
    }
}

// Stop during a long page-image request: the render ends at its next object
// and Run returns, long before the request would have finished.
TEST(OfdServerStop, StopEndsARunningRender) {
    const std::string request = LongRenderRequest();
    auto server = std::make_unique<ofd::server::OfdServer>();
    const int port = server->Bind("127.0.0.1", 0);
    auto run = std::async(std::launch::async, [&] { return server->Run(); });
    while (!server->IsRunning()) std::this_thread::sleep_for(1ms);
    RawClient client(port);
    ASSERT_TRUE(client.Send(RelayPost(request)));
    std::this_thread::sleep_for(1s);  // the render is under way
    const auto stopped = std::chrono::steady_clock::now();
    server->Stop();
    ASSERT_EQ(run.wait_for(30s), std::future_status::ready);
    // 40 page images of 300 full-page fills take far longer than this.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 10s);
    std::string answer = client.ReadAll(1s);
    if (!answer.empty()) {
        EXPECT_NE(answer.find("RESULT"), std::string::npos) << answer.substr(0, 200);
    }
}

// The service program itself under SIGTERM while hostile and long requests
// run (nested entities in the request XML, a long page-image render): it
// ends within its drain time, whatever the requests are doing.
TEST(OfdServerStop, SigtermEndsTheServiceWithinItsDrainTime) {
    int port = 0;
    {
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
        socklen_t len = sizeof addr;
        bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        close(probe);
    }
    const std::string listen = "127.0.0.1:" + std::to_string(port);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(LQ_PROGRAM_DIR "ofdservice", "ofdservice", "--listen", listen.c_str(), nullptr);
        _exit(127);
    }
    std::unique_ptr<RawClient> probe;
    for (int i = 0; i < 200 && !(probe && probe->Connected()); ++i) {
        std::this_thread::sleep_for(50ms);
        probe = std::make_unique<RawClient>(port);
    }
    ASSERT_TRUE(probe && probe->Connected()) << "ofdservice did not start";

    std::string entities = "<!DOCTYPE REQUEST [<!ENTITY a \"" + std::string(40, 'a') + "\">";
    for (char c = 'b'; c <= 'g'; ++c) {
        entities += std::string("<!ENTITY ") + c + " \"";
        for (int i = 0; i < 10; ++i) entities += std::string("&") + static_cast<char>(c - 1) + ";";
        entities += "\">";
    }
    entities +=
        "]><REQUEST><REQUEST_PARAM><ACTION x=\"&g;\">OFDImgSvg</ACTION></REQUEST_PARAM></REQUEST>";
    RawClient hostile(port), heavy(port);
    ASSERT_TRUE(hostile.Send(RelayPost(entities)));
    ASSERT_TRUE(heavy.Send(RelayPost(LongRenderRequest())));
    std::this_thread::sleep_for(1s);  // both are being worked on
    const auto stopped = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    int status = -1;
    while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() - stopped < 30s)
        std::this_thread::sleep_for(50ms);
    if (std::chrono::steady_clock::now() - stopped >= 30s) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "ofdservice still ran 30 s after SIGTERM";
    }
    EXPECT_LT(std::chrono::steady_clock::now() - stopped,
              ofd::server::kDrainTime + std::chrono::seconds(5));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
