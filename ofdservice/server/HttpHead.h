// The head of an HTTP/1.x request (request line and fields), read strictly:
// anything two servers could read two ways is an error, so that nothing sent
// behind a request can be taken for another one. No allocation beyond the
// copied method and path; never throws past std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ofd::server {

struct HttpHead {
    enum class Body { None, Length, Chunked };

    std::string method;
    std::string path;  // the target without its query
    bool keepAlive = true;
    Body body = Body::None;
    // The declared Content-Length, or maxBody + 1 for any larger one.
    std::size_t length = 0;
    bool expectContinue = false;
    // What says who sent the request and in what form, lower-cased: Host,
    // whether there was an Origin field, and Content-Type's media type
    // without its parameters ("text/plain" of "text/plain; charset=UTF-8").
    std::optional<std::string> host;
    bool origin = false;
    std::string mediaType;
};

// Why a head is refused: the status to answer with and the text of the answer.
struct HeadRefusal {
    int status = 400;
    const char* message = "";
};

// Reads `head`: the bytes before the blank line that ends it (without that
// CRLF CRLF). Refused (400) for: a request line that is not METHOD TARGET
// HTTP/1.0|1.1 with single spaces and a target without blanks, a field name
// with spaces or other non-token bytes, a line without a colon, a folded
// line, a CR, LF or other control byte inside a line, Content-Length twice,
// not plain digits, or with Transfer-Encoding, Host or Content-Type twice.
// A transfer coding other than one "chunked" is 501; a Content-Length past
// `maxBody` without chunked is 413.
struct HeadResult {
    std::optional<HttpHead> head;
    HeadRefusal refusal;  // when there is no head
};
HeadResult ParseHttpHead(std::string_view head, std::size_t maxBody);

// A CR, LF, NUL or other control byte inside one line (a tab is allowed).
bool HasControl(std::string_view line);

// A chunk-size line: hexadecimal digits only ("0x3" is not one), then
// optionally an extension after ';', which is skipped. Nothing when not, or
// past 15 digits.
std::optional<std::uint64_t> ChunkSize(std::string_view line);

}  // namespace ofd::server
