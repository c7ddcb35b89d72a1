#include "TfrmSetting.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/AppState.h"
#include "app/Config.h"
#include "support/Ini.h"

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
    auto* displayLayout = new QVBoxLayout(display);
    displayLayout->addLayout(row);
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

void TfrmSetting::btnOKClick() {
    const int selected = m_ComboBox2->currentIndex();
    const int index = selected >= 0 ? selected : ReadZoomIndex(m_app);
    WriteIniInt(SettingsFileToWrite(m_app, config::kSettingsFile), "SETTING", "zoomindex", index);
    m_app.m_ZoomIndex = index;
    accept();
}
