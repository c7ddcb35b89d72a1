// A button drawn from pictures: a background for each state (normal, hovered,
// pressed) with the icon and the caption on top. A state without its own
// picture uses the normal background.
#pragma once

#include <QAbstractButton>
#include <QPixmap>

class ImageButton : public QAbstractButton {
    Q_OBJECT
  public:
    explicit ImageButton(QWidget* parent = nullptr);

    void SetBackground(const QPixmap& normal) { m_normal = normal, update(); }
    void SetHoverImage(const QPixmap& hover) { m_hover = hover, update(); }
    void SetPressedImage(const QPixmap& pressed) { m_pressed = pressed, update(); }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    const QPixmap& Background() const;

    QPixmap m_normal, m_hover, m_pressed;
    bool m_hovered = false;
};
