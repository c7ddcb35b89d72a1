// The requests the reader makes of the OFD service. One object serves one
// operation: construct, call, read ErrorMessage, destroy.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "service/Xmlprotocol.h"

class BrThirdInvoice : public XmlProtocol {
  public:
    explicit BrThirdInvoice(ServiceEnv& env) : XmlProtocol(env) {}

    // Each takes the document's Base64 text and writes its payload only on
    // success. Results: 0 success; the request's own non-zero result, with
    // the service's message in ErrorMessage or, when the service could not be
    // reached, a text starting with kServiceUnreachableStem (SealParse.h),
    // alike for every operation; -1 when ParseOFDSvg gets no page; -2 when
    // the answer cannot be read as the operation's ("服务返回的…数据无法识别").
    // Throws XmlTextError when DATA or a page element holds elements, not text.
    int ParseOFDSvg(const std::string& ofdBase64, std::string& svgList);
    int ParseOFDPng(const std::string& ofdBase64, std::string& pngList);
    // ParseOFDSvg (`images` false) or ParseOFDPng for the pages `pages` only
    // ("1-3", "4", "5-"), so that a long document shows before all its pages
    // are drawn. `pageCount` gets the document's page count and `firstPage`
    // the number of the list's first page when the service says them; a
    // service that does not know ranges answers every page and leaves
    // `pageCount` 0 and `firstPage` 1.
    int ParseOFDPages(const std::string& ofdBase64, bool images, const std::string& pages,
                      std::string& list, int& pageCount, int& firstPage);
    // An empty DATA (the document has no signature) gives 0 and kNoSealText,
    // so that the answer can be kept. -2 when the seal XML has no companyId.
    int ParseOFDYZ(const std::string& ofdBase64, std::string& sealText);
    // "OFDInvoiceData": the invoice's fields, as the Base64 text of the answer's
    // XML (LF removed). A document the service says is no invoice ("不是发票文件")
    // gives 0, an empty text and NotInvoice, so that the caller can keep that
    // answer. -2 when the answer is not an INVOICE document.
    int ParseOFDInvoice(const std::string& ofdBase64, std::string& invoiceText);

    // "OFDToPdf": the whole document as one PDF (every page at its own size),
    // its bytes in `pdf`. -2 when the answer holds no PDF. A service that does
    // not know the action (an older one) sets UnknownAction.
    int ParseOFDPdf(const std::string& ofdBase64, std::string& pdf);

    // "OFDOutline": the document's outline as the answer's XML (decoded; see
    // find/Outline.h). -2 when the answer is not an OUTLINE document. A service
    // that does not know the action sets UnknownAction.
    int ParseOFDOutline(const std::string& ofdBase64, std::string& outlineXml);

    std::string ErrorMessage;
    // Set when the service does not know the operation's action: an older one
    // has no "OFDToPdf" and no "OFDOutline".
    bool UnknownAction = false;
    // Set by ParseOFDInvoice when the service said the document is no invoice.
    bool NotInvoice = false;

  private:
    using Params = std::vector<std::pair<const char*, std::string>>;
    // Sends `action` with OFD_BYTES and then `params`. 0 with the answer in
    // DataNode; else the request's result, ErrorMessage and UnknownAction set.
    int Ask(const char* action, const std::string& ofdBase64, const Params& params = {});
    // The answer's DATA text without line feeds (a carriage return stays).
    std::string DataText() const;
    // -2, ErrorMessage saying that the service's `what` cannot be read.
    int Unrecognised(const char* what);
};
