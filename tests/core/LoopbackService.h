// The OFD service's relay endpoint on 127.0.0.1 (an ephemeral port) for the
// retrieval tests: POST /transfer/transfer.do with the form field `xml`,
// answered in the relay form with what the test set for each operation, and
// every call counted. cpp-httplib stays inside LoopbackService.cpp.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace coretest {

enum class Operation { Pages, PageImages, Seal, Invoice };

class LoopbackService {
  public:
    LoopbackService();
    ~LoopbackService();
    LoopbackService(const LoopbackService&) = delete;
    LoopbackService& operator=(const LoopbackService&) = delete;

    // "http://127.0.0.1:<port>/transfer/", the reader's relay address.
    std::string RelayURL() const;

    // The relay answer body for an operation; the default is a RESULT 9 failure.
    void Answer(Operation op, const std::string& body);
    // Calls so far, and the OFD_BYTES each one carried.
    int Calls(Operation op) const;
    std::vector<std::string> Documents(Operation op) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// "<RESPONSE><RESULT>" result "</RESULT><MSG>" msg "</MSG><DATA>" data "</DATA></RESPONSE>"
std::string RelayAnswer(const std::string& data, const std::string& result = "0",
                        const std::string& msg = "");
// An IMAGELIST data part of SVG pages encrypted with the page key.
std::string SvgPages(const std::vector<std::string>& svgs);
// An IMAGELIST data part of page texts as they are.
std::string ImagePages(const std::vector<std::string>& texts);

}  // namespace coretest
