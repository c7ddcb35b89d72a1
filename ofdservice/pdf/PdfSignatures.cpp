// A PDF signature protects the bytes its /ByteRange names: the whole file but
// the gap that holds its own value (/Contents). PDF lets a later revision be
// appended after those bytes, so the document counts as unchanged only when a
// signature whose range reaches the end of the file verifies over exactly
// that range. Each field is tied to its range through its own dictionary, and
// the range's gap must hold the very value that dictionary carries: a field
// cannot borrow another signature's range, and a dictionary that two fields
// name is one signature.
#include "PdfSignatures.h"

#include <openssl/objects.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <regex>

#include "Certificate.h"
#include "Der.h"
#include "PdfDocument.h"
#include "PdfFields.h"
#include "Pkcs7Signature.h"
#include "PopplerPtr.h"
#include "SesSignature.h"

namespace ofd::pdf {
namespace {

// [0, firstEnd) and [secondStart, end) are signed.
struct Range {
    std::size_t firstEnd = 0, secondStart = 0, end = 0;
};

// A /ByteRange of the one form signers write, [0 a b c], inside the file.
std::optional<Range> ReadRange(const std::vector<long long>& n, std::size_t fileSize) {
    if (n.size() != 4) return std::nullopt;
    for (long long v : n)
        if (v < 0 || static_cast<unsigned long long>(v) > fileSize) return std::nullopt;
    const Range r{static_cast<std::size_t>(n[1]), static_cast<std::size_t>(n[2]),
                  static_cast<std::size_t>(n[2] + n[3])};
    if (n[0] != 0 || r.firstEnd + 2 > r.secondStart || r.end > fileSize) return std::nullopt;
    return r;
}

// Each signature dictionary once: one that several fields name (the same
// object, or the same range and value) is one signature.
std::vector<SignedField> Distinct(std::vector<SignedField> fields) {
    std::vector<SignedField> out;
    for (SignedField& f : fields) {
        const bool seen = std::any_of(out.begin(), out.end(), [&](const SignedField& g) {
            return (f.object != 0 && g.object == f.object && g.generation == f.generation) ||
                   (g.byteRange == f.byteRange && g.contents == f.contents);
        });
        if (!seen) out.push_back(std::move(f));
    }
    return out;
}

// The value in the range's gap: "<" hex digits ">", nothing else.
std::optional<std::string> GapValue(std::string_view file, const Range& r) {
    if (file[r.firstEnd] != '<' || file[r.secondStart - 1] != '>') return std::nullopt;
    std::string out;
    int high = -1;
    for (std::size_t i = r.firstEnd + 1; i + 1 < r.secondStart; ++i) {
        const auto c = static_cast<unsigned char>(file[i]);
        if (std::isspace(c)) continue;
        if (!std::isxdigit(c)) return std::nullopt;
        const int v = std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            out += static_cast<char>(high << 4 | v);
            high = -1;
        }
    }
    if (high >= 0) out += static_cast<char>(high << 4);  // an odd digit count ends in 0
    return out;
}

// The DER element at the start of the value; the rest must be the zero
// padding signers leave in the reserved space.
std::optional<std::string_view> SignatureDer(std::string_view value) {
    try {
        std::string_view rest;
        const der::Node n = der::ParseFirst(value, &rest);
        if (rest.find_first_not_of('\0') != std::string_view::npos) return std::nullopt;
        return n.whole;
    } catch (const der::DerError&) {
        return std::nullopt;
    }
}

// Whether nothing but white space (or NUL padding) follows `end`.
bool ReachesEnd(std::string_view file, std::size_t end) {
    return std::all_of(file.begin() + static_cast<std::ptrdiff_t>(end), file.end(), [](char c) {
        return c == '\0' || std::isspace(static_cast<unsigned char>(c));
    });
}

// "D:20240102030405+08'00'" as an instant; local time is taken as China's.
std::optional<std::time_t> PdfDate(const std::string& s) {
    std::smatch m;
    static const std::regex date(
        R"(^D?:?(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})(\d{2})([Z+\-])?(\d{2})?'?(\d{2})?)");
    if (!std::regex_search(s, m, date)) return std::nullopt;
    std::tm tm{};
    tm.tm_year = std::stoi(m[1]) - 1900;
    tm.tm_mon = std::stoi(m[2]) - 1;
    tm.tm_mday = std::stoi(m[3]);
    tm.tm_hour = std::stoi(m[4]);
    tm.tm_min = std::stoi(m[5]);
    tm.tm_sec = std::stoi(m[6]);
    std::time_t t = timegm(&tm);
    const std::string zone = m[7];
    const long offset =
        (m[8].matched ? std::stol(m[8]) * 3600 : 0) + (m[9].matched ? std::stol(m[9]) * 60 : 0);
    if (zone == "+") return t - offset;
    if (zone == "-") return t + offset;
    if (zone == "Z") return t;
    return t - 8 * 3600;
}

class FieldChecker {
  public:
    FieldChecker(std::string_view file, const TrustAnchors& anchors)
        : m_file(file), m_anchors(anchors) {}

