// What a PDF's seal answer checks. Poppler finds the signature fields and
// checks each signature over the bytes it names (its /ByteRange): the digest
// of those bytes and the signer's signature over it, without the certificate
// chain (no trust store, no revocation look-up, nothing fetched). A signature
// Poppler cannot check at all (an algorithm or format it does not know) is
// left out of the answer and logged; a document left with none answers "no
// seal".
//
// A valid signature protects only the bytes it names. PDF lets a later
// revision be appended after them, so the document counts as verified only
// when a valid signature ends where the file ends. Poppler's interface does
// not say which bytes a field signs, so the signature dictionaries are also
// read from the file itself: each must be whole (its own /ByteRange inside
// what it signs, the gap exactly its /Contents), their number must match the
// signed fields Poppler found, and the one reaching the end of the file must
// belong to a signer Poppler found valid. The same dictionaries give the
// signer's certificate for the seal dialog.
#include <openssl/objects.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "Certificate.h"
#include "PdfDocument.h"
#include "Pkcs7Signature.h"
#include "PopplerPtr.h"

namespace ofd::pdf {
namespace {

// One signature dictionary as the file's bytes hold it.
struct SignedRange {
    std::size_t firstEnd = 0;              // [0, firstEnd) is signed
    std::size_t secondStart = 0, end = 0;  // and [secondStart, end)
    std::string value;                     // the DER of /Contents
};

std::optional<std::size_t> ReadNumber(std::string_view s, std::size_t& at) {
    while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
    std::size_t n = 0, digits = 0;
    for (; at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])) && digits < 15;
         ++at, ++digits)
        n = n * 10 + static_cast<std::size_t>(s[at] - '0');
    if (digits == 0) return std::nullopt;
    return n;
}

std::optional<std::string> DecodeHex(std::string_view hex) {
    std::string out;
    int high = -1;
    for (char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        const int v = std::isdigit(static_cast<unsigned char>(c))
                          ? c - '0'
                          : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            out += static_cast<char>(high << 4 | v);
            high = -1;
        }
    }
    return out;
}

// The dictionary whose "/ByteRange" starts at `at`, when it is whole.
std::optional<SignedRange> ReadRange(std::string_view file, std::size_t at) {
    std::size_t i = at + std::string_view("/ByteRange").size();
    while (i < file.size() && std::isspace(static_cast<unsigned char>(file[i]))) ++i;
    if (i >= file.size() || file[i] != '[') return std::nullopt;
    ++i;
    std::size_t n[4];
    for (std::size_t& v : n) {
        auto read = ReadNumber(file, i);
        if (!read) return std::nullopt;
        v = *read;
    }
    SignedRange r{n[1], n[2], n[2] + n[3], {}};
    if (n[0] != 0 || r.firstEnd >= r.secondStart || r.end > file.size() || n[3] > file.size())
        return std::nullopt;
    const bool selfSigned = at < r.firstEnd || (at >= r.secondStart && at < r.end);
    if (!selfSigned || file[r.firstEnd] != '<' || file[r.secondStart - 1] != '>')
        return std::nullopt;
    return r;
}

// Each distinct signed range once, with its signature decoded. The same range
// named again (an updated copy of a signature dictionary, or a file built to
// make the service decode one large signature many times) counts once; each
// gap is decoded at most once, and only the first kMaxGaps gaps and ranges
// are looked at: real files carry a handful of signatures.
std::vector<SignedRange> FindSignedRanges(std::string_view file) {
    constexpr std::size_t kMaxGaps = 32;
    struct Gap {
        std::size_t firstEnd, secondStart;
        std::optional<std::string> value;  // empty when it is no hex string
    };
    std::vector<Gap> gaps;
    std::vector<SignedRange> ranges;
    for (std::size_t at = file.find("/ByteRange");
         at != std::string_view::npos && ranges.size() < kMaxGaps;
         at = file.find("/ByteRange", at + 1)) {
        auto r = ReadRange(file, at);
        if (!r) continue;
        auto gap = std::find_if(gaps.begin(), gaps.end(), [&](const Gap& g) {
            return g.firstEnd == r->firstEnd && g.secondStart == r->secondStart;
        });
        if (gap == gaps.end()) {
            if (gaps.size() == kMaxGaps) continue;
            gaps.push_back(
                {r->firstEnd, r->secondStart,
                 DecodeHex(file.substr(r->firstEnd + 1, r->secondStart - r->firstEnd - 2))});
            gap = gaps.end() - 1;
        }
        const bool seen = std::any_of(ranges.begin(), ranges.end(), [&](const SignedRange& s) {
            return s.firstEnd == r->firstEnd && s.secondStart == r->secondStart && s.end == r->end;
        });
        if (seen || !gap->value) continue;
        r->value = *gap->value;
        ranges.push_back(std::move(*r));
    }
    return ranges;
}

// Whether nothing but white space (or NUL padding) follows `end`.
bool ReachesEnd(std::string_view file, std::size_t end) {
    return std::all_of(file.begin() + static_cast<std::ptrdiff_t>(end), file.end(), [](char c) {
        return c == '\0' || std::isspace(static_cast<unsigned char>(c));
    });
}

// A signature dictionary read with the service's own CMS reader: its
// signer's certificate and algorithm. No verdict is taken from it.
struct RangeSigner {
    const SignedRange* range;
    std::string commonName;
    std::optional<Pkcs7Result> cms;
};

