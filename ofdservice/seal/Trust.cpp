#include "Trust.h"

#include "SignTime.h"

#include "Certificate.h"
#include "support/TrustFolders.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

namespace ofd {
namespace {

namespace fs = std::filesystem;

// A trust folder holds certificates of a few kilobytes; anything far larger
// is not one and is not read whole.
constexpr std::uintmax_t kMaxAnchorFile = 1 << 20;

using CertList = std::vector<ssl::X509Ptr>;

CertList ReadPem(std::string_view bytes) {
    CertList certs;
    ssl::BioPtr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    // PEM_read_bio_X509_AUX also takes "TRUSTED CERTIFICATE" blocks.
    while (X509* cert = PEM_read_bio_X509_AUX(bio.get(), nullptr, nullptr, nullptr))
        certs.emplace_back(cert);
    ERR_clear_error();
    return certs;
}

CertList ReadCertificates(std::string_view bytes) {
    if (bytes.find("-----BEGIN") != std::string_view::npos) return ReadPem(bytes);
    CertList certs;
    try {
        certs.push_back(DecodeCertificate(bytes));
    } catch (const CertificateError&) {
        ERR_clear_error();
    }
    return certs;
}

std::string Subject(X509* cert) {
    return cert ? NameText(X509_get_subject_name(cert)) : std::string{};
}

std::string Issuer(X509* cert) {
    return cert ? NameText(X509_get_issuer_name(cert)) : std::string{};
}

// Why OpenSSL refused the chain, for a person: which certificate and what.
std::string Refusal(X509_STORE_CTX* ctx) {
    X509* at = X509_STORE_CTX_get_current_cert(ctx);
    const int error = X509_STORE_CTX_get_error(ctx);
    switch (error) {
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            return "证书链无法追溯到可信根证书（找不到签发者“" + Issuer(at) + "”）";
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
            return "签名者证书“" + Subject(at) + "”是自签名证书，不是可信根证书";
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            return "证书链的根证书“" + Subject(at) + "”不是可信根证书";
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
            return "证书“" + Subject(at) + "”上签发者的签名无效";
        case X509_V_ERR_INVALID_CA:
        case X509_V_ERR_PATH_LENGTH_EXCEEDED:
        case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
            return "证书“" + Subject(at) + "”无权签发证书";
        case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
            return "证书“" + Issuer(at) + "”的公钥无法读取";
        default:
            return std::string("证书链验证失败：") + X509_verify_cert_error_string(error);
    }
}

// Whether `issuer` issued `cert`: the names and key identifiers match and
// its key verifies the signature.
bool Issued(X509* issuer, X509* cert) {
    if (X509_check_issued(issuer, cert) != X509_V_OK) return false;
    EVP_PKEY* key = X509_get0_pubkey(issuer);
    const bool ok = key && X509_verify(cert, key) == 1;
    ERR_clear_error();
    return ok;
}

std::string Der(X509* cert) {
    unsigned char* der = nullptr;
    const int n = i2d_X509(cert, &der);
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n > 0 ? n : 0));
    OPENSSL_free(der);
    return out;
}

// The carried certificates that make `leaf`'s chain, from its issuer up. The
// chain builder takes the first certificate that names the right issuer, so
// that a bogus one placed before the real issuer would hide it: here every
// candidate of a step is tried, and the one whose key verifies the
// certificate below is taken.
STACK_OF(X509) * IssuerPath(X509* leaf, std::vector<ssl::X509Ptr>& carried) {
    STACK_OF(X509)* path = sk_X509_new_null();
    X509* below = leaf;
    while (path && X509_check_issued(below, below) != X509_V_OK) {
        auto issuer = std::find_if(carried.begin(), carried.end(), [&](const ssl::X509Ptr& c) {
            return c && Issued(c.get(), below);
        });
        if (issuer == carried.end() || sk_X509_push(path, issuer->get()) <= 0) break;
        below = issuer->release();  // the path holds it from here on
    }
    return path;
}

// The folders of this process and the anchors last read from them, with the
// stamp of the folders they were read at.
struct LoadedTrust {
    std::mutex mutex;
    std::vector<std::string> added;
    std::string stamp;
    std::shared_ptr<const TrustAnchors> anchors;
};

LoadedTrust& Loaded() {
    static LoadedTrust loaded;
    return loaded;
}

}  // namespace

std::shared_ptr<const TrustAnchors> TrustAnchors::FromCertificates(
    const std::vector<std::string>& ders) {
    auto anchors = std::shared_ptr<TrustAnchors>(new TrustAnchors);
    anchors->m_store.reset(X509_STORE_new());
    for (const std::string& der : ders) {
        ssl::X509Ptr cert = DecodeCertificate(der);
        if (X509_STORE_add_cert(anchors->m_store.get(), cert.get()) == 1) {
            ++anchors->m_count;
            anchors->m_certs.push_back(std::move(cert));
        }
        ERR_clear_error();  // the same certificate twice is no fault
    }
    return anchors;
}

std::shared_ptr<const TrustAnchors> TrustAnchors::FromFolders(
    const std::vector<std::string>& folders) {
    auto anchors = std::shared_ptr<TrustAnchors>(new TrustAnchors);
    anchors->m_store.reset(X509_STORE_new());
    for (const std::string& folder : folders) {
        std::error_code ec;
        std::vector<fs::path> files;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec)) files.push_back(it->path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            std::error_code sizeError;
            const std::uintmax_t size = fs::file_size(file, sizeError);
            CertList certs;
            if (!sizeError && size <= kMaxAnchorFile) {
                std::ifstream in(file, std::ios::binary);
                const std::string bytes{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
                certs = ReadCertificates(bytes);
            }
            if (certs.empty()) anchors->m_problems.push_back(file.string());
            for (ssl::X509Ptr& cert : certs) {
                if (X509_STORE_add_cert(anchors->m_store.get(), cert.get()) != 1) continue;
                ++anchors->m_count;
                anchors->m_certs.push_back(std::move(cert));
            }
            ERR_clear_error();
        }
    }
    return anchors;
}

