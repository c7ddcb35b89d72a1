/*
 * Reads the DER of an SES electronic signature, in both the version 4 and the version 1 layout,
 * into an SesSignature with its seal, and finds seal pictures in bytes that may be damaged.
 * ParseSesSignature walks the outer sequence, reads the embedded seal through ReadSeal and
 * ReadSealInfo, and chooses where the signer's certificate, algorithm and signature sit by the
 * type of the elements it finds. A structural fault throws DerError naming the element in Chinese,
 * while an unreadable time is only recorded in timeProblems. LooksLikeSesSignature and
 * FindSealPicture catch DerError instead of passing it on.
 */
#include "SesSignature.h"

#include "Der.h"
#include "SignTime.h"

#include <cctype>

namespace ofd {
namespace {

using der::DerError;
using der::Node;

// Throws DerError with the element's name plus "缺失" when the sequence is too short, so a truncated
// structure gives a readable reason instead of an out-of-range access.
const Node& At(const std::vector<Node>& v, std::size_t i, const char* what) {
    if (i >= v.size()) throw DerError(std::string(what) + "缺失");
    return v[i];
}

// A time of the seal or the signature; one that cannot be read is left
// unknown and named in `problems`.
std::optional<std::time_t> OptionalTime(const std::vector<Node>& v, std::size_t i, const char* what,
                                        std::vector<std::string>& problems) {
    try {
        return der::Time(At(v, i, what), what);
    } catch (const DerError& e) {
        problems.push_back(e.what());
        return std::nullopt;
    }
}

// The length check rejects anything over four characters before lowering; e.g. "JPEG" lowers to
// "jpeg" and matches, while "image/png" fails at once.
bool PictureType(std::string_view type) {
    static constexpr std::string_view kTypes[] = {"png", "jpg", "jpeg", "bmp", "gif",
                                                  "ofd", "svg", "tif",  "tiff"};
    if (type.size() > 4) return false;
    std::string lower;
    for (char c : type) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::string_view t : kTypes)
        if (lower == t) return true;
    return false;
}

// An octet string entry is taken as a whole owner certificate, and a two-element sequence ending
// in an octet string as a (digest type, digest) pair.
void ReadCertList(const Node& list, SesSeal& seal) {
    for (const Node& c : list.Children()) {
        if (c.IsUniversal(der::kOctetString)) {
            seal.ownerCerts.push_back(der::OctetString(c, "印章证书列表"));
        } else if (c.IsUniversal(der::kSequence)) {
            auto kids = c.Children();
            if (kids.size() == 2 && kids[1].IsUniversal(der::kOctetString))
                seal.ownerCertDigests.push_back(
                    {der::String(kids[0], "证书摘要类型"), der::OctetString(kids[1], "证书摘要")});
        }
        // Other entries (some makers write placeholders) authorise nobody.
    }
}

void ReadSealInfo(const Node& info, SesSeal& seal, std::vector<std::string>& problems) {
    auto parts = der::Expect(info, der::kSequence, "印章信息").Children();
    auto header = der::Expect(At(parts, 0, "印章头"), der::kSequence, "印章头").Children();
    if (der::String(At(header, 0, "印章头标识"), "印章头标识") != "ES")
        throw DerError("印章头标识不是ES");
    seal.headerVersion = der::Integer(At(header, 1, "印章版本"), "印章版本");
    seal.vendorId = der::String(At(header, 2, "厂商标识"), "厂商标识");
    seal.esId = der::String(At(parts, 1, "印章标识"), "印章标识");

    auto prop = der::Expect(At(parts, 2, "印章属性"), der::kSequence, "印章属性").Children();
    seal.type = der::Integer(At(prop, 0, "印章类型"), "印章类型");
    seal.name = der::String(At(prop, 1, "印章名称"), "印章名称");
    // With the version 4 integer present, the list is element 3 and the three times are 4, 5 and
    // 6; without it, the list is 2 and the times are 3, 4 and 5.
    std::size_t next = 2;
    // Version 4 inserts certListType before the list.
    if (At(prop, next, "印章证书列表").IsUniversal(der::kInteger)) ++next;
    const Node& list = At(prop, next++, "印章证书列表");
    // A primitive list element is passed over, leaving the seal with no owner certificates or
    // digests.
    if (list.constructed) ReadCertList(list, seal);
    seal.createDate = OptionalTime(prop, next++, "印章制作日期", problems);
    seal.validStart = OptionalTime(prop, next++, "印章有效起始日期", problems);
    seal.validEnd = OptionalTime(prop, next++, "印章有效截止日期", problems);

    auto pic = der::Expect(At(parts, 3, "印章图像"), der::kSequence, "印章图像").Children();
    seal.pictureType = der::String(At(pic, 0, "印章图像类型"), "印章图像类型");
    seal.pictureData = der::OctetString(At(pic, 1, "印章图像数据"), "印章图像数据");
}

// Keeps the seal's whole encoding in seal.der before reading its parts.
SesSeal ReadSeal(const Node& n, std::vector<std::string>& problems) {
    SesSeal seal;
    seal.der = std::string(der::Expect(n, der::kSequence, "电子印章").whole);
    auto parts = n.Children();
    const Node& info = At(parts, 0, "印章信息");
    ReadSealInfo(info, seal, problems);
    // Version 4: {info, cert, algorithm, signature}; version 1 nests the last
    // three in a SES_SignInfo sequence.
    std::vector<Node> sign(parts.begin() + 1, parts.end());
    // A lone sequence after the info is the version 1 SES_SignInfo, so its children replace the
    // list.
    if (sign.size() == 1 && sign[0].IsUniversal(der::kSequence)) sign = sign[0].Children();
    const Node& cert = At(sign, 0, "制章人证书");
    const Node& alg = At(sign, 1, "制章签名算法");
    seal.makerCert = der::OctetString(cert, "制章人证书");
    seal.makerAlgOid = der::Oid(alg, "制章签名算法");
    seal.makerSignature = der::BitString(At(sign, 2, "制章人签名值"), "制章人签名值");
    // makerSignedForms gets two byte strings: a new sequence wrapping the info, certificate and
    // algorithm encodings, and the info encoding alone.
    std::string joined;
    joined.append(info.whole).append(cert.whole).append(alg.whole);
    seal.makerSignedForms = {der::Sequence(joined), std::string(info.whole)};
    return seal;
}

}  // namespace

