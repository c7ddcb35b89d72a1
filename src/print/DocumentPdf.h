// "转换为PDF": the whole document as one PDF, drawn by the OFD service
// ("OFDToPdf": every page at its own size, vector, text that can be selected,
// seals), written to the file the user chose. A service that does not offer
// the action is told apart, so that the window can write the pages itself.
#pragma once

#include <string>

struct ServiceEnv;

struct DocumentPdf {
    enum class Outcome {
        kWritten,
        kNotOffered,     // the service does not know the action; nothing written
        kServiceFailed,  // the service could not make the PDF; `reason` says why
        kWriteFailed,    // the file could not be written; `reason` says why
    };
    Outcome outcome = Outcome::kServiceFailed;
    std::string reason;
};

// Asks the service and replaces `path` with its answer as a whole (an earlier
// file stays as it was when anything fails). Blocks for the request: run it
// on a worker. Never throws.
DocumentPdf WriteDocumentPdf(ServiceEnv& env, const std::string& ofdBase64,
                             const std::string& path);
