#include "TfrmInit.h"

#include <QApplication>
#include <QFutureWatcher>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include "app/AppState.h"
#include "app/Config.h"
#include "startup/LocalService.h"
#include "startup/UpdateCheck.h"

namespace {

constexpr int kStepMs = 200;

QLabel* Picture(QWidget* parent, int size) {
    auto* image = new QLabel(parent);
    image->setObjectName("Image1");
    image->setPixmap(QIcon(":/icons/lqreader.svg").pixmap(size, size));
    image->setAlignment(Qt::AlignCenter);
    return image;
}

}  // namespace

TfrmInit::TfrmInit(AppState& app, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_app(app) {
    setWindowTitle(QStringLiteral("启动"));
    setFixedSize(539, 361);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(245, 245, 245));
    setPalette(palette);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 30, 40, 30);
    layout->addWidget(Picture(this, 160), 1);
    auto* title = new QLabel(QString::fromUtf8("睿览OFD阅读器"), this);
    title->setAlignment(Qt::AlignCenter);
    QFont big = title->font();
    big.setPixelSize(22);
    big.setBold(true);
    title->setFont(big);
    layout->addWidget(title);
    m_lbl = new QLabel(QStringLiteral("系统正在启动中..."), this);
    m_lbl->setObjectName("lbl");
    layout->addWidget(m_lbl);
    m_pb = new QProgressBar(this);
    m_pb->setObjectName("pb");
    m_pb->setRange(0, 100);
    m_pb->setTextVisible(false);
    layout->addWidget(m_pb);

    for (QTimer* t : {&m_tmr, &m_tmrUpgrade, &m_tmrControl}) {
        t->setInterval(kStepMs);
        t->setSingleShot(true);
    }
    connect(&m_tmr, &QTimer::timeout, this, &TfrmInit::tmrTimer);
    connect(&m_tmrUpgrade, &QTimer::timeout, this, &TfrmInit::tmrUpgradeTimer);
    connect(&m_tmrControl, &QTimer::timeout, this, &TfrmInit::tmrControlTimer);
}

void TfrmInit::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Step(0);
    m_tmr.start();
}

void TfrmInit::Step(int progress, const char* status) {
    m_pb->setValue(progress);
    if (status) m_lbl->setText(QString::fromUtf8(status));
    repaint();
}

void TfrmInit::tmrTimer() {
    Step(10, "正在加载中...");
    Step(20);
    m_tmrUpgrade.start();
}

void TfrmInit::tmrUpgradeTimer() {
    Step(30, "正在检测软件更新...");
    if (!startup::UpdaterPresent(m_app)) {
        UpdateChecked({});
        return;
    }
    // The request may wait for up to a minute; the splash keeps painting.
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher] {
        watcher->deleteLater();
        UpdateChecked(watcher->result());
    });
    const AppState& app = m_app;
    watcher->setFuture(QtConcurrent::run([&app] {
        std::optional<std::string> version = startup::CheckForUpdate(app);
        return version ? QString::fromStdString(*version) : QString();
    }));
}

void TfrmInit::UpdateChecked(const QString& offeredVersion) {
    Step(30, "正在获取软件更新列表...");
    if (!offeredVersion.isEmpty()) {
        QMessageBox prompt(
            QMessageBox::Question, windowTitle(),
            QString::fromStdString(startup::UpdatePrompt(offeredVersion.toStdString())),
            QMessageBox::Yes | QMessageBox::No, this);
        prompt.setTextFormat(Qt::PlainText);  // the version text comes from the server
        if (prompt.exec() == QMessageBox::Yes) {
            Step(100, "正在启动更新程序...");
            if (startup::StartUpdater(m_app)) {
                done(QDialog::Rejected);
                return;
            }
        }
    }
    NormalStart();
}

void TfrmInit::NormalStart() {
    Step(50);
    Step(70, "正在启动登陆...");
    ReadServiceURL(m_app);
    // A local service that is not running is started here; the splash paints meanwhile.
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher] {
        watcher->deleteLater();
        Step(80);
        m_tmrControl.start();
    });
    const AppState& app = m_app;
    watcher->setFuture(QtConcurrent::run([&app] { startup::EnsureLocalService(app); }));
}

void TfrmInit::tmrControlTimer() {
    Step(100, "系统正在启动,请稍候...");
    accept();
}
