// What the seal dialog and the certificate dialog show for a seal record: every
// text, the verdict's colour and what is visible. The dialogs only place it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "seal/SealInfo.h"

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

struct SealDialogText {
    std::string sealName;  // lblyzname: the name unchanged
    std::string verdict;   // lblVerified
    Rgb verdictColour;
    bool tipsVisible;          // lbltips, for a verified document only
    std::string reason;        // why it failed; "" for a verified document
    std::string detailLine;    // Label1
    std::string company;       // lblcompany, "厂商ID:" + companyId
    std::string sealVersion;   // lblsealver
    std::string sealId;        // lblsealId
    std::string sealType;      // lblsealType
    std::string sealNameLine;  // lblsealName
    std::string createTime;    // lblcreateTime
    std::string validity;      // lblcreatorCert, "有效起止:" + start + "-" + end
    std::string signTime;      // lblsignTime
    std::string signOid;       // lblsealSignOid: "签名算法标识:" + the algorithm's name
    std::vector<std::string> ownerCertificates;  // "证书1", "证书2", ... in key order
    // The signer's trust and the certificate's validity when signed, one line
    // each; "" (hidden) when the service's answer does not carry them.
    std::string trust;
    Rgb trustColour;
    std::string certValidity;
    Rgb certValidityColour;
    // Under an unverified trust: what it means and what to do; "" otherwise.
    std::string trustAdvice;

    bool operator==(const SealDialogText&) const = default;
};

inline constexpr const char* kVerifiedTip = "自应用本签章以来，文档内容未被修改。";
inline constexpr const char* kTrustAdvice =
    "签章人的证书没有追溯到您信任的根证书。如果您信任签发机构，可在证书信息中选择‘信任此根证书’。";

// Only a docVerified of exactly "true" is a verified document.
SealDialogText FillSealDialog(const __SEAL_INFO& seal);

// The certificate dialog's rows in order: "版本" ("V" + version), "序列号",
// "签名算法" (AlgorithmName), "颁发者", "使用者", "有效期始", "有效期止", "公钥".
std::vector<std::pair<std::string, std::string>> CertificateRows(const CREATORCERT& cert);

// A signature algorithm as people name it ("SM2 / SM3", "RSA / SHA-256"), from
// its dotted OID; `fallback` (the service's own name) or the OID itself for
// one not known here.
std::string AlgorithmName(const std::string& oid, const std::string& fallback = {});

// The items of the seal choice shown when a document has several seals:
// "印章1：" + name, ...; the name "(未命名)" when the seal has none.
std::vector<std::string> SealChoices(const std::vector<__SEAL_INFO>& seals);
