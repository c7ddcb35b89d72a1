#include "seal/SealDialog.h"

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
    t.signOid = "签名算法标识:" + seal.signOid;
    for (std::size_t i = 1; i <= seal.ownerCertificateList.size(); ++i)
        t.ownerCertificates.push_back("证书" + std::to_string(i));
    return t;
}

std::vector<std::pair<std::string, std::string>> CertificateRows(const CREATORCERT& cert) {
    return {{"版本", "V" + cert.version},    {"序列号", cert.serialNumber},
            {"签名算法", cert.sigAlgOID},    {"颁发者", cert.issuer},
            {"使用者", cert.subject},        {"有效期始", cert.validStartDate},
            {"有效期止", cert.validEndDate}, {"公钥", cert.publicKey}};
}

std::vector<std::string> SealChoices(const std::vector<__SEAL_INFO>& seals) {
    std::vector<std::string> items;
    for (std::size_t i = 0; i < seals.size(); ++i)
        items.push_back("印章" + std::to_string(i + 1) + "：" +
                        (seals[i].sealName.empty() ? "(未命名)" : seals[i].sealName));
    return items;
}
