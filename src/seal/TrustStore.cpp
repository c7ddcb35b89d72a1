#include "seal/TrustStore.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "support/Base64.h"
#include "support/ReplaceFile.h"

namespace {

namespace fs = std::filesystem;

struct X509Free {
    void operator()(X509* c) const { X509_free(c); }
};
using Certificate = std::unique_ptr<X509, X509Free>;
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Bio = std::unique_ptr<BIO, BioFree>;

// A trust folder holds certificates of a few kilobytes (the service reads no more).
constexpr std::uintmax_t kMaxAnchorFile = 1 << 20;

std::string BioText(BIO* bio) {
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

// As the seal answer writes names: most specific entry first, UTF-8 kept.
std::string NameText(const X509_NAME* name) {
    constexpr unsigned long kFlags = XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_DN_REV | XN_FLAG_FN_SN |
                                     ASN1_STRFLGS_ESC_2253 | ASN1_STRFLGS_ESC_CTRL |
                                     ASN1_STRFLGS_UTF8_CONVERT | XN_FLAG_DUMP_UNKNOWN_FIELDS;
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, kFlags) < 0) return {};
    return BioText(bio.get());
}

// "2020-01-01 08:00:00": the instant in China Standard Time, as the seal
// answer writes times.
std::string TimeText(const ASN1_TIME* t) {
    std::tm tm{};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return {};
    std::time_t utc = timegm(&tm) + 8 * 3600;
    if (!gmtime_r(&utc, &tm)) return {};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

std::string Fingerprint(X509* cert) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (X509_digest(cert, EVP_sha256(), digest, &n) != 1) return {};
    std::string out;
    char pair[4];
    for (unsigned int i = 0; i < n; ++i) {
        std::snprintf(pair, sizeof pair, "%02X", digest[i]);
        out += (i ? ":" : "") + std::string(pair);
    }
    return out;
}

CertificateSummary Summary(X509* cert) {
    CertificateSummary s;
    s.subject = NameText(X509_get_subject_name(cert));
    s.issuer = NameText(X509_get_issuer_name(cert));
    s.validFrom = TimeText(X509_get0_notBefore(cert));
    s.validTo = TimeText(X509_get0_notAfter(cert));
    s.sha256 = Fingerprint(cert);
    s.selfIssued = X509_check_issued(cert, cert) == X509_V_OK;
    ERR_clear_error();
    return s;
}

Certificate FromDer(std::string_view der) {
    if (der.empty() || der.size() > static_cast<std::size_t>(LONG_MAX)) return nullptr;
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    Certificate cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    ERR_clear_error();
    if (cert && p != reinterpret_cast<const unsigned char*>(der.data()) + der.size())
        return nullptr;
    return cert;
}

// The certificates of a file as the service reads them: PEM blocks, or one DER.
std::vector<Certificate> ReadCertificates(const std::string& bytes) {
    std::vector<Certificate> certs;
    if (bytes.find("-----BEGIN") != std::string::npos) {
        Bio bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
        while (X509* cert = PEM_read_bio_X509_AUX(bio.get(), nullptr, nullptr, nullptr))
            certs.emplace_back(cert);
    } else if (Certificate cert = FromDer(bytes)) {
        certs.push_back(std::move(cert));
    }
    ERR_clear_error();
    return certs;
}

std::string ReadFile(const fs::path& file) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size > kMaxAnchorFile) return {};
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Pem(X509* cert) {
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_X509(bio.get(), cert) != 1) return {};
    return BioText(bio.get());
}

// The folder and the folders above it that are made here are the user's alone.
bool MakeFolder(const fs::path& folder, std::string& error) {
    std::error_code ec;
    if (fs::is_directory(folder, ec)) return true;
    fs::create_directories(folder, ec);
    if (!ec) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) error = "无法创建文件夹" + folder.string() + "：" + ec.message();
    return !ec;
}

}  // namespace

