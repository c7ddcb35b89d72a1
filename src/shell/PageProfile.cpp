#include "PageProfile.h"

#include <QBuffer>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

// Serves the published documents; anything else is "not found".
class PageProfile::SchemeHandler : public QWebEngineUrlSchemeHandler {
  public:
    explicit SchemeHandler(PageProfile& owner) : QWebEngineUrlSchemeHandler(&owner), m_owner(owner) {}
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
      m_profile(new QWebEngineProfile(this)),  // no storage name: nothing on disk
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
