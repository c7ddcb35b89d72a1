// Test seals made at run time: SM2 keys, certificates, SES_Signature values
// and small signed OFD packages whose every field the tests choose.
#pragma once

#include "OpenSslPtr.h"
#include "SealCrypto.h"
#include "TestZip.h"

#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <zip.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sealtest {

using Files = std::map<std::string, std::string>;

// Throws std::runtime_error carrying `what` when a setup step fails, so a broken fixture stops the
// test instead of yielding a half-built seal.
inline void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
}

// --- DER building, on OpenSSL's encoders -----------------------------------

inline std::string Tlv(int tag, std::string_view content, bool constructed = false) {
    // Encodes one universal-class element: ASN1_object_size gives header plus content length, so
    // the buffer is sized exactly, and ASN1_put_object writes only the header, advancing p past
    // it.
    int len = static_cast<int>(content.size());
    std::string out(static_cast<std::size_t>(ASN1_object_size(constructed, len, tag)), '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    ASN1_put_object(&p, constructed, len, tag, V_ASN1_UNIVERSAL);
    std::size_t header = static_cast<std::size_t>(p - reinterpret_cast<unsigned char*>(out.data()));
    // The header length is how far ASN1_put_object moved p; e.g. a 3-byte IA5String gets a 2-byte
    // header, so the content is copied in from offset 2.
    out.replace(header, content.size(), content);
    return out;
}
// Concatenates already-encoded elements in the given order and wraps them in a constructed
// SEQUENCE; an empty list gives an empty SEQUENCE.
inline std::string Seq(std::initializer_list<std::string> parts) {
    std::string all;
    for (const auto& p : parts) all += p;
    return Tlv(V_ASN1_SEQUENCE, all, true);
}
inline std::string Int(long v) {
    // OpenSSL picks the minimal two's-complement content, so Int(4) and Int(22) each come out as
    // three bytes.
    ofd::ssl::Asn1IntegerPtr i(ASN1_INTEGER_new());
    ASN1_INTEGER_set(i.get(), v);
    // i2d with a null output pointer allocates the buffer itself, which must go back through
    // OPENSSL_free; Oid, GenTime and CertDer repeat this pattern.
    unsigned char* der = nullptr;
    int n = i2d_ASN1_INTEGER(i.get(), &der);
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return out;
}
inline std::string Ia5(std::string_view s) {
    return Tlv(V_ASN1_IA5STRING, s);
}
inline std::string Utf8(std::string_view s) {
    return Tlv(V_ASN1_UTF8STRING, s);
}
inline std::string Octets(std::string_view s) {
    return Tlv(V_ASN1_OCTET_STRING, s);
}
inline std::string Bits(std::string_view s) {
    // A BIT STRING's content starts with its count of unused bits; the leading zero byte declares
    // none, so whole bytes such as a signature or digest travel unchanged.
    return Tlv(V_ASN1_BIT_STRING, std::string(1, '\0') + std::string(s));
}
inline std::string Oid(const char* dotted) {
    // The flag 1 makes OBJ_txt2obj accept only the dotted numeric form, never a short or long
    // name.
    ofd::ssl::Asn1ObjectPtr o(OBJ_txt2obj(dotted, 1));
    unsigned char* der = nullptr;
    int n = i2d_ASN1_OBJECT(o.get(), &der);
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return out;
}
inline std::string GenTime(std::time_t t) {
    // The DER form, UTC with a trailing Z; SealSpec writes this by default.
    ofd::ssl::Asn1TimePtr g(ASN1_GENERALIZEDTIME_set(nullptr, t));
    unsigned char* der = nullptr;
    int n = i2d_ASN1_GENERALIZEDTIME(g.get(), &der);
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return out;
}

// A GeneralizedTime element holding `text` as it is, in whatever form.
inline std::string GenTimeText(std::string_view text) {
    // The text goes in unchecked, so tests can write times that are not DER or not valid times at
    // all.
    return Tlv(V_ASN1_GENERALIZEDTIME, text);
}

// "YYYYMMDDHHMMSS" of `t` in the zone `offset` seconds east of UTC.
inline std::string TimeDigits(std::time_t t, long offset = 0) {
    // Shifting before gmtime_r prints wall-clock time in that zone without touching the process
    // time zone; e.g. 1590969600 with offset 8*3600 gives "20200601080000".
    std::time_t shifted = t + offset;
    std::tm tm{};
    gmtime_r(&shifted, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// --- keys, certificates, signatures ----------------------------------------

inline ofd::ssl::PkeyPtr NewSm2Key() {
    // Each call yields a fresh random key; on failure the helper throws rather than returning
    // null.
    ofd::ssl::PkeyPtr k(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
    Check(k != nullptr, "SM2 key generation");
    return k;
}

inline std::string CertDer(X509* c) {
    unsigned char* der = nullptr;
    int n = i2d_X509(c, &der);
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return out;
}

// Serial and dates go straight into MakeCert; the defaults bracket every signing time the tests
// use.
struct CertSpec {
    std::string cn, org;
    long serial = 1;
    std::time_t notBefore = 1577836800;  // 2020-01-01 00:00:00 UTC
    std::time_t notAfter = 1893456000;   // 2030-01-01 00:00:00 UTC
};

// A certificate for `key`, issued (signed) by `issuerKey` under the issuer
// name "CN=Test Seal CA, C=CN".
inline std::string MakeCert(EVP_PKEY* key, EVP_PKEY* issuerKey, const CertSpec& spec) {
    // Version value 2 means X.509 v3. The subject is C=CN, then O only when spec.org is non-empty,
    // then CN.
    ofd::ssl::X509Ptr c(X509_new());
    X509_set_version(c.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(c.get()), spec.serial);
    X509_NAME* subject = X509_get_subject_name(c.get());
    X509_NAME_add_entry_by_txt(subject, "C", MBSTRING_UTF8, (const unsigned char*)"CN", -1, -1, 0);
    if (!spec.org.empty())
        X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8,
                                   (const unsigned char*)spec.org.c_str(), -1, -1, 0);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, (const unsigned char*)spec.cn.c_str(),
                               -1, -1, 0);
    // The issuer name is fixed and does not follow issuerKey, so a certificate signed with its own
    // key still names this issuer rather than its own subject.
    X509_NAME* issuer = X509_get_issuer_name(c.get());
    X509_NAME_add_entry_by_txt(issuer, "C", MBSTRING_UTF8, (const unsigned char*)"CN", -1, -1, 0);
    X509_NAME_add_entry_by_txt(issuer, "CN", MBSTRING_UTF8, (const unsigned char*)"Test Seal CA",
                               -1, -1, 0);
    ASN1_TIME_set(X509_getm_notBefore(c.get()), spec.notBefore);
    ASN1_TIME_set(X509_getm_notAfter(c.get()), spec.notAfter);
    X509_set_pubkey(c.get(), key);
    // The signature uses SM3 whatever the key type, which also holds for the EC and RSA keys of
    // the plain-signature tests.
    Check(X509_sign(c.get(), issuerKey, EVP_sm3()) > 0, "certificate signing");
    return CertDer(c.get());
}

// SM2 with SM3 and the default identifier, DER-encoded.
inline std::string SignSm2(EVP_PKEY* key, std::string_view data) {
    ofd::ssl::MdCtxPtr mctx(EVP_MD_CTX_new());
    // The SM2 identifier is set on a key context of our own and attached to the digest context
    // before EVP_DigestSignInit, which then uses that context instead of making one, so the
    // signature is made with kSm2DefaultId.
    ofd::ssl::PkeyCtxPtr pctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    auto id = ofd::crypto::kSm2DefaultId;
    Check(EVP_PKEY_CTX_set1_id(pctx.get(), id.data(), id.size()) > 0, "sm2 id");
    EVP_MD_CTX_set_pkey_ctx(mctx.get(), pctx.get());
    Check(EVP_DigestSignInit(mctx.get(), nullptr, EVP_sm3(), nullptr, key) == 1, "sign init");
    std::size_t len = 0;
    auto* in = reinterpret_cast<const unsigned char*>(data.data());
    // The first call, with a null buffer, only reports the maximum size; the DER signature can
    // come out shorter, hence the resize after the second call.
    Check(EVP_DigestSign(mctx.get(), nullptr, &len, in, data.size()) == 1, "sign size");
    std::string sig(len, '\0');
    Check(EVP_DigestSign(mctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len, in,
                         data.size()) == 1,
          "sign");
    sig.resize(len);
    // Detaches pctx before the smart pointers run, so each context is freed once, by its own
    // pointer.
    EVP_MD_CTX_set_pkey_ctx(mctx.get(), nullptr);
    return sig;
}

// --- zip --------------------------------------------------------------------

inline std::string Zip(const Files& files) {
    // std::map iterates in name order, so the archive entries are written sorted by path.
    return ofdtest::MakeZip({files.begin(), files.end()});
}

// --- a sealed two-page document ---------------------------------------------

inline const char* kNs = "xmlns:ofd=\"http://www.ofdspec.org/2016\"";

// An unsigned two-page document whose OFD.xml already names the signature list.
inline Files TwoPageDocument() {
    // Page IDs 3 and 7 are what StampAnnot PageRef values point at; the default stamp is on page
    // 7, the second page. OFD.xml names Doc_0/Signs/Signatures.xml, which exists only once
    // AddToList creates it.
    std::string ns = kNs;
    return {
        {"OFD.xml", "<ofd:OFD " + ns +
                        " Version=\"1.1\"><ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml"
                        "</ofd:DocRoot><ofd:Signatures>Doc_0/Signs/Signatures.xml</ofd:Signatures>"
                        "</ofd:DocBody></ofd:OFD>"},
        {"Doc_0/Document.xml",
         "<ofd:Document " + ns +
             "><ofd:Pages><ofd:Page ID=\"3\" BaseLoc=\"Pages/Page_0/Content.xml\"/>"
             "<ofd:Page ID=\"7\" "
             "BaseLoc=\"Pages/Page_1/Content.xml\"/></ofd:Pages></ofd:Document>"},
        {"Doc_0/Pages/Page_0/Content.xml",
         "<ofd:Page " + ns + "><ofd:Content>page one</ofd:Content></ofd:Page>"},
        {"Doc_0/Pages/Page_1/Content.xml",
         "<ofd:Page " + ns + "><ofd:Content>page two</ofd:Content></ofd:Page>"},
    };
}

// Each field lands in the seal or in Signature.xml as written, so a test changes one field to get
// one unusual or malformed seal.
struct SealSpec {
    std::string vendorId = "TESTVID";
    std::string esId = "ES-0001";
    long type = 3;
    std::string name = "测试发票专用章";
    std::time_t created = 1590969600;  // 2020-06-01 00:00:00 UTC
    std::time_t validStart = 1590969600;
    std::time_t validEnd = 1780272000;  // 2026-06-01 00:00:00 UTC
    // The SignatureDateTime written by SignatureXml, 20201010151120, is this instant in UTC+8.
    std::time_t signTime = 1602313880;  // 2020-10-10 07:11:20 UTC
    // How the seal's dates and the time of signing are written.
    std::function<std::string(std::time_t)> writeTime = GenTime;
    std::string pictureType = "png";
    std::string picture = "\x89PNG fake picture";
    bool listSigner = true;  // put the signer's certificate into certList
    // SM3's OID; the text goes into the References CheckMethod attribute and selects the digest
    // behind each CheckValue.
    std::string checkMethod = "1.2.156.10197.1.401";
    std::vector<std::string> unsignedFiles;  // package files left out of References
    // Default stamp: ID 1 on page 7 at x 10, y 20, 40 by 40.
    std::string stampAnnots = "<ofd:StampAnnot ID=\"1\" PageRef=\"7\" Boundary=\"10 20 40 40\"/>";
};

// Members initialise in declaration order, so both keys exist before the certificates that use
// them. The maker certificate is signed with the maker's own key (serial 11), the signer
// certificate with the maker key (serial 22, shown in hex as 16).
struct Signer {
    ofd::ssl::PkeyPtr makerKey = NewSm2Key();
    ofd::ssl::PkeyPtr signerKey = NewSm2Key();
    std::string makerCert = MakeCert(makerKey.get(), makerKey.get(), {"测试制章系统", "", 11});
    std::string signerCert =
        MakeCert(signerKey.get(), makerKey.get(), {"测试签章人", "测试单位", 22});
};

inline std::string Base64(std::string_view bytes) {
    // Four characters per started three-byte group plus one for the NUL that EVP_EncodeBlock
    // writes; a 32-byte SM3 digest needs 45 bytes and yields n = 44.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Left out of every References list: its content changes each time a signature is added.
inline constexpr const char* kSignatures = "Doc_0/Signs/Signatures.xml";

// Signature.xml protecting every file of `files` but the signature list and
// spec.unsignedFiles, its value stored at `valuePath`.
inline std::string SignatureXml(
    const Files& files, const SealSpec& spec, EVP_PKEY* signerKey,
    const std::string& valuePath = "/Doc_0/Signs/Sign_0/SignedValue.dat") {
    // DigestFromCheckMethod maps the CheckMethod text to a digest kind; an unrecognised name
    // leaves it empty.
    auto kind = ofd::crypto::DigestFromCheckMethod(spec.checkMethod);
    std::string refs;
    // One Reference per file, in name order; names in Files have no leading slash and FileRef gets
    // one. Files added later, such as this signature's own Signature.xml and SignedValue.dat when
    // called from Sealed, are never referenced.
    for (const auto& [name, data] : files) {
        bool skip = name == kSignatures;
        for (const auto& u : spec.unsignedFiles) skip = skip || u == name;
        if (skip) continue;
        auto digest = kind ? ofd::crypto::DigestBy(*kind, signerKey, data) : std::string("x");
        refs += "<ofd:Reference FileRef=\"/" + name + "\"><ofd:CheckValue>" + Base64(*digest) +
                "</ofd:CheckValue></ofd:Reference>";
    }
    // The signature method is the OID of SM2 with SM3, and provider and date are fixed.
    // stampAnnots sits inside SignedInfo, so moving a stamp changes the hashed XML.
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Signature ") + kNs +
           "><ofd:SignedInfo><ofd:Provider ProviderName=\"test\" Company=\"TestCo\"/>"
           "<ofd:SignatureMethod>1.2.156.10197.1.501</ofd:SignatureMethod>"
           "<ofd:SignatureDateTime>20201010151120</ofd:SignatureDateTime>"
           "<ofd:References CheckMethod=\"" +
           spec.checkMethod + "\">" + refs + "</ofd:References>" + spec.stampAnnots +
           "</ofd:SignedInfo><ofd:SignedValue>" + valuePath + "</ofd:SignedValue></ofd:Signature>";
}

// A GB/T 38540 (version 4) SES_Signature over `signatureXml`, stored at `signaturePath`.
inline std::string SesV4(const Signer& s, const SealSpec& spec, std::string_view signatureXml,
                         const std::string& signaturePath = "/Doc_0/Signs/Sign_0/Signature.xml") {
    // With listSigner false the list holds the maker's certificate, so the signer is not among the
    // seal's listed certificates.
    std::string certList = spec.listSigner ? Octets(s.signerCert) : Octets(s.makerCert);
    // Nesting: a header of "ES", version 4 and vendor id; the seal id; a property block with type,
    // name, certificate list and the three dates; a picture block with type and bytes.
    std::string sealInfo =
        Seq({Seq({Ia5("ES"), Int(4), Ia5(spec.vendorId)}), Ia5(spec.esId),
             Seq({Int(spec.type), Utf8(spec.name), Int(1), Seq({certList}),
                  spec.writeTime(spec.created), spec.writeTime(spec.validStart),
                  spec.writeTime(spec.validEnd)}),
             Seq({Ia5(spec.pictureType), Octets(spec.picture), Int(40), Int(40)})});
    // The maker certificate and algorithm OID follow sealInfo both in the data the maker signs and
    // in the finished seal.
    std::string makerPart = Octets(s.makerCert) + Oid(ofd::crypto::kSm2WithSm3Oid.data());
    // The maker signs the DER of a SEQUENCE of sealInfo and makerPart, i.e. the seal without its
    // signature; Bits then appends that signature as the seal's last element.
    std::string makerSig =
        SignSm2(s.makerKey.get(), Tlv(V_ASN1_SEQUENCE, sealInfo + makerPart, true));
    std::string seal = Seq({sealInfo, makerPart, Bits(makerSig)});
    // To-be-signed part: version 4, the seal, the signing time, the SM3 of the exact Signature.xml
    // bytes and the path that file is stored under, so any later edit to Signature.xml breaks the
    // hash.
    std::string tbs = Seq({Int(4), seal, spec.writeTime(spec.signTime),
                           Bits(ofd::crypto::Digest(EVP_sm3(), signatureXml)), Ia5(signaturePath)});
    // The signer signs the DER of tbs with its own key; its certificate travels alongside, so a
    // wrong key shows against that certificate.
    return Seq({tbs, Octets(s.signerCert), Oid(ofd::crypto::kSm2WithSm3Oid.data()),
                Bits(SignSm2(s.signerKey.get(), tbs))});
}

inline constexpr const char* kSignatureXml = "Doc_0/Signs/Sign_0/Signature.xml";
inline constexpr const char* kSignedValue = "Doc_0/Signs/Sign_0/SignedValue.dat";

// Registers Sign_<index>/Signature.xml in the signature list, creating it.
inline void AddToList(Files& files, int index) {
    // operator[] creates the entry empty when absent, which is what triggers writing the list
    // skeleton.
    std::string& list = files[kSignatures];
    // MaxSignId stays 1 however many signatures are added.
    if (list.empty())
        list = std::string("<ofd:Signatures ") + kNs +
               "><ofd:MaxSignId>1</ofd:MaxSignId></ofd:Signatures>";
    // IDs count from 1 while directories count from 0: index 0 gives ID 1 and Sign_0.
    std::string entry = "<ofd:Signature ID=\"" + std::to_string(index + 1) +
                        "\" BaseLoc=\"/Doc_0/Signs/Sign_" + std::to_string(index) +
                        "/Signature.xml\"/>";
    // find relies on the closing tag being present; entries go in call order.
    list.insert(list.find("</ofd:Signatures>"), entry);
}

// `files` with a version 4 seal added as signature number `index` (from 0).
inline Files Sealed(Files files, const Signer& s, const SealSpec& spec = {}, int index = 0) {
    // Order matters: Signature.xml is built before this signature's own files exist and before the
    // list changes, then hashed into the SES value, so it must be final before SesV4 runs.
    std::string dir = "Doc_0/Signs/Sign_" + std::to_string(index) + "/";
    std::string sigXml =
        SignatureXml(files, spec, s.signerKey.get(), "/" + dir + "SignedValue.dat");
    AddToList(files, index);
    files[dir + "SignedValue.dat"] = SesV4(s, spec, sigXml, "/" + dir + "Signature.xml");
    files[dir + "Signature.xml"] = sigXml;
    return files;
}

}  // namespace sealtest
