// The actions, independent of HTTP: a request XML in, an Outcome out.
#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "DocumentFile.h"
#include "InvoiceData.h"
#include "InvoiceFile.h"
#include "OfdPackage.h"
#include "OfdServer.h"
#include "Outline.h"
#include "support/Aeslib.h"
#include "support/Base64.h"
#include "support/Envelope.h"
#include "support/Log.h"
#include "support/Xmlex.h"
#include "support/cipher/AesGcm.h"

namespace ofd::server {

namespace {

// Result codes of the service's own failures.
enum : int {
    kBadXml = 1001,
    kUnknownAction = 1002,
    kBadDocument = 1003,
    kBadParameter = 1004,
    kRenderFailed = 1005,
    kBusy = 1006,
    kNotInvoice = 1007,
    kInternal = 1099,
};

Outcome Failure(int code, std::string message) {
    return {code, std::move(message), {}};
}

// The request's OFD_BYTES decoded; empty with `failure` set when there are
// none or they are not Base64. The text is checked as it is decoded, where it
// stands in the request: it can be hundreds of megabytes.
std::string DocumentBytes(xmlNodePtr param, Outcome& failure) {
    const std::string_view b64 = XmlEX::TextView(XmlEX::Child(param, "OFD_BYTES"));
    std::string bytes;
    if (b64.empty()) {
        failure = Failure(kBadDocument, "OFD_BYTES为空，没有收到OFD文件");
    } else if (!Base64DecodeCanonical(b64, bytes)) {
        failure = Failure(kBadDocument, "OFD_BYTES不是Base64编码，无法读取OFD文件");
        std::string().swap(bytes);
    }
    return bytes;
}

// What the service notes of a document besides its answer goes to the log.
void LogNote(const std::string& note) {
    WriteLog("ofdservice " + note);
}

// "OFD文件无法打开：<why>" or "PDF…", the document's format known by its content.
Outcome CannotOpen(const DocumentKind& kind, const std::exception& e) {
    return Failure(kBadDocument, std::string(kind.name) + "文件无法打开：" + e.what());
}

// The document in `bytes`, with `options` and the request's stop flag;
// nullptr, with `failure` set, when it cannot be opened. The bytes are taken
// over and let go once the document is open: they are as large as the
// document, and pages are drawn after.
std::unique_ptr<DocumentFile> Open(std::string bytes, OpenOptions options,
                                   const RequestContext& context, Outcome& failure) {
    const DocumentKind& kind = KindOf(bytes);
    options.stop = context.stop;
    try {
        return OpenDocument(std::move(bytes), LogNote, options);
    } catch (const BudgetError& e) {
        failure = Failure(kRenderFailed, e.what());
    } catch (const std::exception& e) {
        failure = CannotOpen(kind, e);
    }
    return nullptr;
}

// A positive decimal size parameter, or 0.
int SizeParam(xmlNodePtr param, const char* name) {
    int value = envelope::ReadCode(XmlEX::ChildText(param, name));
    return value > 0 ? value : 0;
}

// A place in the page-image queue and, around each page, a render slot.
class PageImageTurn {
  public:
    explicit PageImageTurn(RenderGate* gate) : m_gate(gate), m_entered(!gate || gate->Enter()) {}
    ~PageImageTurn() {
        if (m_gate && m_entered) m_gate->Leave();
    }
    PageImageTurn(const PageImageTurn&) = delete;
    PageImageTurn& operator=(const PageImageTurn&) = delete;
    bool Entered() const { return m_entered; }
    template <typename Render>
    std::string Page(Render render) {
        if (!m_gate) return render();
        if (!m_gate->Acquire()) throw BudgetError("服务正在停止，转换已取消");
        try {
            std::string page = render();
            m_gate->Release();
            return page;
        } catch (...) {
            m_gate->Release();
            throw;
        }
    }