std::optional<CertificateSummary> DescribeCertificate(std::string_view der) {
    Certificate cert = FromDer(der);
    if (!cert) return std::nullopt;
    return Summary(cert.get());
}

std::string TrustNote(const CertificateSummary& certificate) {
    if (certificate.selfIssued) return {};
    return "这不是根证书：文档中没有其签发者“" + certificate.issuer +
           "”的证书。信任它只会信任这一张证书。";
}

std::string FingerprintLines(const std::string& sha256) {
    constexpr std::size_t kLine = 16 * 3;  // "AB:" per pair
    if (sha256.size() <= kLine) return sha256;
    return sha256.substr(0, kLine - 1) + "\n" + sha256.substr(kLine);
}

std::string CertificateFromBase64(const std::string& base64) {
    std::string der;
    if (!Base64DecodeCanonical(base64, der)) return {};
    return FromDer(der) ? der : std::string();
}

std::vector<std::string> CertificatesInFile(const std::string& path) {
    std::vector<std::string> ders;
    for (const Certificate& cert : ReadCertificates(ReadFile(path))) {
        unsigned char* der = nullptr;
        const int n = i2d_X509(cert.get(), &der);
        if (n > 0) ders.emplace_back(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
        OPENSSL_free(der);
    }
    return ders;
}

std::vector<TrustAnchorEntry> ListTrustAnchors(const std::vector<std::string>& folders,
                                               const std::string& userFolder) {
    std::vector<TrustAnchorEntry> anchors;
    for (const std::string& folder : folders) {
        std::vector<fs::path> files;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_regular_file(ec)) files.push_back(it->path());
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files)
            for (const Certificate& cert : ReadCertificates(ReadFile(file)))
                anchors.push_back({Summary(cert.get()), folder, file.filename().string(),
                                   !userFolder.empty() && folder == userFolder});
    }
    return anchors;
}

bool IsTrustAnchor(const std::vector<TrustAnchorEntry>& anchors, const std::string& sha256) {
    return std::any_of(anchors.begin(), anchors.end(),
                       [&](const TrustAnchorEntry& a) { return a.certificate.sha256 == sha256; });
}

int AddTrustAnchor(std::string_view der, const std::string& folder, std::string& error) {
    Certificate cert = FromDer(der);
    if (!cert) {
        error = "不是有效的证书";
        return -1;
    }
    if (folder.empty()) {
        error = "找不到用户的配置文件夹（未设置HOME）";
        return -1;
    }
    if (!MakeFolder(folder, error)) return -1;
    std::string name = Fingerprint(cert.get());
    name.erase(std::remove(name.begin(), name.end(), ':'), name.end());
    const fs::path file = fs::path(folder) / (name.substr(0, 16) + ".pem");
    std::error_code ec;
    if (fs::exists(file, ec)) return 0;
    if (!ReplaceFile(file, Pem(cert.get()))) {
        error = "无法写入" + file.string() + "：" + std::strerror(errno);
        return -1;
    }
    return 0;
}

int RemoveTrustAnchor(const TrustAnchorEntry& entry, const std::string& userFolder,
                      std::string& error) {
    if (!entry.removable || userFolder.empty() || entry.folder != userFolder) {
        error = "系统文件夹中的根证书只能由管理员删除";
        return -1;
    }
    const fs::path file = fs::path(entry.folder) / entry.file;
    std::string rest;
    for (const Certificate& cert : ReadCertificates(ReadFile(file)))
        if (Fingerprint(cert.get()) != entry.certificate.sha256) rest += Pem(cert.get());
    std::error_code ec;
    const bool done = rest.empty() ? fs::remove(file, ec) || !ec : ReplaceFile(file, rest);
    if (!done || ec) {
        error = "无法删除" + file.string() + "中的证书：" +
                (ec ? ec.message() : std::string(std::strerror(errno)));
        return -1;
    }
    return 0;
}
