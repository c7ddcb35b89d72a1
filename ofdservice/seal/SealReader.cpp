#include "SealReader.h"

#include "Der.h"
#include "DocumentParts.h"
#include "Pkcs7Signature.h"
#include "RenderBudget.h"
#include "SealCrypto.h"
#include "SesSignature.h"
#include "SignTime.h"
#include "SignatureFiles.h"

#include <openssl/objects.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "support/Base64.h"
#include "support/XmlEscape.h"

namespace ofd {
namespace {

// A signature value as read, before any check.
struct SignatureValue {
    SignatureFormat format = SignatureFormat::kUnreadable;
    std::optional<SesSignature> ses;
    std::optional<Pkcs7Result> pkcs7;
};

SignatureValue ReadValue(std::string_view bytes, std::string_view signatureXml) {
    SignatureValue v;
    if (LooksLikeSesSignature(bytes)) {
        v.ses = ParseSesSignature(bytes);
        v.format = v.ses->version >= 4 ? SignatureFormat::kSealV4 : SignatureFormat::kSealV1;
    } else if (LooksLikePkcs7(bytes)) {
        v.pkcs7 = CheckPkcs7(bytes, signatureXml);
        v.format = SignatureFormat::kPkcs7;
    } else {
        throw SignatureFileError("签名值的格式无法识别");
    }
    return v;
}

std::string Time(const std::optional<std::time_t>& t) {
    return t ? FormatTime(*t) : std::string{};
}

// No page is larger than this, in millimetres (the drawing's own bound).
constexpr double kMaxPlaceMm = 100000;

bool Sane(double v) {
    return std::isfinite(v) && std::fabs(v) < kMaxPlaceMm;
}

// Where the file's stamps show: the page each names, and its box cut to its
// Clip, as the seal picture is drawn.
std::vector<StampPlace> Places(const SignatureFile& file, const DocumentLayout& layout) {
    std::vector<StampPlace> places;
    for (const StampAnnotation& a : file.stamps) {
        const auto page = layout.pageOfId.find(a.pageId);
        if (page == layout.pageOfId.end() || !Sane(a.x) || !Sane(a.y) || !(a.w > 0) || !(a.h > 0) ||
            !Sane(a.w) || !Sane(a.h))
            continue;
        Rect box{a.x, a.y, a.w, a.h};
        if (const auto& c = a.clip;
            c && c->w > 0 && c->h > 0 && Sane(c->x) && Sane(c->y) && Sane(c->w) && Sane(c->h)) {
            const double left = std::max(a.x, a.x + c->x), top = std::max(a.y, a.y + c->y);
            const double right = std::min(a.x + a.w, a.x + c->x + c->w);
            const double bottom = std::min(a.y + a.h, a.y + c->y + c->h);
            if (right <= left || bottom <= top) continue;
            box = {left, top, right - left, bottom - top};
        }
        places.push_back({page->second, box});
    }
    return places;
}

// Names the file as a person finds it: the page it draws, and its path.
std::string FileLabel(const std::string& path, const DocumentLayout& layout) {
    auto page = layout.pageOfFile.find(path);
    if (page != layout.pageOfFile.end())
        return "第" + std::to_string(page->second) + "页内容“/" + path + "”";
    return "文件“/" + path + "”";
}

// The entries the signatures protect, and those that only carry them (lists,
// signature files, values, seals), by entry name.
class Coverage {
  public:
    explicit Coverage(const Package& package) : m_package(package) {}

    void Covered(const std::string& path) {
        if (const std::string* name = m_package.EntryName(path)) m_covered.insert(*name);
    }
    void Machinery(const std::string& path, const char* what) {
        if (const std::string* name = m_package.EntryName(path)) m_machinery.emplace(*name, what);
    }

