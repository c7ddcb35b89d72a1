// One tab's page view: a Chromium view on the shared page profile. It reports
// "browser created" to the main window as soon as it exists (a Qt WebEngine
// view takes documents from the start; its renderer starts with the first),
// shows the page documents it is given, and replaces the browser's own context
// menu with "验证", "复制" and "打印".
#pragma once

#include <QWebEngineView>
#include <string>

class PageProfile;

class BrowserView : public QWebEngineView {
    Q_OBJECT
  public:
    // `mainWindow` receives the view's messages (posted, never sent), each
    // naming the view's tab `tabKey`.
    BrowserView(PageProfile& profile, QObject* mainWindow, std::string tabKey,
                QWidget* parent = nullptr);
    ~BrowserView() override;

    // Shows `html` as the main document.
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
    std::string m_tabKey;
};
