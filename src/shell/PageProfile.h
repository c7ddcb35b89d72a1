// The browser profile every page view shares. Page content is data: JavaScript
// and plugins are off, nothing is stored on disk, and no request leaves a view
// except for the page document itself, which the views load from memory under
// the "lqpage" scheme (no size limit, unlike setHtml's 2 MB). Inline data (data:
// URLs of embedded fonts and pictures) never becomes a request and still shows.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QUrl>

class QWebEngineProfile;

class PageProfile : public QObject {
    Q_OBJECT
  public:
    static constexpr const char* kScheme = "lqpage";
    // Must run before the QApplication is created. Also leaves pinch zoom to
    // the reader (the browser's own is turned off).
    static void RegisterScheme();

    explicit PageProfile(QObject* parent = nullptr);
    ~PageProfile() override;

    QWebEngineProfile* Profile() const { return m_profile; }

    // The address under which `html` is served to the view `owner`; the owner's
    // previous document is dropped.
    QUrl Publish(const QObject* owner, QByteArray html);
    // Drops the owner's document (its view is going away).
    void Forget(const QObject* owner);

  private:
    class SchemeHandler;
    class Interceptor;

    QByteArray Document(const QUrl& url) const;

    QWebEngineProfile* m_profile;
    SchemeHandler* m_handler;
    Interceptor* m_interceptor;
    QHash<QString, QByteArray> m_documents;  // by url path
    QHash<const QObject*, QString> m_current;
    quint64 m_serial = 0;
};
