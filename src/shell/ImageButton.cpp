#include "ImageButton.h"

#include <QPainter>

ImageButton::ImageButton(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
}

QSize ImageButton::sizeHint() const {
    const QSize text = fontMetrics().size(Qt::TextSingleLine, this->text());
    QSize size = m_normal.isNull() ? QSize(40, 40) : m_normal.deviceIndependentSize().toSize();
    return size.expandedTo(QSize(text.width() + 8, iconSize().height() + text.height() + 8));
}

const QPixmap& ImageButton::Background() const {
    if (isDown() && !m_pressed.isNull()) return m_pressed;
    if (m_hovered && !m_hover.isNull()) return m_hover;
    return m_normal;
}

void ImageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!Background().isNull()) painter.drawPixmap(rect(), Background());
    QRect area = rect().adjusted(4, 4, -4, -4);
    if (!icon().isNull()) {
        const QSize size = iconSize();
        const QRect iconRect(area.center().x() - size.width() / 2,
                             text().isEmpty() ? area.center().y() - size.height() / 2 : area.top(),
                             size.width(), size.height());
        icon().paint(&painter, iconRect, Qt::AlignCenter,
                     isEnabled() ? QIcon::Normal : QIcon::Disabled);
        area.setTop(iconRect.bottom() + 2);
    }
    if (!text().isEmpty()) painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop, text());
}

void ImageButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ImageButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}
