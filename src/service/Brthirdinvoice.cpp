#include "service/Brthirdinvoice.h"

#include <algorithm>
#include <cstdlib>

#include "seal/SealParse.h"
#include "support/Base64.h"
#include "support/Codepage.h"
#include "support/Log.h"
#include "support/Xmlex.h"

namespace {

constexpr const char* kNotInvoiceMessage = "不是发票文件";
// What the service answers to an action it does not have.
constexpr int kUnknownActionCode = 1002;

// "<ofd><kind>" + "<item>page</item>"... + "</kind></ofd>" from IMAGELIST's
// children in document order; false when there is no page.
bool PageList(xmlNodePtr data, const char* kind, const char* item, std::string& out) {
    xmlNodePtr list = XmlEX::Child(data, "IMAGELIST");
    xmlNodePtr page = list ? XmlEX::FirstElement(list->children) : nullptr;
    if (!page) return false;
    std::string pages = std::string("<ofd><") + kind + ">";
    for (; page; page = XmlEX::NextElement(page))
        pages.append("<")
            .append(item)
            .append(">")
            .append(XmlEX::Text(page))
            .append("</")
            .append(item)
            .append(">");
    pages.append("</").append(kind).append("></ofd>");
    out = std::move(pages);
    return true;
}

// The error text of a request that failed: the service's own words, or for a
// service that could not be reached, a text starting with
// kServiceUnreachableStem. The request's plain words say it already; a
// transport's reason is put after kServiceUnreachable.
std::string FailureText(const XmlProtocol& request) {
    const std::string& error = request.LastError();
    if (!request.ServiceUnreachable() || error.rfind(kServiceUnreachableStem, 0) == 0) return error;
    return kServiceUnreachable + error;
}

}  // namespace

int BrThirdInvoice::Ask(const char* action, const std::string& ofdBase64, const Params& params) {
    ErrorMessage.clear();
    UnknownAction = false;
    NotInvoice = false;
    RequestEx(action);
    AddParam("OFD_BYTES", ofdBase64);
    for (const auto& [name, value] : params) AddParam(name, value);
    const int rc = Request();
    if (rc != 0) {
        ErrorMessage = FailureText(*this);
        UnknownAction = rc == kUnknownActionCode;
    }
    return rc;
}

std::string BrThirdInvoice::DataText() const {
    std::string data = XmlEX::Text(DataNode());
    data.erase(std::remove(data.begin(), data.end(), '\n'), data.end());
    return data;
}

int BrThirdInvoice::Unrecognised(const char* what) {
    ErrorMessage = std::string("服务返回的") + what + "数据无法识别";
    return -2;
}

int BrThirdInvoice::ParseOFDSvg(const std::string& ofdBase64, std::string& svgList) {
    if (int rc = Ask("OFDImgSvg", ofdBase64, {{"IMG_TYPE", "0"}}); rc != 0) return rc;
    return PageList(DataNode(), "svg", "svgItem", svgList) ? 0 : -1;
}

int BrThirdInvoice::ParseOFDPng(const std::string& ofdBase64, std::string& pngList) {
    const Params params{{"WIDTH", "4960"}, {"HEIGHT", "6968"}, {"IMG_TYPE", "1"}};
    if (int rc = Ask("OFDImgSvg", ofdBase64, params); rc != 0) {
        WriteLog("imgpng err" + ErrorMessage);
        return rc;
    }
    PageList(DataNode(), "png", "pngItem", pngList);  // no page is not a failure here
    return 0;
}

int BrThirdInvoice::ParseOFDPages(const std::string& ofdBase64, bool images,
                                  const std::string& pages, std::string& list, int& pageCount,
                                  int& firstPage) {
    pageCount = 0, firstPage = 1;
    Params params;
    if (images) params = {{"WIDTH", "4960"}, {"HEIGHT", "6968"}};
    params.insert(params.end(), {{"IMG_TYPE", images ? "1" : "0"}, {"PAGES", pages}});
    if (int rc = Ask("OFDImgSvg", ofdBase64, params); rc != 0) {
        if (images) WriteLog("imgpng err" + ErrorMessage);
        return rc;
    }
    // Attributes of the list that an older service does not write.
    if (xmlNodePtr imageList = XmlEX::Child(DataNode(), "IMAGELIST")) {
        auto number = [&](const char* name) {
            xmlChar* v = xmlGetProp(imageList, reinterpret_cast<const xmlChar*>(name));
            const int n = v ? std::atoi(reinterpret_cast<const char*>(v)) : 0;
            xmlFree(v);
            return n;
        };
        pageCount = std::max(number("PAGECOUNT"), 0);
        firstPage = std::max(number("FIRSTPAGE"), 1);
    }
    const bool any =
        PageList(DataNode(), images ? "png" : "svg", images ? "pngItem" : "svgItem", list);
    return any || images ? 0 : -1;
}

int BrThirdInvoice::ParseOFDYZ(const std::string& ofdBase64, std::string& sealText) {
    if (int rc = Ask("OFDSignSeal", ofdBase64); rc != 0) return rc;
    const std::string data = DataText();
    if (DataNode() && data.empty()) {
        // The service found no signature in the document: an answer to keep,
        // with what the service saw on its pages.
        sealText = LastError() == kSealPictureMessage ? kSealPictureText : kNoSealText;
        return 0;
    }
    std::string seal = Base64Decode(data);
    if (!IsUtf8(seal)) seal.clear();
    const std::string x = "<ofd>" + seal + "</ofd>";
    if (envelope::TagValue(x, "companyId").empty()) {
        WriteLog("companyId isnull sData" + x);
        return Unrecognised("印章");
    }
    sealText = Base64Encode(x);
    return 0;
}

int BrThirdInvoice::ParseOFDInvoice(const std::string& ofdBase64, std::string& invoiceText) {
    if (int rc = Ask("OFDInvoiceData", ofdBase64); rc != 0) {
        if (LastError() != kNotInvoiceMessage) return rc;
        ErrorMessage.clear();
        NotInvoice = true;
        invoiceText.clear();
        return 0;
    }
    std::string data = DataText();
    const std::string xml = Base64Decode(data);
    if (!IsUtf8(xml) || xml.find("<INVOICE") == std::string::npos) {
        WriteLog("发票数据格式不正确");
        return Unrecognised("发票");
    }
    invoiceText = std::move(data);
    return 0;
}

int BrThirdInvoice::ParseOFDPdf(const std::string& ofdBase64, std::string& pdf) {
    if (int rc = Ask("OFDToPdf", ofdBase64); rc != 0) return rc;
    std::string bytes = Base64Decode(DataText());
    if (bytes.substr(0, 1024).find("%PDF-") == std::string::npos) return Unrecognised("PDF");
    pdf = std::move(bytes);
    return 0;
}

int BrThirdInvoice::ParseOFDOutline(const std::string& ofdBase64, std::string& outlineXml) {
    if (int rc = Ask("OFDOutline", ofdBase64); rc != 0) return rc;
    std::string xml = Base64Decode(DataText());
    if (!IsUtf8(xml) || xml.rfind("<OUTLINE", 0) != 0) return Unrecognised("目录");
    outlineXml = std::move(xml);
    return 0;
}
