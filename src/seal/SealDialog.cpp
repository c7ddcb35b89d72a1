#include "seal/SealDialog.h"

namespace {

constexpr Rgb kBlue{0, 0, 255}, kRed{255, 0, 0}, kGrey{83, 83, 83};

// Trust and validity in words; "unknown" is neither good nor bad, so grey.
void FillFacts(const __SEAL_INFO& seal, SealDialogText& t) {
    const std::string& why = seal.trustMessage;
    if (seal.signerTrusted == "true") {
        t.trust = "证书可信：" + why;
        t.trustColour = kBlue;
    } else if (seal.signerTrusted == "false") {
        t.trust = "证书不可信：" + why;
        t.trustColour = kRed;
    } else if (!seal.signerTrusted.empty()) {
        t.trust = "证书未验证：" + (why.empty() ? std::string("没有可信根证书") : why);
        t.trustColour = kGrey;
    }
    t.certValidity = seal.certMessage;
    t.certValidityColour = seal.certValid == "false" ? kRed : kGrey;
    // Trusting a root helps where no anchor was found for the chain ("unknown"),
    // or the chain reached none ("…可信根证书…"), not where a signature failed.
    const bool noRoot =
        seal.signerTrusted == "unknown" ||
        (seal.signerTrusted == "false" && why.find("可信根证书") != std::string::npos);
    if (noRoot) t.trustAdvice = kTrustAdvice;
}

}  // namespace

SealDialogText FillSealDialog(const __SEAL_INFO& seal) {
    const bool verified = seal.docVerified == "true";
    SealDialogText t{};
    t.sealName = seal.sealName;
    t.verdict = verified ? "签章验证成功！" : "签章验证失败！";
    t.verdictColour = verified ? Rgb{0, 0, 255} : Rgb{255, 0, 0};
    t.tipsVisible = verified;
    t.reason = verified ? std::string() : seal.verifyMessage;
    // A failed check must not read "successful" anywhere in the dialog.
    t.detailLine = verified ? "签章验证成功以下是详细信息" : "签章验证失败以下是详细信息";
    t.company = "厂商ID:" + seal.companyId;
    t.sealVersion = "印章版本:" + seal.sealVersion;
    t.sealId = "印章标识:" + seal.sealId;
    t.sealType = "印章类型:" + seal.sealType;
    t.sealNameLine = "印章名称:" + seal.sealName;
    t.createTime = "制作日期:" + seal.createTime;
    t.validity = "有效起止:" + seal.validStartTime + "-" + seal.validEndTime;
    t.signTime = "签章日期:" + seal.signTime;
    t.signOid = "签名算法标识:" + AlgorithmName(seal.signOid);
    for (std::size_t i = 1; i <= seal.ownerCertificateList.size(); ++i)
        t.ownerCertificates.push_back("证书" + std::to_string(i));
    FillFacts(seal, t);
    return t;
}

std::vector<std::pair<std::string, std::string>> CertificateRows(const CREATORCERT& cert) {
    return {{"版本", "V" + cert.version},
            {"序列号", cert.serialNumber},
            {"签名算法", AlgorithmName(cert.sigAlgOID, cert.sigAlgName)},
            {"颁发者", cert.issuer},
            {"使用者", cert.subject},
            {"有效期始", cert.validStartDate},
            {"有效期止", cert.validEndDate},
            {"公钥", cert.publicKey}};
}

std::vector<std::string> SealChoices(const std::vector<__SEAL_INFO>& seals) {
    std::vector<std::string> items;
    for (std::size_t i = 0; i < seals.size(); ++i)
        items.push_back("印章" + std::to_string(i + 1) + "：" +
                        (seals[i].sealName.empty() ? "(未命名)" : seals[i].sealName));
    return items;
}

std::string AlgorithmName(const std::string& oid, const std::string& fallback) {
    static const std::pair<const char*, const char*> kNames[] = {
        {"1.2.156.10197.1.501", "SM2 / SM3"},
        {"1.2.156.10197.1.301.1", "SM2 / SM3"},  // SM2 alone: signers use SM3 with it
        {"1.2.156.10197.1.301", "SM2 / SM3"},
        {"1.2.840.113549.1.1.4", "RSA / MD5"},
        {"1.2.840.113549.1.1.5", "RSA / SHA-1"},
        {"1.2.840.113549.1.1.14", "RSA / SHA-224"},
        {"1.2.840.113549.1.1.11", "RSA / SHA-256"},
        {"1.2.840.113549.1.1.12", "RSA / SHA-384"},
        {"1.2.840.113549.1.1.13", "RSA / SHA-512"},
        {"1.2.840.113549.1.1.10", "RSA-PSS"},
        {"1.2.840.113549.1.1.1", "RSA"},
        {"1.2.840.10045.4.1", "ECDSA / SHA-1"},
        {"1.2.840.10045.4.3.1", "ECDSA / SHA-224"},
        {"1.2.840.10045.4.3.2", "ECDSA / SHA-256"},
        {"1.2.840.10045.4.3.3", "ECDSA / SHA-384"},
        {"1.2.840.10045.4.3.4", "ECDSA / SHA-512"},
        {"1.2.840.10045.2.1", "ECDSA"},
    };
    for (const auto& [known, name] : kNames)
        if (oid == known) return name;
    return fallback.empty() ? oid : fallback;
}