    // What is read and not protected, or read as two things, and the files
    // that nothing reads and no signature protects, as reasons.
    void Check(std::vector<std::string>& reasons) const {
        const DocumentParts parts = ReadDocumentParts(m_package);
        std::vector<std::string> unprotected, twofold, added;
        for (const auto& [name, uses] : parts.uses) {
            const bool packaging =
                uses.size() == 1 && uses.front() == PartUse::kEntry && parts.entryIsPackaging;
            if (!m_covered.count(name) && !packaging)
                unprotected.push_back("/" + name + "（" + PartUseName(uses.front()) + "）");
            std::vector<std::string> what;
            for (PartUse use : uses) what.push_back(PartUseName(use));
            if (auto m = m_machinery.find(name); m != m_machinery.end()) what.push_back(m->second);
            if (what.size() > 1)
                twofold.push_back("文件“/" + name + "”同时用作" + JoinUses(what) +
                                  "，其内容不可信");
        }
        for (const std::string& name : m_package.Names())
            if (!m_covered.count(name) && !m_machinery.count(name) && !parts.uses.count(name))
                added.push_back(name);
        if (!unprotected.empty())
            reasons.push_back("内容未被签名保护。未受签名保护的部分：" +
                              Listed(unprotected, "部分"));
        reasons.insert(reasons.end(), twofold.begin(), twofold.end());
        for (std::size_t i = 0; i < added.size() && i < kMaxListed; ++i)
            reasons.push_back("文件“/" + added[i] + "”不在签名保护范围内（签名后加入）");
        if (added.size() > kMaxListed)
            reasons.push_back("另有" + std::to_string(added.size() - kMaxListed) +
                              "个文件不在签名保护范围内（签名后加入）");
    }

  private:
    static constexpr std::size_t kMaxListed = 20;

    // "入口文件、文档和页面内容"
    static std::string JoinUses(const std::vector<std::string>& what) {
        std::string out;
        for (std::size_t i = 0; i < what.size(); ++i)
            out += (i == 0 ? "" : i + 1 == what.size() ? "和" : "、") + what[i];
        return out;
    }

    // The first kMaxListed items joined with "、", then how many more.
    static std::string Listed(const std::vector<std::string>& items, const char* noun) {
        std::string out;
        for (std::size_t i = 0; i < items.size() && i < kMaxListed; ++i)
            out += (i == 0 ? "" : "、") + items[i];
        if (items.size() > kMaxListed) out += "等" + std::to_string(items.size()) + "个" + noun;
        return out;
    }

    const Package& m_package;
    std::set<std::string> m_covered;
    std::map<std::string, const char*> m_machinery;  // entry -> what it carries
};

class SignatureChecker {
  public:
    SignatureChecker(const Package& package, const DocumentLayout& layout,
                     const TrustAnchors& anchors)
        : m_package(package), m_layout(layout), m_anchors(anchors) {}

    SignatureVerdict Check(const std::string& path, Coverage& coverage) {
        m_verdict = SignatureVerdict{};
        m_verdict.signatureFile = path;
        coverage.Machinery(path, "签名描述文件");
        try {
            SignatureFile file = ReadSignatureFile(m_package, path);
            m_verdict.stamps = Places(file, m_layout);
            coverage.Machinery(file.signedValuePath, "签名值");
            if (!file.sealPath.empty()) coverage.Machinery(file.sealPath, "印章文件");
            for (const auto& ref : file.references) coverage.Covered(ref.path);
            m_verdict.seal.companyId = file.providerCompany;
            auto value = m_package.Read(file.signedValuePath);
            if (!value) throw SignatureFileError("签名值文件“/" + file.signedValuePath + "”缺失");
            const Package::Bytes signatureXml = m_package.Read(path);
            if (!signatureXml) throw SignatureFileError("签名描述文件“/" + path + "”缺失");
            std::string_view xml = *signatureXml;
            SignatureValue v = ReadValue(*value, xml);
            m_verdict.format = v.format;
            if (v.ses) CheckSeal(file, *v.ses, xml);
            if (v.pkcs7) CheckPlain(file, *v.pkcs7);
        } catch (const std::exception& e) {
            // SignatureFileError, der::DerError, CertificateError, Pkcs7Error:
            // all say in Chinese what was damaged.
            Fail(std::string("签名文件已损坏：") + e.what());
        }
        if (m_verdict.seal.companyId.empty()) m_verdict.seal.companyId = "未知";
        m_verdict.verified = m_verdict.reasons.empty();
        return std::move(m_verdict);
    }

  private:
    void Fail(std::string reason) {
        if (std::find(m_verdict.reasons.begin(), m_verdict.reasons.end(), reason) ==
            m_verdict.reasons.end())
            m_verdict.reasons.push_back(std::move(reason));
    }

