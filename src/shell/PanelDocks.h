// The two docks beside the page: "发票信息" (the invoice panel, right) and
// "侧边栏" (thumbnails and outline, left). Each is shown or hidden with its
// toolbar button, which stays checked to match, and the choice is kept in
// [SETTING] for the next start. Both show the active tab.
#pragma once

#include <QObject>
#include <functional>
#include <set>
#include <string>

class InvoicePanel;
class QDockWidget;
class QMainWindow;
class QToolButton;
class QWidget;
class ReaderSession;
class SidePanel;

class PanelDocks : public QObject {
    Q_OBJECT
  public:
    using ActiveTab = std::function<std::string()>;

    // Adds both docks to `window`, shown as the settings say, with the
    // toolbar buttons that show and hide them.
    PanelDocks(QMainWindow& window, ReaderSession& session, ActiveTab activeTab,
               QToolButton* invoiceButton, QToolButton* sideButton);

    // "发票信息": shows or hides the invoice panel and remembers the choice.
    void ShowInvoicePanel(bool shown);
    // "侧边栏": shows or hides the side panel and remembers the choice.
    void ShowSidePanel(bool shown);

    // Shows the active tab's invoice fields; `mayFetch` asks the cache or the
    // service for fields not fetched yet (once per activation, not in a loop).
    void RefreshInvoicePanel(bool mayFetch);
    // Shows the active tab in the side panel when the panel is shown.
    void RefreshSidePanel();

    InvoicePanel* Invoice() const { return m_invoicePanel; }
    SidePanel* Side() const { return m_sidePanel; }

  private:
    // A closable dock holding `panel`, shown as the setting `shownKey` says
    // and with `button` checked to match; `closed` runs when the user closes it.
    QDockWidget* AddPanelDock(QWidget* panel, const QString& title, const char* name,
                              int minimumWidth, Qt::DockWidgetArea area, QToolButton* button,
                              const char* shownKey, std::function<void()> closed);
    // Shows or hides `dock`, checks `button` to match and remembers it.
    void ShowPanelDock(QDockWidget* dock, QToolButton* button, const char* shownKey, bool shown);
    SidePanel* MakeSidePanel();

    QMainWindow& m_window;
    ReaderSession& m_session;
    ActiveTab m_activeTab;
    QToolButton* m_invoiceButton;
    QToolButton* m_sideButton;
    InvoicePanel* m_invoicePanel = nullptr;
    QDockWidget* m_invoiceDock = nullptr;
    SidePanel* m_sidePanel = nullptr;
    QDockWidget* m_sideDock = nullptr;
    std::set<std::string> m_invoiceFetching;  // tab keys whose fields are being fetched
};
