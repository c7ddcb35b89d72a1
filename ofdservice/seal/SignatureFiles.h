// The XML side of OFD signatures: where the signature lists are, what each
// Signature.xml says, which page a content file belongs to.
#pragma once

#include "Geometry.h"
#include "OfdPackage.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ofd {

// A signature file that cannot be used; the message is Chinese.
struct SignatureFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct SignedReference {
    std::string fileRef;     // as written
    std::string path;        // resolved package path
    std::string checkValue;  // decoded bytes; empty when the Base64 was broken
};

struct StampAnnotation {
    std::uint64_t pageId = 0;
    double x = 0, y = 0, w = 0, h = 0;
    std::optional<Rect> clip;  // Clip, in the box's own coordinates
};

struct SignatureFile {
    std::string path;
    std::string checkMethod;  // References CheckMethod as written
    std::vector<SignedReference> references;
    std::vector<StampAnnotation> stamps;
    std::string signedValuePath;
    std::string sealPath;         // Seal/BaseLoc, when the file names one
    std::string signatureMethod;  // SignedInfo SignatureMethod
    std::string signatureDateTime;
    std::string providerCompany;  // Provider Company (or ProviderName)
};

struct DocumentLayout {
    std::vector<std::string> signatureFiles;  // every Signature.xml, list order
    std::vector<std::string> signatureLists;  // every Signatures.xml
    std::map<std::string, int> pageOfFile;    // page content path -> page number from 1
    std::map<std::uint64_t, int> pageOfId;    // Page ID -> page number from 1
    std::vector<std::string> problems;        // lists named but unreadable, limits
};

// Signatures a document may list: past this many entries the rest are left
// unread and the layout names the limit among its problems.
constexpr std::size_t kMaxSignatures = 1000;

// Throws BudgetError once `stop` (nullptr: never) is raised.
DocumentLayout ReadLayout(const Package& package, const std::atomic<bool>* stop = nullptr);

// Throws SignatureFileError when the file is missing or is not a signature.
SignatureFile ReadSignatureFile(const Package& package, const std::string& path);

}  // namespace ofd
