// One invoice file of any format read whole: an OFD package (the invoice
// data it carries), a PDF (its printed page), or the invoice XML itself; and
// for OFD and PDF the QR code on the first page as a witness of the fields
// (InvoiceQr.h), and the seals. The format is known by the content, never by
// the file's name.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "InvoiceData.h"
#include "SealReader.h"

namespace ofd::invoice {

enum class FileFormat { kOfd, kPdf, kXml, kOther };

// A zip is an OFD package, "%PDF-" in the first 1024 bytes a PDF, a text
// starting with "<" (after a byte-order mark and white space) XML.
FileFormat FormatOfFile(std::string_view bytes);

struct ReadOptions {
    bool seals = false;  // check the signatures of an OFD or PDF
    bool qr = true;      // search the first page's image for the QR code
    // Raised: stop drawing (RenderBudget's stop flag).
    const std::atomic<bool>* stop = nullptr;
    // Runs one page drawing and returns its PNG: a server's render slot. Unset:
    // drawn at once.
    std::function<std::string(const std::function<std::string()>& draw)> inTurn;
};

struct FileReading {
    FileFormat format = FileFormat::kOther;
    std::optional<InvoiceData> invoice;  // nullopt: the file holds no invoice
    std::optional<SealReport> seals;     // when asked for, for OFD and PDF
};

// Throws PackageError, PdfError (with messages for the user) when an OFD or
// PDF cannot be opened, BudgetError when the stop flag ends the drawing,
// std::bad_alloc. A file of another format, or an XML that is
// no invoice, is a reading without invoice. A first page that cannot be
// drawn leaves the invoice unwitnessed (qrChecked false); one that holds no
// QR code says so (qrChecked, qrCode "").
FileReading ReadInvoiceFile(std::string_view bytes, const ReadOptions& options = {});

}  // namespace ofd::invoice
