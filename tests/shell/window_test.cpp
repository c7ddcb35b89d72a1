// The reader's window with real page views and the real local service.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineHistory>
#include <QWheelEvent>

#include "FakeService.h"
#include "ServiceProxy.h"
#include "ShellFixture.h"
#include "TestData.h"
#include "tabs/DocumentTabs.h"

using namespace shelltest;

namespace {

// Looks the button up by object name among all of the window's descendants. The names do not say
// what a button does, so each use notes its command beside it.
QToolButton* Button(TfrmMain& window, const char* name) {
    return window.findChild<QToolButton*>(name);
}

// A PDF of A5 landscape pages, each a red block in the top left corner and its
// number written beside it.
void WritePdf(const std::string& file, int pages) {
    // The painter is destroyed before the writer at the end of the function, which ends painting,
    // so the file is complete only once this returns.
    QPdfWriter pdf(QString::fromStdString(file));
    pdf.setPageSize(QPageSize(QPageSize::A5));
    pdf.setPageOrientation(QPageLayout::Landscape);
    // At 72 dots per inch one device unit is one point. The landscape A5 page is then about 595 by
    // 420 units, so the 200 by 120 block and the text at x 220 both land on it.
    pdf.setResolution(72);
    QPainter painter(&pdf);
    for (int page = 1; page <= pages; ++page) {
        // The writer starts with one page already open, so a new page is begun only before the
        // second and later pages; calling it for page one would leave a blank first page.
        if (page > 1) pdf.newPage();
        painter.fillRect(QRect(0, 0, 200, 120), Qt::red);
        painter.drawText(QPoint(220, 60), QStringLiteral("第%1页").arg(page));
    }
}

// Whether the view comes to show at least `dots` red dots (every second pixel
// of every second row): a page has loaded before the compositor has drawn it.
bool ShowsRed(BrowserView* view, int dots) {
    // WaitFor is given a 10000 ms limit, so a page that never draws fails after ten seconds
    // instead of hanging.
    return WaitFor(
        [&] {
            const QImage shot = view->grab().toImage();
            int red = 0;
            // Sampling every second row and column reads a quarter of the pixels; dots counts
            // samples, so a count of 500 stands for about 2000 red pixels.
            for (int y = 0; y < shot.height(); y += 2)
                for (int x = 0; x < shot.width(); x += 2) {
                    const QColor c = shot.pixelColor(x, y);
                    // The bounds accept any strongly red pixel rather than exact 255,0,0, so
                    // smoothed edges or a converted shade of the red still count.
                    if (c.red() > 150 && c.green() < 110 && c.blue() < 110) ++red;
                }
            return red >= dots;
        },
        10000);
}

}  // namespace

TEST_F(ReaderTest, AnInvoiceOpensAndShowsItsFirstPage) {
    BrowserView* view = Open(testdata::Path("invoice.ofd").string());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(m_window->TabControl()->tabText(0), "invoice.ofd");
    EXPECT_EQ(m_window->PageIndicator()->text(), "1/1");
    EXPECT_EQ(m_window->ZoomList()->currentText(), "实际大小");
    EXPECT_EQ(m_window->windowTitle(), "invoice.ofd - 睿览OFD阅读器");
    // The page is drawn: the invoice's red frame lies inside the view.
    EXPECT_TRUE(ShowsRed(view, 50)) << "no red ink of the invoice on screen";
}