    void CheckReferences(const SignatureFile& file, EVP_PKEY* signerKey) {
        if (file.references.empty()) Fail("签名没有保护任何文件");
        auto kind = crypto::DigestFromCheckMethod(file.checkMethod);
        if (!kind) {
            Fail("不支持的摘要算法“" + file.checkMethod + "”，无法核对文档内容");
            return;
        }
        for (const SignedReference& ref : file.references) {
            auto bytes = m_package.Read(ref.path);
            if (ref.path.empty() || !bytes) {
                Fail("签名保护的文件“" + ref.fileRef + "”已被删除");
                continue;
            }
            auto digest = crypto::DigestBy(*kind, signerKey, *bytes);
            if (!digest) {
                Fail("签名的摘要算法需要SM2签名证书，无法核对文档内容");
                return;
            }
            if (*digest != ref.checkValue) Fail(FileLabel(ref.path, m_layout) + "与签名不符");
        }
    }

    // Version 1 seals name their hash of the signature file by no algorithm;
    // producers use the signature's digest, with or without SM2's Z prefix.
    bool SignedHashMatches(const SesSignature& s, EVP_PKEY* signerKey, std::string_view xml) {
        if (s.dataHash == crypto::Digest(EVP_sm3(), xml)) return true;
        if (auto z = crypto::Sm3WithKey(signerKey, xml); z && *z == s.dataHash) return true;
        return s.dataHash == crypto::Digest(EVP_sha256(), xml) ||
               s.dataHash == crypto::Digest(EVP_sha1(), xml);
    }

    bool SignerAuthorised(const SesSeal& seal, const std::string& signerCert) {
        for (const auto& c : seal.ownerCerts)
            if (c == signerCert) return true;
        for (const auto& d : seal.ownerCertDigests) {
            auto kind = crypto::DigestFromCheckMethod(d.algorithm);
            if (kind && *kind != crypto::DigestKind::kSm3WithSignerKey &&
                crypto::DigestBy(*kind, nullptr, signerCert) == d.value)
                return true;
        }
        return false;
    }

    void CheckSeal(const SignatureFile& file, const SesSignature& s, std::string_view xml) {
        SealInfo& info = m_verdict.seal;
        const SesSeal& seal = s.seal;
        info.companyId = seal.vendorId;
        info.sealVersion = std::to_string(seal.headerVersion);
        info.sealId = seal.esId;
        info.sealType = std::to_string(seal.type);
        info.sealName = seal.name;
        info.createTime = Time(seal.createDate);
        info.validStartTime = Time(seal.validStart);
        info.validEndTime = Time(seal.validEnd);
        std::optional<std::time_t> signTime = s.signTime;
        if (!signTime) signTime = ParseSignTime(file.signatureDateTime);
        info.signTime = signTime ? FormatTime(*signTime) : s.signTimeText;
        info.signOid = s.signatureAlgOid;

        ssl::X509Ptr maker = DecodeCertificate(seal.makerCert);
        ssl::X509Ptr signer = DecodeCertificate(s.signerCert);
        info.creatorCertificate = ReadCertificateFields(*maker);
        info.signerCertificate = ReadCertificateFields(*signer);
        for (const auto& der : seal.ownerCerts) {
            try {
                info.ownerCertificates.push_back(ReadCertificateFields(*DecodeCertificate(der)));
            } catch (const CertificateError&) {
                Fail("印章的授权证书列表中有无法解析的证书");
            }
        }

        EVP_PKEY* signerKey = X509_get0_pubkey(signer.get());
        CheckReferences(file, signerKey);
        if (!SignedHashMatches(s, signerKey, xml)) Fail("签名描述文件在签章后被修改");
        if (s.propertyInfo.find('/') != std::string::npos &&
            Package::Normalize(s.propertyInfo) != Package::Normalize(file.path))
            Fail("签名值所指的文件“" + s.propertyInfo + "”不是本签名的描述文件");

        bool signerOk =
            crypto::VerifySignature(signerKey, s.signatureAlgOid, s.toSign, s.signature);
        // Some version 1 producers sign the hash of the signature file itself;
        // the seal is then bound by the signed reference to the seal file.
        if (!signerOk && s.version < 4 && !file.sealPath.empty()) {
            auto sealFile = m_package.Read(file.sealPath);
            bool referenced = std::any_of(file.references.begin(), file.references.end(),
                                          [&](const auto& r) { return r.path == file.sealPath; });
            signerOk = sealFile && *sealFile == seal.der && referenced &&
                       crypto::VerifySm2Prehashed(signerKey, s.dataHash, s.signature);
        }
        if (!signerOk) Fail("签章人签名无效");

        m_verdict.trust = SealTrust(seal, s.signerCert, *signer, *maker);
        std::vector<std::string> carried{seal.makerCert, s.signerCert};
        carried.insert(carried.end(), seal.ownerCerts.begin(), seal.ownerCerts.end());
        info.signerChainTop = m_anchors.ChainTop(signer.get(), carried);
        info.creatorChainTop = m_anchors.ChainTop(maker.get(), carried);
        m_verdict.validity = CheckValidity(*signer, signTime);
        if (!s.timeProblems.empty() && m_verdict.validity.state != ValidityState::kInvalid) {
            m_verdict.validity.state = ValidityState::kUnknown;
            m_verdict.validity.text = s.timeProblems.front() + "，无法核对签章时的有效期";
            return;
        }
        if (signTime && m_verdict.validity.state == ValidityState::kValid &&
            ((seal.validStart && *signTime < *seal.validStart) ||
             (seal.validEnd && *signTime > *seal.validEnd))) {
            m_verdict.validity.state = ValidityState::kInvalid;
            m_verdict.validity.note = "签章时印章不在有效期内";
            m_verdict.validity.text = m_verdict.validity.note + "（印章有效期" +
                                      info.validStartTime + "至" + info.validEndTime + "）";
        }
    }

