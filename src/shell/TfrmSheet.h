// "打印发票单…": which files go on the invoice sheets (the open documents to
// begin with, more can be added), two or four per sheet, and whether a
// summary comes first.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "print/InvoiceSheetJob.h"

class QCheckBox;
class QListWidget;
class QRadioButton;

class TfrmSheet : public QDialog {
    Q_OBJECT
  public:
    TfrmSheet(const std::vector<std::string>& openFiles, QWidget* parent = nullptr);

    // The choices, without the PDF's path.
    SheetRequest Request() const;

    QListWidget* Files() const { return m_files; }
    QCheckBox* Summary() const { return m_summary; }
    QRadioButton* FourPerSheet() const { return m_four; }

  private:
    void AddFiles();
    void AddFile(const QString& path, bool checked);

    QListWidget* m_files;
    QCheckBox* m_summary;
    QRadioButton* m_four;
};
