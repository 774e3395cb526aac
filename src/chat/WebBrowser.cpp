/*
 * An HTML pane over QtWebEngine. TkuvWebPage passes every navigation request to its browser and
 * drops the page's console messages. TkuvWebBrowser loads its own empty page and gathers DOM
 * statements in a text queue. It sends that queue as one script, at most once per 16 ms, and only
 * after loadFinished has set loaded_. After each load it styles the body, lets subclasses add to
 * the page, flushes the queue and lays the skin's colours over the page. TkuvWebView appends
 * fragments up to a row limit, then empties the pane, and links one style sheet.
 */
#include "chat/WebBrowser.h"

#include <QChildEvent>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QRegularExpression>
#include <QTimer>
#include <QWebEngineScript>

#include "chat/ChatHtml.h"
#include "chat/ChatWebProfile.h"
#include "session/PlainMessageBox.h"
#include "session/SetSkin.h"

namespace zov {

// The page the browser installs, so that its navigation decisions come from the browser's
// overridable OnNavigation.
class TkuvWebPage final : public QWebEnginePage {
public:
    TkuvWebPage(QWebEngineProfile* profile, TkuvWebBrowser* owner)
        : QWebEnginePage(profile, owner), owner_(owner) {}

protected:
    // Returning false cancels the load, so the owner alone decides what the pane may show.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        return owner_->OnNavigation(url, type, isMainFrame);
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {}

private:
    TkuvWebBrowser* owner_;
};

namespace {

const QString kBaseUrl = QString::fromLatin1(kPictureScheme) + QStringLiteral(":/");

// zovFix(root, all): gives every element below root (only those not seen yet
// unless `all`) a text colour that reads on the page's background (the
// body's, white when it has none): at least 5.5:1, blending the element's
// colour towards the skin's text colour (window.zovSkinFg; black or white
// by the background when the skin gives none) as far as needed. A changed
// element keeps its own colour in data-zo, restored on the next full pass (a
// skin change). The same rule as ReadableColor (session/SetSkin).
const QString kReadableScript = QStringLiteral(
    "if(!window.zovFix){window.zovFix=function(root,all){if(!root)return;"
    "function ch(v){v/=255;return v<=0.03928?v/12.92:Math.pow((v+0.055)/1.055,2.4);}"
    "function lum(c){return 0.2126*ch(c[0])+0.7152*ch(c[1])+0.0722*ch(c[2]);}"
    "function ratio(a,b){var x=lum(a),y=lum(b);return(Math.max(x,y)+0.05)/(Math.min(x,y)+0.05);}"
    "function rgb(t){var m=t.match(/[\\d.]+/g);"
    "return m&&m.length>=3&&!(m.length>3&&+m[3]==0)?[+m[0],+m[1],+m[2]]:null;}"
    "var bg=rgb(getComputedStyle(document.body).backgroundColor)||[255,255,255];"
    "var fg=window.zovSkinFg||(lum(bg)<0.18?[255,255,255]:[0,0,0]);"
    "var els=root.querySelectorAll(all?'*':'*:not([data-zc])');"
    "for(var i=0;i<els.length;i++){var e=els[i];"
    "if(e.hasAttribute('data-zo')){e.style.removeProperty('color');"
    "if(e.getAttribute('data-zo'))e.style.color=e.getAttribute('data-zo');"
    "e.removeAttribute('data-zo');}"
    "e.setAttribute('data-zc','');var c=rgb(getComputedStyle(e).color);"
    "if(!c||ratio(c,bg)>=5.5)continue;"
    "for(var s=1;s<=8;s++){var t=s/8,x=[0,1,2].map(function(k){"
    "return Math.floor(c[k]+(fg[k]-c[k])*t);});"
    "if(ratio(x,bg)>=5.5||s==8){e.setAttribute('data-zo',e.style.color);"
    "e.style.setProperty('color','rgb('+x.join(',')+')','important');break;}}}};}");

// Turns a colour into a script array, such as QColor(255,128,0) into "[255,128,0]". An invalid
// colour becomes null, so the readable-colour script picks black or white from the background's
// luminance.
QString JsRgb(const QColor& c) {
    return c.isValid() ? QStringLiteral("[%1,%2,%3]").arg(c.red()).arg(c.green()).arg(c.blue())
                       : QStringLiteral("null");
}

// A picture below the root given as a full or relative path -> its address.
QString PictureAddress(const QString& root, const QString& value) {
    // A blank or whitespace-only value gives an empty address, which setBackground stores as "no
    // background".
    if (value.trimmed().isEmpty()) {
        return {};
    }
    // An address already in the picture scheme is kept as it is, but only when it resolves to a
    // path below the root.
    if (value.startsWith(QString::fromLatin1(kPictureScheme) + QLatin1Char(':'))) {
        return PicturePathFromUrl(root, value).isEmpty() ? QString() : value;
    }
    QString path = value.trimmed();
    // Backslashes become slashes, so "sub\\a.png" is checked and converted as "sub/a.png".
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.contains(QStringLiteral("://"))) {
        return {};  // remote addresses are never loaded into a pane
    }
    return QDir::isAbsolutePath(path) ? PictureUrl(root, path) : PictureUrlRelative(root, path);
}

}  // namespace

