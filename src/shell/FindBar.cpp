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
#include "TfrmMain.h"

namespace {

QString Number(double v) {
    return QString::number(v, 'f', 3);
}

}  // namespace

FindBar::FindBar(TfrmMain& window)
    : QToolBar(QStringLiteral("查找"), &window), m_window(window) {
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
    m_cursor.Reset();
    m_status->clear();
    const std::string key = m_window.ActiveTabKey();
    if (std::optional<__TabData> record = m_window.Registry().Find(key))
        Highlight(record->chromiumWindow, record->curPage, false);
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

findtext::FindIndex& FindBar::IndexFor(const std::string& tabKey, const Shared<PageList>& pages) {
    std::unique_ptr<findtext::FindIndex>& index = m_indexes[tabKey];
    if (!index || !index->Reads(pages)) {
        index = std::make_unique<findtext::FindIndex>(pages);
        if (m_cursorTab == tabKey) m_cursor.Reset();
    }
    // Indexes of tabs that were closed go.
    const std::vector<std::string> open = m_window.SheetKeys();
    std::erase_if(m_indexes, [&](const auto& entry) {
        return std::find(open.begin(), open.end(), entry.first) == open.end();
    });
    return *m_indexes[tabKey];
}

void FindBar::Step(bool forward) {
    if (isHidden()) Open();
    const std::string key = m_window.ActiveTabKey();
    std::optional<__TabData> record = m_window.Registry().Find(key);
    const std::string query = m_edit->text().trimmed().toStdString();
    if (!record || record->svgPages.empty() || query.empty()) {
        m_status->clear();
        return;
    }
    findtext::FindIndex& index = IndexFor(key, record->svgPages);
    if (m_cursorTab != key) {
        m_cursor.Reset();
        m_cursorTab = key;
    }
    const std::optional<std::size_t> at =
        m_cursor.Step(index, query, forward, std::max(record->curPage, 1));
    std::string status = findtext::FindStatusText(m_cursor);
    // A long document whose pages are still coming: the count covers those read.
    if (!AllPagesIn(*record))
        status += "（已读取" + std::to_string(record->svgPages.size()) + "/" +
                  std::to_string(record->pageCount) + "页）";
    m_status->setText(QString::fromStdString(status));
    if (!at) {
        Highlight(record->chromiumWindow, record->curPage, false);
        return;
    }
    const std::int32_t page = m_cursor.Matches()[*at].page;
    if (page != std::max(record->curPage, 1))
        m_window.View().GoToTypedPage(std::to_string(page));  // highlighted once shown
    else
        Highlight(record->chromiumWindow, page, true);
}

void FindBar::ActiveTabChanged() {
    // The count and place said belong to the tab searched: the next step
    // searches the tab now active.
    if (m_cursorTab != m_window.ActiveTabKey()) m_status->clear();
}

void FindBar::PageShown(BrowserView* view) {
    if (isHidden() || !m_cursor.Current() || m_cursorTab != m_window.ActiveTabKey()) return;
    std::optional<__TabData> record = m_window.Registry().Find(m_cursorTab);
    if (record && record->chromiumWindow == view)
        Highlight(view, std::max(record->curPage, 1), true);
}

void FindBar::Highlight(BrowserView* view, std::int32_t page, bool show) {
    if (!view) return;
    QString boxes;
    if (show) {
        const auto& matches = m_cursor.Matches();
        for (std::size_t i = 0; i < matches.size(); ++i) {
            if (matches[i].page != page) continue;
            const findtext::Box& b = matches[i].box;
            boxes += QStringLiteral("[%1,%2,%3,%4,%5],")
                         .arg(Number(b.x), Number(b.y), Number(b.width), Number(b.height),
                              i == m_cursor.Current() ? QStringLiteral("1") : QStringLiteral("0"));
        }
    }
    // In the page's outer svg, over everything, deaf to the mouse; the
    // current match scrolled into sight.
    const QString script = QStringLiteral(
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
    view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld);
}
