// One tab's page view: a Chromium view on the shared page profile. It reports
// "browser created" (the first blank page has loaded) to the main window, shows
// the page documents it is given from then on, and replaces the browser's own
// context menu with "验证", "复制" and "打印".
#pragma once

#include <QWebEngineView>

class PageProfile;

class BrowserView : public QWebEngineView {
    Q_OBJECT
  public:
    // `mainWindow` receives the view's messages (posted, never sent).
    BrowserView(PageProfile& profile, QObject* mainWindow, QWidget* parent = nullptr);
    ~BrowserView() override;

    // Whether the first blank page has loaded.
    bool Created() const { return m_created; }
    // Shows `html` as the main document. Before the view is created the newest
    // document waits and shows once it is, so a tab activated early is not blank.
    void LoadDocument(const std::string& html);

  signals:
    // A page document has finished loading and is on screen.
    void DocumentShown();

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    PageProfile& m_profile;
    QObject* m_mainWindow;
    bool m_created = false;
    std::string m_waiting;
};