    // Checks one field; `coversEnd` is set when its verified range reaches
    // the end of the file.
    SignatureVerdict Check(const SignedField& f, const std::optional<Range>& range,
                           bool& coversEnd) {
        m_v = SignatureVerdict{};
        m_v.signatureFile = f.name;
        m_v.format = SignatureFormat::kPkcs7;
        m_v.seal.sealName = f.signerName;
        if (auto result = Verify(f, range)) {
            FillSigner(f, *result);
            if (!result->verified)
                Fail(result->contentChanged ? "签名后文档内容被修改" : "签章人签名无效");
        }
        if (m_v.seal.companyId.empty()) m_v.seal.companyId = m_v.seal.sealName;
        if (m_v.seal.companyId.empty()) m_v.seal.companyId = "未知";
        m_v.verified = m_v.reasons.empty();
        coversEnd = m_v.verified && ReachesEnd(m_file, range->end);
        return std::move(m_v);
    }

  private:
    void Fail(const std::string& reason) { m_v.reasons.push_back(reason); }

    // The signature value checked over its range; nullopt, with the reason
    // given, when there is nothing that could be checked.
    std::optional<Pkcs7Result> Verify(const SignedField& f, const std::optional<Range>& range) {
        if (!range) {
            Fail("签名范围（/ByteRange）缺失或无效，无法确认签名保护的内容");
            return std::nullopt;
        }
        const Range& r = *range;
        std::optional<std::string> gap = GapValue(m_file, r);
        if (!gap) {
            Fail("签名范围（/ByteRange）的间隙里不是签名值");
            return std::nullopt;
        }
        if (*gap != f.contents) {
            Fail("签名范围（/ByteRange）没有指向本签名的签名值");
            return std::nullopt;
        }
        if (f.subFilter == "/adbe.x509.rsa_sha1") {
            Fail("签名格式“adbe.x509.rsa_sha1”无法验证");
            return std::nullopt;
        }
        std::optional<std::string_view> value = SignatureDer(*gap);
        if (!value) {
            Fail("签名数据已损坏，无法解码");
            return std::nullopt;
        }
        if (LooksLikeSesSignature(*value)) {
            Fail("签名是电子签章（SES）格式，PDF中的这种签章暂不能验证");
            return std::nullopt;
        }
        std::string signedBytes(m_file.substr(0, r.firstEnd));
        signedBytes.append(m_file.substr(r.secondStart, r.end - r.secondStart));
        try {
            return f.subFilter == "/ETSI.RFC3161" ? CheckTimestampToken(*value, signedBytes)
                                                  : CheckPkcs7(*value, signedBytes);
        } catch (const std::exception& e) {
            // Pkcs7Error: the value is no signature that names its signer.
            Fail(std::string("签名数据已损坏，无法解码：") + e.what());
            return std::nullopt;
        }
    }

