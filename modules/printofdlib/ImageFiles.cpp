#include "ImageFiles.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageWriter>
#include <QStandardPaths>

#include <climits>

#include "ModuleLog.h"
#include "PageImages.h"
#include "print/PrintContract.h"

namespace {

constexpr int kMaxNameTries = 1000;

// The folder the last conversion went to, proposed again during this run.
QString& LastFolder() {
    static QString folder;
    return folder;
}

QString DefaultStem(const std::vector<QByteArray>& pages) {
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (const QByteArray& page : pages) hash.addData(page);
    return QStringLiteral("发票_") + QString::fromLatin1(hash.result().toHex().left(8).toUpper());
}

QString DefaultFolder() {
    if (!LastFolder().isEmpty() && QDir(LastFolder()).exists()) return LastFolder();
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return !pictures.isEmpty() && QDir(pictures).exists() ? pictures : QDir::homePath();
}

bool Taken(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The first of stem, stem(2), stem(3), ... under which no page file exists.
QString FreeStem(const QDir& folder, const QString& stem, int count) {
    for (int n = 1; n <= kMaxNameTries; ++n) {
        const QString candidate = n == 1 ? stem : QStringLiteral("%1(%2)").arg(stem).arg(n);
        bool free = true;
        for (int page = 1; free && page <= count; ++page)
            free = !Taken(folder.filePath(PageFileName(candidate, page)));
        if (free) return candidate;
    }
    return {};
}

bool IsPng(const QByteArray& bytes) {
    return bytes.startsWith("\x89PNG\r\n\x1a\n");
}

// Writes one page into a file that must not exist yet. On failure the file is
// not left behind, unless it belonged to someone else.
int WritePage(const QString& path, const QByteArray& bytes) {
    const bool png = IsPng(bytes);
    const QImage image = png ? QImage() : ReadPageImage(bytes, QSize(INT_MAX, INT_MAX));
    if (!png && image.isNull()) return Failed(kPrintBadImages, "不能解码" + path + "的图片");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return Failed(kPrintWriteFailed, "不能创建" + path + "：" + file.errorString());
    const bool written =
        png ? file.write(bytes) == bytes.size() : QImageWriter(&file, "png").write(image);
    file.close();
    if (written && file.error() == QFileDevice::NoError) return kPrintDone;
    const QString reason = "不能写入" + path + "：" + file.errorString();
    file.remove();
    return Failed(kPrintWriteFailed, reason);
}

int WritePages(const QDir& folder, const QString& stem, const std::vector<QByteArray>& pages) {
    QStringList written;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const QString path = folder.filePath(PageFileName(stem, int(i) + 1));
        const int result = WritePage(path, pages[i]);
        if (result != kPrintDone) {
            for (const QString& done : written) QFile::remove(done);
            return result;
        }
        written << path;
    }
    return kPrintDone;
}

}  // namespace

QString PageFileName(const QString& stem, int page) {
    return QStringLiteral("%1_第%2页.png").arg(stem).arg(page);
}

int SavePageImages(const std::vector<QByteArray>& pages) {
    const QString proposed = QDir(DefaultFolder()).filePath(DefaultStem(pages) + ".png");
    const QString chosen = QFileDialog::getSaveFileName(
        QApplication::activeWindow(), QStringLiteral("转换为图片：选择保存位置和文件名"), proposed,
        QStringLiteral("PNG图片 (*.png)"), nullptr, QFileDialog::DontConfirmOverwrite);
    if (chosen.isEmpty()) return kPrintCancelled;

    const QFileInfo info(chosen);
    QString stem = info.fileName();
    if (stem.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive)) stem.chop(4);
    if (stem.isEmpty()) stem = DefaultStem(pages);
    const QDir folder = info.absoluteDir();
    LastFolder() = folder.absolutePath();

    const QString free = FreeStem(folder, stem, int(pages.size()));
    if (free.isEmpty()) return Failed(kPrintWriteFailed, "没有可用的文件名：" + stem);
    return WritePages(folder, free, pages);
}
