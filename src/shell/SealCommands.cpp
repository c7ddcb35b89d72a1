#include "SealCommands.h"

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTimer>

#include "QtText.h"
#include "TabSheets.h"
#include "TfrmYZ.h"
#include "VerdictBar.h"
#include "app/ReaderSession.h"
#include "support/Log.h"
#include "tabs/TabSeal.h"

SealCommands::SealCommands(QMainWindow& window, ReaderSession& session, TabSheets& sheets)
    : QObject(&window), m_window(window), m_session(session), m_sheets(sheets) {
    m_verdictLine = new QLabel(window.statusBar());
    m_verdictLine->setObjectName("sealVerdict");
    m_verdictLine->setTextFormat(Qt::PlainText);
    // As tall empty as with a verdict, whose Chinese comes from a taller
    // fallback font: a status bar that grew when the verdict came would shrink
    // the page view and lay its page out a second time.
    m_verdictLine->setText(QStringLiteral("签章"));
    m_verdictLine->setMinimumHeight(m_verdictLine->sizeHint().height());
    m_verdictLine->clear();
    window.statusBar()->addWidget(m_verdictLine);
}

void SealCommands::VerifyActiveTab() {
    RunLogged("VerifyActiveTabSeal", [&] {
        const std::string key = m_sheets.ActiveKey();
        bool startLookup = false;
        std::optional<SealAnswer> answer = m_session.Seals().Verify(key, startLookup);
        if (startLookup) m_session.Loader().FillSealThen(key, [this, key] { LookupEnded(key); });
        ShowVerdictLine();
        if (answer) ShowSeal(*answer);
    });
}

void SealCommands::LookupStarted(const std::string& tabKey) {
    m_session.Seals().LookupStarted(tabKey);
    m_session.Loader().BrowserCreated(tabKey, [this](const std::string& k) { LookupEnded(k); });
    ShowVerdictLine();
}

void SealCommands::LookupEnded(const std::string& tabKey) {
    RunLogged("SealLookupEnded", [&] {
        std::optional<SealAnswer> answer = m_session.Seals().LookupEnded(tabKey);
        if (m_session.Seals().AskAgainAfter(tabKey))  // asked before the trust anchors changed
            AskAgain(tabKey);
        ShowVerdictLine();
        if (QWidget* sheet = m_sheets.Sheet(tabKey))
            if (auto* bar = sheet->findChild<VerdictBar*>())
                bar->Show(m_session.Seals().Bar(tabKey));
        // Shown after the loader is let go; only for the tab still in front.
        if (answer && tabKey == m_sheets.ActiveKey())
            QTimer::singleShot(0, this, [this, answer = *answer] {
                RunLogged("VerifyActiveTabSeal", [&] { ShowSeal(answer); });
            });
    });
}

void SealCommands::ShowSealOf(const std::string& tabKey, int seal) {
    RunLogged("VerdictBar", [&] {
        if (auto answer = m_session.Seals().SealDialog(tabKey, seal)) ShowSeal(*answer);
    });
}

void SealCommands::ShowSealAt(const std::string& tabKey, const ViewBox& view, double x, double y) {
    RunLogged("PageClicked", [&] {
        if (auto answer = m_session.Seals().SealDialogAt(tabKey, view, x, y)) ShowSeal(*answer);
    });
}

void SealCommands::ShowSeal(const SealAnswer& answer) {
    if (ShowSealAnswer(answer, &m_window)) TrustChanged();
}

void SealCommands::TrustChanged() {
    for (const std::string& key : m_session.Seals().AskAgain(m_sheets.Keys())) AskAgain(key);
    ShowVerdictLine();
}

void SealCommands::AskAgain(const std::string& tabKey) {
    m_session.Loader().FillSealThen(
        tabKey, [this, tabKey] { LookupEnded(tabKey); }, true);
}

void SealCommands::ShowVerdictLine() {
    m_verdictLine->setText(Q(m_session.Seals().VerdictLine(m_sheets.ActiveKey())));
}
