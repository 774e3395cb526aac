/*
 * Sets up the web engine profile the chat panes render in. A custom scheme serves an empty pane
 * page and files below the Picture folder. An interceptor blocks every request except that scheme,
 * data URLs and about:blank. Settings turn off scripts, plugins and access from local content to
 * files or remote URLs. Profiles are made once for each canonical picture root and live until the
 * application object goes. Both the renderer limit and the scheme registration must come before
 * the web engine starts, because the engine reads the flags variable and custom schemes only at
 * startup.
 */
#include "chat/ChatWebProfile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include "chat/ChatHtml.h"
#include "chat/KeyedPicture.h"

namespace zov {

namespace {

// The size cap passed to PanePictureBytes for each picture.
constexpr qint64 kMaxPictureBytes = 8 * 1024 * 1024;

// Serves files below the Picture folder only; anything else fails.
class PictureSchemeHandler final : public QWebEngineUrlSchemeHandler {
public:
    PictureSchemeHandler(const QString& root, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent), root_(root) {}

    // Only GET is served. The pane page path gets a fixed empty UTF-8 page, other paths are mapped
    // below root_, and a path that does not map fails as not found.
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        if (job->requestMethod() != "GET") {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        if (job->requestUrl().path() == QLatin1String(kPanePagePath)) {
            // Giving the buffer the job as parent frees it along with the request.
            auto* page = new QBuffer(job);
            page->setData(
                QByteArrayLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                                  "</head><body></body></html>"));
            job->reply("text/html", page);
            return;
        }
        const QString path = PicturePathFromUrl(root_, job->requestUrl().toString());
        if (path.isEmpty()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        // Pictures are small: read them whole so the reply never waits on a file.
        QByteArray mime;
        QByteArray bytes = PanePictureBytes(path, kMaxPictureBytes, &mime);
        // An empty MIME type is the only failure signal checked here; the bytes are not looked at.
        if (mime.isEmpty()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* body = new QBuffer(job);
        body->setData(std::move(bytes));
        job->reply(mime, body);
    }

private:
    QString root_;
};

// The panes load nothing but their own pictures.
class PaneRequestInterceptor final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    // Setting block(false) on allowed requests explicitly passes them, so http, https and file
    // URLs inside a pane never load.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QString scheme = info.requestUrl().scheme();
        const bool allowed = scheme == QLatin1String(kPictureScheme) ||
                             scheme == QLatin1String("data") ||
                             (scheme == QLatin1String("about") &&
                              info.requestUrl().path() == QLatin1String("blank"));
        info.block(!allowed);
    }
};

}  // namespace

void LimitWebRenderers(int processes) {
    constexpr const char* kVariable = "QTWEBENGINE_CHROMIUM_FLAGS";
    QByteArray flags = qgetenv(kVariable);
    // A renderer limit that is already set is left as it is. Otherwise the flag is appended after
    // a space, so "--foo" becomes "--foo --renderer-process-limit=2".
    if (flags.contains("--renderer-process-limit")) {
        return;
    }
    if (!flags.isEmpty()) {
        flags += ' ';
    }
    flags += "--renderer-process-limit=" + QByteArray::number(processes);
    qputenv(kVariable, flags);
}

void RegisterChatSchemes() {
    // For an unknown name, schemeByName returns a scheme whose name does not match, so a second
    // call does nothing.
    if (QWebEngineUrlScheme::schemeByName(kPictureScheme).name() == kPictureScheme) {
        return;
    }
    QWebEngineUrlScheme scheme(kPictureScheme);
    // Path syntax means the URLs have no host or port. SecureScheme makes pages served from it
    // count as secure contexts.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QWebEngineProfile* ChatPaneProfile(const QString& pictureRoot) {
    static QHash<QString, QWebEngineProfile*> profiles;
    const QString root = QDir(pictureRoot).canonicalPath();
    if (auto* existing = profiles.value(root)) {
        return existing;
    }
    // Off the record: panes keep no cache or cookies on disk.
    auto* profile = new QWebEngineProfile(QCoreApplication::instance());
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    auto* s = profile->settings();
    s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadImages, true);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    // The handler and interceptor are parented to the profile and are freed with it. The handler
    // gets the canonical root, the same one used as the cache key.
    profile->installUrlSchemeHandler(kPictureScheme, new PictureSchemeHandler(root, profile));
    profile->setUrlRequestInterceptor(new PaneRequestInterceptor(profile));
    profiles.insert(root, profile);
    return profile;
}

}  // namespace zov
