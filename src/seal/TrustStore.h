// The trust anchors as the reader shows and changes them: the certificates
// in the trust folders (support/TrustFolders.h) that the OFD service chains
// signers to. The reader adds to and removes from the user's own folder
// only; the system folder belongs to the administrator. The service notices
// a change by itself (the folders' listings), and the reader forgets the seal
// answers it kept under other anchors (BrLocalData::KeepSealAnswersFor).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a person checks before trusting a certificate.
struct CertificateSummary {
    std::string subject;  // "CN=..., O=..., C=CN", most specific first
    std::string issuer;
    std::string validFrom;  // "2020-01-01 08:00:00", China Standard Time
    std::string validTo;
    std::string sha256;       // of the DER: "AB:CD:...", 32 pairs
    bool selfIssued = false;  // its own issuer: a root

    bool operator==(const CertificateSummary&) const = default;
};

// The summary of one DER certificate; nullopt when `der` is not exactly one.
std::optional<CertificateSummary> DescribeCertificate(std::string_view der);

// What trusting the certificate means, beyond its fields: for one that is
// not its own issuer (the document did not carry the issuer's), that only
// this certificate is trusted; "" for a root.
std::string TrustNote(const CertificateSummary& certificate);

// The fingerprint in two lines of 16 pairs, as it fits a dialog.
std::string FingerprintLines(const std::string& sha256);

// The certificate of the seal answer's rootCertificate (Base64 of its DER);
// "" when the text is not a certificate.
std::string CertificateFromBase64(const std::string& base64);

struct TrustAnchorEntry {
    CertificateSummary certificate;
    std::string folder;      // as given
    std::string file;        // the file holding it, in `folder`
    bool removable = false;  // in the user's own folder

    bool operator==(const TrustAnchorEntry&) const = default;
};

// The DER of every certificate in the file at `path` (PEM with any number of
// them, or one DER certificate); empty when it holds none or cannot be read.
std::vector<std::string> CertificatesInFile(const std::string& path);

// Every certificate of every regular file in `folders` (PEM with any number
// of certificates, or one DER certificate), folder by folder, files in name
// order; files that hold none are passed over, as the service does. Entries
// in `userFolder` are removable.
std::vector<TrustAnchorEntry> ListTrustAnchors(const std::vector<std::string>& folders,
                                               const std::string& userFolder);

// Whether the certificate with fingerprint `sha256` is among `anchors`.
bool IsTrustAnchor(const std::vector<TrustAnchorEntry>& anchors, const std::string& sha256);

// Saves the DER certificate as a PEM file named after its fingerprint into
// `folder`, made (private to the user) when missing; a certificate already
// saved there is left as it is. 0, or -1 with `error` saying why in Chinese.
int AddTrustAnchor(std::string_view der, const std::string& folder, std::string& error);

// Takes the entry's certificate out of its file (the file goes when it held
// no other), for an entry of the user's own folder only. 0, or -1 with
// `error` saying why in Chinese.
int RemoveTrustAnchor(const TrustAnchorEntry& entry, const std::string& userFolder,
                      std::string& error);
