// "证书信息": one certificate's fields in a list; clicking a row shows its whole
// value below (a public key is long). When the seal answer names the top of
// the certificate's chain, "信任此根证书…" makes it a trust anchor of the
// user's (TrustCertificate), or says "已信任此根证书" when it is one.
#pragma once

#include <QDialog>
#include <string>

#include "seal/SealInfo.h"

class QPlainTextEdit;
class QPushButton;
class QTableWidget;

class TfrmCert : public QDialog {
    Q_OBJECT
  public:
    TfrmCert(const CREATORCERT& cert, QWidget* parent = nullptr);

    QTableWidget* Rows() const { return m_lvTitleList; }
    QPlainTextEdit* Info() const { return m_mminfo; }
    // "信任此根证书…"; nullptr when the answer names no chain top.
    QPushButton* TrustButton() const { return m_trust; }
    // The user trusted the certificate here.
    bool TrustChanged() const { return m_trustChanged; }

  private:
    void TrustClick();
    void ShowTrusted();

    std::string m_root;  // DER of the chain's top; "" when not known
    QTableWidget* m_lvTitleList;
    QPlainTextEdit* m_mminfo;
    QPushButton* m_trust = nullptr;
    bool m_trustChanged = false;
};