// The seal's verdict coming into the status bar after the page shows moves
// nothing: the page is laid out and loaded once. A verdict that brings a bar
// above the page (here: no trust anchor for the signer) takes its room from
// the view, as a browser's information bar does: the page is laid out once
// more for the smaller view, and no more.
TEST_F(ReaderTest, TheSealVerdictArrivingLoadsNoPageAgain) {
    // Each pair names a sample and the most history entries its view may gather: one for the plain
    // document, two for the sealed one whose verdict adds a bar and a second layout.
    for (const auto& [sample, loads] :
         {std::pair{"hello.ofd", 1}, std::pair{"invoice-sealed.ofd", 2}}) {
        SCOPED_TRACE(sample);
        BrowserView* view = Open(testdata::Path(sample).string());
        ASSERT_NE(view, nullptr);
        auto* verdict = m_window->findChild<QLabel*>("sealVerdict");
        ASSERT_NE(verdict, nullptr);
        // The verdict is in once the label holds some text other than the one it shows while the
        // check is still running.
        ASSERT_TRUE(WaitFor(
            [&] { return !verdict->text().isEmpty() && verdict->text() != "正在验证签章…"; }));
        // WaitFor serves here as a 500 ms pause that keeps handling events, since its condition
        // only turns true once the timer passes 500; its result is not checked.
        QElapsedTimer settle;
        settle.start();
        WaitFor([&] { return settle.elapsed() > 500; });  // past the view's settling of a new size
        // The view's history count is taken as the number of loads, which must not exceed the
        // sample's bound.
        EXPECT_LE(view->history()->count(), loads);
    }
}

TEST_F(ReaderTest, APdfChosenWithOpenShowsItsPagesLikeAnOfd) {
    // The non-ASCII stem means both the tab text and the file type are checked against a Chinese
    // file name.
    const std::string file = m_tmp.Folder() + "发票.pdf";
    WritePdf(file, 2);
    m_window->Tabs().OpenFiles({file});  // what "打开" does with the chosen files
    ASSERT_EQ(m_window->TabControl()->count(), 1);
    BrowserView* view = WaitForView(0);
    ASSERT_NE(view, nullptr);
    // The spy is attached to this tab's view, and the test waits for its first DocumentShown
    // before reading the indicator, whose "1/2" comes from the two pages WritePdf drew.
    QSignalSpy shown(view, &BrowserView::DocumentShown);
    ASSERT_TRUE(WaitFor([&] { return shown.count() > 0; }));
    EXPECT_EQ(m_window->TabControl()->tabText(0), "发票.pdf");
    EXPECT_EQ(m_window->PageIndicator()->text(), "1/2");
    // The red block in the PDF's corner must reach the screen, not only load.
    EXPECT_TRUE(ShowsRed(ActiveView(), 500)) << "the page's red block is not shown";
    ShowsAfter([&] { Button(*m_window, "RzToolButton2")->click(); });  // "顺时针"
    const std::string turned = ShownTransform();
    // After one clockwise turn the page's transform text must contain rotate(90).
    EXPECT_NE(turned.find("rotate(90)"), std::string::npos) << turned;
    ShowsAfter([&] { Button(*m_window, "RzToolButton6")->click(); });  // "下一页"
    EXPECT_EQ(m_window->PageIndicator()->text(), "2/2");
}

// CopyOf puts invoice.ofd's bytes under a new name, so the window receives a new path whose
// content it already shows.
TEST_F(ReaderTest, TheSameContentUnderTwoNamesOpensOneTab) {
    Open(testdata::Path("invoice.ofd").string());
    Open(testdata::Path("hello.ofd").string());
    m_window->WMCopyData(CopyOf("invoice.ofd", "另一个名字.ofd"));
    // Its tab shows until the content is known, then gives way to the open one.
    EXPECT_TRUE(WaitFor([&] { return m_window->TabControl()->count() == 2; }));
    // After the duplicate tab gives way, the first tab, which already holds the invoice, becomes
    // current rather than hello.ofd, which was opened last.
    EXPECT_EQ(m_window->TabControl()->currentIndex(), 0);
    EXPECT_EQ(m_window->PageIndicator()->text(), "1/1");
}

TEST_F(ReaderTest, HandedOverFilesOpenByTheirTypeWhateverTheCaseOfTheirName) {
    const std::string pdf = m_tmp.Folder() + "扫描件";  // a PDF known by its content only
    WritePdf(pdf, 1);
    // The OFD copy has an upper-case extension and the PDF none, so neither can be recognised by a
    // lower-case suffix.
    for (const std::string& file : {CopyOf("invoice.ofd", "发票.OFD"), pdf}) {
        SCOPED_TRACE(file);
        const int tabs = m_window->TabControl()->count();
        EXPECT_NE(Open(file), nullptr);
        // Each file adds exactly one tab, in order, which the tab texts below confirm.
        EXPECT_EQ(m_window->TabControl()->count(), tabs + 1);
    }
    EXPECT_EQ(m_window->TabControl()->tabText(0), "发票.OFD");
    EXPECT_EQ(m_window->TabControl()->tabText(1), "扫描件");
}

