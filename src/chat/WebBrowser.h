#pragma once
// TkuvWebBrowser: an HTML pane on QtWebEngine that starts on our own empty
// page, fixes the body's look, controls the context menu and the refresh key
// and offers clipboard commands and HTML insertion.
// TkuvWebView: the read-only pane that appends fragments, keeps a row count,
// empties itself when full, attaches a style sheet and scrolls to the end.
//
// Page scripts never run (the profile turns them off); our own DOM work runs
// in the isolated ApplicationWorld. Insertions are gathered and sent to the
// page once per event-loop turn, so a burst of messages costs one script.

#include <QElapsedTimer>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <functional>

namespace zov {

class TkuvWebPage;

class TkuvWebBrowser : public QWebEngineView {
    Q_OBJECT
public:
    // `pictureRoot` is the installation's Picture folder: the only files the
    // page may show.
    explicit TkuvWebBrowser(const QString& pictureRoot, QWidget* parent = nullptr);
    ~TkuvWebBrowser() override;

    // ---- published properties ----
    QString background() const { return background_; }
    // A picture below the Picture folder (full path or relative); any other
    // value (remote addresses included) shows no background.
    void setBackground(const QString& value);
    QString bgcolor() const { return bgcolor_; }
    // "#rrggbb" or "rrggbb"; other values are ignored.
    void setBgcolor(const QString& value);
    QMenu* PopupMenu = nullptr;
    bool ShowPopMenu = true;
    bool ShowScrollBar() const { return showScrollBar_; }
    void setShowScrollBar(bool show);
    bool EnableRefresh = true;
    std::function<void()> OnBefordShowPopupMenu;

    // ---- operations ----
    void Copy();
    void Cut();
    void Paste();
    void SelectAll();
    void DeleteSelection();
    void Clear();
    // Replaces the selection (if any) with the markup; used for our own markup.
    void PasteHtml(const QString& html);
    void ScrollToBottom();
    void SetFocus();

    bool IsLoaded() const { return loaded_; }
    const QString& PictureRoot() const { return pictureRoot_; }
    // Runs our script in the isolated world after everything queued before it.
    void RunScript(const QString& js, const std::function<void(const QVariant&)>& done = {});
    // Sends queued DOM work to the page now.
    void Flush();

    // A JavaScript string literal for any text.
    static QString JsString(const QString& text);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    // A navigation the page asks for; return true to let it go on.
    virtual bool OnNavigation(const QUrl& url, QWebEnginePage::NavigationType type,
                              bool isMainFrame);
    // After each (re)load, once the body exists and has its style.
    virtual void OnDocumentReady() {}
    // Queue a statement that runs with `b` bound to document.body.
    // `content`: appends and clears, which a later Clear() makes moot.
    void QueueDom(const QString& statement, bool content = false);
    void ScheduleFlush();

private:
    friend class TkuvWebPage;
    void LoadBlankPage();
    void ApplyBodyStyle();
    // The skin's page colours and CSS (TSetSkin) laid over the pane's own
    // style; text colours that would not read on the page's background are
    // blended towards the skin's text colour (under every skin). Called when
    // the page is ready and when the skin changes.
    void ApplySkinPage();
    void WatchFocusProxy();

    QString pictureRoot_;
    QString background_;
    QString bgcolor_ = QStringLiteral("#FFFFFF");
    bool showScrollBar_ = true;
    bool loaded_ = false;
    static constexpr qint64 kFlushIntervalMs = 16;
    bool flushScheduled_ = false;
    QElapsedTimer lastFlush_;
    bool queuedHasOther_ = false;
    bool scrollPending_ = false;
    QString queued_;
    QPointer<QWidget> watchedProxy_;
};

class TkuvWebView : public TkuvWebBrowser {
    Q_OBJECT
public:
    explicit TkuvWebView(const QString& pictureRoot, QWidget* parent = nullptr);

    QString CssFile() const { return cssFile_; }
    // A style sheet below the Picture folder; a missing file is ignored and
    // the old value stays.
    void setCssFile(const QString& path);
    quint16 MaxRow = 150;
    int RowCount() const { return rowCount_; }

    // Appends a fragment of our own markup at the end of the body.
    void AppendHtml(const QString& html, bool scroll);

protected:
    void OnDocumentReady() override;

private:
    void AttachCss();
    QString cssFile_;
    int rowCount_ = 0;
};

}  // namespace zov
