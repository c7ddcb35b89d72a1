#include "SidePanel.h"

#include <QBuffer>
#include <QHeaderView>
#include <QImageReader>
#include <QListWidget>
#include <QPainter>
#include <QTreeWidget>
#include <algorithm>

#include "tabs/Retrieval.h"

namespace {

constexpr int kThumbWidth = 120;
constexpr int kDecodesPerTurn = 4;

// A page image's thumbnail, on white, framed; a null pixmap when it cannot be read.
QPixmap Thumbnail(const std::string& base64) {
    QByteArray png = QByteArray::fromBase64(QByteArray::fromStdString(base64));
    QBuffer buffer(&png);
    QImageReader reader(&buffer, "PNG");
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty()) return {};
    reader.setScaledSize(full.scaled(kThumbWidth, kThumbWidth * 4, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull()) return {};
    QPixmap framed(image.size() + QSize(2, 2));
    framed.fill(QColor(0x80, 0x80, 0x80));
    QPainter painter(&framed);
    painter.fillRect(QRect(QPoint(1, 1), image.size()), Qt::white);
    painter.drawImage(QPoint(1, 1), image);
    return framed;
}

}  // namespace

SidePanel::SidePanel(Sources sources, QWidget* parent)
    : QTabWidget(parent), m_sources(std::move(sources)) {
    setObjectName("sidePanel");
    setDocumentMode(true);
    m_thumbnails = new QListWidget(this);
    m_thumbnails->setObjectName("thumbnails");
    m_thumbnails->setViewMode(QListView::IconMode);
    m_thumbnails->setFlow(QListView::TopToBottom);
    m_thumbnails->setWrapping(false);
    m_thumbnails->setMovement(QListView::Static);
    m_thumbnails->setResizeMode(QListView::Adjust);
    m_thumbnails->setIconSize(QSize(kThumbWidth + 2, kThumbWidth * 3 / 2));
    m_thumbnails->setSpacing(6);
    m_thumbnails->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(m_thumbnails, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { m_sources.goToPage(m_thumbnails->row(item) + 1); });
    addTab(m_thumbnails, QStringLiteral("页面"));
    m_outline = new QTreeWidget(this);
    m_outline->setObjectName("outline");
    m_outline->hide();  // a tab only for a document with an outline
    m_outline->setHeaderHidden(true);
    m_outline->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    connect(m_outline, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (const int page = item->data(0, Qt::UserRole).toInt(); page > 0)
            m_sources.goToPage(page);
    });
    m_decoder.setInterval(0);
    connect(&m_decoder, &QTimer::timeout, this, &SidePanel::DecodeSomeThumbnails);
}

SidePanel::~SidePanel() = default;

void SidePanel::Show(const std::optional<__TabData>& record) {
    if (!record) {
        m_thumbnails->clear();
        m_undecoded.clear();
        m_shownKey.clear();
        m_shownImages = PageList{};
        HideOutline();
        m_outlineKey.clear();
        return;
    }
    ShowThumbnails(*record);
    ShowOutline(record->tabKey, record->pageCount);
}

void SidePanel::ShowThumbnails(const __TabData& record) {
    const std::string& key = record.tabKey;
    // A long document's page images come only for a print or export: its
    // thumbnails stand as numbers until then.
    if (record.pngPages.empty() && !IsLongDocument(record) && m_imagesAsked.insert(key).second)
        m_sources.fillPageImages(key, [this] { emit Changed(); });
    const bool sameImages = !record.pngPages.empty() && m_shownImages == record.pngPages;
    if (key != m_shownKey || (!sameImages && !record.pngPages.empty()) ||
        m_thumbnails->count() != record.pageCount) {
        m_thumbnails->clear();
        m_undecoded.clear();
        m_shownKey = key;
        m_shownImages = record.pngPages;
        for (std::int32_t page = 1; page <= record.pageCount; ++page) {
            auto* item = new QListWidgetItem(QString::number(page), m_thumbnails);
            item->setTextAlignment(Qt::AlignHCenter);
            item->setSizeHint(QSize(kThumbWidth + 16, kThumbWidth * 3 / 2 + 24));
            if (m_shownImages.find(page) != m_shownImages.end()) m_undecoded.push_back(page);
        }
        std::reverse(m_undecoded.begin(), m_undecoded.end());  // taken from the back
        if (!m_undecoded.empty()) m_decoder.start();
    }
    if (record.curPage >= 1 && record.curPage <= m_thumbnails->count()) {
        m_thumbnails->setCurrentRow(record.curPage - 1);
        m_thumbnails->scrollToItem(m_thumbnails->currentItem());
    }
}

void SidePanel::DecodeSomeThumbnails() {
    for (int i = 0; i < kDecodesPerTurn && !m_undecoded.empty(); ++i) {
        const std::int32_t page = m_undecoded.back();
        m_undecoded.pop_back();
        const auto it = m_shownImages.find(page);
        QListWidgetItem* item = m_thumbnails->item(page - 1);
        if (it == m_shownImages.end() || !item) continue;
        const QPixmap thumb = Thumbnail(it->second);
        if (thumb.isNull()) continue;  // the number alone stands for the page
        item->setIcon(QIcon(thumb));
        item->setSizeHint(QSize(kThumbWidth + 16, thumb.height() + 28));
    }
    m_thumbnails->doItemsLayout();  // each item as high as its page
    if (m_undecoded.empty()) m_decoder.stop();
}

void SidePanel::ShowOutline(const std::string& tabKey, std::int32_t pageCount) {
    auto it = m_outlines.find(tabKey);
    if (it == m_outlines.end()) {
        m_outlines.emplace(tabKey, std::nullopt);
        m_sources.fetchOutline(tabKey, [this, tabKey](std::string xml) {
            m_outlines[tabKey] = std::move(xml);
            emit Changed();
        });
        return;
    }
    if (tabKey == m_outlineKey) return;
    const std::vector<findtext::OutlineEntry> entries =
        it->second ? findtext::ReadOutline(*it->second, pageCount)
                   : std::vector<findtext::OutlineEntry>{};
    m_outline->clear();
    m_outlineKey = it->second ? tabKey : std::string();
    if (entries.empty()) {
        HideOutline();
        return;
    }
    AddEntries(nullptr, entries);
    m_outline->expandToDepth(0);
    if (indexOf(m_outline) < 0) addTab(m_outline, QStringLiteral("目录"));
}

void SidePanel::HideOutline() {
    if (const int index = indexOf(m_outline); index >= 0) removeTab(index);
    m_outline->hide();  // still a child of the panel
}

void SidePanel::AddEntries(QTreeWidgetItem* parent,
                           const std::vector<findtext::OutlineEntry>& entries) {
    for (const findtext::OutlineEntry& entry : entries) {
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_outline);
        item->setText(0, QString::fromStdString(entry.title));
        item->setData(0, Qt::UserRole, entry.page);
        if (entry.page > 0)
            item->setToolTip(0, QStringLiteral("第%1页").arg(entry.page));
        else
            item->setForeground(0, palette().brush(QPalette::Disabled, QPalette::Text));
        AddEntries(item, entry.children);
    }
}
