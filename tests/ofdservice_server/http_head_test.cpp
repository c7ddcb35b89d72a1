// The request head as the server reads it, without a socket: what is taken
// from a plain head, and the status each doubtful one is refused with.
#include <gtest/gtest.h>

#include "HttpHead.h"

using ofd::server::ChunkSize;
using ofd::server::HttpHead;
using ofd::server::ParseHttpHead;

namespace {

// The body cap each head is read against: a Content-Length of exactly 1000 is taken and 1001 is
// refused with 413.
constexpr std::size_t kMaxBody = 1000;

}  // namespace

// Each head is given without its closing blank line. The connection stays open by default on
// HTTP/1.1, and on HTTP/1.0 only when Connection says Keep-Alive.
TEST(HttpHead, PlainHeadsGiveTheirMethodPathFramingAndConnection) {
    struct Case {
        const char* name;
        const char* head;
        const char* path;
        // The framing the head chooses. A chunked head reports length 0, because its size comes
        // from the chunk lines that follow.
        HttpHead::Body body;
        std::size_t length;
        bool keepAlive;
        bool expectContinue;
    } cases[] = {
        {"query dropped", "POST /ofd?a=1 HTTP/1.1\r\nContent-Length: 12", "/ofd",
         HttpHead::Body::Length, 12, true, false},
        {"no body", "GET / HTTP/1.1", "/", HttpHead::Body::None, 0, true, false},
        {"chunked in any case", "POST /c HTTP/1.1\r\ntransfer-encoding:  Chunked ", "/c",
         HttpHead::Body::Chunked, 0, true, false},
        {"1.0 closes", "POST /p HTTP/1.0\r\nContent-Length: 0", "/p", HttpHead::Body::Length, 0,
         false, false},
        {"1.0 kept alive", "POST /p HTTP/1.0\r\nConnection: Keep-Alive", "/p", HttpHead::Body::None,
         0, true, false},
        {"1.1 closed", "POST /p HTTP/1.1\r\nConnection: close\r\nX-A:\t1", "/p",
         HttpHead::Body::None, 0, false, false},
        {"expect", "POST /p HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 1000", "/p",
         HttpHead::Body::Length, 1000, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Passing the cap on every case means a length at or under 1000 never turns a plain head
        // into a refusal.
        const auto result = ParseHttpHead(c.head, kMaxBody);
        ASSERT_TRUE(result.head) << result.refusal.message;
        EXPECT_EQ(result.head->path, c.path);
        EXPECT_EQ(result.head->body, c.body);
        EXPECT_EQ(result.head->length, c.length);
        EXPECT_EQ(result.head->keepAlive, c.keepAlive);
        EXPECT_EQ(result.head->expectContinue, c.expectContinue);
    }
    // The method is taken as written and is not judged at this level, so PUT parses like POST.
    EXPECT_EQ(ParseHttpHead("PUT /x HTTP/1.1", kMaxBody).head->method, "PUT");
}

// What the server judges the sender and the form by, taken as written.
TEST(HttpHead, HostOriginAndMediaTypeAreTaken) {
    // Host is normalised to lower case and left empty when absent. Origin is only its presence, so
    // even an empty value counts.
    struct Case {
        const char* name;
        const char* head;
        std::optional<std::string> host;
        bool origin;
        const char* mediaType;
    } cases[] = {
        {"none of them", "POST /p HTTP/1.1", std::nullopt, false, ""},
        {"the reader's module body",
         "POST /p HTTP/1.1\r\nHost: 127.0.0.1:18751\r\nContent-Type: text/plain; charset=UTF-8",
         "127.0.0.1:18751", false, "text/plain"},
        {"a browser's form",
         "POST /p HTTP/1.1\r\nHOST: Evil.Example\r\nOrigin: null\r\n"
         "content-type:  Application/X-WWW-Form-Urlencoded ;charset=x",
         "evil.example", true, "application/x-www-form-urlencoded"},
        {"an empty Origin", "POST /p HTTP/1.1\r\nOrigin:", std::nullopt, true, ""},
    };
    // Field names match in any case. The media type is lowered and loses its blanks and
    // parameters, so " Application/X-WWW-Form-Urlencoded ;charset=x" becomes
    // "application/x-www-form-urlencoded".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = ParseHttpHead(c.head, kMaxBody);
        ASSERT_TRUE(result.head) << result.refusal.message;
        EXPECT_EQ(result.head->host, c.host);
        EXPECT_EQ(result.head->origin, c.origin);
        EXPECT_EQ(result.head->mediaType, c.mediaType);
    }
}

TEST(HttpHead, DoubtfulHeadsAreRefusedWithTheirStatus) {
    struct Case {
        const char* name;
        // A string_view so that a case can keep an embedded NUL: the NUL case gives length 24 to
        // reach the "b" after it.
        std::string_view head;
        int status;
    } cases[] = {
        {"blank in the target", "GET /a b HTTP/1.1", 400},
        {"tab in the target", "GET /a\tb HTTP/1.1", 400},
        {"two spaces", "GET  / HTTP/1.1", 400},
        {"no version", "GET /", 400},
        {"version 2", "GET / HTTP/2", 400},
        {"empty", "", 400},
        {"field without a name", "GET / HTTP/1.1\r\n: x", 400},
        {"empty line inside", "GET / HTTP/1.1\r\n\r\nContent-Length: 3", 400},
        {"NUL in a value", std::string_view("GET / HTTP/1.1\r\nX-A: a\0b", 24), 400},
        {"length past the cap", "POST / HTTP/1.1\r\nContent-Length: 1001", 413},
        {"huge length", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999", 400},
        {"empty length", "POST / HTTP/1.1\r\nContent-Length:", 400},
        {"gzip", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked", 501},
        {"chunked twice",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked", 501},
        {"Host twice", "POST / HTTP/1.1\r\nHost: localhost\r\nHost: evil.example", 400},
        {"Content-Type twice", "POST / HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Type: a/b",
         400},
    };
    // 413 is kept for a readable length over the cap. A length too large for 64 bits, such as
    // 99999999999999999999, is a malformed head and gets 400. Any coding other than a single
    // chunked gets 501, and a repeated Host or Content-Type gets 400.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = ParseHttpHead(c.head, kMaxBody);
        EXPECT_FALSE(result.head);
        EXPECT_EQ(result.refusal.status, c.status);
    }
}

// The size is bare hex digits, optionally followed by blanks and a ";" extension. A 0x prefix, a
// sign, no digits, or other text after the blanks is refused.
TEST(HttpHead, ChunkSizesArePlainHexadecimal) {
    struct Case {
        const char* line;
        std::optional<std::uint64_t> size;
    } cases[] = {
        {"3", 3},
        {"1F;name=value", 31},
        {"a \t;x", 10},
        {"0", 0},
        {"0x3", {}},
        {"+3", {}},
        {"", {}},
        {"3 x", {}},
        {"fffffffffffffff", 0xfffffffffffffff},
        {"1000000000000000", {}},
        {"3;\x01", {}},
    };
    // The limit sits between the 15-digit all-f value, which is taken, and the 16-digit
    // 0x1000000000000000, which is refused. A control byte inside the extension is refused too.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ChunkSize(c.line), c.size);
    }
}