TEST_F(ReaderTest, ZoomRotationAndPagingReachThePage) {
    Open(testdata::Path("invoice-5pages-sealed.ofd").string());
    EXPECT_EQ(m_window->PageIndicator()->text(), "1/5");
    // Setting 100% first gives the zoom-in step a known start: one step up from 100% is 125%.
    ShowsAfter([&] { m_window->View().SelectZoomStep(6); });     // "100%"
    ShowsAfter([&] { Button(*m_window, "BtnUndo")->click(); });  // "放大"
    EXPECT_EQ(m_window->ZoomList()->currentText(), "125%");
    // Cutting the transform at ")scale" drops whatever precedes the scale, so only scale and
    // rotation are compared.
    EXPECT_EQ(ShownTransform().substr(ShownTransform().find(")scale")), ")scale(1.25)rotate(0)");
    ShowsAfter([&] { Button(*m_window, "RzToolButton2")->click(); });  // "顺时针"
    // Turning keeps the zoom: the scale stays 1.25 while the rotation becomes 90.
    EXPECT_EQ(ShownTransform().substr(ShownTransform().find(")scale")), ")scale(1.25)rotate(90)");
    ShowsAfter([&] { Button(*m_window, "RzToolButton6")->click(); });  // "下一页"
    EXPECT_EQ(m_window->PageIndicator()->text(), "2/5");
    ShowsAfter([&] { Button(*m_window, "RzToolButton7")->click(); });  // "尾页"
    EXPECT_EQ(m_window->PageIndicator()->text(), "5/5");
    // The paging keys page the document also while the page itself has the focus.
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    // Focus goes to the view's focus proxy, the widget that takes the page's input, so Home is
    // typed into the page and not into the toolbar.
    ActiveView()->focusProxy()->setFocus();
    ShowsAfter([&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home); });
    EXPECT_EQ(m_window->PageIndicator()->text(), "1/5");
    // Choosing from the zoom list.
    ShowsAfter([&] {
        // setCurrentIndex alone does not emit activated, which Qt emits only for a user's choice,
        // so the test emits it to take that path; index 4 gives 0.5 while the rotation of 90
        // stays.
        m_window->ZoomList()->setCurrentIndex(4);
        emit m_window->ZoomList()->activated(4);
    });
    EXPECT_EQ(ShownTransform().substr(ShownTransform().find(")scale")), ")scale(0.5)rotate(90)");
}

TEST_F(ReaderTest, EachTabKeepsItsOwnIndicatorAndZoom) {
    Open(testdata::Path("invoice-5pages-sealed.ofd").string());
    // The first tab is moved to page 2 and set to fit height, so its state differs from the
    // defaults the second tab opens with.
    ShowsAfter([&] { Button(*m_window, "RzToolButton6")->click(); });
    ShowsAfter([&] { Button(*m_window, "BtnPaste")->click(); });  // "适合高度"
    Open(testdata::Path("invoice.ofd").string());
    EXPECT_EQ(m_window->PageIndicator()->text(), "1/1");
    EXPECT_EQ(m_window->ZoomList()->currentIndex(), 0);
    m_window->TabControl()->setCurrentIndex(0);
    // Switching back restores the first tab's own page and zoom into the indicator and list the
    // tabs share.
    EXPECT_EQ(m_window->PageIndicator()->text(), "2/5");
    EXPECT_EQ(m_window->ZoomList()->currentText(), "适合高度");
    m_window->TabControl()->setCurrentIndex(1);
    EXPECT_EQ(m_window->PageIndicator()->text(), "1/1");
    EXPECT_EQ(m_window->ZoomList()->currentText(), "实际大小");
}

