// Finds an OFD document's signatures, checks them, and answers with the seal
// XML that the reader's seal dialog shows.
//
// Each signature gets three facts, kept apart: whether the document is
// unchanged since it was signed (its digests and the signer's signature),
// whether the signer can be trusted (the certificate's chain to a trust
// anchor, and for a seal the maker's signature over the seal and the signer's
// place in its list), and whether the certificate was valid when it signed.
// A document without any signature is a fourth outcome, "no seal".
//
// Checking never throws for a damaged or hostile package: every problem ends
// as a "not verified" verdict with a reason a person can act on. No
// revocation is looked up.
#pragma once

#include "Certificate.h"
#include "OfdPackage.h"
#include "SealStamp.h"
#include "Trust.h"

#include <atomic>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ofd {

enum class SignatureFormat {
    kUnreadable,  // the signature files could not be read at all
    kSealV4,      // SES_Signature, GB/T 38540
    kSealV1,      // SES_Signature, GM/T 0031 (version 1)
    kPkcs7,       // CMS/PKCS#7 signed data: a digital signature without a seal
};

// One SEAL element of the answer. Times are FormatTime texts; fields a format
// does not carry stay empty.
struct SealInfo {
    std::string companyId;  // the seal header's vendor id; for a plain signature
                            // the signer's organisation, else its common name
    std::string sealVersion;
    std::string sealId;
    std::string sealType;
    std::string sealName;
    std::string createTime;
    std::string validStartTime;
    std::string validEndTime;
    std::string signTime;
    std::string signOid;  // the signer's signature algorithm, dotted
    CertificateFields creatorCertificate;
    CertificateFields signerCertificate;
    std::vector<CertificateFields> ownerCertificates;
    // DER of the top of the maker's and the signer's chain (TrustAnchors::
    // ChainTop); empty when a certificate could not be read.
    std::string creatorChainTop;
    std::string signerChainTop;
};

// Where one of a signature's stamps shows: the page (from 1) and the part of
// it the stamp covers, in the page's millimetres, its Clip applied.
struct StampPlace {
    int page = 0;
    Rect box;
};

struct SignatureVerdict {
    std::string signatureFile;  // package path of the Signature.xml
    SignatureFormat format = SignatureFormat::kUnreadable;
    // The content is unchanged as far as this signature says: every reference
    // digest, the signed hash of the signature file, the signer's signature.
    bool verified = false;
    SealInfo seal;
    std::vector<std::string> reasons;  // empty exactly when verified
    // The signer's certificate chain; for a seal also the maker's signature
    // over the seal, the signer's authorisation by it and the maker's chain.
    TrustVerdict trust{TrustState::kUntrusted, "签名已损坏，无法读取签名者证书"};
    // The signer's certificate at the time of signing; for a seal also the
    // seal's own validity period.
    ValidityVerdict validity;
    // Its stamps on pages of the document, in the Signature.xml's order; a
    // stamp on a page the document does not list, or with a box that makes
    // no sense, is left out.
    std::vector<StampPlace> stamps;
};

struct SealReport {
    std::vector<SignatureVerdict> signatures;  // in the signature lists' order
    // Problems of the document as a whole: files no signature protects, a
    // signature list that cannot be read.
    std::vector<std::string> documentReasons;

    bool HasSignature() const { return !signatures.empty(); }
    // True only when there is a signature, every signature verified and the
    // document holds no file outside what they protect.
    bool DocumentVerified() const;
};

// `anchors` judges every signer's chain; by default the process's trust folders.
// A raised `stop` (nullptr: never) ends the check with BudgetError, as it
// ends the drawing of the request that asked for it.
SealReport CheckSeals(const Package& package, const TrustAnchors& anchors = *DefaultTrust(),
                      const std::atomic<bool>* stop = nullptr);

// The document's verdicts in the words of the invoices spreadsheet and of
// `convert`. Content: "无签章", "验证通过" or "验证未通过：<first reason>".
// Certificate ("" without a signature): "可信" when every signer is trusted,
// else "不可信：<first reason>", else "未验证：没有可信根证书"; followed by
// "（<note>）" when a certificate (or seal) was not valid when it signed.
std::string ContentVerdict(const SealReport& report);
std::string CertificateVerdict(const SealReport& report);

// The seal XML, UTF-8 without declaration: one SEAL per signature, first
// first, each with the document's verdict as docVerified and, when that is
// "false", the first reason in verifyMessage (the seal's own, else the
// document's). Beside them the signature's other facts:
//   signerTrusted  "true", "false", or "unknown" (no trust anchor), and
//   trustMessage   the anchor reached, why not, or "没有可信根证书";
//   certValid      "true", "false", or "unknown" (no time of signing), and
//   certMessage    the same in words;
//   certExpiredNow "true" when the certificate has expired by now;
//   stamps         one <stamp><page>N</page><box>x y w h</box></stamp> per
//                  stamp (StampPlace, millimetres);
// and in creatorCertificate and signerCertificate, rootCertificate: the
// Base64 of the top of that certificate's chain (SealInfo). Readers find
// elements by name, so readers that know none of these pass over them.
// Empty when the document has no signature, so that the reader reports it has
// no seal.
std::string BuildSealXml(const SealReport& report);

// Receives one reason at a time, in Chinese, naming the signature file.
using SealLog = std::function<void(const std::string&)>;

// Hands every finding of `report` to `log`, each line headed by `head(v)`. A
// finding that comes back for other signatures (alike but for the names it
// quotes) is handed over once, then once more with the count of the others.
void LogSealReport(const SealReport& report,
                   const std::function<std::string(const SignatureVerdict&)>& head,
                   const SealLog& log);

// CheckSeals, hands every reason to `log`, then BuildSealXml.
std::string BuildSealXml(const Package& package, const SealLog& log = {},
                         const std::atomic<bool>* stop = nullptr);

// The entries that the document's readable signatures name in their
// References (as Package::Names has them), whether or not their digests
// hold; nullopt when no signature file can be read, as in an unsigned
// document. Throws PackageError as Package::Read does.
std::optional<std::set<std::string>> SignedParts(const Package& package);

// The seal pictures to draw: one per StampAnnot of each signature whose value
// or seal file holds a seal picture, also when the signature cannot be
// verified or read as a whole. A signature file that cannot be read, or with
// no picture to be found, contributes nothing. A raised `stop` ends the
// reading with BudgetError.
std::vector<SealStamp> ReadSealStamps(const Package& package,
                                      const std::atomic<bool>* stop = nullptr);

}  // namespace ofd
