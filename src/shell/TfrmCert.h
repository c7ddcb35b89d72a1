// "证书信息": one certificate's fields in a list; clicking a row shows its whole
// value below (a public key is long).
#pragma once

#include <QDialog>

#include "seal/SealInfo.h"

class QPlainTextEdit;
class QTableWidget;

class TfrmCert : public QDialog {
    Q_OBJECT
  public:
    TfrmCert(const CREATORCERT& cert, QWidget* parent = nullptr);

    QTableWidget* Rows() const { return m_lvTitleList; }
    QPlainTextEdit* Info() const { return m_mminfo; }

  private:
    QTableWidget* m_lvTitleList;
    QPlainTextEdit* m_mminfo;
};
