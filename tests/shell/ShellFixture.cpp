#include "ShellFixture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTabWidget>
#include <thread>

#include "EventWait.h"
#include "RunningServer.h"
#include "TestData.h"

namespace shelltest {

namespace {}  // namespace

std::string ServiceBase() {
    static RunningServer service;
    return service.Base();
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    return WaitUntil(done, timeoutMs);
}

std::string Evaluate(BrowserView* view, const QString& script) {
    QEventLoop loop;
    QString result;
    view->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld,
                                [&](const QVariant& value) {
                                    result = value.toString();
                                    loop.quit();
                                });
    loop.exec();
    return result.toStdString();
}

PagePlacement Placement(BrowserView* view) {
    const std::string json = Evaluate(view, R"((() => {
        const svg = document.querySelector('svg');
        if (!svg) return '{}';
        const r = svg.getBoundingClientRect();
        // The page document has no doctype: in quirks mode the body scrolls,
        // and its client size is the view's without the scroll bars.
        const e = document.scrollingElement;
        return JSON.stringify({
            left: r.left + scrollX, top: r.top + scrollY, width: r.width, height: r.height,
            boxWidth: parseFloat(svg.getAttribute('width')),
            boxHeight: parseFloat(svg.getAttribute('height')),
            scrollWidth: e.scrollWidth, scrollHeight: e.scrollHeight,
            clientWidth: e.clientWidth, clientHeight: e.clientHeight,
            viewWidth: innerWidth, viewHeight: innerHeight, scrollX: scrollX, scrollY: scrollY});
    })())");
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    PagePlacement p;
    p.left = o["left"].toDouble();
    p.top = o["top"].toDouble();
    p.width = o["width"].toDouble();
    p.height = o["height"].toDouble();
    p.boxWidth = o["boxWidth"].toDouble();
    p.boxHeight = o["boxHeight"].toDouble();
    p.scrollWidth = o["scrollWidth"].toDouble();
    p.scrollHeight = o["scrollHeight"].toDouble();
    p.clientWidth = o["clientWidth"].toDouble();
    p.clientHeight = o["clientHeight"].toDouble();
    p.viewWidth = o["viewWidth"].toDouble();
    p.viewHeight = o["viewHeight"].toDouble();
    p.scrollX = o["scrollX"].toDouble();
    p.scrollY = o["scrollY"].toDouble();
    return p;
}

void MakeProgramFolder(const std::string& folder, const std::string& serviceBase) {
    coretest::fs::create_directories(folder);
    for (const char* module : {"aeslib.so", "httplib.so", "httpcurl.so", "printofdlib.so"})
        coretest::fs::create_symlink(coretest::kProgramDir + module, folder + module);
    coretest::WriteFile(folder + "SERVER.INI", "[CONNECT]\r\nREQURL=" + serviceBase + "\r\n");
}

void ReaderTest::SetUp() {
    StartReader(ServiceBase());
}

void ReaderTest::StartReader(const std::string& serviceBase,
                             const std::function<void(const std::string&)>& prepare) {
    m_window.reset();
    m_program = m_tmp.Folder() + "prog/";
    coretest::fs::remove_all(m_program);
    MakeProgramFolder(m_program, serviceBase);
    if (prepare) prepare(m_program);
    m_profile = std::make_unique<PageProfile>();
    m_window = std::make_unique<TfrmMain>(m_program, "", *m_profile);
    ASSERT_TRUE(m_window->StartUp());
    m_window->show();
    ASSERT_TRUE(WaitFor([&] { return m_window->Ready(); }));
    // Shortcuts act in the active window; Xvfb has no window manager to activate it.
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
}

void ReaderTest::TearDown() {
    m_window.reset();
    m_profile.reset();
}

BrowserView* ReaderTest::ActiveView() const {
    QWidget* sheet = m_window->TabControl()->currentWidget();
    return sheet ? sheet->findChild<BrowserView*>() : nullptr;
}

BrowserView* ReaderTest::Open(const std::string& file) {
    const int before = m_window->TabControl()->count();
    m_window->WMCopyData(file);
    EXPECT_EQ(m_window->TabControl()->count(), before + 1) << file;  // at once, still opening
    QWidget* sheet = m_window->TabControl()->widget(before);
    if (!sheet) return nullptr;
    BrowserView* view = nullptr;
    // Loading a page takes a round to the page's own process: the view is
    // watched before its first page can have been shown.
    EXPECT_TRUE(WaitFor([&] { return (view = sheet->findChild<BrowserView*>()) != nullptr; }))
        << file << " never opened";
    if (!view) return nullptr;
    QSignalSpy shown(view, &BrowserView::DocumentShown);
    EXPECT_TRUE(WaitFor([&] { return shown.count() > 0; })) << file << " never showed";
    return view;
}

BrowserView* ReaderTest::WaitForView(int index) {
    QWidget* sheet = m_window->TabControl()->widget(index);
    BrowserView* view = nullptr;
    if (sheet) WaitFor([&] { return (view = sheet->findChild<BrowserView*>()) != nullptr; });
    return view;
}

std::string ReaderTest::ShownTransform() {
    return Evaluate(ActiveView(), "document.querySelector('svg').getAttribute('transform')");
}

void ReaderTest::ShowsAfter(const std::function<void()>& action) {
    QSignalSpy shown(ActiveView(), &BrowserView::DocumentShown);
    action();
    EXPECT_TRUE(WaitFor([&] { return shown.count() > 0; }));
}

std::string ReaderTest::CopyOf(const std::string& sample, const std::string& name) {
    const std::string file = m_tmp.Folder() + name;
    coretest::WriteFile(file, testdata::Read(sample));
    return file;
}

}  // namespace shelltest
