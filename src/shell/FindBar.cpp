#include "FindBar.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <algorithm>

#include "BrowserView.h"
#include "QtText.h"

namespace {

QString Number(double v) {
    return QString::number(v, 'f', 3);
}

}  // namespace

FindBar::FindBar(findtext::FindSession& find, GoToPage goToPage, QWidget* parent)
    : QToolBar(QStringLiteral("查找"), parent), m_find(find), m_goToPage(std::move(goToPage)) {
    setObjectName("findBar");
    setMovable(false);
    setFloatable(false);
    addWidget(new QLabel(QStringLiteral("查找："), this));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName("findText");
    m_edit->setClearButtonEnabled(true);
    m_edit->setMinimumWidth(200);
    m_edit->setMaximumWidth(320);
    m_edit->installEventFilter(this);
    addWidget(m_edit);
    auto button = [this](const char* name, const QString& caption, auto handler) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(caption);
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, handler);
        addWidget(b);
    };
    button("findPrevious", QStringLiteral("上一处"), [this] { Step(false); });
    button("findNext", QStringLiteral("下一处"), [this] { Step(true); });
    m_status = new QLabel(this);
    m_status->setObjectName("findStatus");
    m_status->setTextFormat(Qt::PlainText);
    m_status->setMinimumWidth(100);
    addWidget(m_status);
    auto* gap = new QWidget(this);
    gap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    addWidget(gap);
    button("findClose", QStringLiteral("关闭"), [this] { Close(); });
    // A changed text starts a new search with the next step.
    connect(m_edit, &QLineEdit::textChanged, this, [this] { m_status->clear(); });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &FindBar::Close);
    hide();
}

FindBar::~FindBar() = default;

void FindBar::Open() {
    show();
    m_edit->setFocus(Qt::ShortcutFocusReason);
    m_edit->selectAll();
}

void FindBar::Close() {
    hide();
    m_status->clear();
    Mark(m_find.Close());
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            Step(!(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QToolBar::eventFilter(watched, event);
}

void FindBar::Step(bool forward) {
    if (isHidden()) Open();
    const findtext::FindSession::Step step =
        m_find.Next(m_edit->text().trimmed().toStdString(), forward);
    m_status->setText(Q(step.status));
    if (step.turnTo)
        m_goToPage(step.turnTo);  // marked once shown
    else
        Mark(step.shown);
}

void FindBar::ActiveTabChanged() {
    // The count and place said belong to the tab searched: the next step
    // searches the tab now active.
    if (!m_find.SearchedActiveTab()) m_status->clear();
}

void FindBar::PageShown(BrowserView* view) {
    if (!isHidden()) Mark(m_find.ShownBy(view));
}

void FindBar::Mark(const findtext::PageMarks& shown) {
    if (!shown.view) return;
    QString boxes;
    for (const findtext::PageMarks::Mark& mark : shown.marks) {
        const findtext::Box& b = mark.box;
        boxes += QStringLiteral("[%1,%2,%3,%4,%5],")
                     .arg(Number(b.x), Number(b.y), Number(b.width), Number(b.height),
                          mark.current ? QStringLiteral("1") : QStringLiteral("0"));
    }
    // In the page's outer svg, over everything, deaf to the mouse; the
    // current match scrolled into sight.
    const QString script =
        QStringLiteral(
            "(() => {"
            "  const old = document.getElementById('lqFind'); if (old) old.remove();"
            "  const svg = document.querySelector('svg'); const boxes = [%1];"
            "  if (!svg || !boxes.length) return;"
            "  const ns = 'http://www.w3.org/2000/svg';"
            "  const g = document.createElementNS(ns, 'g');"
            "  g.id = 'lqFind'; g.setAttribute('pointer-events', 'none');"
            "  let current = null;"
            "  for (const [x, y, w, h, c] of boxes) {"
            "    const r = document.createElementNS(ns, 'rect');"
            "    r.setAttribute('x', x); r.setAttribute('y', y);"
            "    r.setAttribute('width', w); r.setAttribute('height', h);"
            "    r.setAttribute('fill', c ? '#ff7a00' : '#ffd400');"
            "    r.setAttribute('fill-opacity', c ? '0.45' : '0.35');"
            "    if (c) { r.id = 'lqFindCurrent'; r.setAttribute('stroke', '#d04000');"
            "             r.setAttribute('stroke-width', h / 12); current = r; }"
            "    g.appendChild(r);"
            "  }"
            "  svg.appendChild(g);"
            "  if (current) current.scrollIntoView({block: 'nearest', inline: 'nearest'});"
            "})()")
            .arg(boxes);
    shown.view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld);
}
