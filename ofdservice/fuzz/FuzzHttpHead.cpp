// libFuzzer target for the HTTP request head: the bytes before the blank
// line, as the server hands them to ParseHttpHead, and a chunk-size line.
// What is taken must be what the server relies on: a method and path without
// control bytes, one framing, a length within the body cap.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "HttpHead.h"

namespace {

constexpr std::size_t kMaxBody = 1 << 20;

void Check(bool holds) {
    if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using ofd::server::HttpHead;
    const ofd::server::HeadResult result = ofd::server::ParseHttpHead(text, kMaxBody);
    if (result.head) {
        const HttpHead& head = *result.head;
        Check(!head.method.empty() && head.method.find(' ') == std::string::npos);
        Check(!ofd::server::HasControl(head.method) && !ofd::server::HasControl(head.path));
        Check(head.path.find_first_of("? \t") == std::string::npos);
        Check(head.length <= kMaxBody);
        Check(head.body != HttpHead::Body::Chunked || head.length == 0);
        Check(head.body == HttpHead::Body::Length || head.length == 0);
    } else {
        const int status = result.refusal.status;
        Check(status == 400 || status == 413 || status == 501);
    }
    const std::string_view firstLine = text.substr(0, text.find("\r\n"));
    if (const auto n = ofd::server::ChunkSize(firstLine)) Check(*n < (std::uint64_t{1} << 60));
    return 0;
}
