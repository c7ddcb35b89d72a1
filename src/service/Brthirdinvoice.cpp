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

}  // namespace

int BrThirdInvoice::ParseOFDSvg(const std::string& ofdBase64, std::string& svgList) {
    ErrorMessage.clear();
    RequestEx("OFDImgSvg");
    AddParam("OFD_BYTES", ofdBase64);
    AddParam("IMG_TYPE", "0");
    if (int rc = Request(); rc != 0) {
        ErrorMessage = LastError();
        return rc;
    }
    return PageList(DataNode(), "svg", "svgItem", svgList) ? 0 : -1;
}

int BrThirdInvoice::ParseOFDPng(const std::string& ofdBase64, std::string& pngList) {
    ErrorMessage.clear();
    RequestEx("OFDImgSvg");
    AddParam("OFD_BYTES", ofdBase64);
    AddParam("WIDTH", "4960");
    AddParam("HEIGHT", "6968");
    AddParam("IMG_TYPE", "1");
    if (int rc = Request(); rc != 0) {
        ErrorMessage = LastError();
        WriteLog("imgpng err" + ErrorMessage);
        return rc;
    }
    PageList(DataNode(), "png", "pngItem", pngList);  // no page is not a failure here
    return 0;
}

int BrThirdInvoice::ParseOFDPages(const std::string& ofdBase64, bool images,
                                  const std::string& pages, std::string& list, int& pageCount,
                                  int& firstPage) {
    ErrorMessage.clear();
    pageCount = 0, firstPage = 1;
    RequestEx("OFDImgSvg");
    AddParam("OFD_BYTES", ofdBase64);
    if (images) {
        AddParam("WIDTH", "4960");
        AddParam("HEIGHT", "6968");
    }
    AddParam("IMG_TYPE", images ? "1" : "0");
    AddParam("PAGES", pages);
    if (int rc = Request(); rc != 0) {
        ErrorMessage = LastError();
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
    const bool any = PageList(DataNode(), images ? "png" : "svg", images ? "pngItem" : "svgItem", list);
    return any || images ? 0 : -1;
}

int BrThirdInvoice::ParseOFDYZ(const std::string& ofdBase64, std::string& sealText) {
    ErrorMessage.clear();
    RequestEx("OFDSignSeal");
    AddParam("OFD_BYTES", ofdBase64);
    if (int rc = Request(); rc != 0) {
        ErrorMessage = ServiceUnreachable() ? kServiceUnreachable + LastError() : LastError();
        return rc;
    }
    std::string data = XmlEX::Text(DataNode());
    data.erase(std::remove(data.begin(), data.end(), '\n'), data.end());  // LF only; CR stays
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
        ErrorMessage = "服务返回的印章数据无法识别";
        return -2;
    }
    sealText = Base64Encode(x);
    return 0;
}

int BrThirdInvoice::ParseOFDInvoice(const std::string& ofdBase64, std::string& invoiceText) {
    ErrorMessage.clear();
    NotInvoice = false;
    RequestEx("OFDInvoiceData");
    AddParam("OFD_BYTES", ofdBase64);
    if (int rc = Request(); rc != 0) {
        if (LastError() == kNotInvoiceMessage) {
            NotInvoice = true;
            invoiceText.clear();
            return 0;
        }
        ErrorMessage = LastError();
        return rc;
    }
    std::string data = XmlEX::Text(DataNode());
    data.erase(std::remove(data.begin(), data.end(), '\n'), data.end());
    const std::string xml = Base64Decode(data);
    if (!IsUtf8(xml) || xml.find("<INVOICE") == std::string::npos) {
        WriteLog("发票数据格式不正确");
        return -2;
    }
    invoiceText = std::move(data);
    return 0;
}

int BrThirdInvoice::ParseOFDPdf(const std::string& ofdBase64, std::string& pdf) {
    ErrorMessage.clear();
    UnknownAction = false;
    RequestEx("OFDToPdf");
    AddParam("OFD_BYTES", ofdBase64);
    if (int rc = Request(); rc != 0) {
        UnknownAction = rc == kUnknownActionCode;
        ErrorMessage = ServiceUnreachable() ? kServiceUnreachable + LastError() : LastError();
        return rc;
    }
    std::string data = XmlEX::Text(DataNode());
    data.erase(std::remove(data.begin(), data.end(), '\n'), data.end());
    std::string bytes = Base64Decode(data);
    if (bytes.substr(0, 1024).find("%PDF-") == std::string::npos) {
        ErrorMessage = "服务返回的PDF数据无法识别";
        return -2;
    }
    pdf = std::move(bytes);
    return 0;
}

int BrThirdInvoice::ParseOFDOutline(const std::string& ofdBase64, std::string& outlineXml) {
    ErrorMessage.clear();
    UnknownAction = false;
    RequestEx("OFDOutline");
    AddParam("OFD_BYTES", ofdBase64);
    if (int rc = Request(); rc != 0) {
        UnknownAction = rc == kUnknownActionCode;
        ErrorMessage = LastError();
        return rc;
    }
    std::string data = XmlEX::Text(DataNode());
    data.erase(std::remove(data.begin(), data.end(), '\n'), data.end());
    std::string xml = Base64Decode(data);
    if (!IsUtf8(xml) || xml.rfind("<OUTLINE", 0) != 0) {
        ErrorMessage = "服务返回的目录数据无法识别";
        return -2;
    }
    outlineXml = std::move(xml);
    return 0;
}
