/*
 * Builds the preferences dialog over an AppState, with a display tab holding the zoom mode and the
 * cache bound, a trust tab listing trust anchors, and OK and cancel buttons. The zoom index and
 * the cache bound are read from the app when the dialog is built. They are written back, to the
 * settings file and to AppState, only in btnOKClick. Clearing the cache and importing or removing
 * anchors take effect at once, without waiting for OK. ShowTrustAnchors keeps m_anchors and the
 * table rows in step, each trust action calls it afterwards, and m_trustChanged records whether
 * any import or removal succeeded.
 */
#include "TfrmSetting.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>

#include "QtText.h"
#include "TrustConfirm.h"
#include "app/AppState.h"
#include "app/Config.h"
#include "cache/Brlocaldata.h"
#include "support/Ini.h"
#include "support/TrustFolders.h"

namespace {

// Shows a modal box titled like the dialog, with a single OK button, and is used for the failure
// reports below.
void Say(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, QStringLiteral("首选项"), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);  // the text names a file
    box.exec();
}

}  // namespace

TfrmSetting::TfrmSetting(AppState& app, QWidget* parent) : QDialog(parent), m_app(app) {
    setWindowTitle(QStringLiteral("首选项"));
    setFixedSize(461, 426);

    auto* pages = new QTabWidget(this);
    pages->setObjectName("PageControl1");
    auto* display = new QWidget;
    display->setObjectName("TabSheet1");
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("自动缩放模式"), display));
    m_ComboBox2 = new QComboBox(display);
    m_ComboBox2->setObjectName("ComboBox2");
    m_ComboBox2->addItems(
        {QStringLiteral("实际大小"), QStringLiteral("适合宽度"), QStringLiteral("适合高度")});
    // A stored index outside the three selects nothing; "确定" then keeps it.
    const int stored = ReadZoomIndex(m_app);
    m_ComboBox2->setCurrentIndex(stored >= 0 && stored <= 2 ? stored : -1);
    row->addWidget(m_ComboBox2, 1);

    auto* cache = new QGroupBox(QStringLiteral("缓存"), display);
    auto* cacheLayout = new QFormLayout(cache);
    m_cacheLimit = new QSpinBox(cache);
    m_cacheLimit->setObjectName("spnCacheLimit");
    // The range is set before the value so that setValue clamps a stored bound lying outside it.
    // For example, a stored value below kMinCacheMB shows as kMinCacheMB, and "确定" then saves that
    // clamped value.
    m_cacheLimit->setRange(config::kMinCacheMB, config::kMaxCacheMB);
    m_cacheLimit->setSuffix(QStringLiteral(" MB"));
    m_cacheLimit->setValue(ReadCacheLimitMB(m_app));
    cacheLayout->addRow(QStringLiteral("缓存上限"), m_cacheLimit);
    auto* usedRow = new QHBoxLayout;
    m_cacheUsed = new QLabel(cache);
    m_cacheUsed->setObjectName("lblCacheUsed");
    usedRow->addWidget(m_cacheUsed, 1);
    auto* clear = new QPushButton(QStringLiteral("清除缓存"), cache);
    clear->setObjectName("btnClearCache");
    connect(clear, &QPushButton::clicked, this, &TfrmSetting::btnClearCacheClick);
    usedRow->addWidget(clear);
    cacheLayout->addRow(QStringLiteral("已用"), usedRow);
    // This needs m_cacheUsed, which exists only from the lines above.
    ShowCacheUsed();

    auto* displayLayout = new QVBoxLayout(display);
    displayLayout->addLayout(row);
    displayLayout->addWidget(cache);
    displayLayout->addStretch();
    pages->addTab(display, QStringLiteral("显示"));
    // TrustPage creates m_trustList and m_removeTrust, which ShowTrustAnchors fills and enables,
    // so neither exists before this call.
    pages->addTab(TrustPage(), QStringLiteral("信任的根证书"));

    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName("btnOK");
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName("Button1");
    connect(ok, &QPushButton::clicked, this, &TfrmSetting::btnOKClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages, 1);
    layout->addLayout(buttons);
}