RangeSigner ReadSigner(std::string_view file, const SignedRange& r) {
    RangeSigner s{&r, {}, {}};
    std::string signedBytes(file.substr(0, r.firstEnd));
    signedBytes.append(file.substr(r.secondStart, r.end - r.secondStart));
    try {
        Pkcs7Result cms = CheckPkcs7(r.value, signedBytes);
        s.commonName = SubjectEntry(*DecodeCertificate(cms.signerCert), NID_commonName);
        s.cms = std::move(cms);
    } catch (const std::exception&) {
        // Pkcs7Error, CertificateError: the dialog shows no certificate.
    }
    return s;
}

std::optional<std::string> Reason(PopplerSignatureStatus status) {
    switch (status) {
        case POPPLER_SIGNATURE_VALID:
            return std::string{};
        case POPPLER_SIGNATURE_INVALID:
            return "签章人签名无效";
        case POPPLER_SIGNATURE_DIGEST_MISMATCH:
            return "签名后文档内容被修改";
        case POPPLER_SIGNATURE_DECODING_ERROR:
            return "签名数据已损坏，无法解码";
        default:
            return std::nullopt;  // not signed, or not a signature Poppler can check
    }
}

void FillSeal(SealInfo& seal, const char* signerName, GDateTime* signingTime,
              const RangeSigner* signer) {
    seal.sealName = signerName ? signerName : "";
    seal.companyId = seal.sealName;
    if (signingTime) seal.signTime = FormatTime(g_date_time_to_unix(signingTime));
    if (signer && signer->cms) {
        auto cert = DecodeCertificate(signer->cms->signerCert);
        seal.signerCertificate = ReadCertificateFields(*cert);
        seal.creatorCertificate = seal.signerCertificate;
        seal.signOid = signer->cms->signatureAlgOid;
        const std::string org = SubjectEntry(*cert, NID_organizationName);
        if (!org.empty()) seal.companyId = org;
    }
    if (seal.companyId.empty()) seal.companyId = "未知";
}

}  // namespace

SealReport PdfDocument::CheckSignatures() const {
    std::lock_guard lock(m_mutex);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(m_handles->bytes.get(), &size));
    const std::string_view file(data, size);
    const std::vector<SignedRange> ranges = FindSignedRanges(file);
    std::vector<RangeSigner> signers;
    for (const SignedRange& r : ranges) signers.push_back(ReadSigner(file, r));

    SealReport report;
    std::vector<std::string> validSigners;
    std::size_t signedFields = 0;
    GList* fields = poppler_document_get_signature_fields(m_handles->document.get());
    for (GList* l = fields; l; l = l->next) {
        FieldPtr field(static_cast<PopplerFormField*>(l->data));
        GError* error = nullptr;
        SignatureInfoPtr info(poppler_form_field_signature_validate_sync(
            field.get(), static_cast<PopplerSignatureValidationFlags>(0), nullptr, &error));
        ErrorPtr ownedError(error);
        if (!info) continue;
        const PopplerSignatureStatus status =
            poppler_signature_info_get_signature_status(info.get());
        if (status == POPPLER_SIGNATURE_NOT_VERIFIED || status == POPPLER_SIGNATURE_NOT_FOUND)
            continue;  // an empty field
        ++signedFields;
        GCharPtr name(poppler_form_field_get_name(field.get()));
        SignatureVerdict v;
        v.signatureFile = name ? name.get() : "";
        v.format = SignatureFormat::kPkcs7;
        auto reason = Reason(status);
        if (!reason) {
            report.documentReasons.push_back("签名“" + v.signatureFile +
                                             "”的格式或算法无法验证，未列入印章");
            continue;
        }
        if (!reason->empty()) v.reasons.push_back(std::move(*reason));
        const char* signerName = poppler_signature_info_get_signer_name(info.get());
        auto signer = std::find_if(signers.begin(), signers.end(), [&](const RangeSigner& s) {
            return signerName && s.cms && s.commonName == signerName;
        });
        FillSeal(v.seal, signerName, poppler_signature_info_get_local_signing_time(info.get()),
                 signer == signers.end() ? nullptr : &*signer);
        v.verified = v.reasons.empty();
        if (v.verified && signerName) validSigners.push_back(signerName);
        report.signatures.push_back(std::move(v));
    }
    g_list_free(fields);  // each field was released above

    auto last = std::max_element(signers.begin(), signers.end(), [](const auto& a, const auto& b) {
        return a.range->end < b.range->end;
    });
    const bool endCovered =
        last != signers.end() && ReachesEnd(file, last->range->end) &&
        std::count(validSigners.begin(), validSigners.end(), last->commonName) > 0;
    if (report.HasSignature() && ranges.size() != signedFields)
        report.documentReasons.push_back("文件中的签名数据与签名域对不上，无法确认签名保护的范围");
    else if (report.HasSignature() && !endCovered)
        report.documentReasons.push_back("签名之后文件又追加了内容，追加部分不受签名保护");
    return report;
}

std::string BuildSealXml(const PdfDocument& doc, const SealLog& log) {
    SealReport report = doc.CheckSignatures();
    if (log) {
        for (const auto& v : report.signatures) {
            const std::string head = "PDF签名“" + v.signatureFile + "”：";
            if (v.verified) log(head + "验证通过");
            for (const auto& r : v.reasons) log(head + r);
        }
        for (const auto& r : report.documentReasons) log("文档：" + r);
    }
    return ofd::BuildSealXml(report);
}

}  // namespace ofd::pdf
