// The commands that write the active document elsewhere: "转换为PDF" (the
// service draws the whole document; one without that action has the page
// images written instead) and "打印发票单…" (the chosen files on invoice
// sheets, by the program folder's ofdservice in a process of its own), with
// their dialogs and the folders they start in.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "print/DocumentPdf.h"
#include "print/InvoiceSheetJob.h"
#include "print/PrintCommands.h"

class QWidget;
class ReaderSession;
class ReaderWindow;

class ExportCommands : public QObject {
    Q_OBJECT
  public:
    // The open and save dialogs' last folders, in [SETTING] of lqread.ini.
    static constexpr const char* kOpenFolderKey = "openfolder";
    static constexpr const char* kSaveFolderKey = "savefolder";

    // Dialogs and messages belong to `window`; `waitForImages` is its wait
    // for a tab's page images.
    ExportCommands(QWidget& window, ReaderWindow& reader, ReaderSession& session,
                   PrintCommands::WaitForImages waitForImages);

    void PFD1Click();   // "转换为PDF"
    void SheetClick();  // "打印发票单…"

    // The active tab's whole document into a PDF file at `path`, in the
    // background; a failure is reported when it is known. False when no tab
    // is active.
    bool ExportDocumentPdf(const QString& path);

    // Where the open and save dialogs start: the folder used last for that
    // dialog, else the active document's folder, else the home folder.
    QString DialogFolder(const char* lastUsedKey) const;
    void RememberDialogFolder(const char* lastUsedKey, const QString& chosenFile);

  private:
    // Puts the request's files on invoice sheets with the program folder's
    // ofdservice, in the background; says what went wrong once it has ended,
    // then calls `written`, when given, if the sheets were written. With
    // `written` the PDF is a temporary one and is not named to the user.
    void RunSheet(const SheetRequest& request, std::function<void()> written);
    // The end of ExportDocumentPdf, on the main thread.
    void PdfExportEnded(const std::string& tabKey, const QString& path, const DocumentPdf& result);
    // The service cannot make the PDF: the tab's page images at their pages' size.
    void WritePagesPdf(const std::string& tabKey, const QString& path);

    QWidget& m_window;
    ReaderWindow& m_reader;
    ReaderSession& m_session;
    PrintCommands::WaitForImages m_waitForImages;
};
