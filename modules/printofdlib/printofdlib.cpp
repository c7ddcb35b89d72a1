// printofdlib.so: printing the page images of a document, or saving them as
// PNG files, with Qt's dialogs.
//
// PrintOFD(images, key): the contract is in print/PrintContract.h. It runs on
// the thread of the host's QApplication, which it never creates, and returns
// when the job is done, cancelled or refused. No exception leaves the module.
#include <QApplication>
#include <QThread>

#include <exception>
#include <string_view>

#include "BusyCursor.h"
#include "ImageFiles.h"
#include "ModuleExport.h"
#include "ModuleLog.h"
#include "PageImages.h"
#include "Printing.h"
#include "print/PrintContract.h"

namespace {

bool OnGuiThread() {
    const QCoreApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

int Run(const char* images, const char* key) {
    const std::string_view what = key ? key : "";
    const bool print = what == kPrintKey;
    if (!print && what != kImageKey) return Failed(kPrintBadKey, QStringLiteral("未知的key"));
    if (!OnGuiThread()) return Failed(kPrintNoGui, QStringLiteral("不在QApplication的线程上调用"));
    std::optional<std::vector<QByteArray>> pages;
    QString why;
    {
        BusyCursor busy;
        pages = DecodePageImages(images, why);
    }
    if (!pages) return Failed(kPrintBadImages, why);
    return print ? PrintPages(*pages) : SavePageImages(*pages);
}

}  // namespace

LQ_EXPORT int PrintOFD(const char* images, const char* key) {
    try {
        return Run(images, key);
    } catch (const std::exception& e) {
        return Failed(kPrintFailed, QString::fromUtf8(e.what()));
    } catch (...) {
        return Failed(kPrintFailed, QStringLiteral("未知异常"));
    }
}
