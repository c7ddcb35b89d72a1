#include "Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "support/Log.h"

void InstallQtTranslations(QCoreApplication& app) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* qt = new QTranslator(&app);
    if (qt->load(QStringLiteral("qtbase_zh_CN"), folder)) {
        QCoreApplication::installTranslator(qt);
        return;
    }
    delete qt;
    WriteLog("没有找到Qt的中文翻译：" + folder.toStdString() + "/qtbase_zh_CN.qm");
}
