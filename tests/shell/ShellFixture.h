// The reader's window against the real local OFD service (in this process, on
// an ephemeral loopback port), with a private program folder holding the real
// modules and a private temporary folder for the log and the instance socket.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QWebEngineScript>
#include <functional>
#include <memory>
#include <string>

#include "BrowserView.h"
#include "PageProfile.h"
#include "TestSupport.h"
#include "TfrmMain.h"

namespace shelltest {

using coretest::fs::path;

// "http://127.0.0.1:<port>/" of the local OFD service, started once.
std::string ServiceBase();

// Waits, handling events, until `done` holds; false after `timeoutMs`. The
// default only bounds a failure: on a loaded machine the service's page
// images for a few pages can take well over half a minute.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 120000);

// Runs `script` in the page's own isolated world (page scripts stay off) and
// returns its result as text.
std::string Evaluate(BrowserView* view, const QString& script);

// Where a view's page lies, measured in the browser from the page's own DOM:
// its svg's border box after the transform, in document coordinates; the page's
// own width and height attributes; the scrolled extent; the visible area
// without the scroll bars and the whole view; the scroll position.
struct PagePlacement {
    double left = 0, top = 0, width = 0, height = 0;
    double boxWidth = 0, boxHeight = 0;
    double scrollWidth = 0, scrollHeight = 0;
    double clientWidth = 0, clientHeight = 0;
    double viewWidth = 0, viewHeight = 0;
    double scrollX = 0, scrollY = 0;
};
PagePlacement Placement(BrowserView* view);

// Runs `inspect` on the next modal dialog of type T, then closes it (accept)
// unless `inspect` closed it (with one of its buttons).
template <typename T>
class WhenShown : public QObject {
  public:
    explicit WhenShown(std::function<void(T&)> inspect) : m_inspect(std::move(inspect)) {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!dialog) return;
            m_poll.stop();
            m_inspect(*dialog);
            seen = true;
            if (dialog->isVisible()) dialog->accept();
        });
        m_poll.start(20);
    }
    bool seen = false;

  private:
    std::function<void(T&)> m_inspect;
    QTimer m_poll;
};

// A program folder: links to the built modules and a SERVER.INI naming the
// local service, as run.sh writes it.
void MakeProgramFolder(const std::string& folder, const std::string& serviceBase);

class ReaderTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // A new window whose program folder names `serviceBase` as its service;
    // `prepare` gets the folder before the window does.
    void StartReader(const std::string& serviceBase,
                     const std::function<void(const std::string&)>& prepare = {});

    // Opens `file` as a hand-over would and waits until its first page shows.
    BrowserView* Open(const std::string& file);
    // Waits until the tab at `index` has opened; its view, or nullptr.
    BrowserView* WaitForView(int index);
    // The view of the active tab.
    BrowserView* ActiveView() const;
    // The active page's svg transform attribute.
    std::string ShownTransform();
    // Waits until the active view has shown a new document after `action`.
    void ShowsAfter(const std::function<void()>& action);
    // A copy of a sample document under another name in the private folder.
    std::string CopyOf(const std::string& sample, const std::string& name);

    coretest::TempFolder m_tmp;
    std::string m_program;
    std::unique_ptr<PageProfile> m_profile;
    std::unique_ptr<TfrmMain> m_window;
};

}  // namespace shelltest
