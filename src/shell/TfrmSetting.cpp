#include "TfrmSetting.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>

#include "QtText.h"
#include "app/AppState.h"
#include "app/Config.h"
#include "cache/Brlocaldata.h"
#include "support/Ini.h"

namespace {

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
    ShowCacheUsed();

    auto* displayLayout = new QVBoxLayout(display);
    displayLayout->addLayout(row);
    displayLayout->addWidget(cache);
    displayLayout->addStretch();
    pages->addTab(display, QStringLiteral("显示"));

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

void TfrmSetting::ShowCacheUsed() {
    const QFileInfo file(Q(DataFile(m_app, BrLocalData::kFileName)));
    const double mb = file.exists() ? double(file.size()) / (1024 * 1024) : 0;
    m_cacheUsed->setText(QString::number(mb, 'f', 1) + QStringLiteral(" MB"));
}

void TfrmSetting::btnOKClick() {
    const std::string file = SettingsFileToWrite(m_app, config::kSettingsFile);
    const int selected = m_ComboBox2->currentIndex();
    const int index = selected >= 0 ? selected : ReadZoomIndex(m_app);
    const int limit = m_cacheLimit->value();
    const bool zoomSaved = WriteIniInt(file, "SETTING", "zoomindex", index);
    int why = errno;
    if (zoomSaved) m_app.m_ZoomIndex = index;
    const bool limitSaved = WriteIniInt(file, "SETTING", "cachesize", limit);
    if (!limitSaved) why = errno;
    if (limitSaved && m_app.m_CacheLimitMB.exchange(limit) > limit)
        BrLocalData(m_app).TrimLocalDB();  // a lower bound holds from now on
    if (zoomSaved && limitSaved) {
        accept();
        return;
    }
    Say(this, QMessageBox::Warning,
        QStringLiteral("设置未能保存到") + Q(file) + QStringLiteral("：") +
            QString::fromLocal8Bit(std::strerror(why)));
}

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
