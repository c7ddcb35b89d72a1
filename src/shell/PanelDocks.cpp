#include "PanelDocks.h"

#include <QDockWidget>
#include <QMainWindow>
#include <QToolButton>

#include "InvoicePanel.h"
#include "SidePanel.h"
#include "app/Config.h"
#include "app/ReaderSession.h"
#include "support/Ini.h"

namespace {

// Whether the invoice panel and the side panel are shown, in [SETTING] (1 or 0).
constexpr const char* kInvoicePanelKey = "invoicepanel";
constexpr const char* kSidePanelKey = "sidepanel";

}  // namespace

PanelDocks::PanelDocks(QMainWindow& window, ReaderSession& session, ActiveTab activeTab,
                       QToolButton* invoiceButton, QToolButton* sideButton)
    : QObject(&window),
      m_window(window),
      m_session(session),
      m_activeTab(std::move(activeTab)),
      m_invoiceButton(invoiceButton),
      m_sideButton(sideButton) {
    m_invoicePanel = new InvoicePanel;
    m_invoiceDock = AddPanelDock(m_invoicePanel, QStringLiteral("发票信息"), "invoiceDock", 360,
                                 Qt::RightDockWidgetArea, m_invoiceButton, kInvoicePanelKey,
                                 [this] { ShowInvoicePanel(false); });
    m_sidePanel = MakeSidePanel();
    m_sideDock =
        AddPanelDock(m_sidePanel, QStringLiteral("侧边栏"), "sideDock", 170, Qt::LeftDockWidgetArea,
                     m_sideButton, kSidePanelKey, [this] { ShowSidePanel(false); });
}

SidePanel* PanelDocks::MakeSidePanel() {
    SidePanel::Sources sources;
    sources.fillPageImages = [this](const std::string& key, std::function<void()> done) {
        m_session.Loader().FillPageImagesThen(key, std::move(done));
    };
    sources.fetchOutline = [this](const std::string& key, std::function<void(std::string)> done) {
        m_session.Loader().FetchOutlineThen(key, std::move(done));
    };
    sources.goToPage = [this](std::int32_t page) {
        m_session.View().GoToTypedPage(std::to_string(page));
    };
    auto* panel = new SidePanel(std::move(sources));
    connect(panel, &SidePanel::Changed, this, &PanelDocks::RefreshSidePanel);
    return panel;
}

void PanelDocks::ShowInvoicePanel(bool shown) {
    ShowPanelDock(m_invoiceDock, m_invoiceButton, kInvoicePanelKey, shown);
    RefreshInvoicePanel(true);
}

void PanelDocks::ShowSidePanel(bool shown) {
    ShowPanelDock(m_sideDock, m_sideButton, kSidePanelKey, shown);
    RefreshSidePanel();
}

QDockWidget* PanelDocks::AddPanelDock(QWidget* panel, const QString& title, const char* name,
                                      int minimumWidth, Qt::DockWidgetArea area,
                                      QToolButton* button, const char* shownKey,
                                      std::function<void()> closed) {
    auto* dock = new QDockWidget(title, &m_window);
    dock->setObjectName(name);
    dock->setWidget(panel);
    dock->setFeatures(QDockWidget::DockWidgetClosable);
    dock->setMinimumWidth(minimumWidth);
    m_window.addDockWidget(area, dock);
    // The dock's own close button: the toolbar button and the setting follow.
    connect(dock, &QDockWidget::visibilityChanged, this,
            [this, button, closed = std::move(closed)](bool visible) {
                if (!visible && !m_window.isHidden() && button->isChecked()) closed();
            });
    const bool shown = ReadIniInt(SettingsFileToRead(m_session.App(), config::kSettingsFile),
                                  "SETTING", shownKey, 0) == 1;
    button->setChecked(shown);
    dock->setVisible(shown);
    return dock;
}

void PanelDocks::ShowPanelDock(QDockWidget* dock, QToolButton* button, const char* shownKey,
                               bool shown) {
    button->setChecked(shown);
    dock->setVisible(shown);
    WriteIniInt(SettingsFileToWrite(m_session.App(), config::kSettingsFile), "SETTING", shownKey,
                shown ? 1 : 0);
}

void PanelDocks::RefreshInvoicePanel(bool mayFetch) {
    if (!m_invoiceDock->isVisible()) return;
    const std::string key = m_activeTab();
    std::optional<__TabData> record = key.empty() ? std::nullopt : m_session.Registry().Find(key);
    if (!record) {
        m_invoicePanel->ShowNothing();
        return;
    }
    m_invoicePanel->Show(record->invoiceText, record->invoiceError);
    if (!record->invoiceText.empty() || !mayFetch || m_invoiceFetching.count(key)) return;
    m_invoicePanel->Show({}, {});  // "正在读取发票信息..."
    m_invoiceFetching.insert(key);
    m_session.Loader().FillInvoiceThen(key, [this, key] {
        m_invoiceFetching.erase(key);
        if (key == m_activeTab()) RefreshInvoicePanel(false);
    });
}

void PanelDocks::RefreshSidePanel() {
    if (!m_sideDock->isVisible()) return;
    const std::string key = m_activeTab();
    m_sidePanel->Show(key.empty() ? std::nullopt : m_session.Registry().Find(key));
}