TEST_F(ReaderTest, FilesChosenTogetherShowTheLastAndLayOutTheOthersWhenActivated) {
    const std::vector<std::string> files = {testdata::Path("hello.ofd").string(),
                                            testdata::Path("invoice.ofd").string(),
                                            testdata::Path("invoice-sealed.ofd").string()};
    m_window->Tabs().OpenFiles(files);
    ASSERT_EQ(m_window->TabControl()->count(), 3);
    // Of files opened together, the last becomes current.
    EXPECT_EQ(m_window->TabControl()->currentIndex(), 2);
    BrowserView* last = WaitForView(2);
    ASSERT_NE(last, nullptr);
    QSignalSpy shown(last, &BrowserView::DocumentShown);
    ASSERT_TRUE(WaitFor([&] { return shown.count() > 0; }));
    // TabKeyOf derives the registry key from the path, so the first tab's entry is found without
    // reaching its widget.
    const std::string first = DocumentTabs::TabKeyOf(files[0]);
    ASSERT_TRUE(WaitFor([&] { return m_window->Registry().Find(first).has_value(); }));
    // layoutPending stays 1 for a tab that was opened but never shown; only the current tab was
    // laid out.
    EXPECT_EQ(m_window->Registry().Find(first)->layoutPending, 1);

    // Moving the list to index 9 before the switch shows that switching reloads the list from the
    // tab: the first tab comes up with its own zoom, not the index-9 entry.
    m_window->ZoomList()->setCurrentIndex(9);
    QSignalSpy firstShown(m_window->TabControl()->widget(0)->findChild<BrowserView*>(),
                          &BrowserView::DocumentShown);
    // Activating the tab runs its deferred layout. DocumentShown and layoutPending falling to 0
    // confirm it.
    m_window->TabControl()->setCurrentIndex(0);
    ASSERT_TRUE(WaitFor([&] { return firstShown.count() > 0; }));
    EXPECT_EQ(m_window->ZoomList()->currentText(), "实际大小");
    EXPECT_EQ(m_window->Registry().Find(first)->layoutPending, 0);
}

TEST_F(ReaderTest, ClosingTheMiddleTabActivatesTheFirst) {
    Open(testdata::Path("hello.ofd").string());
    Open(testdata::Path("invoice-5pages-sealed.ofd").string());
    Open(testdata::Path("invoice.ofd").string());
    QTabWidget* tabs = m_window->TabControl();
    // Making the middle tab current means closing it must choose a new current tab.
    tabs->setCurrentIndex(1);
    // Only the active tab offers its close button.
    EXPECT_TRUE(tabs->tabBar()->tabButton(1, QTabBar::RightSide)->isVisible());
    EXPECT_FALSE(tabs->tabBar()->tabButton(0, QTabBar::RightSide)->isVisible());
    // The tab widget's object name is the registry key; it is read before the close.
    const std::string middle = tabs->currentWidget()->objectName().toStdString();
    // Emitting tabCloseRequested takes the path a click on the tab's close button takes.
    emit tabs->tabCloseRequested(1);
    EXPECT_EQ(tabs->count(), 2);
    // Index 0 is the left neighbour; the tab that stood to the right now sits at index 1 and is
    // not chosen.
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_EQ(tabs->tabText(0), "hello.ofd");
    EXPECT_EQ(m_window->PageIndicator()->text(), "1/1");
    EXPECT_FALSE(m_window->Registry().Find(middle));
    EXPECT_EQ(m_window->windowTitle(), "hello.ofd - 睿览OFD阅读器");
}

