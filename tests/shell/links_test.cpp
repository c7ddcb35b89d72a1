// A page view goes nowhere but to the documents it is given: a link in a
// page, of any scheme, clicked as a user clicks it, opens nothing, neither in
// the view nor on the desktop, and the page stays as it was.
#include <QDesktopServices>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "ShellFixture.h"

using namespace shelltest;

namespace {

// Takes the desktop's part for the schemes a link may name: what the view
// would hand to the desktop comes here instead.
class DesktopOpens : public QObject {
    Q_OBJECT
  public:
    explicit DesktopOpens(const QStringList& schemes) : m_schemes(schemes) {
        for (const QString& scheme : m_schemes)
            QDesktopServices::setUrlHandler(scheme, this, "Open");
    }
    ~DesktopOpens() override {
        for (const QString& scheme : m_schemes) QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> opened;

  public slots:
    void Open(const QUrl& url) { opened << url; }

  private:
    QStringList m_schemes;
};

// The centre of the element `id` in view coordinates.
QPoint CentreOf(BrowserView* view, const QString& id) {
    const std::string xy =
        Evaluate(view, "(function(){var r=document.getElementById('" + id +
                           "').getBoundingClientRect();return Math.round(r.left+r.width/2)+','+"
                           "Math.round(r.top+r.height/2);})()");
    const auto comma = xy.find(',');
    if (comma == std::string::npos) return {};
    return {std::stoi(xy.substr(0, comma)), std::stoi(xy.substr(comma + 1))};
}

}  // namespace

TEST(PageLinks, ALinkOfAnySchemeOpensNothingAndThePageStays) {
    struct Link {
        const char* name;
        const char* href;
    };
    const std::vector<Link> links = {{"http", "http://example.com/"},
                                     {"https", "https://example.com/"},
                                     {"file", "file:///etc/passwd"},
                                     {"smb", "smb://fileserver/share/invoice.ofd"},
                                     {"mailto", "mailto:someone@example.com"},
                                     {"javascript", "javascript:document.title='ran'"},
                                     {"data", "data:text/html,<h1>elsewhere</h1>"},
                                     {"fragment", "#below"}};
    QString html = QStringLiteral("<html><body style='margin:0'><p id='marker'>page</p>");
    for (const Link& link : links)
        html +=
            QStringLiteral("<a id='%1' href='%2' style='display:block;height:40px'>%1</a>")
                .arg(QString::fromUtf8(link.name), QString::fromUtf8(link.href).toHtmlEscaped());
    html +=
        QStringLiteral("<div style='height:4000px'></div><p id='below'>below</p></body></html>");

    PageProfile profile;
    QObject mainWindow;
    QWidget host;
    host.resize(600, 500);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new BrowserView(profile, &mainWindow, "links", &host);
    layout->addWidget(view);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    QSignalSpy shown(view, &BrowserView::DocumentShown);
    view->LoadDocument(html.toStdString());
    ASSERT_TRUE(WaitFor([&] { return shown.count() > 0; }));
    const QUrl page = view->url();

    DesktopOpens desktop({"http", "https", "file", "smb", "mailto", "data", "javascript"});
    QSignalSpy started(view->page(), &QWebEnginePage::loadStarted);
    QSignalSpy changed(view->page(), &QWebEnginePage::urlChanged);
    for (const Link& link : links) {
        const QPoint at = CentreOf(view, QString::fromUtf8(link.name));
        ASSERT_FALSE(at.isNull()) << link.name;
        ASSERT_TRUE(view->focusProxy()) << "the view has no input widget";
        QTest::mouseClick(view->focusProxy(), Qt::LeftButton, Qt::NoModifier, at);
        // Nothing is to happen: wait a while for anything that might.
        EXPECT_FALSE(WaitFor(
            [&] { return !desktop.opened.isEmpty() || started.count() > 0 || changed.count() > 0; },
            1000))
            << link.name << " opened " << desktop.opened.size() << " started " << started.count()
            << " changed " << changed.count() << " " << view->url().toString().toStdString();
        EXPECT_TRUE(desktop.opened.isEmpty()) << link.name << " went to the desktop";
        EXPECT_EQ(view->url(), page) << link.name;
        EXPECT_EQ(Evaluate(view,
                           "String(document.getElementById('marker') !== null && "
                           "window.scrollY === 0 && document.title !== 'ran')"),
                  "true")
            << link.name;
        desktop.opened.clear();
        started.clear();
        changed.clear();
    }
}

#include "links_test.moc"
