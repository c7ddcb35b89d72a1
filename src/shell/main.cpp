// lqreader: the process. One reader per user: a second start hands its file to
// the running reader and ends. The program folder is the current directory.
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <exception>
#include <memory>

#include "PageProfile.h"
#include "SingleInstance.h"
#include "TfrmMain.h"
#include "app/Config.h"

namespace {

int Run(int argc, char** argv) {
    const std::string folder = ProgramFolder();
    if (chdir(folder.c_str()) != 0) {
        // Relative paths are resolved against the folder anyway; go on.
    }
    PageProfile::RegisterScheme();
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("lqreader"));
    app.setWindowIcon(QIcon(QStringLiteral(":/icons/lqreader.svg")));
    const QStringList args = QCoreApplication::arguments();
    const QByteArray param = args.size() > 1 ? args[1].toLocal8Bit() : QByteArray();
    if (SingleInstance::HandOver(param)) return 0;

    PageProfile profile;
    auto window = std::make_unique<TfrmMain>(folder, param.toStdString(), profile);
    SingleInstance instance;
    TfrmMain* handler = window.get();
    if (!instance.Listen([handler](const QByteArray& path) { handler->WMCopyData(path.toStdString()); })) {
        // Another reader started at the same moment and listens now.
        SingleInstance::HandOver(param);
        return 0;
    }
    if (!window->StartUp()) return 0;
    window->showMaximized();
    app.exec();
    // A loader still waiting for the service would use what the window owns;
    // end without tearing it down under that loader.
    if (!window->WaitForLoaders(3000)) std::_Exit(0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        QMessageBox::critical(nullptr, QString::fromUtf8(TfrmMain::kCaption), QString::fromUtf8(e.what()));
    } catch (...) {
        QMessageBox::critical(nullptr, QString::fromUtf8(TfrmMain::kCaption), QString());
    }
    return 0;
}