    // Whom the seal names and who made it: the maker's signature over the
    // seal and the signer's place in its list decide without any anchor; then
    // both certificates must chain to one.
    TrustVerdict SealTrust(const SesSeal& seal, const std::string& signerDer, X509& signer,
                           X509& maker) {
        EVP_PKEY* makerKey = X509_get0_pubkey(&maker);
        bool makerOk = std::any_of(seal.makerSignedForms.begin(), seal.makerSignedForms.end(),
                                   [&](const std::string& form) {
                                       return crypto::VerifySignature(makerKey, seal.makerAlgOid,
                                                                      form, seal.makerSignature);
                                   });
        if (!makerOk) return {TrustState::kUntrusted, "印章签名无效，印章不是其制章者所制"};
        if (!SignerAuthorised(seal, signerDer))
            return {TrustState::kUntrusted, "签章人证书不在印章的授权证书列表中"};
        TrustVerdict trust = m_anchors.Check(&signer);
        if (trust.state != TrustState::kTrusted) return trust;
        TrustVerdict makerTrust = m_anchors.Check(&maker);
        if (makerTrust.state != TrustState::kTrusted)
            return {TrustState::kUntrusted, "制章者证书：" + makerTrust.reason};
        return trust;
    }

    void CheckPlain(const SignatureFile& file, const Pkcs7Result& r) {
        SealInfo& info = m_verdict.seal;
        ssl::X509Ptr signer = DecodeCertificate(r.signerCert);
        info.signerCertificate = ReadCertificateFields(*signer);
        info.creatorCertificate = info.signerCertificate;
        std::string org = SubjectEntry(*signer, NID_organizationName);
        std::string cn = SubjectEntry(*signer, NID_commonName);
        info.companyId = org.empty() ? cn : org;
        info.sealName = cn;
        info.signOid = r.signatureAlgOid;
        std::optional<std::time_t> signTime = r.signTime;
        if (!signTime) signTime = ParseSignTime(file.signatureDateTime);
        info.signTime = Time(signTime);
        CheckReferences(file, X509_get0_pubkey(signer.get()));
        if (!r.verified) Fail(r.contentChanged ? "签名描述文件在签章后被修改" : r.problem);
        m_verdict.trust = m_anchors.Check(signer.get(), r.certificates);
        info.signerChainTop = info.creatorChainTop =
            m_anchors.ChainTop(signer.get(), r.certificates);
        m_verdict.validity = CheckValidity(*signer, signTime);
    }

