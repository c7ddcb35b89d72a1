#include "seal/SealParse.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include "support/Base64.h"
#include "support/Log.h"
#include "support/Xmlex.h"

namespace {

// Reads the ten values into `c` one by one, so that when a value fails (an
// element that holds elements) the values read before it stay in `c`.
template <typename Cert>
void ReadCertificate(xmlNodePtr cert, Cert& c) {
    c.version = XmlEX::ChildText(cert, "version");
    c.issuer = XmlEX::ChildText(cert, "issuer");
    c.publicKey = XmlEX::ChildText(cert, "publicKey");
    c.serialNumber = XmlEX::ChildText(cert, "serialNumber");
    c.sigAlgName = XmlEX::ChildText(cert, "sigAlgName");
    c.sigAlgOID = XmlEX::ChildText(cert, "sigAlgOID");
    c.signature = XmlEX::ChildText(cert, "signature");
    c.subject = XmlEX::ChildText(cert, "subject");
    c.validEndDate = XmlEX::ChildText(cert, "validEndDate");
    c.validStartDate = XmlEX::ChildText(cert, "validStartDate");
    if constexpr (requires { c.rootCertificate; })
        c.rootCertificate = XmlEX::ChildText(cert, "rootCertificate");
}

// "x y w h" in millimetres; nullopt unless four finite numbers with a width
// and height.
std::optional<std::array<double, 4>> Box(const std::string& text) {
    std::array<double, 4> v{};
    const char* p = text.c_str();
    for (double& n : v) {
        char* end = nullptr;
        n = std::strtod(p, &end);
        if (end == p || !std::isfinite(n)) return std::nullopt;
        p = end;
    }
    if (!(v[2] > 0 && v[3] > 0)) return std::nullopt;
    return v;
}

// The places of the seal's stamps; one that cannot be read is left out, as
// a place the seal is not known to show.
std::vector<SealStampPlace> ReadStamps(xmlNodePtr stamps) {
    std::vector<SealStampPlace> places;
    for (xmlNodePtr stamp = XmlEX::FirstElement(stamps ? stamps->children : nullptr); stamp;
         stamp = XmlEX::NextElement(stamp)) {
        if (XmlEX::Name(stamp) != "stamp") continue;
        const int page = std::atoi(XmlEX::ChildText(stamp, "page").c_str());
        const auto box = Box(XmlEX::ChildText(stamp, "box"));
        if (page < 1 || !box) continue;
        places.push_back({page, (*box)[0], (*box)[1], (*box)[2], (*box)[3]});
    }
    return places;
}

// One SEAL whose signerCertificate is known to be there: the header values,
// then the maker's and the signer's certificate, then the owners'. Throws for a
// missing creatorCertificate or a field that holds elements; what was read
// before stays in `seal`.
void ReadSeal(xmlNodePtr sealNode, xmlNodePtr signer, __SEAL_INFO& seal) {
    xmlNodePtr creator = XmlEX::Child(sealNode, "creatorCertificate");
    xmlNodePtr owners = XmlEX::Child(sealNode, "ownerCertificateList");
    seal.companyId = XmlEX::ChildText(sealNode, "companyId");
    seal.createTime = XmlEX::ChildText(sealNode, "createTime");
    seal.signTime = XmlEX::ChildText(sealNode, "signTime");
    seal.signOid = XmlEX::ChildText(sealNode, "signOid");
    seal.docVerified = XmlEX::ChildText(sealNode, "docVerified");
    seal.sealVersion = XmlEX::ChildText(sealNode, "sealVersion");
    seal.sealId = XmlEX::ChildText(sealNode, "sealId");
    seal.sealType = XmlEX::ChildText(sealNode, "sealType");
    seal.sealName = XmlEX::ChildText(sealNode, "sealName");
    seal.validStartTime = XmlEX::ChildText(sealNode, "validStartTime");
    seal.validEndTime = XmlEX::ChildText(sealNode, "validEndTime");
    seal.verifyMessage = XmlEX::ChildText(sealNode, "verifyMessage");
    seal.signerTrusted = XmlEX::ChildText(sealNode, "signerTrusted");
    seal.trustMessage = XmlEX::ChildText(sealNode, "trustMessage");
    seal.certValid = XmlEX::ChildText(sealNode, "certValid");
    seal.certMessage = XmlEX::ChildText(sealNode, "certMessage");
    seal.certExpiredNow = XmlEX::ChildText(sealNode, "certExpiredNow");
    seal.stamps = ReadStamps(XmlEX::Child(sealNode, "stamps"));
    if (!creator) throw std::runtime_error("SEAL has no creatorCertificate");
    ReadCertificate(creator, seal.creatorCertificate);
    ReadCertificate(signer, seal.signerCertificate);
    if (!owners) return;
    std::int32_t n = 0;
    for (xmlNodePtr cert = XmlEX::FirstElement(owners->children); cert;
         cert = XmlEX::NextElement(cert)) {
        __OWNERCERT owner;  // stored only once all ten values are read
        ReadCertificate(cert, owner);
        seal.ownerCertificateList[++n] = std::move(owner);
    }
}

// Every SEAL after the first, each as far as it can be read.
void ReadFurtherSeals(xmlNodePtr first, std::vector<__SEAL_INFO>& seals) {
    for (xmlNodePtr node = XmlEX::NextElement(first); node; node = XmlEX::NextElement(node)) {
        if (XmlEX::Name(node) != "SEAL") continue;
        __SEAL_INFO seal;
        try {
            if (xmlNodePtr signer = XmlEX::Child(node, "signerCertificate"))
                ReadSeal(node, signer, seal);
        } catch (const std::exception&) {
            // A damaged further seal shows what could be read.
        }
        seals.push_back(std::move(seal));
    }
}

}  // namespace

int ParseSealText(const std::string& sealText, __SEAL_INFO& seal, std::string& error,
                  std::vector<__SEAL_INFO>* allSeals) {
    // The seal XML is UTF-8 like every text of the program, so it goes to the
    // parser as decoded.
    std::string xmlText = Base64Decode(sealText);
    if (xmlText.empty()) return -1;

    try {
        XmlEX xml(xmlText);
        if (!xml.ErrorText().empty()) {
            error = "xml数据格式解析错误！" + xml.ErrorText();
            return -1;
        }
        xmlNodePtr sealNode = XmlEX::Child(xml.Find("ofd"), "SEAL");
        if (!sealNode) {
            error = "印章数据为空验章失败！";
            return -3;
        }
        xmlNodePtr signer = XmlEX::Child(sealNode, "signerCertificate");
        if (!signer) {
            error = "印章证书数据为空验章失败！";
            return -2;
        }
        ReadSeal(sealNode, signer, seal);
        if (allSeals) {
            allSeals->assign(1, seal);
            ReadFurtherSeals(sealNode, *allSeals);
        }
        return 0;
    } catch (...) {
        WriteLog("异常：FillTabDataYZ");
        return -1;
    }
}