  private:
    RenderGate* m_gate;
    bool m_entered;
};

// The pages a request asks for: PAGES "N", "N-M" or "N-" (1-based, both
// ends included, M past the last page meaning the last), every page without
// it. Readers that know the parameter ask a long document for a few pages at
// a time; others get every page, as always.
struct PageRange {
    int first = 0, count = 0;  // 0-based
    bool asked = false;        // the request named the pages
};

// False, with `failure` set, for a malformed range or one past the last page.
bool ReadPageRange(xmlNodePtr param, int pageCount, PageRange& range, Outcome& failure) {
    range = {0, pageCount, false};
    const std::string text(envelope::Trim(XmlEX::ChildText(param, "PAGES")));
    if (text.empty()) return true;
    const std::size_t dash = text.find('-');
    auto number = [](std::string_view part) {
        const std::string_view digits = envelope::Trim(part);
        if (digits.empty() || digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return -1;
        return std::stoi(std::string(digits));
    };
    const int first = number(std::string_view(text).substr(0, dash));
    const int last = dash == std::string::npos ? first
                     : dash + 1 == text.size() ? pageCount
                                               : number(std::string_view(text).substr(dash + 1));
    if (first < 1 || last < first) {
        failure = Failure(kBadParameter, "PAGES参数无效：" + text);
        return false;
    }
    if (first > pageCount) {
        failure = Failure(kBadParameter, "PAGES参数超出页数：" + text + "，文档共" +
                                             std::to_string(pageCount) + "页");
        return false;
    }
    range = {first - 1, std::min(last, pageCount) - first + 1, true};
    return true;
}

// What sealing adds to a page's bytes (nonce and tag), at most.
constexpr std::size_t kSealedExtraBytes = 64;

// Room in `list` for a page of `bytes` in Base64, its closing tag and the list's.
void ReserveForPage(std::string& list, std::size_t bytes) {
    const std::size_t need = list.size() + (bytes + 2) / 3 * 4 + 32;
    if (need > list.capacity()) list.reserve(std::max(need, list.capacity() * 3 / 2));
}

// The pages `range` of `doc`, as encrypted
// SVG or as page images fitted into width x height, each page drawn in its
// turn when the request holds a place in the queue. The list says how many
// pages the document has and, for a range, where it starts (attributes that
// readers not asking for ranges pass over).
Outcome PageList(const PageSource& doc, const PageRange& range, bool images, int width, int height,
                 PageImageTurn& turn) {
    Outcome out;
    out.data = "<IMAGELIST PAGECOUNT=\"" + std::to_string(doc.PageCount()) + "\"";
    if (range.asked) out.data += " FIRSTPAGE=\"" + std::to_string(range.first + 1) + "\"";
    out.data += ">";
    for (int i = range.first; i < range.first + range.count; ++i) {
        out.data.append("<PAGE>");
        try {
            // Each page is encoded straight into the list, which first makes
            // room for it and the tags after it: growing past a page's exact
            // room would copy the whole list again.
            if (images) {
                const std::string png = turn.Page([&] { return doc.RenderPng(i, width, height); });
                ReserveForPage(out.data, png.size());
                Base64EncodeAppend(out.data, png.data(), png.size());
            } else {
                const std::string svg = turn.Page([&] { return doc.RenderSvg(i); });
                ReserveForPage(out.data, svg.size() + kSealedExtraBytes);
                if (!cipher::SealBase64Append(out.data, svg, kPageKey))
                    throw std::runtime_error("页面加密失败");
            }
        } catch (const BudgetError& e) {
            return Failure(kRenderFailed, e.what());  // says which limit, for the whole document
        } catch (const std::exception& e) {
            return Failure(kRenderFailed, "第" + std::to_string(i + 1) + "页转换失败：" + e.what());
        }
        out.data.append("</PAGE>");
    }
    out.data += "</IMAGELIST>";
    return out;
}

// The request's stop flag, the log as issue sink, and the budget's checks
// that can refuse a request before its first page is drawn: the pages asked
// for count, not the document's.
void StartBudget(PageSource& doc, const PageRange& range, bool images, int width, int height,
                 const RequestContext& context) {
    doc.Budget().SetStopFlag(context.stop);
    doc.Budget().CheckPageCount(range.count);
    if (images) doc.CheckPngPages(width, height, range.first, range.count);
    // A page that cannot be read still goes out, with a notice on it where
    // the format allows; the log says which page and why.
    doc.SetIssueSink([](const PageIssue& issue) {
        WriteLog("ofdservice 第" + std::to_string(issue.pageIndex + 1) + "页：" + issue.message);
    });
}

Outcome ImgSvg(xmlNodePtr param, const RequestContext& context) {
    const std::string type(envelope::Trim(XmlEX::ChildText(param, "IMG_TYPE")));
    if (type != "0" && type != "1") return Failure(kBadParameter, "IMG_TYPE参数无效：" + type);
    int width = 0, height = 0;
    if (type == "1") {
        width = SizeParam(param, "WIDTH");
        height = SizeParam(param, "HEIGHT");
        if (!width || !height) return Failure(kBadParameter, "WIDTH或HEIGHT参数无效");
    }
    Outcome failure;
    std::string bytes = DocumentBytes(param, failure);
    if (bytes.empty()) return failure;
    // Page images, and every page Poppler draws, wait for a render slot.
    PageImageTurn turn(type == "1" || KindOf(bytes).svgIsDrawn ? context.pageImages : nullptr);
    if (!turn.Entered()) return Failure(kBusy, "服务繁忙：同时转换页面图像的请求过多，请稍后再试");
    auto doc = Open(std::move(bytes), {}, context, failure);
    if (!doc) return failure;
    PageSource& pages = doc->Pages();
    PageRange range;
    if (!ReadPageRange(param, pages.PageCount(), range, failure)) return failure;
    try {
        StartBudget(pages, range, type == "1", width, height, context);
    } catch (const BudgetError& e) {
        return Failure(kRenderFailed, e.what());
    }
    return PageList(pages, range, type == "1", width, height, turn);
}

// A document without any signature whose first pages show a picture that
// looks like a seal: the reader says that the stamp is only a picture. The
// answer stays an empty DATA, which every reader takes for "no seal".
bool ShowsSealPicture(DocumentFile& doc, const RequestContext& context) {
    try {
        doc.Pages().Budget().SetStopFlag(context.stop);
        return doc.SealPicturePage(kSealPicturePages) > 0;
    } catch (const std::exception& e) {
        WriteLog(std::string("ofdservice 印章图案检查未完成：") + e.what());
        return false;
    }
}

Outcome SignSeal(xmlNodePtr param, const RequestContext& context) {
    Outcome failure;
    std::string bytes = DocumentBytes(param, failure);
    if (bytes.empty()) return failure;
    OpenOptions options;
    options.sealPictures = false;  // only looked at, never drawn
    auto doc = Open(std::move(bytes), options, context, failure);
    if (!doc) return failure;
    try {
        // Empty when the document has no signature: the reader reports "no seal".
        std::string xml = doc->SealXml(LogNote, context.stop);
        if (xml.empty() && ShowsSealPicture(*doc, context)) return {0, kSealPictureMessage, {}};
        return {0, {}, Base64Encode(xml)};
    } catch (const BudgetError& e) {
        return Failure(kRenderFailed, e.what());
    } catch (const PackageError& e) {
        return CannotOpen(doc->Kind(), e);
    }
}

// The document as one PDF, Base64 in DATA: an OFD's pages each at its own
// size (vector, text over the glyphs, seal pictures), a PDF as it came once
// it opens. A drawn PDF is drawn in a page-image turn: it costs what the
// page images cost.
Outcome ToPdf(xmlNodePtr param, const RequestContext& context) {
    Outcome failure;
    std::string bytes = DocumentBytes(param, failure);
    if (bytes.empty()) return failure;
    const DocumentKind& kind = KindOf(bytes);
    PageImageTurn turn(kind.pdfIsDrawn ? context.pageImages : nullptr);
    if (!turn.Entered()) return Failure(kBusy, "服务繁忙：同时转换页面图像的请求过多，请稍后再试");
    auto doc = Open(std::move(bytes), {}, context, failure);
    if (!doc) return failure;
    PageSource& pages = doc->Pages();
    try {
        StartBudget(pages, {0, pages.PageCount(), false}, false, 0, 0, context);
        // Encoded into the answer as cairo writes it, each piece charged
        // first: the answer is all that grows with the page count. A PDF
        // that goes back as it came is no conversion's output.
        Outcome out;
        Base64Appender answer(out.data);
        turn.Page([&] {
            doc->WritePdf([&](std::string_view piece) {
                if (kind.pdfIsDrawn)
                    pages.Budget().ChargeOutputBytes(static_cast<std::int64_t>(piece.size() + 2) /
                                                     3 * 4);
                answer.Append(piece);
            });
            answer.Finish();
            return std::string();
        });
        return out;
    } catch (const BudgetError& e) {
        return Failure(kRenderFailed, e.what());
    } catch (const std::exception& e) {
        return Failure(kRenderFailed, std::string("PDF转换失败：") + e.what());
    }
}

// The invoice's fields as XML, Base64 like the seal XML (see InvoiceData.h),
// from an OFD, a PDF or the invoice XML itself. The first page is drawn in a
// page-image turn to read its QR code; with the queue full the answer goes
// out without that witness rather than not at all.
Outcome InvoiceData(xmlNodePtr param, const RequestContext& context) {
    Outcome failure;
    const std::string bytes = DocumentBytes(param, failure);
    if (bytes.empty()) return failure;
    std::optional<PageImageTurn> turn;
    invoice::ReadOptions options;
    options.stop = context.stop;
    options.inTurn = [&](const std::function<std::string()>& draw) {
        if (!turn) turn.emplace(context.pageImages);
        if (!turn->Entered()) return std::string{};
        return turn->Page(draw);
    };
    invoice::FileReading reading;
    try {
        reading = invoice::ReadInvoiceFile(bytes, options);
        if (reading.format == invoice::FileFormat::kOther) Package::Open(bytes);  // says why
    } catch (const BudgetError& e) {
        return Failure(kRenderFailed, e.what());
    } catch (const std::exception& e) {
        return CannotOpen(KindOf(bytes), e);
    }
    if (!reading.invoice) return Failure(kNotInvoice, "不是发票文件");
    return {0, {}, Base64Encode(invoice::BuildInvoiceXml(*reading.invoice))};
}

// The document's outline as XML, Base64 like the seal XML (Outline.h): an
// OFD's Outlines, a PDF's bookmarks; <OUTLINE/> when it has none.
Outcome DocumentOutline(xmlNodePtr param, const RequestContext& context) {
    Outcome failure;
    std::string bytes = DocumentBytes(param, failure);
    if (bytes.empty()) return failure;
    OpenOptions options;
    options.outlineOnly = true;
    auto doc = Open(std::move(bytes), options, context, failure);
    if (!doc) return failure;
    try {
        return {0, {}, Base64Encode(OutlineXml(doc->Outline()))};
    } catch (const BudgetError& e) {
        return Failure(kRenderFailed, e.what());
    } catch (const std::exception& e) {
        return CannotOpen(doc->Kind(), e);
    }
}

// The request XML as a document. Its OFD_BYTES text is most of it, and the
// XML parser would go through it character by character and copy it into a
// text node: a long text of Base64 characters only, which reads the same in
// the document as in the request, is parsed as a short stand-in instead, and
// the node is then given the text itself. The stand-in is used only where it
// is proved to be that node's whole text (it occurs once in what is parsed);
// anything else (a CDATA section, a comment, a text with references or line
// breaks, an encoding other than ASCII's) is parsed as it stands.
class RequestXml {
  public:
    explicit RequestXml(std::string_view xml) {
        if (!ParseWithStandIn(xml)) {
            m_doc.reset();
            m_doc.emplace(xml);
        }
    }
    ~RequestXml() {
        if (m_node) m_node->content = m_standIn;  // the parser's own, freed with the document
    }
    RequestXml(const RequestXml&) = delete;
    RequestXml& operator=(const RequestXml&) = delete;
    const XmlEX& Doc() const { return *m_doc; }

  private:
    static constexpr std::string_view kOpen = "<OFD_BYTES>", kClose = "</OFD_BYTES>";
    static constexpr std::string_view kStandIn = "LQSTANDINFOROFDBYTESTEXT";
    static constexpr std::size_t kWorthIt = 4096;

    bool ParseWithStandIn(std::string_view xml) {
        const std::size_t open = xml.find(kOpen);
        if (open == std::string_view::npos) return false;
        const std::size_t from = open + kOpen.size();
        const std::size_t to = xml.find(kClose, from);
        if (to == std::string_view::npos || to - from < kWorthIt) return false;
        std::string_view text = xml.substr(from, to - from);
        std::string_view body = text;
        while (!body.empty() && body.back() == '=') body.remove_suffix(1);
        if (text.size() - body.size() > 2 || !IsBase64Alphabet(body)) return false;
        std::string shortXml;
        shortXml.reserve(xml.size() - text.size() + kStandIn.size());
        shortXml.append(xml.substr(0, from)).append(kStandIn).append(xml.substr(to));
        if (shortXml.find(kStandIn) != from ||
            shortXml.find(kStandIn, from + 1) != std::string::npos)
            return false;
        m_doc.emplace(shortXml);
        if (!m_doc->ErrorText().empty()) return false;
        xmlNodePtr node =
            XmlEX::Child(XmlEX::Child(m_doc->Find("REQUEST"), "REQUEST_PARAM"), "OFD_BYTES");
        try {
            if (XmlEX::TextView(node) != kStandIn) return false;
        } catch (const XmlTextError&) {
            return false;
        }
        m_text.assign(text);
        m_node = node->children;
        m_standIn = m_node->content;
        m_node->content = reinterpret_cast<xmlChar*>(m_text.data());
        return true;
    }

    std::optional<XmlEX> m_doc;
    std::string m_text;  // the node's text while the document is in use
    xmlNodePtr m_node = nullptr;
    xmlChar* m_standIn = nullptr;
};

}  // namespace

bool RenderGate::Enter() {
    std::lock_guard lock(m_mutex);
    if (m_entered >= m_queue) return false;
    ++m_entered;
    return true;
}

void RenderGate::Leave() {
    std::lock_guard lock(m_mutex);
    --m_entered;
}

bool RenderGate::Acquire() {
    std::unique_lock lock(m_mutex);
    m_free.wait(lock, [&] { return m_stopped || m_slots > 0; });
    if (m_stopped) return false;
    --m_slots;
    return true;
}

void RenderGate::Release() {
    {
        std::lock_guard lock(m_mutex);
        ++m_slots;
    }
    m_free.notify_one();
}

void RenderGate::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_free.notify_all();
}

Outcome HandleRequestXml(std::string_view requestXml, const RequestContext& context) {
    try {
        const RequestXml request(requestXml);
        const XmlEX& doc = request.Doc();
        if (!doc.ErrorText().empty())
            return Failure(kBadXml, "请求XML格式错误：" + doc.ErrorText());
        xmlNodePtr param = XmlEX::Child(doc.Find("REQUEST"), "REQUEST_PARAM");
        if (!param) return Failure(kBadXml, "请求XML缺少REQUEST_PARAM元素");
        const std::string action = XmlEX::ChildText(param, "ACTION");
        auto start = std::chrono::steady_clock::now();
        Outcome out;
        if (action == "OFDImgSvg")
            out = ImgSvg(param, context);
        else if (action == "OFDSignSeal")
            out = SignSeal(param, context);
        else if (action == "OFDInvoiceData")
            out = InvoiceData(param, context);
        else if (action == "OFDToPdf")
            out = ToPdf(param, context);
        else if (action == "OFDOutline")
            out = DocumentOutline(param, context);
        else
            out = Failure(kUnknownAction, "不支持的ACTION：" + action);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
        WriteLog("ofdservice " + action + " code=" + std::to_string(out.code) + " " +
                 std::to_string(ms) + "ms " + out.message);
        return out;
    } catch (const XmlTextError&) {
        return Failure(kBadXml, "请求XML格式错误：参数元素中含有子元素");
    } catch (const std::exception& e) {
        return Failure(kInternal, std::string("服务内部错误：") + e.what());
    }
}

}  // namespace ofd::server