TEST_F(ReaderTest, APageDocumentAboveTwoMegabytesShows) {
    BrowserView* view = Open(testdata::Path("hello.ofd").string());
    // A grey body with a 300 by 200 green rectangle; the comment padding below only adds size.
    std::string big =
        "<html><body bgcolor='#A0A0A0'><svg width=\"300\" height=\"200\">"
        "<rect width=\"300\" height=\"200\" fill=\"#00ff00\"/>";
    while (big.size() < 3 * 1024 * 1024) big += "<!-- padding to pass the limit of setHtml -->";
    big += "</svg></body></html>";
    ShowsAfter([&] { m_window->LoadPage(view, big); });
    // A length above three million characters shows the whole text arrived, so a page cut short or
    // refused fails here.
    EXPECT_EQ(Evaluate(view, "String(document.documentElement.outerHTML.length > 3000000)"),
              "true");
    QColor c;
    EXPECT_TRUE(WaitFor(
        [&] {
            // Point 60,60 lies well inside the rectangle, past the body's margin, so it is pure
            // green once the page is drawn.
            c = view->grab().toImage().pixelColor(60, 60);
            return c == QColor(0, 255, 0);
        },
        10000))
        << c.name().toStdString();
}

TEST_F(ReaderTest, PagesRunNoScriptAndFetchNothing) {
    int fetched = 0;
    // The fake service counts every request it receives; the page must cause none.
    FakeService remote([&](const Recorded&) {
        ++fetched;
        return Reply{200, "x"};
    });
    BrowserView* view = Open(testdata::Path("hello.ofd").string());
    // The page pulls an image and a stylesheet from that service, sets the title from a script,
    // and carries one image inline as data.
    const std::string html =
        "<html><body bgcolor='#A0A0A0'><svg width=\"10\" height=\"10\"></svg>"
        "<img src=\"" +
        remote.Base() +
        "remote.png\">"
        "<link rel=\"stylesheet\" href=\"" +
        remote.Base() +
        "style.css\">"
        "<script>document.title = 'script ran';</script>"
        "<img "
        "src=\"data:image/"
        "png;base64,"
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5Erk"
        "Jggg==\" id=\"inline\">"
        "</body></html>";
    ShowsAfter([&] { m_window->LoadPage(view, html); });
    // The half-second wait gives any fetch time to reach the service before the counts are read.
    QTest::qWait(500);
    // An empty title means the script did not run.
    EXPECT_EQ(Evaluate(view, "document.title"), "");
    EXPECT_EQ(fetched, 0);
    EXPECT_TRUE(remote.Requests().empty());
    // Inline data still shows.
    EXPECT_EQ(Evaluate(view, "String(document.getElementById('inline').naturalWidth)"), "1");
}

TEST_F(ReaderTest, ThePageMenuOffersExactlyItsThreeCommands) {
    BrowserView* view = Open(testdata::Path("hello.ofd").string());
    QStringList items;
    QTimer poll;
    // Every 50 ms the timer looks for an open popup, records its entries with "-" for separators,
    // and closes it so the right click can return.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions()) items << (a->isSeparator() ? "-" : a->text());
            menu->close();
        }
    });
    poll.start(50);
    // A real right click: Chromium asks the view for its menu.
    QWidget* surface = view->focusProxy();
    ASSERT_NE(surface, nullptr);
    QTest::mouseClick(surface, Qt::RightButton, {}, QPoint(20, 20));
    ASSERT_TRUE(WaitFor([&] { return !items.isEmpty(); }, 5000));
    // Exactly these entries in this order: three commands split by two separators.
    EXPECT_EQ(items, (QStringList{"验证", "-", "复制", "-", "打印"}));
}