    const Package& m_package;
    const DocumentLayout& m_layout;
    const TrustAnchors& m_anchors;
    SignatureVerdict m_verdict;
};

void AppendElement(std::string& out, std::string_view name, std::string_view value) {
    out.append("<").append(name).append(">");
    AppendXmlEscaped(out, value);
    out.append("</").append(name).append(">");
}

void AppendCertificate(std::string& out, std::string_view name, const CertificateFields& c,
                       std::string_view chainTop = {}) {
    out.append("<").append(name).append(">");
    AppendElement(out, "version", c.version);
    AppendElement(out, "serialNumber", c.serialNumber);
    AppendElement(out, "sigAlgOID", c.sigAlgOID);
    AppendElement(out, "sigAlgName", c.sigAlgName);
    AppendElement(out, "signature", c.signature);
    AppendElement(out, "issuer", c.issuer);
    AppendElement(out, "subject", c.subject);
    AppendElement(out, "validStartDate", c.validStartDate);
    AppendElement(out, "validEndDate", c.validEndDate);
    AppendElement(out, "publicKey", c.publicKey);
    if (!chainTop.empty()) AppendElement(out, "rootCertificate", Base64Encode(chainTop));
    out.append("</").append(name).append(">");
}

// "10.5 20 40 40": millimetres to a hundredth, as a person would measure.
std::string BoxText(const Rect& r) {
    std::string out;
    for (double v : {r.x, r.y, r.w, r.h}) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", v);
        std::string n = text;
        while (n.back() == '0') n.pop_back();
        if (n.back() == '.') n.pop_back();
        out += (out.empty() ? "" : " ") + (n == "-0" ? std::string("0") : n);
    }
    return out;
}

void AppendStamps(std::string& out, const std::vector<StampPlace>& stamps) {
    out += "<stamps>";
    for (const StampPlace& p : stamps) {
        out += "<stamp>";
        AppendElement(out, "page", std::to_string(p.page));
        AppendElement(out, "box", BoxText(p.box));
        out += "</stamp>";
    }
    out += "</stamps>";
}

const char* TrustValue(TrustState state) {
    switch (state) {
        case TrustState::kTrusted:
            return "true";
        case TrustState::kUntrusted:
            return "false";
        case TrustState::kNoAnchors:
            break;
    }
    return "unknown";
}

std::string TrustMessage(const TrustVerdict& trust) {
    if (trust.state == TrustState::kTrusted) return "可追溯到可信根证书“" + trust.reason + "”";
    return trust.reason;
}

const char* ValidityValue(ValidityState state) {
    switch (state) {
        case ValidityState::kValid:
            return "true";
        case ValidityState::kInvalid:
            return "false";
        case ValidityState::kUnknown:
            break;
    }
    return "unknown";
}

const char* FormatName(SignatureFormat f) {
    switch (f) {
        case SignatureFormat::kSealV4:
            return "电子签章(第4版)";
        case SignatureFormat::kSealV1:
            return "电子签章(第1版)";
        case SignatureFormat::kPkcs7:
            return "数字签名(PKCS#7)";
        case SignatureFormat::kUnreadable:
            break;
    }
    return "无法识别的签名";
}

}  // namespace

bool SealReport::DocumentVerified() const {
    if (signatures.empty() || !documentReasons.empty()) return false;
    return std::all_of(signatures.begin(), signatures.end(),
                       [](const SignatureVerdict& v) { return v.verified; });
}

SealReport CheckSeals(const Package& package, const TrustAnchors& anchors,
                      const std::atomic<bool>* stop) {
    SealReport report;
    DocumentLayout layout = ReadLayout(package, stop);
    report.documentReasons = layout.problems;
    Coverage coverage(package);
    for (const std::string& list : layout.signatureLists) coverage.Machinery(list, "签名列表");
    SignatureChecker checker(package, layout, anchors);
    for (const std::string& path : layout.signatureFiles) {
        ThrowIfStopped(stop);
        report.signatures.push_back(checker.Check(path, coverage));
    }
    if (report.signatures.empty() && !layout.problems.empty()) {
        // A list was named but could not be read: the document claims a
        // signature that cannot be shown, which must not pass as "no seal".
        SignatureVerdict broken;
        broken.signatureFile = layout.signatureLists.front();
        broken.seal.companyId = "未知";
        broken.reasons = layout.problems;
        report.signatures.push_back(std::move(broken));
    }
    // What an unreadable signature protects is unknown, so listing files as
    // unprotected would only bury the real reason.
    bool allRead = std::none_of(
        report.signatures.begin(), report.signatures.end(),
        [](const SignatureVerdict& v) { return v.format == SignatureFormat::kUnreadable; });
    // Signing registers the signature list in the entry file, and many
    // producers leave that file out of what they sign: it may stay unsigned
    // while it holds nothing but the way to the document.
    if (report.HasSignature() && allRead) {
        ThrowIfStopped(stop);
        coverage.Check(report.documentReasons);
    }
    return report;
}

