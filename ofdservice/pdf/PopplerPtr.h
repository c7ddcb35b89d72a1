// Owning pointers over GLib and Poppler objects, each freed with the
// library's own function, and what a PdfDocument holds of them.
#pragma once

#include <poppler.h>

#include <memory>
#include <mutex>
#include <vector>

#include "PdfDocument.h"
#include "PdfPreflight.h"

namespace ofd::pdf {

template <auto Free>
struct GDeleter {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};

// Poppler's documents, pages and form fields are GObjects.
using DocumentPtr = std::unique_ptr<PopplerDocument, GDeleter<g_object_unref>>;
using PagePtr = std::unique_ptr<PopplerPage, GDeleter<g_object_unref>>;
using FieldPtr = std::unique_ptr<PopplerFormField, GDeleter<g_object_unref>>;
using BytesPtr = std::unique_ptr<GBytes, GDeleter<g_bytes_unref>>;
using ErrorPtr = std::unique_ptr<GError, GDeleter<g_error_free>>;
using SignatureInfoPtr =
    std::unique_ptr<PopplerSignatureInfo, GDeleter<poppler_signature_info_free>>;
// Strings and arrays Poppler hands over for g_free.
using GCharPtr = std::unique_ptr<char, GDeleter<g_free>>;
using RectanglesPtr = std::unique_ptr<PopplerRectangle, GDeleter<g_free>>;

// Held around every call into Poppler that opens, draws or frees a document.
//
// One lock rather than a warm-up at start: Poppler sets up process-wide
// state lazily and from many places (GlobalParams' font lookups, lcms2's
// colour profiles and transforms, the cairo font engine's FreeType faces),
// not all of which a warm-up could reach, and ThreadSanitizer saw lcms2
// racing when two documents drew at once. PDF pages are drawn one at a
// time; each is metered before it is drawn (PdfPreflight), so none holds
// the lock for long.
std::unique_lock<std::mutex> PopplerLock();

// The bytes stay with the document: Poppler reads from them as it goes.
// Members are freed in reverse order, the bytes last.
struct PdfDocument::Handles {
    BytesPtr bytes;
    DocumentPtr document;
    std::unique_ptr<PdfPreflight> preflight;  // the same bytes in Poppler's core
    std::vector<Rect> boxes;                  // per page, millimetres

    // Throws RenderError when Poppler has no such page.
    PagePtr Page(int pageIndex) const;
};

}  // namespace ofd::pdf