// Before the page exists, ApplySkinPage only sets the view's background colour, because loaded_ is
// still false. WatchFocusProxy catches a focus proxy that already exists; proxies created later
// are caught through event().
TkuvWebBrowser::TkuvWebBrowser(const QString& pictureRoot, QWidget* parent)
    : QWebEngineView(parent), pictureRoot_(pictureRoot) {
    setPage(new TkuvWebPage(ChatPaneProfile(pictureRoot), this));
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // The order matters. loaded_ comes first so that Flush and ApplySkinPage do not return early.
    // The body style is applied before OnDocumentReady, so subclasses see a styled body. Flush
    // sends the work queued before the load, and the skin pass runs last so that it covers
    // everything just inserted.
    connect(page(), &QWebEnginePage::loadFinished, this, [this](bool) {
        loaded_ = true;
        ApplyBodyStyle();
        OnDocumentReady();
        Flush();
        ApplySkinPage();
    });
    if (TSetSkin* skin = gSkin()) {
        connect(skin, &TSetSkin::SkinChanged, this, [this] { ApplySkinPage(); });
    }
    ApplySkinPage();
    LoadBlankPage();
    WatchFocusProxy();
}

TkuvWebBrowser::~TkuvWebBrowser() = default;

// Resetting loaded_ makes new DOM work wait for the fresh page. Reloading the empty page throws
// away all shown content, which is what F5 does through the event filter.
void TkuvWebBrowser::LoadBlankPage() {
    loaded_ = false;
    page()->load(QUrl(PanePageUrl()));
}

