// "验章": the seal verification result of a document and the seal's details.
// When the document carries several seals a choice above the details picks the
// seal to view, the first one chosen. The texts come from FillSealDialog.
#pragma once

#include <QDialog>
#include <vector>

#include "seal/SealInfo.h"
#include "tabs/TabSeal.h"

class QComboBox;
class QLabel;
class QPushButton;

class TfrmYZ : public QDialog {
    Q_OBJECT
  public:
    // Opens at seal `shown` (from 0) of `seals`.
    TfrmYZ(std::vector<__SEAL_INFO> seals, QWidget* parent = nullptr, int shown = 0);

    // The seal shown now.
    const __SEAL_INFO& Shown() const { return m_seals[m_shown]; }
    QLabel* Verdict() const { return m_lblVerified; }
    QLabel* Reason() const { return m_lblReason; }
    // The signer's trust and the certificate's validity when signed.
    QLabel* Trust() const { return m_lblTrust; }
    QLabel* CertValidity() const { return m_lblCertValidity; }
    // What an unverified trust means and what to do; hidden otherwise.
    QLabel* TrustAdvice() const { return m_lblTrustAdvice; }
    // A certificate was trusted from this dialog.
    bool TrustChanged() const { return m_trustChanged; }
    QLabel* DetailLine() const { return m_Label1; }
    QComboBox* SealChoice() const { return m_sealChoice; }
    QComboBox* OwnerCertificates() const { return m_cbxownercertlist; }

    // "点击查看" of the maker's (Button3) and the signer's (Button2) certificate.
    void Button3Click();
    void Button2Click();

  private:
    void ShowSeal(int index);
    void ShowCertificate(const CREATORCERT& cert);

    std::vector<__SEAL_INFO> m_seals;
    int m_shown = 0;
    QComboBox* m_sealChoice = nullptr;
    QLabel* m_lblyzname;
    QLabel* m_lblVerified;
    QLabel* m_lbltips;
    QLabel* m_lblReason;
    QLabel* m_lblTrust;
    QLabel* m_lblCertValidity;
    QLabel* m_lblTrustAdvice;
    bool m_trustChanged = false;
    QLabel* m_Label1;
    QLabel *m_lblcompany, *m_lblsealver, *m_lblsealId;
    QLabel *m_lblsealType, *m_lblsealName, *m_lblcreateTime, *m_lblcreatorCert;
    QLabel *m_lblsignTime, *m_lblsealSignOid;
    QComboBox* m_cbxownercertlist;
};

// Shows what "验证" found: the document has no seal (information), nothing
// could be checked (a warning with the reason), or the seal dialog at the
// answer's seal. Modal. True when a certificate was trusted meanwhile.
bool ShowSealAnswer(const SealAnswer& answer, QWidget* parent);
