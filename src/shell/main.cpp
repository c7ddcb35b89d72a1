// lqreader: the process. One reader per user: a second start hands its file to
// the running reader and ends. The program folder is the current directory.
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>

#include "PageProfile.h"
#include "SingleInstance.h"
#include "TfrmMain.h"
#include "Translations.h"
#include "app/Config.h"
#include "support/Log.h"

namespace {

// The first argument, made absolute against the folder the reader was started
// in: the reader works in its program folder from then on.
QByteArray ParamFile(int argc, char** argv) {
    if (argc < 2 || !*argv[1]) return {};
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(argv[1], ec);
    return QByteArray::fromStdString(ec ? std::string(argv[1]) : absolute.string());
}

// What ended the reader: to the log and the standard error stream, and in a
// message box while there is an application to show one.
void ReportFatal(const char* what) {
    WriteLog(std::string("main except...") + what);
    std::fprintf(stderr, "lqreader: %s\n", what);
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QMessageBox::critical(nullptr, QString::fromUtf8(TfrmMain::kCaption),
                              QString::fromUtf8(what));
}

int RunWindow(const QByteArray& param, const std::string& folder) {
    if (SingleInstance::HandOver(param)) return 0;

    PageProfile profile;
    auto window = std::make_unique<TfrmMain>(folder, param.toStdString(), profile);
    // Another reader started at the same moment and took the file.
    if (!window->ListenForHandOvers(param)) return 0;
    if (!window->StartUp()) return 0;
    window->ShowFirstTime();
    QApplication::exec();
    // A loader still waiting for the service would use what the window owns;
    // end without tearing it down under that loader.
    if (!window->WaitForLoaders(3000)) std::_Exit(0);
    return 0;
}

int Run(int argc, char** argv) {
    const QByteArray param = ParamFile(argc, argv);
    const std::string folder = ProgramFolder();
    if (chdir(folder.c_str()) != 0) WriteLog("无法进入程序目录" + folder);
    PageProfile::RegisterScheme();
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("lqreader"));
    app.setWindowIcon(QIcon(QStringLiteral(":/icons/lqreader.svg")));
    InstallQtTranslations(app);
    // Caught here, while the application lives, so the box can be shown.
    try {
        return RunWindow(param, folder);
    } catch (const std::exception& e) {
        ReportFatal(e.what());
    } catch (...) {
        ReportFatal("unknown error");
    }
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        ReportFatal(e.what());  // the application is gone or was never made: no box
    } catch (...) {
        ReportFatal("unknown error");
    }
    return 1;
}