QString TkuvWebBrowser::JsString(const QString& text) {
    QString out;
    out.reserve(text.size() + 16);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '"':
                out += QLatin1String("\\\"");
                break;
            case '\\':
                out += QLatin1String("\\\\");
                break;
            case '\n':
                out += QLatin1String("\\n");
                break;
            case '\r':
                out += QLatin1String("\\r");
                break;
            case '<':
                out += QLatin1String("\\u003c");
                break;
            case 0x2028:
                out += QLatin1String("\\u2028");
                break;
            case 0x2029:
                out += QLatin1String("\\u2029");
                break;
            default:
                if (c.unicode() < 0x20) {
                    out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
                } else {
                    out += c;
                }
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Every statement goes on its own line inside one function body, so the queued statements share
// that function's scope and its `b`. Any non-content statement marks the batch so that Clear keeps
// it.
void TkuvWebBrowser::QueueDom(const QString& statement, bool content) {
    queuedHasOther_ = queuedHasOther_ || !content;
    queued_ += statement;
    queued_ += QLatin1Char('\n');
    ScheduleFlush();
}

// At most one timer is pending, however many statements arrive before it fires.
void TkuvWebBrowser::ScheduleFlush() {
    if (flushScheduled_) {
        return;
    }
    flushScheduled_ = true;
    // At most one insertion script per frame: a burst of messages becomes
    // one DOM update instead of many, and the page lays out once.
    const qint64 since = lastFlush_.isValid() ? lastFlush_.elapsed() : kFlushIntervalMs;
    // With no flush yet, the wait counts as already elapsed, so the delay is 0. If the last flush
    // was 5 ms ago, the delay is 11 ms. If it was 20 ms ago, the delay is 0.
    const int delay = since >= kFlushIntervalMs ? 0 : static_cast<int>(kFlushIntervalMs - since);
    // The timer's context is this widget, so the flush is not called once the browser is gone.
    QTimer::singleShot(delay, this, [this] { Flush(); });
}

void TkuvWebBrowser::Flush() {
    flushScheduled_ = false;
    // The flag is cleared even when the page is not loaded. The queue is kept and loadFinished
    // flushes it.
    if (!loaded_ || (queued_.isEmpty() && !scrollPending_)) {
        return;
    }
    if (scrollPending_) {
        // Pictures still loading grow the page later: follow them to the end.
        queued_ += QStringLiteral(
            "window.scrollTo(0,b.scrollHeight);var im=b.getElementsByTagName('img');"
            "for(var i=0;i<im.length;i++){if(!im[i].complete&&!im[i].zovScroll){"
            "im[i].zovScroll=1;im[i].addEventListener('load',function(){"
            "window.scrollTo(0,document.body.scrollHeight);});}}");
    }
    // With all=false the fixer visits only elements without data-zc, that is, those inserted since
    // its last run.
    queued_ += QStringLiteral("if(window.zovFix)zovFix(b,false);");
    // The queue is cleared whether or not the script finds a body. If document.body is missing,
    // the whole batch is skipped and lost.
    const QString script = QStringLiteral("(function(){var b=document.body;if(!b)return;\n") +
                           queued_ + QStringLiteral("})();");
    queued_.clear();
    // The pacing in ScheduleFlush measures from this moment.
    lastFlush_.start();
    queuedHasOther_ = false;
    scrollPending_ = false;
    // The isolated world keeps these statements apart from any script belonging to the page.
    page()->runJavaScript(script, QWebEngineScript::ApplicationWorld);
}

// Flushing first sends every earlier queued statement before this script. Before the page has
// loaded, the call is retried from a one-shot handler. Qt calls slots in connection order, so the
// constructor's loadFinished handler has already set loaded_ and flushed by the time the retry
// runs.
void TkuvWebBrowser::RunScript(const QString& js,
                               const std::function<void(const QVariant&)>& done) {
    Flush();
    if (!loaded_) {
        // Wait for the page: run once it is there.
        auto* conn = new QMetaObject::Connection;
        *conn = connect(page(), &QWebEnginePage::loadFinished, this, [this, js, done, conn](bool) {
            // The connection is cut and freed before the retry, so each postponed script runs
            // once.
            disconnect(*conn);
            delete conn;
            RunScript(js, done);
        });
        return;
    }
    if (done) {
        page()->runJavaScript(js, QWebEngineScript::ApplicationWorld, done);
    } else {
        page()->runJavaScript(js, QWebEngineScript::ApplicationWorld);
    }
}

// Builds the whole body style from the stored fields, so values set before the load still take
// effect. The image goes through JsString twice: once inside url(...), then again as the string
// that is assigned.
void TkuvWebBrowser::ApplyBodyStyle() {
    const QString image = background_.isEmpty() ? QString()
                                                : QStringLiteral("url(") + JsString(background_) +
                                                      QStringLiteral(")");
    const QString js =
        QStringLiteral(
            "(function(){var b=document.body;if(!b)return;var s=b.style;s.borderStyle='none';"
            "s.margin='2px';s.wordBreak='break-all';s.overflowWrap='break-word';"
            "s.backgroundColor=%1;s.backgroundImage=%2;s.overflow=%3;})();")
            .arg(JsString(bgcolor_), JsString(image),
                 JsString(showScrollBar_ ? QStringLiteral("auto") : QStringLiteral("hidden")));
    page()->runJavaScript(js, QWebEngineScript::ApplicationWorld);
}

void TkuvWebBrowser::ApplySkinPage() {
    const TSetSkin* skin = gSkin();
    // With no skin, or a skin without a page colour, the view falls back to white, no skin CSS is
    // set and the text colour is null.
    const QColor background = skin != nullptr ? skin->PageBackground() : QColor();
    // The view's own colour shows before the page and around it.
    page()->setBackgroundColor(background.isValid() ? background : QColor(Qt::white));
    if (!loaded_) {
        return;
    }
    // Pending inserts are sent first, so the full pass below also covers them.
    Flush();
    const QString css = skin != nullptr && background.isValid() ? skin->PageStyle() : QString();
    const QColor text = skin != nullptr ? skin->PageText() : QColor();
    // The style element keeps one fixed id and is reused, so each skin change replaces the old CSS
    // instead of adding more. zovFix(…, true) first restores every colour it changed before
    // (data-zo), then judges each element again against the new background.
    page()->runJavaScript(
        kReadableScript +
            QStringLiteral("(function(){var d=document,st=d.getElementById('zovSkinPage');"
                           "if(!st){st=d.createElement('style');st.id='zovSkinPage';"
                           "(d.head||d.documentElement).appendChild(st);}st.textContent=%1;"
                           "window.zovSkinFg=%2;zovFix(d.body,true);})();")
                .arg(JsString(css), JsRgb(text)),
        QWebEngineScript::ApplicationWorld);
}

// Setting white while the colour is already white is a no-op. Otherwise the value is trimmed and
// must be six hex digits, with or without '#'. " 1a2B3c" is stored as "#1a2B3c". "#fff" or a name
// is rejected, and the old colour stays.
void TkuvWebBrowser::setBgcolor(const QString& value) {
    if (value.compare(QLatin1String("#FFFFFF"), Qt::CaseInsensitive) == 0 &&
        bgcolor_.compare(QLatin1String("#FFFFFF"), Qt::CaseInsensitive) == 0) {
        return;
    }
    static const QRegularExpression hex(QStringLiteral("^#?([0-9A-Fa-f]{6})$"));
    const auto m = hex.match(value.trimmed());
    if (!m.hasMatch()) {
        return;
    }
    bgcolor_ = QLatin1Char('#') + m.captured(1);
    // Before the load nothing is queued, because ApplyBodyStyle reads bgcolor_ then.
    if (loaded_) {
        QueueDom(QStringLiteral("b.style.backgroundColor=%1;").arg(JsString(bgcolor_)));
    }
}

void TkuvWebBrowser::setBackground(const QString& value) {
    // Unlike setBgcolor, an unusable value replaces the old one and clears the background.
    background_ = PictureAddress(pictureRoot_, value);
    if (loaded_) {
        const QString image =
            background_.isEmpty()
                ? QString()
                : QStringLiteral("url(") + JsString(background_) + QStringLiteral(")");
        QueueDom(QStringLiteral("b.style.backgroundImage=%1;").arg(JsString(image)));
    }
}

void TkuvWebBrowser::setShowScrollBar(bool show) {
    showScrollBar_ = show;
    // This is queued even before the load. It then runs after ApplyBodyStyle has already set the
    // same value.
    QueueDom(QStringLiteral("b.style.overflow=%1;")
                 .arg(JsString(show ? QStringLiteral("auto") : QStringLiteral("hidden"))));
}

void TkuvWebBrowser::Copy() {
    triggerPageAction(QWebEnginePage::Copy);
}
void TkuvWebBrowser::Cut() {
    triggerPageAction(QWebEnginePage::Cut);
}
void TkuvWebBrowser::Paste() {
    triggerPageAction(QWebEnginePage::Paste);
}
void TkuvWebBrowser::SelectAll() {
    triggerPageAction(QWebEnginePage::SelectAll);
}

void TkuvWebBrowser::DeleteSelection() {
    // Going through the queue makes the deletion follow any inserts still pending.
    QueueDom(
        QStringLiteral("var s=window.getSelection();if(s&&s.rangeCount)s.deleteFromDocument();"));
}

// Appends queued alone are dropped, so three AppendHtml calls followed by Clear send only the
// emptying statement. A batch that also holds style or selection work is kept whole, because that
// work must still run. scrollPending_ is left as it is.
void TkuvWebBrowser::Clear() {
    // Content queued since the last flush would be removed at once: drop it.
    if (!queuedHasOther_) {
        queued_.clear();
    }
    QueueDom(QStringLiteral("b.innerHTML='';"), true);
}

// When the selection lies inside the body, its contents are replaced by the fragment (parsed in
// the range's context) and the caret is put after the last inserted node. Otherwise the markup is
// appended at the end of the body.
void TkuvWebBrowser::PasteHtml(const QString& html) {
    QueueDom(QStringLiteral(
                 "var s=window.getSelection();var h=%1;"
                 "if(s&&s.rangeCount&&b.contains(s.getRangeAt(0).commonAncestorContainer)){"
                 "var r=s.getRangeAt(0);r.deleteContents();var f=r.createContextualFragment(h);"
                 "var l=f.lastChild;r.insertNode(f);if(l){r.setStartAfter(l);r.collapse(true);"
                 "s.removeAllRanges();s.addRange(r);}}else{b.insertAdjacentHTML('beforeend',h);}")
                 .arg(JsString(html)));
}

void TkuvWebBrowser::ScrollToBottom() {
    // Only the last scroll of a batch matters.
    scrollPending_ = true;
    // Flush adds the scroll code after every other statement in the batch, so it runs after the
    // inserts.
    ScheduleFlush();
}

// The view's focus proxy (the widget WebEngine adds) also gets focus, because that is where key
// events arrive and where the F5 filter sits.
void TkuvWebBrowser::SetFocus() {
    setFocus();
    if (focusProxy()) {
        focusProxy()->setFocus();
    }
}

// Every link click is cancelled. http and https links are passed to OpenInBrowser, and any other
// scheme is ignored. Reloads are refused. Any other navigation may load only the pane page or
// about:blank.
bool TkuvWebBrowser::OnNavigation(const QUrl& url, QWebEnginePage::NavigationType type,
                                  bool isMainFrame) {
    Q_UNUSED(isMainFrame);
    if (type == QWebEnginePage::NavigationTypeLinkClicked) {
        // Web links open in the system browser, never inside the pane.
        if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
            OpenInBrowser(this, url);
        }
        return false;
    }
    if (type == QWebEnginePage::NavigationTypeReload) {
        return false;  // our page lives only in memory; F5 is handled by us
    }
    // Only our own empty page may load.
    const QString scheme = url.scheme();
    return url.toString() == PanePageUrl() || url.toString() == QLatin1String("about:blank");
}

