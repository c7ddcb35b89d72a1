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
    std::string signOid;       // lblsealSignOid
    std::vector<std::string> ownerCertificates;  // "证书1", "证书2", ... in key order

    bool operator==(const SealDialogText&) const = default;
};

inline constexpr const char* kVerifiedTip = "自应用本签章以来，文档内容未被修改。";

// Only a docVerified of exactly "true" is a verified document.
SealDialogText FillSealDialog(const __SEAL_INFO& seal);

// The certificate dialog's rows in order: "版本" ("V" + version), "序列号",
// "签名算法", "颁发者", "使用者", "有效期始", "有效期止", "公钥".
std::vector<std::pair<std::string, std::string>> CertificateRows(const CREATORCERT& cert);

// The items of the seal choice shown when a document has several seals:
// "印章1：" + name, ...; the name "(未命名)" when the seal has none.
std::vector<std::string> SealChoices(const std::vector<__SEAL_INFO>& seals);
