// printofdlib.so: printing the page images of a document, or saving them as
// PNG files, with Qt's dialogs.
//
// PrintOFD(images, key): the contract is in print/PrintContract.h. It runs on
// the thread of the host's QApplication, which it never creates, and returns
// when the job is done, cancelled or refused. No exception leaves the module.
#include <QApplication>
#include <QThread>

#include <string_view>

#include "BusyCursor.h"
#include "ImageFiles.h"
#include "ModuleExport.h"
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
    if (!print && what != kImageKey) return kPrintBadKey;
    if (!OnGuiThread()) return kPrintNoGui;
    std::optional<std::vector<QByteArray>> pages;
    {
        BusyCursor busy;
        pages = DecodePageImages(images);
    }
    if (!pages) return kPrintBadImages;
    return print ? PrintPages(*pages) : SavePageImages(*pages);
}

}  // namespace

LQ_EXPORT int PrintOFD(const char* images, const char* key) {
    try {
        return Run(images, key);
    } catch (...) {
        return kPrintFailed;
    }
}
