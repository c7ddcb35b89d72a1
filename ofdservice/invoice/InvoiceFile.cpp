#include "InvoiceFile.h"

#include "InvoiceQr.h"
#include "OfdRender.h"
#include "PageFields.h"
#include "PdfDocument.h"
#include "PdfText.h"
#include "QrDecode.h"
#include "Vouchers.h"

namespace ofd::invoice {
namespace {

// An invoice is a page or two; a list of goods goes on for a few more.
constexpr int kMaxPagesRead = 20;

// The QR code is some 20 mm wide with 25 to 33 modules: 100 dpi gives close
// to three pixels a module, which ZBar reads; a code drawn smaller or blurred
// gets a second look at 200 dpi. Drawing the page is most of what a QR check
// costs, so the first look is the cheap one.
constexpr double kQrDpi[] = {100, 200};

std::string QrText(const std::vector<std::string>& texts) {
    for (const std::string& t : texts)
        if (ParseInvoiceQr(t)) return t;
    return texts.empty() ? std::string{} : texts.front();
}

template <typename Doc>
void Witness(InvoiceData& data, const Doc& doc, const ReadOptions& options) {
    std::string found;
    for (double dpi : kQrDpi) {
        const auto draw = [&] { return doc.RenderPngAtDpi(0, dpi); };
        std::string png;
        try {
            png = options.inTurn ? options.inTurn(draw) : draw();
        } catch (const std::exception&) {
            // Stopping ends the whole request; a page that cannot be drawn
            // (or not within its budget) was only not looked at.
            if (options.stop && options.stop->load()) throw;
            return;
        }
        found = QrText(DecodeQrCodes(png));
        if (!found.empty()) break;
    }
    CheckAgainstQr(data, found);
}

std::vector<std::vector<PageWord>> PageWords(std::string_view pdf) {
    std::vector<std::vector<PageWord>> pages;
    for (pdf::PageText& page : pdf::ReadPageTexts(pdf, kMaxPagesRead)) {
        std::vector<PageWord>& words = pages.emplace_back();
        for (pdf::TextWord& w : page.words)
            words.push_back({std::move(w.text), w.x0, w.y0, w.x1, w.y1});
    }
    return pages;
}

std::vector<std::vector<PageWord>> DrawnWords(const Document& doc) {
    std::vector<std::vector<PageWord>> pages;
    for (int i = 0; i < doc.PageCount() && i < kMaxPagesRead; ++i) {
        std::vector<PageWord>& words = pages.emplace_back();
        for (TextWord& w : doc.PageWords(i))
            words.push_back({std::move(w.text), w.x0, w.y0, w.x1, w.y1});
    }
    return pages;
}

FileReading ReadOfd(std::string_view bytes, const ReadOptions& options) {
    FileReading r{FileFormat::kOfd, {}, {}};
    std::unique_ptr<Document> doc;
    std::unique_ptr<Package> package;
    try {
        doc = Document::Open(bytes);
        doc->Budget().SetStopFlag(options.stop);
    } catch (const PackageError&) {
        throw;
    } catch (const std::exception&) {
        // Pages that cannot be laid out still leave the invoice's data.
        package = Package::Open(bytes);
    }
    const Package& p = doc ? doc->GetPackage() : *package;
    const std::optional<std::set<std::string>> signedParts = SignedParts(p);
    InvoiceContext context;
    if (signedParts) context.signedParts = &*signedParts;
    if (doc)
        context.drawnWords = [&]() -> std::vector<std::vector<PageWord>> {
            try {
                return DrawnWords(*doc);
            } catch (const std::exception&) {
                // A page that cannot be drawn shows nothing to compare.
                if (options.stop && options.stop->load()) throw;
                return {};
            }
        };
    r.invoice = ReadInvoice(p, context);
    if (options.seals) r.seals = CheckSeals(p);
    // Bank vouchers carry no invoice QR code to be held against.
    if (doc && r.invoice && IsInvoiceKind(r.invoice->kind) && options.qr && doc->PageCount() > 0)
        Witness(*r.invoice, *doc, options);
    return r;
}

FileReading ReadPdf(std::string_view bytes, const ReadOptions& options) {
    FileReading r{FileFormat::kPdf, {}, {}};
    auto doc = pdf::PdfDocument::Open(bytes, RenderBudget::kMaxPages);
    doc->Budget().SetStopFlag(options.stop);
    const auto words = PageWords(bytes);
    // A ticket or receipt printed to PDF is read by its own labels.
    if (std::optional<Voucher> voucher = ReadVoucherPage(words)) {
        r.invoice = Combine({}, voucher->fields, {});
        if (r.invoice) {
            r.invoice->fromPageText = true;
            TakeVoucher(*r.invoice, std::move(*voucher));
        }
    } else {
        r.invoice = Combine({}, ReadPageFields(words), {});
    }
    if (options.seals) r.seals = doc->CheckSignatures();
    if (r.invoice && IsInvoiceKind(r.invoice->kind) && options.qr)
        Witness(*r.invoice, *doc, options);
    return r;
}

}  // namespace

FileFormat FormatOfFile(std::string_view bytes) {
    if (bytes.substr(0, 4) == "PK\x03\x04") return FileFormat::kOfd;
    if (pdf::IsPdf(bytes)) return FileFormat::kPdf;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    const auto start = bytes.find_first_not_of(" \t\r\n");
    if (start != std::string_view::npos && bytes[start] == '<') return FileFormat::kXml;
    return FileFormat::kOther;
}

FileReading ReadInvoiceFile(std::string_view bytes, const ReadOptions& options) {
    switch (FormatOfFile(bytes)) {
        case FileFormat::kOfd:
            return ReadOfd(bytes, options);
        case FileFormat::kPdf:
            return ReadPdf(bytes, options);
        case FileFormat::kXml:
            return {FileFormat::kXml, ReadInvoiceXmlFile(bytes), {}};
        case FileFormat::kOther:
            break;
    }
    return {};
}

}  // namespace ofd::invoice
