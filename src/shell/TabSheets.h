// The tab control: one sheet per document, named by its key (the opening key
// while it opens, then the tab key). A sheet shows "正在打开…" with "取消"
// until its pages are there, then its verdict bar above its page view. A
// spare page view is made ahead while the window is idle, for the next tab.
#pragma once

#include <QPointer>
#include <QTabWidget>
#include <functional>
#include <string>
#include <vector>

class BrowserView;
class PageProfile;
class VerdictBar;

class TabSheets : public QTabWidget {
    Q_OBJECT
  public:
    // Views report to `mainWindow`; a spare view is made only while
    // `spareWanted` says so (not while the window asks to close).
    TabSheets(PageProfile& profile, QWidget& mainWindow, std::function<bool()> spareWanted);

    std::vector<std::string> Keys() const;
    std::string ActiveKey() const;  // "" without a sheet
    QWidget* Sheet(const std::string& key) const;
    void Activate(const std::string& key);

    // A new active sheet captioned `caption` saying that it opens; its
    // "取消" asks to close the tab (tabCloseRequested).
    void AddOpening(const std::string& caption, const std::string& openingKey);

    struct Opened {
        BrowserView* view = nullptr;  // nullptr: no such sheet
        VerdictBar* bar = nullptr;
    };
    // The opening's sheet takes the name `tabKey` and, in place of its
    // notice, a verdict bar above a page view (the spare one when made).
    Opened OpenView(const std::string& openingKey, const std::string& tabKey);

    // Removes a sheet that holds no document.
    void Remove(const std::string& key);

    // Makes a spare page view, hidden, after `delayMs` when none is waiting:
    // opening a tab then takes it instead of making one while the user waits.
    void PrepareSpareView(int delayMs);

    void ShowCloseButtonOnActiveTabOnly();

  private:
    PageProfile& m_profile;
    QWidget& m_mainWindow;
    std::function<bool()> m_spareWanted;
    QPointer<BrowserView> m_spareView;  // made ahead, for the next tab
    bool m_spareViewPlanned = false;
};
