#include "VerdictBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>

#include "QtText.h"

namespace {

struct Look {
    const char* background;
    const char* border;
    const char* text;
    QStyle::StandardPixmap icon;
};

constexpr Look kAlert{"#FDE7E7", "#E8A3A3", "#8A1414", QStyle::SP_MessageBoxCritical};
constexpr Look kWarning{"#FFF4CE", "#E6CF7A", "#5A4300", QStyle::SP_MessageBoxWarning};

}  // namespace

VerdictBar::VerdictBar(QWidget* parent) : QFrame(parent) {
    setObjectName("verdictBar");
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    m_icon = new QLabel(this);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    m_text = new QLabel(this);
    m_text->setObjectName("verdictText");
    m_text->setTextFormat(Qt::RichText);  // the title bold; the texts escaped in Show
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_text, 1);
    m_details = new QPushButton(QString::fromUtf8(kDetailsButton), this);
    m_details->setObjectName("verdictDetails");
    m_details->setCursor(Qt::PointingHandCursor);
    connect(m_details, &QPushButton::clicked, this, [this] { emit DetailsRequested(m_bar.seal); });
    row->addWidget(m_details, 0, Qt::AlignVCenter);
    hide();
}

QSize VerdictBar::sizeHint() const {
    const QSize hint = QFrame::sizeHint();
    return {hint.width(), heightForWidth(width() > 0 ? width() : hint.width())};
}

void VerdictBar::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    if (event->oldSize().width() != width()) updateGeometry();  // another width, another height
}

void VerdictBar::Show(const SealBar& bar) {
    m_bar = bar;
    if (bar.kind == SealBar::Kind::kNone) {
        hide();
        return;
    }
    const Look& look = bar.kind == SealBar::Kind::kAlert ? kAlert : kWarning;
    setStyleSheet(QStringLiteral("#verdictBar{background:%1;border:none;border-bottom:1px solid %2}"
                                 "#verdictBar QLabel{color:%3;background:transparent}")
                      .arg(QLatin1String(look.background), QLatin1String(look.border),
                           QLatin1String(look.text)));
    const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize);
    m_icon->setPixmap(style()->standardIcon(look.icon).pixmap(iconSize, iconSize));
    // The reason quotes the service, and through it the document: escaped.
    m_text->setText(QStringLiteral("<b>%1</b>　%2")
                        .arg(Q(bar.title).toHtmlEscaped(), Q(bar.text).toHtmlEscaped()));
    show();
}