// ShowPopMenu=false suppresses every menu. With no PopupMenu, WebEngine's own menu shows.
// Otherwise the callback runs, then our menu opens at the cursor.
void TkuvWebBrowser::contextMenuEvent(QContextMenuEvent* event) {
    if (!ShowPopMenu) {
        event->accept();
        return;
    }
    if (!PopupMenu) {
        QWebEngineView::contextMenuEvent(event);
        return;
    }
    if (OnBefordShowPopupMenu) {
        OnBefordShowPopupMenu();
    }
    PopupMenu->popup(event->globalPos());
    event->accept();
}

// The QPointer clears itself if the proxy is destroyed, so a later proxy gets the filter. The same
// proxy is never filtered twice.
void TkuvWebBrowser::WatchFocusProxy() {
    QWidget* proxy = focusProxy();
    if (proxy && proxy != watchedProxy_) {
        proxy->installEventFilter(this);
        watchedProxy_ = proxy;
    }
}

bool TkuvWebBrowser::event(QEvent* e) {
    if (e->type() == QEvent::ChildPolished || e->type() == QEvent::ChildAdded) {
        // The check waits for the next event-loop turn instead of running inside the child event
        // itself.
        QTimer::singleShot(0, this, [this] { WatchFocusProxy(); });
    }
    return QWebEngineView::event(e);
}