std::optional<SealPicture> FindSealPicture(std::string_view bytes) {
    // A short string naming a picture type, then the octets: looked for at
    // every byte, so that neither a damaged element around the picture nor a
    // truncated end hides it.
    for (std::size_t i = 0; i + 2 < bytes.size(); ++i) {
        const auto tag = static_cast<unsigned char>(bytes[i]);
        const auto len = static_cast<unsigned char>(bytes[i + 1]);
        // Bytes i and i+1 are read as a short-form string tag and length of 3 or 4, the lengths of
        // the listed picture types; the bounds test keeps the substring inside the input.
        if ((tag != der::kIa5String && tag != der::kUtf8String && tag != der::kPrintableString) ||
            len < 3 || len > 4 || i + 2 + len > bytes.size() ||
            !PictureType(bytes.substr(i + 2, len)))
            continue;
        try {
            // Only a primitive, non-empty octet string right after the type text counts; a parse
            // failure moves on to the next byte.
            Node data = der::ParseFirst(bytes.substr(i + 2 + len), nullptr);
            if (data.IsUniversal(der::kOctetString) && !data.constructed && !data.content.empty())
                return SealPicture{std::string(bytes.substr(i + 2, len)),
                                   std::string(data.content)};
        } catch (const DerError&) {
        }
    }
    return std::nullopt;
}

// Checks only the shape of the start: an outer sequence whose first child is a sequence beginning
// with an integer, the signature version.
bool LooksLikeSesSignature(std::string_view bytes) {
    try {
        Node outer = der::ParseFirst(bytes, nullptr);
        if (!outer.IsUniversal(der::kSequence) || !outer.constructed) return false;
        Node tbs = der::ParseFirst(outer.content, nullptr);
        if (!tbs.IsUniversal(der::kSequence) || !tbs.constructed) return false;
        return der::ParseFirst(tbs.content, nullptr).IsUniversal(der::kInteger);
    } catch (const DerError&) {
        return false;
    }
}

SesSignature ParseSesSignature(std::string_view bytes) {
    Node outer = der::Expect(der::Parse(bytes), der::kSequence, "电子签章数据");
    auto parts = outer.Children();
    const Node& tbsNode = der::Expect(At(parts, 0, "签章信息"), der::kSequence, "签章信息");
    auto tbs = tbsNode.Children();

    SesSignature s;
    s.toSign = std::string(tbsNode.whole);
    s.version = der::Integer(At(tbs, 0, "签章版本"), "签章版本");
    s.seal = ReadSeal(At(tbs, 1, "电子印章"), s.timeProblems);
    const Node& time = At(tbs, 2, "签章时间");
    // A bit string here marks version 1; otherwise the time is read as a DER time, and a failure
    // leaves it unknown.
    if (time.IsUniversal(der::kBitString)) {
        // Version 1 keeps the time as text (or a time-stamp token) in a bit string.
        std::string text = der::BitString(time, "签章时间");
        s.signTime = ParseSignTime(text);
        // Text that ParseSignTime cannot read is kept as signTimeText, with signTime left empty.
        if (!s.signTime) s.signTimeText = text;
    } else {
        s.signTime = OptionalTime(tbs, 2, "签章时间", s.timeProblems);
    }
    s.dataHash = der::BitString(At(tbs, 3, "原文杂凑值"), "原文杂凑值");
    s.propertyInfo = der::String(At(tbs, 4, "原文属性"), "原文属性");

    // A sixth signed element that is an octet string marks version 1, where the signer certificate
    // and algorithm sit inside the signed part and the signature value is the outer second
    // element.
    if (tbs.size() > 5 && tbs[5].IsUniversal(der::kOctetString)) {
        // Version 1: certificate and algorithm inside TBS_Sign, signature outside.
        s.signerCert = der::OctetString(tbs[5], "签章人证书");
        s.signatureAlgOid = der::Oid(At(tbs, 6, "签名算法"), "签名算法");
        s.signature = der::BitString(At(parts, 1, "签名值"), "签名值");
    } else {
        s.signerCert = der::OctetString(At(parts, 1, "签章人证书"), "签章人证书");
        s.signatureAlgOid = der::Oid(At(parts, 2, "签名算法"), "签名算法");
        s.signature = der::BitString(At(parts, 3, "签名值"), "签名值");
    }
    return s;
}

}  // namespace ofd
