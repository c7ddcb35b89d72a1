// "信任此根证书": what the user is about to trust (subject, issuer, validity,
// SHA-256 fingerprint, and whether it is a root at all), "信任" or "取消".
#pragma once

#include <QDialog>
#include <string>

#include "seal/TrustStore.h"

class QLabel;

class TrustConfirm : public QDialog {
    Q_OBJECT
  public:
    TrustConfirm(const CertificateSummary& certificate, const std::string& folder,
                 QWidget* parent = nullptr);

    QLabel* Field(const char* name) const;
};

// Shows TrustConfirm for the DER certificate and, when the user agrees,
// saves it into the user's trust folder; a failure is said in a message box.
// True when the certificate was saved (the trust anchors changed).
bool TrustCertificate(const std::string& der, QWidget* parent);