std::string BuildSealXml(const SealReport& report) {
    std::string out;
    const bool documentOk = report.DocumentVerified();
    for (const SignatureVerdict& v : report.signatures) {
        const SealInfo& s = v.seal;
        // Why the verdict is "false": the seal's own first reason, else the
        // document's (a file added after signing fails every seal).
        std::string why;
        if (!v.reasons.empty())
            why = v.reasons.front();
        else if (!documentOk && !report.documentReasons.empty())
            why = report.documentReasons.front();
        out += "<SEAL>";
        AppendElement(out, "companyId", s.companyId);
        AppendElement(out, "sealVersion", s.sealVersion);
        AppendElement(out, "sealId", s.sealId);
        AppendElement(out, "sealType", s.sealType);
        AppendElement(out, "sealName", s.sealName);
        AppendElement(out, "createTime", s.createTime);
        AppendElement(out, "validStartTime", s.validStartTime);
        AppendElement(out, "validEndTime", s.validEndTime);
        AppendElement(out, "signTime", s.signTime);
        AppendElement(out, "signOid", s.signOid);
        AppendElement(out, "docVerified", documentOk ? "true" : "false");
        AppendElement(out, "verifyMessage", why);
        AppendElement(out, "signerTrusted", TrustValue(v.trust.state));
        AppendElement(out, "trustMessage", TrustMessage(v.trust));
        AppendElement(out, "certValid", ValidityValue(v.validity.state));
        AppendElement(out, "certMessage", v.validity.text);
        AppendElement(out, "certExpiredNow", v.validity.expiredNow ? "true" : "false");
        AppendStamps(out, v.stamps);
        AppendCertificate(out, "creatorCertificate", s.creatorCertificate, s.creatorChainTop);
        AppendCertificate(out, "signerCertificate", s.signerCertificate, s.signerChainTop);
        // No whitespace between children: the reader takes every child node
        // of the list, text nodes included, for a certificate.
        out += "<ownerCertificateList>";
        for (const auto& c : s.ownerCertificates) AppendCertificate(out, "ownerCertificate", c);
        out += "</ownerCertificateList>";
        out += "</SEAL>";
    }
    return out;
}

std::string ContentVerdict(const SealReport& report) {
    if (!report.HasSignature()) return "无签章";
    if (report.DocumentVerified()) return "验证通过";
    for (const SignatureVerdict& v : report.signatures)
        if (!v.reasons.empty()) return "验证未通过：" + v.reasons.front();
    if (!report.documentReasons.empty()) return "验证未通过：" + report.documentReasons.front();
    return "验证未通过";
}

std::string CertificateVerdict(const SealReport& report) {
    if (!report.HasSignature()) return {};
    const auto first = [&](TrustState state) {
        return std::find_if(report.signatures.begin(), report.signatures.end(),
                            [&](const SignatureVerdict& v) { return v.trust.state == state; });
    };
    auto shown = first(TrustState::kUntrusted);
    if (shown == report.signatures.end()) shown = first(TrustState::kNoAnchors);
    if (shown == report.signatures.end()) shown = report.signatures.begin();
    std::string text = TrustText(shown->trust);
    for (const SignatureVerdict& v : report.signatures) {
        if (v.validity.state != ValidityState::kInvalid) continue;
        text += "（" + v.validity.note + "）";
        break;
    }
    return text;
}