// Shows the size of the local data file in MB with one decimal. For example, 1572864 bytes gives
// 1572864 / 1048576 = 1.5, shown as "1.5 MB", and a missing file shows "0.0 MB".
void TfrmSetting::ShowCacheUsed() {
    const QFileInfo file(Q(DataFile(m_app, BrLocalData::kFileName)));
    const double mb = file.exists() ? double(file.size()) / (1024 * 1024) : 0;
    m_cacheUsed->setText(QString::number(mb, 'f', 1) + QStringLiteral(" MB"));
}

void TfrmSetting::btnOKClick() {
    const std::string file = SettingsFileToWrite(m_app, config::kSettingsFile);
    const int selected = m_ComboBox2->currentIndex();
    // -1 means the stored index lay outside the three modes and nothing was picked since. The
    // stored value is then written back unchanged, so a stored 5 is saved as 5 again.
    const int index = selected >= 0 ? selected : ReadZoomIndex(m_app);
    const int limit = m_cacheLimit->value();
    const bool zoomSaved = WriteIniInt(file, "SETTING", "zoomindex", index);
    // errno is read right after the first write because the second write may change it. If only
    // the zoom write failed, its error is reported. A failed cache write replaces it below.
    int why = errno;
    // AppState takes only a value that reached the file, so after a partial failure the app and
    // the file still agree.
    if (zoomSaved) m_app.m_ZoomIndex = index;
    const bool limitSaved = WriteIniInt(file, "SETTING", "cachesize", limit);
    if (!limitSaved) why = errno;
    // exchange returns the previous bound, so trimming runs only when the bound drops. Going from
    // 200 to 100 returns 200 > 100 and trims; going from 100 to 200 returns 100 and does not.
    if (limitSaved && m_app.m_CacheLimitMB.exchange(limit) > limit)
        BrLocalData(m_app).TrimLocalDB();  // a lower bound holds from now on
    // The dialog closes only when both values were saved. Otherwise it stays open with a warning,
    // and whichever value did save is already applied.
    if (zoomSaved && limitSaved) {
        accept();
        return;
    }
    Say(this, QMessageBox::Warning,
        QStringLiteral("设置未能保存到") + Q(file) + QStringLiteral("：") +
            QString::fromLocal8Bit(std::strerror(why)));
}

// Acts only on an explicit Yes. A nonzero result from ClearLocalDB is reported as a failure with
// the cache path. The used size is shown again in either case, so it reflects whatever is left.
void TfrmSetting::btnClearCacheClick() {
    QMessageBox ask(QMessageBox::Question, QStringLiteral("首选项"),
                    QStringLiteral("清除缓存后，再次打开的文档需要重新解析。是否清除缓存？"),
                    QMessageBox::Yes | QMessageBox::No, this);
    if (ask.exec() != QMessageBox::Yes) return;
    BrLocalData cache(m_app);
    if (cache.ClearLocalDB() != 0)
        Say(this, QMessageBox::Warning, QStringLiteral("缓存清除失败：") + Q(cache.Path()));
    ShowCacheUsed();
}

// Builds the trust tab. Its table starts with zero rows, and ShowTrustAnchors creates one row per
// anchor.
QWidget* TfrmSetting::TrustPage() {
    auto* page = new QWidget;
    page->setObjectName("TabSheetTrust");
    auto* layout = new QVBoxLayout(page);
    auto* about = new QLabel(QStringLiteral("签章人的证书能追溯到下列证书时，签章验证为“证书可信”。"
                                            "系统文件夹中的证书由管理员管理。"),
                             page);
    about->setWordWrap(true);
    layout->addWidget(about);
    m_trustList = new QTableWidget(0, 3, page);
    m_trustList->setObjectName("lvTrust");
    m_trustList->setHorizontalHeaderLabels(
        {QStringLiteral("使用者"), QStringLiteral("SHA-256 指纹"), QStringLiteral("文件夹")});
    m_trustList->verticalHeader()->hide();
    m_trustList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_trustList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_trustList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Names and fingerprints begin with what tells them apart, the folder
    // column with whose it is: what does not fit goes at the end (tooltips
    // hold the whole).
    m_trustList->setWordWrap(false);
    m_trustList->setTextElideMode(Qt::ElideRight);
    m_trustList->horizontalHeader()->setStretchLastSection(true);
    m_trustList->setColumnWidth(0, 170);
    m_trustList->setColumnWidth(1, 120);
    layout->addWidget(m_trustList, 1);
    auto* buttons = new QHBoxLayout;
    auto* import = new QPushButton(QStringLiteral("导入证书…"), page);
    import->setObjectName("btnImportTrust");
    connect(import, &QPushButton::clicked, this, &TfrmSetting::btnImportTrustClick);
    m_removeTrust = new QPushButton(QStringLiteral("删除"), page);
    m_removeTrust->setObjectName("btnRemoveTrust");
    connect(m_removeTrust, &QPushButton::clicked, this, &TfrmSetting::btnRemoveTrustClick);
    // Only the user's own anchors can go.
    connect(m_trustList, &QTableWidget::itemSelectionChanged, this, [this] {
        const int row = m_trustList->currentRow();
        m_removeTrust->setEnabled(row >= 0 && row < static_cast<int>(m_anchors.size()) &&
                                  m_anchors[row].removable);
    });
    buttons->addWidget(import);
    buttons->addWidget(m_removeTrust);
    buttons->addStretch();
    layout->addLayout(buttons);
    ShowTrustAnchors();
    return page;
}

