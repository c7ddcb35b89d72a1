// What the seal and page-image fills ask for when a tab record holds no cached
// text. PageRetrieval (tabs/Retrieval.h) is the real source: parse cache first,
// then the OFD service.
#pragma once

#include <string>

class PageDataSource {
  public:
    virtual ~PageDataSource() = default;
    // The seal text (Base64 of the seal XML) or "" with `error` saying why.
    virtual std::string QueryYZData(const std::string& md5, const std::string& ofdBase64,
                                    std::string& error) = 0;
    // The page-image list XML or "" with `error` saying why; "(null)" when an
    // empty list was cached.
    virtual std::string QueryPngList(const std::string& md5, const std::string& ofdBase64,
                                     std::string& error) = 0;
    // The invoice's fields (Base64 of the INVOICE XML), kNotInvoiceText, or ""
    // with `error` saying why.
    virtual std::string QueryInvoiceData(const std::string& md5, const std::string& ofdBase64,
                                         std::string& error) = 0;
};