    void FillSigner(const SignedField& f, const Pkcs7Result& r) {
        SealInfo& seal = m_v.seal;
        ssl::X509Ptr cert;
        try {
            cert = DecodeCertificate(r.signerCert);
        } catch (const CertificateError& e) {
            Fail(std::string("签名者证书已损坏：") + e.what());
            return;
        }
        seal.signerCertificate = ReadCertificateFields(*cert);
        seal.creatorCertificate = seal.signerCertificate;
        seal.signOid = r.signatureAlgOid;
        const std::string cn = SubjectEntry(*cert, NID_commonName);
        const std::string org = SubjectEntry(*cert, NID_organizationName);
        if (!cn.empty()) seal.sealName = cn;
        seal.companyId = org.empty() ? seal.sealName : org;
        std::optional<std::time_t> signTime = r.signTime;
        if (!signTime) signTime = PdfDate(f.when);
        if (signTime) seal.signTime = FormatTime(*signTime);
        m_v.trust = m_anchors.Check(cert.get(), r.certificates);
        seal.signerChainTop = seal.creatorChainTop = m_anchors.ChainTop(cert.get(), r.certificates);
        m_v.validity = CheckValidity(*cert, signTime);
    }

    std::string_view m_file;
    const TrustAnchors& m_anchors;
    SignatureVerdict m_v;
};

// Whether the bytes hold a signature dictionary's range at all: a file that
// does, yet has no signed field, carries a signature that cannot be reached.
bool NamesSignatureRange(std::string_view file) {
    static const std::regex range(R"(/ByteRange\s*\[\s*0\s+\d+\s+\d+\s+\d+\s*\])");
    for (std::size_t at = file.find("/ByteRange"); at != std::string_view::npos;
         at = file.find("/ByteRange", at + 1)) {
        const std::string_view near = file.substr(at, 80);
        if (std::regex_search(near.begin(), near.end(), range)) return true;
    }
    return false;
}

SignatureVerdict Unreachable(const std::string& why) {
    SignatureVerdict v;
    v.signatureFile = "签名";
    v.format = SignatureFormat::kUnreadable;
    v.seal.companyId = "未知";
    v.reasons.push_back(why);
    return v;
}

}  // namespace

SealReport CheckPdfSignatures(std::string_view file, const TrustAnchors& anchors) {
    SealReport report;
    std::vector<SignedField> fields;
    try {
        fields = Distinct(ReadSignedFields(file));
    } catch (const std::exception& e) {
        if (NamesSignatureRange(file))
            report.signatures.push_back(
                Unreachable(std::string("签名域无法读取，签名已损坏：") + e.what()));
        return report;
    }
    if (fields.empty()) {
        if (NamesSignatureRange(file))
            report.signatures.push_back(
                Unreachable("文件中有签名数据，但没有签名域指向它，签名已损坏"));
        return report;
    }
    FieldChecker checker(file, anchors);
    bool endCovered = false, endClaimed = false;
    for (const SignedField& f : fields) {
        const std::optional<Range> range = ReadRange(f.byteRange, file.size());
        bool coversEnd = false;
        report.signatures.push_back(checker.Check(f, range, coversEnd));
        endCovered = endCovered || coversEnd;
        endClaimed = endClaimed || (range && ReachesEnd(file, range->end));
    }
    // A signature that reaches the end but fails says why itself.
    if (!endCovered && !endClaimed)
        report.documentReasons.push_back("签名之后文件又追加了内容，追加部分不受签名保护");
    return report;
}

SealReport PdfDocument::CheckSignatures() const {
    std::lock_guard lock(m_mutex);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(m_handles->bytes.get(), &size));
    return CheckPdfSignatures(std::string_view(data, size));
}

std::string BuildSealXml(const PdfDocument& doc, const SealLog& log) {
    SealReport report = doc.CheckSignatures();
    LogSealReport(
        report, [](const SignatureVerdict& v) { return "PDF签名“" + v.signatureFile + "”："; },
        log);
    return ofd::BuildSealXml(report);
}

}  // namespace ofd::pdf
