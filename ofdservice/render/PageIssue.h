// What converting a page reports besides the page itself.
#pragma once

#include <functional>
#include <string>

namespace ofd {

// Something on a page that is not drawn as the document says; the message is
// Chinese and names the part or picture concerned.
struct PageIssue {
    int pageIndex = 0;  // from 0
    // Part of the page's content could not be read at all (not XML, nested
    // too deep, missing): the page carries a visible notice in its place.
    // Otherwise one object is left out (a picture that cannot be decoded).
    bool pageFailed = false;
    std::string message;
};

// Receives the issues of a page while it renders, on the rendering thread.
using PageIssueSink = std::function<void(const PageIssue&)>;

}  // namespace ofd