// F5 is caught on the focus proxy. With refresh off, both the shortcut override and the key press
// are accepted and swallowed. With refresh on, only the key press reloads the empty page; the
// override passes on.
bool TkuvWebBrowser::eventFilter(QObject* watched, QEvent* e) {
    if (watched == watchedProxy_ &&
        (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride)) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (key->key() == Qt::Key_F5) {
            if (!EnableRefresh) {
                key->accept();
                return true;  // swallowed
            }
            if (e->type() == QEvent::KeyPress) {
                LoadBlankPage();
                return true;
            }
        }
    }
    return QWebEngineView::eventFilter(watched, e);
}

// ---- TkuvWebView -----------------------------------------------------------------

TkuvWebView::TkuvWebView(const QString& pictureRoot, QWidget* parent)
    : TkuvWebBrowser(pictureRoot, parent) {
    // The view holds appended content only in the page, so a refresh would wipe it.
    EnableRefresh = false;
}

void TkuvWebView::setCssFile(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // The file must exist and map to a picture address below the root; otherwise the old sheet
    // stays.
    if (!QFileInfo(p).isFile() || PictureUrl(PictureRoot(), p).isEmpty()) {
        return;
    }
    cssFile_ = p;
    if (IsLoaded()) {
        AttachCss();
    }
}

// Any earlier link with the same id is removed, so one sheet is linked at a time. Inserting it as
// the head's first child places the skin's style element after it, so at equal specificity the
// skin's rules win.
void TkuvWebView::AttachCss() {
    const QString url = PictureUrl(PictureRoot(), cssFile_);
    if (url.isEmpty()) {
        return;
    }
    QueueDom(QStringLiteral(
                 "var old=document.getElementById('zovcss');if(old)old.remove();"
                 "var l=document.createElement('link');l.id='zovcss';l.rel='stylesheet';l.href=%1;"
                 "var h=document.head||document.documentElement;h.insertBefore(l,h.firstChild);")
                 .arg(JsString(url)));
}

// Each load builds a fresh document, so the sheet has to be linked again.
void TkuvWebView::OnDocumentReady() {
    if (!cssFile_.isEmpty()) {
        AttachCss();
    }
}

void TkuvWebView::AppendHtml(const QString& html, bool scroll) {
    // MaxRow=0 means no limit. With MaxRow 150, the 151st append empties the pane first and counts
    // as row 1. Clear also drops inserts still queued.
    if (MaxRow != 0 && rowCount_ >= MaxRow) {
        Clear();
        rowCount_ = 0;
    }
    // Marked as content, so a later Clear may drop it before it is sent.
    QueueDom(QStringLiteral("b.insertAdjacentHTML('beforeend',%1);").arg(JsString(html)), true);
    ++rowCount_;
    if (scroll) {
        ScrollToBottom();
    }
}

}  // namespace zov