TrustVerdict TrustAnchors::Check(X509* leaf, const std::vector<std::string>& intermediates) const {
    if (Empty()) return {TrustState::kNoAnchors, "没有可信根证书"};
    std::vector<ssl::X509Ptr> carried;
    for (const std::string& der : intermediates) {
        try {
            carried.push_back(DecodeCertificate(der));
        } catch (const CertificateError&) {
            // A damaged extra certificate only leaves the chain shorter.
        }
    }
    STACK_OF(X509)* untrusted = IssuerPath(leaf, carried);
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    TrustVerdict verdict{TrustState::kUntrusted, "证书链无法验证"};
    if (ctx && X509_STORE_CTX_init(ctx, m_store.get(), leaf, untrusted) == 1) {
        // Every certificate put into a trust folder is trusted as it is, an
        // intermediate too; times are judged at the moment of signing, apart.
        X509_STORE_CTX_set_flags(ctx, X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_NO_CHECK_TIME);
        if (X509_verify_cert(ctx) == 1) {
            STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx);
            verdict = {TrustState::kTrusted, Subject(sk_X509_value(chain, sk_X509_num(chain) - 1))};
        } else {
            verdict.reason = Refusal(ctx);
        }
    }
    X509_STORE_CTX_free(ctx);
    sk_X509_pop_free(untrusted, X509_free);
    ERR_clear_error();
    return verdict;
}

std::string TrustAnchors::ChainTop(X509* leaf, const std::vector<std::string>& carried) const {
    CertList held;
    for (const std::string& der : carried) {
        try {
            held.push_back(DecodeCertificate(der));
        } catch (const CertificateError&) {
            // A damaged certificate is no step of the chain.
        }
    }
    std::vector<X509*> candidates;
    for (const ssl::X509Ptr& c : held) candidates.push_back(c.get());
    for (const ssl::X509Ptr& c : m_certs) candidates.push_back(c.get());
    X509* top = leaf;
    // A chain longer than this is no real one; it also ends a loop of issuers.
    for (int depth = 0; depth < 10 && X509_check_issued(top, top) != X509_V_OK; ++depth) {
        auto issuer = std::find_if(candidates.begin(), candidates.end(), [&](X509* c) {
            return X509_cmp(c, top) != 0 && Issued(c, top);
        });
        if (issuer == candidates.end()) break;
        top = *issuer;
    }
    ERR_clear_error();
    return Der(top);
}

std::vector<std::string> DefaultTrustFolders() {
    return TrustFolders();
}

void AddTrustFolder(const std::string& folder) {
    LoadedTrust& loaded = Loaded();
    std::lock_guard lock(loaded.mutex);
    loaded.added.push_back(folder);
    loaded.stamp.clear();  // read again, with this folder
}

std::shared_ptr<const TrustAnchors> DefaultTrust() {
    LoadedTrust& loaded = Loaded();
    std::lock_guard lock(loaded.mutex);
    std::vector<std::string> folders = DefaultTrustFolders();
    folders.insert(folders.end(), loaded.added.begin(), loaded.added.end());
    // Listing the folders costs far less than a seal check; reading their
    // certificates is left for when something in them changed.
    std::string stamp = TrustFoldersStamp(folders);
    if (!loaded.anchors || stamp != loaded.stamp) {
        loaded.anchors = TrustAnchors::FromFolders(folders);
        loaded.stamp = std::move(stamp);
    }
    return loaded.anchors;
}

ValidityVerdict CheckValidity(const X509& cert, std::optional<std::time_t> signTime,
                              std::time_t now) {
    ValidityVerdict v;
    const ASN1_TIME* notBefore = X509_get0_notBefore(&cert);
    const ASN1_TIME* notAfter = X509_get0_notAfter(&cert);
    const CertificateFields fields = ReadCertificateFields(cert);
    const std::optional<std::time_t> from = ParseAsn1Time(notBefore);
    const std::optional<std::time_t> to = ParseAsn1Time(notAfter);
    v.expiredNow = to && *to < now;
    const std::string expiredSince =
        v.expiredNow ? "（证书已于" + fields.validEndDate + "过期）" : std::string{};
    if (!signTime) {
        v.text = "签名未注明时间，无法核对签名时证书是否有效" + expiredSince;
        return v;
    }
    if (!from || !to) {
        v.text = "证书的有效期无法读取，无法核对签名时证书是否有效";
        return v;
    }
    if (*signTime < *from) {
        v.state = ValidityState::kInvalid;
        v.note = "签名时证书尚未生效";
        v.text = v.note + "（证书有效期自" + fields.validStartDate + "起）";
    } else if (*signTime > *to) {
        v.state = ValidityState::kInvalid;
        v.note = "签名时证书已过期";
        v.text = v.note + "（证书有效期至" + fields.validEndDate + "）";
    } else {
        v.state = ValidityState::kValid;
        v.text = "签名时证书在有效期内" + expiredSince;
    }
    return v;
}

std::string TrustText(const TrustVerdict& trust) {
    switch (trust.state) {
        case TrustState::kTrusted:
            return "可信";
        case TrustState::kNoAnchors:
            return "未验证：没有可信根证书";
        case TrustState::kUntrusted:
            break;
    }
    return "不可信：" + trust.reason;
}

}  // namespace ofd
