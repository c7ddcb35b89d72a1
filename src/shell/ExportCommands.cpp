/*
 * Handles the reader's export commands: turning the active document into a PDF and building
 * invoice sheets from the open documents. Save dialogs start in a folder picked from the
 * remembered one, the document's own folder and the home folder, and they remember the folder of
 * the chosen file. A PDF export first asks the session's loader to write the document; when the
 * loader does not offer it, the page images are written as the PDF instead, after waiting for them
 * if they are not ready. Sheets are made by a separate process started from the application's
 * folder, with a busy cursor from its start to its end. A preview or a print works from a
 * temporary PDF that is shown once it has been written.
 */
#include "ExportCommands.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "PagesPdf.h"
#include "QtText.h"
#include "SheetPrinting.h"
#include "TfrmSheet.h"
#include "app/Config.h"
#include "app/ReaderSession.h"
#include "app/ReaderWindow.h"
#include "startup/LocalService.h"
#include "support/Ini.h"
#include "support/Log.h"
#include "tabs/PageImages.h"

// The commands object is parented to the window, so Qt destroys it with the window. The image-wait
// callback is used when a page-image PDF needs images that are not loaded yet.
ExportCommands::ExportCommands(QWidget& window, ReaderWindow& reader, ReaderSession& session,
                               PrintCommands::WaitForImages waitForImages)
    : QObject(&window),
      m_window(window),
      m_reader(reader),
      m_session(session),
      m_waitForImages(std::move(waitForImages)) {}

// The stored folder comes from SETTING in the settings file, under lastUsedKey. The document's
// folder is that of the active tab's file, or empty when no record is found. DialogStartFolder
// chooses among these and the home folder, and it is told whether the key is the save folder key.
QString ExportCommands::DialogFolder(const char* lastUsedKey) const {
    const std::string stored = ReadIniString(
        SettingsFileToRead(m_session.App(), config::kSettingsFile), "SETTING", lastUsedKey);
    std::string document;
    if (auto record = m_session.Registry().Find(m_reader.ActiveTabKey()))
        document = QFileInfo(Q(record->fileFullName)).absolutePath().toStdString();
    return Q(DialogStartFolder(stored, document, QDir::homePath().toStdString(),
                               std::string_view(lastUsedKey) == kSaveFolderKey));
}

// Stores the folder of the chosen file, not the file itself, so the next dialog with the same key
// starts there.
void ExportCommands::RememberDialogFolder(const char* lastUsedKey, const QString& chosenFile) {
    WriteIniString(SettingsFileToWrite(m_session.App(), config::kSettingsFile), "SETTING",
                   lastUsedKey, QFileInfo(chosenFile).absolutePath().toStdString());
}

void ExportCommands::PFD1Click() {
    RunLogged("PFD1Click", [&] {
        const std::optional<__TabData> record = m_session.Registry().Find(m_reader.ActiveTabKey());
        // Without a record for the active tab there is no document to convert.
        if (!record) {
            m_reader.ShowMessage("请先打开ofd文件！");
            return;
        }
        QFileDialog dialog(&m_window, QStringLiteral("转换为PDF文件"));
        dialog.setObjectName("dlgSave");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("PDF文件(*.pdf)"));
        dialog.setDefaultSuffix(QStringLiteral("pdf"));  // asks before replacing a file
        dialog.setDirectory(DialogFolder(kSaveFolderKey));
        // Suggests the document's name with .pdf. For example, b.c.ofd gives b.c.pdf, because
        // completeBaseName drops only the last suffix.
        dialog.selectFile(QFileInfo(Q(record->fileFullName)).completeBaseName() + ".pdf");
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
        RememberDialogFolder(kSaveFolderKey, dialog.selectedFiles().first());
        // The result comes back through the loader's callback into PdfExportEnded.
        ExportDocumentPdf(dialog.selectedFiles().first());
    });
}

