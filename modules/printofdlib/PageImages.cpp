#include "PageImages.h"

#include <QBuffer>
#include <QImageReader>
#include <QRect>

#include <cmath>
#include <string_view>

namespace {

// The OFD service sends 4960 x 6968 at most; this leaves room for other
// producers while refusing headers that would take minutes to inflate.
constexpr qint64 kMaxSide = 20000;
constexpr qint64 kMaxPixels = 200'000'000;
// What one decoded page may hold in memory (4 bytes per pixel).
constexpr qint64 kMaxDecodedPixels = 60'000'000;

bool IsBase64Space(char c) {
    return c == ' ' || c == '\r' || c == '\n' || c == '\t';
}

std::optional<QByteArray> DecodeBase64(std::string_view text) {
    QByteArray base64;
    base64.reserve(static_cast<qsizetype>(text.size()));
    for (char c : text)
        if (!IsBase64Space(c)) base64.append(c);
    auto decoded =
        QByteArray::fromBase64Encoding(std::move(base64), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
    return std::move(decoded.decoded);
}

bool AcceptableSize(const QSize& size) {
    if (!size.isValid() || size.isEmpty()) return false;
    const qint64 w = size.width(), h = size.height();
    return w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

// Qt refuses to allocate images above a process-wide limit (128 MB by default),
// which one full page image already exceeds. Raised for one read and restored,
// so the reader's own image loading keeps its limit.
class AllocationLimit {
  public:
    explicit AllocationLimit(const QSize& size) : m_previous(QImageReader::allocationLimit()) {
        const qint64 megabytes = qint64(size.width()) * size.height() * 4 / (1024 * 1024) + 1;
        if (m_previous != 0 && megabytes > m_previous)
            QImageReader::setAllocationLimit(static_cast<int>(megabytes));
    }
    ~AllocationLimit() { QImageReader::setAllocationLimit(m_previous); }
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;

  private:
    int m_previous;
};

// The size to decode `native` at: within `most`, and within the memory bound.
QSize DecodeSize(const QSize& native, const QSize& most) {
    QSize size = native;
    if (size.width() > most.width() || size.height() > most.height())
        size = size.scaled(most, Qt::KeepAspectRatio);
    const double pixels = double(size.width()) * size.height();
    if (pixels > kMaxDecodedPixels) {
        const double factor = std::sqrt(kMaxDecodedPixels / pixels);
        size = QSize(int(size.width() * factor), int(size.height() * factor));
    }
    return size.expandedTo(QSize(1, 1));
}

// Why `bytes` cannot be a page; empty when it can.
QString PageFault(const QByteArray& bytes) {
    const QSize size = PageImageSize(bytes);
    if (!size.isValid()) return QStringLiteral("不是可识别的图片");
    if (!AcceptableSize(size))
        return QStringLiteral("图片过大（%1×%2）").arg(size.width()).arg(size.height());
    if (ReadPageImage(bytes, QSize(1, 1)).isNull()) return QStringLiteral("图片数据损坏");
    return {};
}

}  // namespace

std::optional<std::vector<QByteArray>> DecodePageImages(const char* text, QString& why) {
    std::vector<QByteArray> pages;
    std::string_view rest(text ? text : "");
    for (;;) {
        const std::size_t bar = rest.find('|');
        const std::string_view part = rest.substr(0, bar);
        auto bytes = DecodeBase64(part);
        const QString fault = bytes          ? PageFault(*bytes)
                              : part.empty() ? QStringLiteral("为空")
                                             : QStringLiteral("不是Base64文本");
        if (!fault.isEmpty()) {
            why = QStringLiteral("第%1页").arg(pages.size() + 1) + fault;
            return std::nullopt;
        }
        pages.push_back(std::move(*bytes));
        if (bar == std::string_view::npos) return pages;
        rest.remove_prefix(bar + 1);
    }
}

QSize PageImageSize(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.canRead() ? reader.size() : QSize();
}

QImage ReadPageImage(const QByteArray& bytes, const QSize& most) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize native = reader.size();
    if (!AcceptableSize(native)) return {};
    const QSize size = DecodeSize(native, most);
    if (size != native) reader.setScaledSize(size);
    AllocationLimit limit(size);
    return reader.read();
}

QRect FittedRect(const QSize& image, const QRect& area) {
    QRect fitted(QPoint(0, 0), image.scaled(area.size(), Qt::KeepAspectRatio));
    fitted.moveCenter(area.center());
    return fitted;
}

std::optional<QSizeF> PageImageMm(const QByteArray& bytes) {
    const auto u32 = [&](qsizetype at) {
        return (quint32(quint8(bytes[at])) << 24) | (quint32(quint8(bytes[at + 1])) << 16) |
               (quint32(quint8(bytes[at + 2])) << 8) | quint32(quint8(bytes[at + 3]));
    };
    // Signature, then chunks (length, type, data, CRC) up to the pixel data.
    for (qsizetype at = 8; at + 8 <= bytes.size();) {
        const quint32 length = u32(at);
        const QByteArray type = bytes.mid(at + 4, 4);
        if (type == "IDAT" || type == "IEND" || length > quint32(bytes.size())) break;
        if (type == "pHYs" && length == 9 && at + 17 <= bytes.size() && bytes[at + 16] == 1) {
            const double x = u32(at + 8), y = u32(at + 12);
            const QSize px = PageImageSize(bytes);
            if (x <= 0 || y <= 0 || px.isEmpty()) return std::nullopt;
            const QSizeF mm(px.width() / x * 1000, px.height() / y * 1000);
            const auto usable = [](double side) { return side >= 10 && side <= 2600; };
            if (!usable(mm.width()) || !usable(mm.height())) return std::nullopt;
            return mm;
        }
        at += 12 + qsizetype(length);
    }
    return std::nullopt;
}
