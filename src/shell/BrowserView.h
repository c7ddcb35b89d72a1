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
    // Shows `html` as the main document; ignored before the view is created.
    void LoadDocument(const std::string& html);

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    PageProfile& m_profile;
    QObject* m_mainWindow;
    bool m_created = false;
};
