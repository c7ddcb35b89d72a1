// Whether a signer's certificate can be believed: its chain to a trust
// anchor, and its validity at the time of signing. Both are facts beside a
// signature's own check ("the document is unchanged since it was signed"),
// never part of it.
//
// Anchors are certificates (PEM or DER, any number per PEM file) that the
// person running the service has put into a trust folder: /etc/lqreader/trust/,
// $XDG_CONFIG_HOME/lqreader/trust/ (~/.config when unset) and any folder given
// with --trust. None is shipped. Every certificate found there is an anchor,
// a root as well as an intermediate someone chose to trust.
#pragma once

#include "OpenSslPtr.h"

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ofd {

enum class TrustState {
    kNoAnchors,  // no trust anchor anywhere: nothing was checked
    kTrusted,    // chains to an anchor
    kUntrusted,  // checked and refused; `reason` says why
};

struct TrustVerdict {
    TrustState state = TrustState::kNoAnchors;
    // Chinese. kTrusted: the anchor reached ("CN=..., C=CN"); kUntrusted: why;
    // kNoAnchors: "没有可信根证书".
    std::string reason;

    bool operator==(const TrustVerdict&) const = default;
};

enum class ValidityState {
    kUnknown,  // the signature names no time of signing
    kValid,    // the time of signing lies within the certificate's validity
    kInvalid,  // it does not: expired, or not yet valid, when signed
};

struct ValidityVerdict {
    ValidityState state = ValidityState::kUnknown;
    bool expiredNow = false;  // past its end today, whatever it was when signed
    std::string text;         // Chinese, one line for the seal dialog
    std::string note;         // kInvalid: the short form ("签名时证书已过期"); else ""

    bool operator==(const ValidityVerdict&) const = default;
};

// A set of anchors, read once. Const member functions may be called from any
// number of threads at once.
class TrustAnchors {
  public:
    // Reads every regular file of each folder (not recursively); files that
    // hold no certificate are skipped and named in Problems(). A folder that
    // does not exist holds nothing.
    static std::shared_ptr<const TrustAnchors> FromFolders(const std::vector<std::string>& folders);
    // Anchors given as DER certificates (tests, and the folders' reader).
    static std::shared_ptr<const TrustAnchors> FromCertificates(
        const std::vector<std::string>& ders);

    bool Empty() const { return m_count == 0; }
    std::size_t Count() const { return m_count; }
    // Files in the folders that could not be read as certificates.
    const std::vector<std::string>& Problems() const { return m_problems; }

    // Checks `leaf`'s chain to an anchor with OpenSSL's chain builder: each
    // issuer's signature (SM2 with SM3, RSA, ECDSA), CA constraints and key
    // usage. `intermediates` are untrusted DER certificates the signature
    // carries (a CMS certificate bag) to build the chain with. Validity
    // periods are left to CheckValidity: a certificate that has expired since
    // the document was signed is still the signer's.
    TrustVerdict Check(X509* leaf, const std::vector<std::string>& intermediates = {}) const;

    // The DER of the top of `leaf`'s chain as far as `carried` (the DER
    // certificates the signature carries) and the anchors reach: each step
    // an issuer by name whose key verifies the certificate, up to a
    // self-issued certificate. `leaf` itself when no issuer is at hand. This
    // is the certificate a person would choose to trust for the signer.
    std::string ChainTop(X509* leaf, const std::vector<std::string>& carried) const;

  private:
    struct StoreFree {
        void operator()(X509_STORE* s) const { X509_STORE_free(s); }
    };
    std::unique_ptr<X509_STORE, StoreFree> m_store;
    std::vector<ssl::X509Ptr> m_certs;  // the anchors, also held by m_store
    std::size_t m_count = 0;
    std::vector<std::string> m_problems;
};

// /etc/lqreader/trust and the per-user folder, in that order.
std::vector<std::string> DefaultTrustFolders();

// Folders added to the default ones for this process (--trust). The
// program's entry point adds them before any work starts.
void AddTrustFolder(const std::string& folder);

// The anchors of DefaultTrustFolders() and the added folders. The folders'
// listings are looked at on every call, and the anchors read again when a
// certificate file was added, removed or changed since the last call, so that
// a running service follows its trust folders without a restart. Safe to call
// from any number of threads; the anchors handed out stay valid while held.
std::shared_ptr<const TrustAnchors> DefaultTrust();

// Whether `signTime` lies within `cert`'s validity; `now` decides expiredNow.
ValidityVerdict CheckValidity(const X509& cert, std::optional<std::time_t> signTime,
                              std::time_t now = std::time(nullptr));

// The text a person reads for the trust fact: "可信", "未验证：没有可信根证书"
// or "不可信：<reason>".
std::string TrustText(const TrustVerdict& trust);

}  // namespace ofd
