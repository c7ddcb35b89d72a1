// The bar across the top of a tab's page view, as a browser's information
// bar: the seal verdict that matters for the document (SealBar, decided by
// the core), red or yellow, with "查看详情" opening the seal dialog. Hidden
// when there is nothing to say. One per tab, above its view.
#pragma once

#include <QFrame>

#include "seal/SealBar.h"

class QLabel;
class QPushButton;

class VerdictBar : public QFrame {
    Q_OBJECT
  public:
    explicit VerdictBar(QWidget* parent = nullptr);

    // Shows `bar`; hides for SealBar::Kind::kNone.
    void Show(const SealBar& bar);
    const SealBar& Shown() const { return m_bar; }
    QLabel* Text() const { return m_text; }
    QPushButton* Details() const { return m_details; }

    // As tall as its text needs at the bar's width: a wrapped label's own
    // hint is made for a narrow width, which would leave the bar far too tall.
    QSize sizeHint() const override;

  signals:
    // "查看详情": the seal dialog at seal `seal` (from 0).
    void DetailsRequested(int seal);

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    SealBar m_bar;
    QLabel* m_icon;
    QLabel* m_text;
    QPushButton* m_details;
};