void ExportCommands::SheetClick() {
    RunLogged("SheetClick", [&] {
        std::vector<std::string> open;
        // Only sheet tabs that still have a registry record are offered; keys without one are
        // skipped.
        for (const std::string& key : m_reader.SheetKeys())
            if (std::optional<__TabData> record = m_session.Registry().Find(key))
                open.push_back(record->fileFullName);
        TfrmSheet choice(open, &m_window);
        if (choice.exec() != QDialog::Accepted) return;
        SheetRequest request = choice.Request();
        if (request.files.empty()) return m_reader.ShowMessage("请选择要放到发票单上的文件");
        if (choice.Chosen() != TfrmSheet::Output::SavePdf) {
            // The sheets are written to a folder of their own, removed once shown.
            auto folder = std::make_shared<QTemporaryDir>();
            if (!folder->isValid())
                return m_reader.ShowMessage("发票单生成失败：无法创建临时文件夹");
            request.pdf = folder->filePath(QStringLiteral("发票单.pdf")).toStdString();
            const SheetOutput output = choice.Chosen() == TfrmSheet::Output::Preview
                                           ? SheetOutput::Preview
                                           : SheetOutput::Print;
            return RunSheet(request, [this, folder, pdf = request.pdf, output] {
                const QString message = ShowSheets(Q(pdf), output, &m_window);
                if (!message.isEmpty()) m_reader.ShowMessage(message.toStdString());
            });
        }
        QFileDialog dialog(&m_window, QStringLiteral("保存发票单"));
        dialog.setObjectName("dlgSaveSheet");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter(QStringLiteral("PDF文件(*.pdf)"));
        dialog.setDefaultSuffix(QStringLiteral("pdf"));
        dialog.setDirectory(DialogFolder(kSaveFolderKey));
        dialog.selectFile(QStringLiteral("发票单.pdf"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
        RememberDialogFolder(kSaveFolderKey, dialog.selectedFiles().first());
        request.pdf = dialog.selectedFiles().first().toStdString();
        // With no callback, RunSheet names the saved PDF in its outcome message.
        RunSheet(request, {});
    });
}

void ExportCommands::RunSheet(const SheetRequest& request, std::function<void()> written) {
    auto* process = new QProcess(&m_window);
    QStringList args;
    for (const std::string& arg : SheetArguments(request)) args << QString::fromStdString(arg);
    // A temporary PDF is not named to the user.
    const std::string shownPdf = written ? std::string() : request.pdf;
    // Restores the cursor set at the start and reads the process's error output before scheduling
    // the process for deletion. It then reports the outcome and, for a preview or print, hands the
    // written PDF on.
    const auto ended = [this, process, shownPdf, written](bool ran, int code) {
        RunLogged("SheetEnded", [&] {
            QApplication::restoreOverrideCursor();
            const std::string errors = process->readAllStandardError().toStdString();
            process->deleteLater();
            const std::string message = SheetOutcomeMessage(ran, code, errors, shownPdf);
            if (!message.empty()) m_reader.ShowMessage(message);
            // 3: the sheets were written with something left out, as the message said.
            if (written && ran && (code == 0 || code == 3)) written();
        });
    };
    connect(process, &QProcess::finished, this, [ended](int code, QProcess::ExitStatus status) {
        ended(status == QProcess::NormalExit, code);
    });
    connect(process, &QProcess::errorOccurred, this, [ended](QProcess::ProcessError error) {
        // Only a failed start ends the run here; other errors are left to finished().
        if (error == QProcess::FailedToStart) ended(false, -1);  // no finished() follows
    });
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // The sheet tool is the service executable in the application's folder, started with the
    // request's arguments.
    process->start(QString::fromStdString(m_session.App().m_AppPath + startup::kServiceName), args);
}

bool ExportCommands::ExportDocumentPdf(const QString& path) {
    const std::string key = m_reader.ActiveTabKey();
    const bool started = m_session.Loader().ExportPdfThen(
        key, path.toStdString(),
        [this, key, path](const DocumentPdf& result) { PdfExportEnded(key, path, result); });
    // A refused export sets no busy cursor and returns false to the caller.
    if (started) QApplication::setOverrideCursor(Qt::BusyCursor);
    return started;
}

void ExportCommands::PdfExportEnded(const std::string& tabKey, const QString& path,
                                    const DocumentPdf& result) {
    RunLogged("PdfExportEnded", [&] {
        QApplication::restoreOverrideCursor();
        switch (result.outcome) {
            case DocumentPdf::Outcome::kWritten:
                return;
            // When the loader does not offer this document's PDF, the page images are written as
            // the PDF instead.
            case DocumentPdf::Outcome::kNotOffered:
                return WritePagesPdf(tabKey, path);
            case DocumentPdf::Outcome::kServiceFailed:
                return m_reader.ShowMessage("PDF文件" + path.toStdString() + "转换失败：" +
                                            result.reason);
            case DocumentPdf::Outcome::kWriteFailed:
                return m_reader.ShowMessage("PDF文件" + path.toStdString() +
                                            "写入失败，请检查保存位置");
        }
    });
}

void ExportCommands::WritePagesPdf(const std::string& tabKey, const QString& path) {
    std::optional<__TabData> record = m_session.Registry().Find(tabKey);
    if (!record) return;  // the tab was closed meanwhile
    if (!PageImagesReady(*record)) {
        if (!m_waitForImages(tabKey, PrintCommands::Wait::Images)) return;
        // The tab may close or change during the wait, so the record is looked up again and its
        // images are checked once more.
        record = m_session.Registry().Find(tabKey);
        if (!record) return;
        if (!PageImagesReady(*record))
            return m_reader.ShowMessage(MissingImagesText(*record, "获取图片数据失败，请重新操作"));
    }
    std::string error;
    if (!WritePageImagesPdf(*record, path.toStdString(), error)) {
        // The detailed error goes only to the log; the user is told to check where the file is
        // saved.
        WriteLog("页面图像写入PDF失败：" + error);
        m_reader.ShowMessage("PDF文件" + path.toStdString() + "写入失败，请检查保存位置");
    }
}