void TfrmSetting::ShowTrustAnchors() {
    // Replaces m_anchors, and setRowCount grows or shrinks the table to match, so row i always
    // shows m_anchors[i]. The handlers rely on this to turn currentRow into an anchor.
    m_anchors = ListTrustAnchors(TrustFolders(), UserTrustFolder());
    m_trustList->setRowCount(static_cast<int>(m_anchors.size()));
    for (int row = 0; row < static_cast<int>(m_anchors.size()); ++row) {
        const TrustAnchorEntry& a = m_anchors[row];
        const QString folder =
            (a.removable ? QStringLiteral("您的：") : QStringLiteral("系统：")) + Q(a.folder);
        int column = 0;
        // The column order matches the header labels. Each cell also carries its full text as a
        // tooltip because long text is elided at the right.
        for (const QString& text : {Q(a.certificate.subject), Q(a.certificate.sha256), folder}) {
            auto* item = new QTableWidgetItem(text);
            item->setToolTip(text);
            m_trustList->setItem(row, column++, item);
        }
    }
    // Row indexes may now point at different anchors, so the selection is dropped and removal
    // stays disabled until the user picks a row again.
    m_trustList->clearSelection();
    m_removeTrust->setEnabled(false);
}

void TfrmSetting::btnImportTrustClick() {
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("导入证书"), QString(),
        QStringLiteral("证书 (*.pem *.crt *.cer *.der);;所有文件 (*)"));
    // An empty path means the file dialog was cancelled.
    if (file.isEmpty()) return;
    const std::vector<std::string> certificates = CertificatesInFile(file.toStdString());
    if (certificates.empty()) {
        Say(this, QMessageBox::Warning, QStringLiteral("文件中没有证书：") + file);
        return;
    }
    for (const std::string& der : certificates)
        m_trustChanged = TrustCertificate(der, this) || m_trustChanged;
    ShowTrustAnchors();
}

void TfrmSetting::btnRemoveTrustClick() {
    const int row = m_trustList->currentRow();
    // Nothing happens when no row is current or the row has no anchor.
    if (row < 0 || row >= static_cast<int>(m_anchors.size())) return;
    // The entry is copied out of m_anchors, which ShowTrustAnchors reassigns at the end.
    const TrustAnchorEntry entry = m_anchors[row];
    QMessageBox ask(QMessageBox::Question, QStringLiteral("首选项"),
                    QStringLiteral("不再信任此证书？\n") + Q(entry.certificate.subject),
                    QMessageBox::Yes | QMessageBox::No, this);
    ask.setTextFormat(Qt::PlainText);
    if (ask.exec() != QMessageBox::Yes) return;
    std::string error;
    // A nonzero result is a failure, and its error text is shown. The list is refreshed whether or
    // not the removal succeeded.
    if (RemoveTrustAnchor(entry, UserTrustFolder(), error) != 0)
        Say(this, QMessageBox::Warning, Q(error));
    else
        m_trustChanged = true;
    ShowTrustAnchors();
}