TEST_F(ReaderTest, TheWheelOnTheWindowChangesNothing) {
    Open(testdata::Path("invoice.ofd").string());
    const std::string before = ShownTransform();
    // A Ctrl-held wheel step of 120 upward, sent to the window itself outside the page.
    QWheelEvent wheel(QPointF(5, 5), m_window->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    // sendEvent returns true, so the window takes the event; the zoom list and the transform must
    // stay as they were.
    EXPECT_TRUE(QApplication::sendEvent(m_window.get(), &wheel));
    EXPECT_EQ(m_window->ZoomList()->currentIndex(), 0);
    EXPECT_EQ(ShownTransform(), before);
}

TEST_F(ReaderTest, ThreeFilesDroppedAtOnceEachShowTheirPageAndAreAskedForOnce) {
    // The proxy sits between window and service and counts what is asked by kind and file bytes;
    // pointing m_FPURL at it routes the window's requests through it.
    ServiceProxy service(ServiceBase());
    m_window->App().m_FPURL = service.Base();
    const std::vector<std::string> files = {testdata::Path("invoice.ofd").string(),
                                            testdata::Path("hello.ofd").string(),
                                            testdata::Path("invoice-sealed.ofd").string()};
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& file : files) urls << QUrl::fromLocalFile(QString::fromStdString(file));
    data.setUrls(urls);
    // Straight to the window's handler: a synthetic drop is refused by Qt's drag
    // machinery when no drag is under way.
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Calling QObject::event reaches the window's own handler directly, and each of the three
    // files must gain a tab.
    static_cast<QObject*>(m_window.get())->event(&drop);
    ASSERT_EQ(m_window->TabControl()->count(), 3);
    for (int i = 0; i < 3; ++i) ASSERT_NE(WaitForView(i), nullptr) << files[i];
    // Up to 120 s is allowed for every loader to go idle, so the counts read below are final.
    ASSERT_TRUE(WaitFor([&] { return m_window->LoadersIdle(); }, 120000));

    // N1Click runs before the recent menu's entries are read, and each dropped path must be among
    // them.
    m_window->N1Click();
    QStringList recent;
    for (QAction* item : m_window->RecentMenu()->actions()) recent << item->text();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(files[i]);
        BrowserView* view = m_window->TabControl()->widget(i)->findChild<BrowserView*>();
        EXPECT_TRUE(WaitFor([&] {
            return Evaluate(view, "String(document.querySelector('svg') !== null)") == "true";
        })) << "no page shown";
        EXPECT_TRUE(recent.contains(QString::fromStdString(files[i])));
        // The file's bytes are read by the name after the last slash and matched against what the
        // service received. Pages, page images and seal must each be asked once per file, though
        // all three loaded at once.
        const std::string bytes = testdata::Read(files[i].substr(files[i].rfind('/') + 1));
        for (Asking what : {Asking::Pages, Asking::PageImages, Asking::Seal})
            EXPECT_EQ(service.Asked(what, bytes), 1) << static_cast<int>(what);
    }
}

TEST_F(ReaderTest, ShortcutsActWhileThePageHasTheFocus) {
    Open(testdata::Path("hello.ofd").string());
    Open(testdata::Path("invoice-5pages-sealed.ofd").string());
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    ActiveView()->focusProxy()->setFocus();
    // Each key goes to whichever widget holds focus, here the page's focus proxy.
    auto key = [](int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(k), m);
    };
    ShowsAfter([&] { key(Qt::Key_PageDown); });
    EXPECT_EQ(m_window->PageIndicator()->text(), "2/5");
    ShowsAfter([&] { key(Qt::Key_End); });
    EXPECT_EQ(m_window->PageIndicator()->text(), "5/5");
    ShowsAfter([&] { m_window->View().SelectZoomStep(6); });  // "100%"
    // From 100%, Ctrl+Plus and Ctrl+Minus step the zoom to 125% and back.
    ShowsAfter([&] { key(Qt::Key_Plus, Qt::ControlModifier); });
    EXPECT_EQ(m_window->ZoomList()->currentText(), "125%");
    ShowsAfter([&] { key(Qt::Key_Minus, Qt::ControlModifier); });
    EXPECT_EQ(m_window->ZoomList()->currentText(), "100%");
    // With the second of two tabs current, Ctrl+Tab wraps to the first.
    key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(m_window->TabControl()->currentIndex(), 0);
    // Focus is put into the now current page again, so Ctrl+W is also typed from inside a page; it
    // closes hello.ofd and leaves the five-page document.
    ActiveView()->focusProxy()->setFocus();
    key(Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(m_window->TabControl()->count(), 1);
    EXPECT_EQ(m_window->TabControl()->tabText(0), "invoice-5pages-sealed.ofd");
}
