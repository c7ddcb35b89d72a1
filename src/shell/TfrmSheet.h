// "打印发票单…": which files go on the invoice sheets (the open documents to
// begin with, more can be added), two or four per sheet, whether a summary
// comes first, and whether the sheets are previewed, printed or saved as a PDF.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

#include "print/InvoiceSheetJob.h"

class QCheckBox;
class QDialogButtonBox;
class QListWidget;
class QRadioButton;

class TfrmSheet : public QDialog {
    Q_OBJECT
  public:
    // The button that accepted the dialog.
    enum class Output { Preview, Print, SavePdf };

    TfrmSheet(const std::vector<std::string>& openFiles, QWidget* parent = nullptr);

    // The choices, without the PDF's path.
    SheetRequest Request() const;
    Output Chosen() const { return m_output; }

    QListWidget* Files() const { return m_files; }
    QCheckBox* Summary() const { return m_summary; }
    QRadioButton* FourPerSheet() const { return m_four; }

  private:
    void AddFiles();
    void AddFile(const QString& path, bool checked);
    void AddOutputButton(QDialogButtonBox* buttons, const QString& text, Output output);

    QListWidget* m_files;
    QCheckBox* m_summary;
    QRadioButton* m_four;
    Output m_output = Output::SavePdf;
};
