// A page-data source with canned answers that counts how often it is asked.
#pragma once

#include <string>

#include "tabs/PageDataSource.h"

namespace coretest {

struct FakeSource : PageDataSource {
    std::string answer, error;
    int calls = 0;
    std::string askedMd5, askedBase64;

    std::string QueryYZData(const std::string& md5, const std::string& b64,
                            std::string& err) override {
        return Answer(md5, b64, err);
    }
    std::string QueryPngList(const std::string& md5, const std::string& b64,
                             std::string& err) override {
        return Answer(md5, b64, err);
    }
    std::string QueryInvoiceData(const std::string& md5, const std::string& b64,
                                 std::string& err) override {
        return Answer(md5, b64, err);
    }

  private:
    std::string Answer(const std::string& md5, const std::string& b64, std::string& err) {
        ++calls;
        askedMd5 = md5;
        askedBase64 = b64;
        err = error;
        return answer;
    }
};

}  // namespace coretest