namespace {

// `text` with what it quotes (“…”) left out: findings alike but for the file
// they name.
std::string Unquoted(const std::string& text) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t open; (open = text.find("“", at)) != std::string::npos;) {
        const std::size_t close = text.find("”", open);
        if (close == std::string::npos) break;
        out.append(text, at, open - at).append("“…”");
        at = close + std::string_view("”").size();
    }
    return out.append(text, at);
}

}  // namespace

void LogSealReport(const SealReport& report,
                   const std::function<std::string(const SignatureVerdict&)>& head,
                   const SealLog& log) {
    if (!log) return;
    // Finding (unquoted) -> how often it came again, in the order first seen.
    std::map<std::string, std::size_t> again;
    std::vector<std::string> order;
    const auto say = [&](const std::string& h, const std::string& finding) {
        auto [it, first] = again.try_emplace(Unquoted(finding), 0);
        if (first) {
            order.push_back(it->first);
            log(h + finding);
        } else {
            ++it->second;
        }
    };
    for (const auto& v : report.signatures) {
        const std::string h = head(v);
        if (v.verified) say(h, "验证通过");
        for (const auto& r : v.reasons) say(h, r);
        say(h, "证书" + TrustText(v.trust) + "；" + v.validity.text);
    }
    for (const auto& r : report.documentReasons) say("", "文档：" + r);
    for (const std::string& finding : order)
        if (const std::size_t n = again[finding])
            log(finding + "（另有" + std::to_string(n) + "处相同）");
}

std::string BuildSealXml(const Package& package, const SealLog& log,
                         const std::atomic<bool>* stop) {
    SealReport report = CheckSeals(package, *DefaultTrust(), stop);
    LogSealReport(
        report,
        [](const SignatureVerdict& v) {
            return std::string(FormatName(v.format)) + " /" + v.signatureFile + "：";
        },
        log);
    return BuildSealXml(report);
}

namespace {

// The picture a signature's stamps show: its seal's, read with the signature
// when that can be read, else found in the signature value or the seal file
// by its structure alone, so that a seal that cannot be verified is still
// seen (the verdict says why).
std::optional<SealPicture> StampPicture(const Package& package, const SignatureFile& file) {
    if (auto value = package.Read(file.signedValuePath)) {
        if (LooksLikeSesSignature(*value)) {
            try {
                SesSignature s = ParseSesSignature(*value);
                if (s.seal.pictureData.empty()) return std::nullopt;
                return SealPicture{s.seal.pictureType, std::move(s.seal.pictureData)};
            } catch (const der::DerError&) {
            }
        }
        if (auto found = FindSealPicture(*value)) return found;
    }
    if (!file.sealPath.empty())
        if (auto seal = package.Read(file.sealPath)) return FindSealPicture(*seal);
    return std::nullopt;
}

}  // namespace

std::optional<std::set<std::string>> SignedParts(const Package& package) {
    std::optional<std::set<std::string>> parts;
    for (const std::string& path : ReadLayout(package).signatureFiles) {
        try {
            const SignatureFile file = ReadSignatureFile(package, path);
            if (!parts) parts.emplace();
            for (const SignedReference& ref : file.references)
                if (const std::string* name = package.EntryName(ref.path)) parts->insert(*name);
        } catch (const SignatureFileError&) {
        }
    }
    return parts;
}

std::vector<SealStamp> ReadSealStamps(const Package& package, const std::atomic<bool>* stop) {
    std::vector<SealStamp> stamps;
    DocumentLayout layout = ReadLayout(package, stop);
    for (const std::string& path : layout.signatureFiles) {
        ThrowIfStopped(stop);
        try {
            SignatureFile file = ReadSignatureFile(package, path);
            if (file.stamps.empty()) continue;
            std::optional<SealPicture> picture = StampPicture(package, file);
            if (!picture) continue;
            std::string format = picture->type;
            for (char& c : format)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (format == "jpeg") format = "jpg";
            auto data = std::make_shared<const std::string>(std::move(picture->data));
            for (const StampAnnotation& a : file.stamps)
                stamps.push_back({a.pageId, a.x, a.y, a.w, a.h, format, data, a.clip});
        } catch (const std::exception&) {
            // A signature file (or value) that cannot be read places no stamp;
            // CheckSeals reports it.
        }
    }
    return stamps;
}

}  // namespace ofd
