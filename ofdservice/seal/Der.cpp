#include "Der.h"

#include "OpenSslPtr.h"
#include "SignTime.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>

#include <climits>

namespace ofd::der {
namespace {

const unsigned char* Bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

std::string_view View(const unsigned char* p, long n) {
    return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)};
}

[[noreturn]] void Fail(const char* what, const char* problem) {
    throw DerError(std::string(what) + problem);
}

}  // namespace

Node ParseFirst(std::string_view bytes, std::string_view* rest) {
    if (bytes.empty()) throw DerError("ASN.1数据意外结束");
    if (bytes.size() > static_cast<std::size_t>(LONG_MAX)) throw DerError("ASN.1数据过大");
    const unsigned char* start = Bytes(bytes);
    const unsigned char* p = start;
    long len = 0;
    int tag = 0, cls = 0;
    int ret = ASN1_get_object(&p, &len, &tag, &cls, static_cast<long>(bytes.size()));
    if (ret & 0x80) throw DerError("ASN.1编码损坏");
    // 0x21 is the indefinite form, which DER forbids and which ASN1_get_object
    // leaves without a length we could trust.
    if (ret == 0x21) throw DerError("ASN.1使用了不定长编码");
    std::size_t header = static_cast<std::size_t>(p - start);
    if (len < 0 || header + static_cast<std::size_t>(len) > bytes.size())
        throw DerError("ASN.1长度超出数据范围");
    Node n;
    n.tag = tag;
    n.cls = cls;
    n.constructed = (ret & V_ASN1_CONSTRUCTED) != 0;
    n.content = View(p, len);
    n.whole = bytes.substr(0, header + static_cast<std::size_t>(len));
    if (rest) *rest = bytes.substr(n.whole.size());
    return n;
}

Node Parse(std::string_view bytes) {
    std::string_view rest;
    Node n = ParseFirst(bytes, &rest);
    if (!rest.empty()) throw DerError("ASN.1数据末尾有多余内容");
    return n;
}

std::vector<Node> Node::Children() const {
    if (!constructed) throw DerError("ASN.1元素不是结构类型");
    std::vector<Node> out;
    std::string_view rest = content;
    while (!rest.empty()) out.push_back(ParseFirst(rest, &rest));
    return out;
}

Node Expect(const Node& n, int universalTag, const char* what) {
    if (!n.IsUniversal(universalTag)) Fail(what, "的ASN.1类型不符");
    return n;
}

std::int64_t Integer(const Node& n, const char* what) {
    Expect(n, kInteger, what);
    const unsigned char* p = Bytes(n.whole);
    ssl::Asn1IntegerPtr v(d2i_ASN1_INTEGER(nullptr, &p, static_cast<long>(n.whole.size())));
    std::int64_t out = 0;
    if (!v || ASN1_INTEGER_get_int64(&out, v.get()) != 1) Fail(what, "不是有效的整数");
    return out;
}

std::string Oid(const Node& n, const char* what) {
    Expect(n, kOid, what);
    const unsigned char* p = Bytes(n.whole);
    ssl::Asn1ObjectPtr v(d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(n.whole.size())));
    std::string text = v ? ObjectText(v.get(), true) : std::string{};
    if (text.empty()) Fail(what, "不是有效的算法标识");
    return text;
}

std::string ObjectText(const ASN1_OBJECT* obj, bool numeric) {
    if (!obj) return {};
    char buf[128];
    int len = OBJ_obj2txt(buf, sizeof buf, obj, numeric ? 1 : 0);
    if (len <= 0 || len >= static_cast<int>(sizeof buf)) return {};
    return std::string(buf, static_cast<std::size_t>(len));
}

std::string String(const Node& n, const char* what) {
    if (n.cls != 0 || n.constructed) Fail(what, "不是字符串");
    switch (n.tag) {
        case kUtf8String:
        case kPrintableString:
        case kIa5String:
        case 20 /*T61*/:
        case 26 /*Visible*/:
        case 27 /*General*/:
        case kOctetString:
            return std::string(n.content);
        default:
            Fail(what, "不是字符串");
    }
}

std::string OctetString(const Node& n, const char* what) {
    Expect(n, kOctetString, what);
    if (n.constructed) Fail(what, "使用了分段编码");
    return std::string(n.content);
}

std::string BitString(const Node& n, const char* what) {
    Expect(n, kBitString, what);
    const unsigned char* p = Bytes(n.whole);
    ssl::Asn1BitStringPtr v(d2i_ASN1_BIT_STRING(nullptr, &p, static_cast<long>(n.whole.size())));
    if (!v) Fail(what, "不是有效的位串");
    return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(v.get())),
                       static_cast<std::size_t>(ASN1_STRING_length(v.get())));
}

std::time_t Time(const Node& n, const char* what) {
    if (!n.IsUniversal(kUtcTime) && !n.IsUniversal(kGeneralizedTime)) Fail(what, "不是时间");
    if (n.constructed) Fail(what, "不是有效的时间");
    auto t = ParseAsn1TimeText(n.content, n.tag == kUtcTime);
    if (!t) Fail(what, "不是有效的时间");
    return *t;
}

std::string Sequence(std::string_view parts) {
    if (parts.size() > static_cast<std::size_t>(INT_MAX / 2)) throw DerError("ASN.1数据过大");
    int len = static_cast<int>(parts.size());
    int total = ASN1_object_size(1, len, V_ASN1_SEQUENCE);
    if (total < 0) throw DerError("ASN.1数据过大");
    std::string out(static_cast<std::size_t>(total), '\0');
    unsigned char* p = reinterpret_cast<unsigned char*>(out.data());
    ASN1_put_object(&p, 1, len, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
    std::size_t header = static_cast<std::size_t>(p - reinterpret_cast<unsigned char*>(out.data()));
    out.replace(header, parts.size(), parts);
    return out;
}

}  // namespace ofd::der
