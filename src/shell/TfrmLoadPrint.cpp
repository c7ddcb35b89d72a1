#include "TfrmLoadPrint.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QWindow>

#include "ReaderEvents.h"

TfrmLoadPrint::TfrmLoadPrint(int mode, std::function<void(TfrmLoadPrint*)> start, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_mode(mode),
      m_start(std::move(start)) {
    setFixedSize(291, 110);
    setStyleSheet(
        QStringLiteral("TfrmLoadPrint { background: white; border: 1px solid #a0a0a0; }"));
    m_Label1 = new QLabel(QStringLiteral("正在加载打印数据，请稍后..."), this);
    m_Label1->setObjectName("Label1");
    m_Label1->move(56, 48);
    m_Label1->adjustSize();
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName("btnCancel");
    m_cancel->adjustSize();
    m_cancel->move(width() - m_cancel->width() - 12, height() - m_cancel->height() - 10);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmLoadPrint::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (parentWidget()) move(parentWidget()->geometry().center() - rect().center());
    if (m_started) return;
    m_started = true;
    m_Label1->setText(m_mode == 2 ? QStringLiteral("正在转换图片数据，请稍后...")
                                  : QStringLiteral("正在加载打印数据，请稍后..."));
    m_Label1->adjustSize();
    m_start(this);
}

bool TfrmLoadPrint::event(QEvent* event) {
    if (event->type() == reader_events::WM_PRINTLOADED) {
        accept();
        return true;
    }
    return QDialog::event(event);
}

void TfrmLoadPrint::mousePressEvent(QMouseEvent* event) {
    // A borderless box is moved by dragging it anywhere.
    if (event->button() == Qt::LeftButton && !isMinimized() && !isMaximized() && windowHandle())
        windowHandle()->startSystemMove();
    QDialog::mousePressEvent(event);
}
