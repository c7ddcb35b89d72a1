#include "TfrmAbout.h"

#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#include "app/AppState.h"

namespace {

QLabel* GreyLabel(const QString& text, QWidget* parent, bool bold = false) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(16);
    font.setBold(bold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(83, 83, 83));
    label->setPalette(palette);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

TfrmAbout::TfrmAbout(const AppState& app, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("关于"));
    setFixedSize(400, 300);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(245, 245, 245));
    setPalette(palette);
    setAutoFillBackground(true);

    auto* image = new QLabel(this);
    image->setObjectName("Image1");
    image->setPixmap(QIcon(":/icons/lqreader.svg").pixmap(96, 96));
    image->setAlignment(Qt::AlignCenter);
    auto* name = GreyLabel(QStringLiteral("睿览OFD阅读器"), this, true);
    name->setObjectName("Label1");
    m_lblVersion =
        GreyLabel(QStringLiteral("版本号：") + QString::fromStdString(app.m_Version), this);
    m_lblVersion->setObjectName("lblVersion");
    auto* copyright = GreyLabel(QStringLiteral("为电子发票而作的OFD阅读器"), this);
    copyright->setObjectName("lblCopyright");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(image, 1);
    layout->addWidget(name);
    layout->addWidget(m_lblVersion);
    layout->addStretch();
    layout->addWidget(copyright);
}
