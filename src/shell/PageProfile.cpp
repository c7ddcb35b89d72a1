#include "PageProfile.h"

#include <QBuffer>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <utility>

namespace {

// Whether OpenGL here is drawn by the processor: Mesa's software rasterizers,
// as on a virtual display or a machine without a GPU driver. False when no
// context can be made, so that Qt's own choice then stands.
bool SoftwareOpenGL() {
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface)) return false;
    const auto* name = context.functions()->glGetString(GL_RENDERER);
    const QByteArray renderer = QByteArray(reinterpret_cast<const char*>(name)).toLower();
    context.doneCurrent();
    for (const char* software : {"llvmpipe", "softpipe", "software rasterizer", "swrast"})
        if (renderer.contains(software)) return true;
    return false;
}

// The views draw through Qt Quick, by default on OpenGL. Where OpenGL is a
// software rasterizer, every repaint of the window goes through an emulated
// GPU and waits for it, and a new view holds the window up for tens of
// milliseconds; Qt Quick's own software renderer draws the same pages
// directly, at a fraction of the cost. Decided once, before the first view:
// the choice cannot change afterwards. A renderer named in the environment is
// left alone.
void ChooseViewRenderer() {
    static bool chosen = false;
    if (std::exchange(chosen, true)) return;
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") ||
        qEnvironmentVariableIsSet("QSG_RHI_BACKEND"))
        return;
    if (SoftwareOpenGL()) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

QWebEngineProfile* NewProfile(QObject* parent) {
    ChooseViewRenderer();
    return new QWebEngineProfile(parent);  // no storage name: nothing on disk
}

}  // namespace

// Serves the published documents; anything else is "not found".
class PageProfile::SchemeHandler : public QWebEngineUrlSchemeHandler {
  public:
    explicit SchemeHandler(PageProfile& owner)
        : QWebEngineUrlSchemeHandler(&owner), m_owner(owner) {}
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const QByteArray html = m_owner.Document(job->requestUrl());
        if (html.isNull()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* body = new QBuffer(job);  // the job owns and frees it
        body->setData(html);
        job->reply("text/html;charset=utf-8", body);
    }

  private:
    PageProfile& m_owner;
};

// Lets through the page documents and their inline data.
// Called on the browser's IO thread: it looks at nothing but the request.
class PageProfile::Interceptor : public QWebEngineUrlRequestInterceptor {
  public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        const bool own = url.scheme() == QLatin1String(kScheme) || url.scheme() == "data";
        if (!own) info.block(true);
    }
};

void PageProfile::RegisterScheme() {
    // A pinch on a touch screen would zoom inside the browser, past the reader's
    // layout and its zoom list; the views turn pinches into zoom steps instead.
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--disable-pinch"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --disable-pinch").trimmed());
    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

PageProfile::PageProfile(QObject* parent)
    : QObject(parent),
      m_profile(NewProfile(this)),
      m_handler(new SchemeHandler(*this)),
      m_interceptor(new Interceptor(this)) {
    m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_profile->installUrlSchemeHandler(kScheme, m_handler);
    m_profile->setUrlRequestInterceptor(m_interceptor);
    QWebEngineSettings* s = m_profile->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    // A link to a scheme the browser does not know would go to the desktop.
    s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
}

PageProfile::~PageProfile() {
    // The profile's pages belong to views that are gone by now.
    m_profile->removeAllUrlSchemeHandlers();
}

namespace {

QUrl PageUrl(const QString& path) {
    QUrl url;
    url.setScheme(PageProfile::kScheme);
    url.setHost(QStringLiteral("page"));
    url.setPath(path);
    return url;
}

}  // namespace

QUrl PageProfile::Publish(const QObject* owner, QByteArray html) {
    Forget(owner);
    const QString path = QStringLiteral("/%1.html").arg(++m_serial);
    m_documents.insert(path, std::move(html));
    m_current.insert(owner, path);
    return PageUrl(path);
}

void PageProfile::Forget(const QObject* owner) {
    auto it = m_current.find(owner);
    if (it == m_current.end()) return;
    m_documents.remove(*it);
    m_current.erase(it);
}

QByteArray PageProfile::Document(const QUrl& url) const {
    return m_documents.value(url.path());
}
