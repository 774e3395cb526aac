// Chat panes, input editor and chat panel under a real QtWebEngine (Xvfb).
// The DOM is read back in the isolated world; link clicks are real mouse
// clicks on the element's rectangle.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <functional>

#include "UiTestSupport.h"
#include "chat/ChatMng.h"
#include "chat/ChatWebProfile.h"
#include "chat/Emotion.h"
#include "chat/SelectEmotion.h"
#include "chat/WebChat.h"
#include "chat/WebEdit.h"

namespace zov {
namespace {

// Empty when ZOV_APP_DIR is unset; Pane::SetUp asserts on that before loading anything.
QString AppDir() {
    return QString::fromLocal8Bit(qgetenv("ZOV_APP_DIR"));
}
QString PictureDir() {
    return AppDir() + QStringLiteral("/Picture/");
}

using uitest::WaitFor;

// RunScript answers asynchronously, so this spins the event loop through WaitFor until the
// callback sets finished. On timeout it records a non-fatal failure naming the script and returns
// an invalid QVariant, which reads as 0, false or an empty string.
QVariant Eval(TkuvWebBrowser* view, const QString& js) {
    bool finished = false;
    QVariant result;
    view->RunScript(js, [&](const QVariant& v) {
        result = v;
        finished = true;
    });
    EXPECT_TRUE(WaitFor([&] { return finished; })) << js.toStdString();
    return result;
}

// Some calls drop the result; they only wait one script round trip, so that text added before them
// is on the page.
QString BodyHtml(TkuvWebBrowser* view) {
    return Eval(view, QStringLiteral("document.body.innerHTML")).toString();
}

// Centre of the first element matching the selector, in view coordinates.
QPoint CentreOf(TkuvWebBrowser* view, const QString& selector) {
    // The element is scrolled into view first so its rectangle lies inside the viewport. A
    // rectangle at left 10, width 40, top 20, height 16 gives (30, 28). When nothing matches, the
    // script throws, the list is not two long, and QPoint() is returned.
    const QVariantList r =
        Eval(view,
             QStringLiteral("var e=document.querySelector(%1);e.scrollIntoView();"
                            "var r=e.getBoundingClientRect();[r.left+r.width/2,r.top+r.height/2]")
                 .arg(TkuvWebBrowser::JsString(selector)))
            .toList();
    return r.size() == 2 ? QPoint(qRound(r[0].toDouble()), qRound(r[1].toDouble())) : QPoint();
}

// Input goes to the focus proxy, the widget that takes the web view's events. Moving there and
// waiting 50 ms first gives the page a hover before the press. The ASSERT only returns from this
// function.
void Click(TkuvWebBrowser* view, const QPoint& at) {
    ASSERT_NE(view->focusProxy(), nullptr);
    QTest::mouseMove(view->focusProxy(), at);
    QTest::qWait(50);
    QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, at);
}

// QDesktopServices calls the slot by its name "open", so it must stay a slot. Q_OBJECT in a source
// file needs the ChatUiTest.moc include at the end.
class UrlOpener : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

class Pane : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(AppDir().isEmpty());
        // Members are destroyed in reverse order, so emotion, declared before view, outlives the
        // pane that uses it.
        emotion = std::make_unique<TEmotion>(AppDir());
        ASSERT_FALSE(emotion->Groups().empty());
        view = std::make_unique<TzovWebChat>(PictureDir(), emotion.get());
        view->resize(600, 400);
        view->setCssFile(PictureDir() + QStringLiteral("style.css"));
        view->setUserID(1000);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // Waits for the pane's page to load; anything appended earlier would have no page to land
        // in.
        ASSERT_TRUE(WaitFor([&] { return view->IsLoaded(); }));
    }
    // Indexes the groups and their emotions without bounds checks; the callers use group 0.
    QString Code(int group, int index) const {
        return emotion->Groups()[static_cast<size_t>(group)]
            .emotions[static_cast<size_t>(index)]
            .code;
    }
    std::unique_ptr<TEmotion> emotion;
    std::unique_ptr<TzovWebChat> view;
};

TEST_F(Pane, ShowsWhatWasAppendedWithPicturesAndNoPeerMarkup) {
    const QString smile = Code(0, 0);
    // The nick carries an image tag with a handler, and the text carries a script and an emotion
    // code in braces. The assertions below expect exactly two message divs, no script or b
    // element, and the markup shown as literal text.
    view->ShowChat(55, QStringLiteral("小明<img src=x onerror=alert(1)>"), {}, {},
                   QStringLiteral("12:00"),
                   QStringLiteral("你好{%1}<script>document.title='x'</script>").arg(smile), 0,
                   0xFF, 12, QStringLiteral("宋体"), false, QStringLiteral("大家"), 0);
    view->ShowSystemMessage(2, QStringLiteral("【系统】："), {}, QStringLiteral("<b>not bold</b>"));
    EXPECT_EQ(Eval(view.get(), QStringLiteral("document.querySelectorAll('div').length")).toInt(),
              2);
    EXPECT_EQ(
        Eval(view.get(), QStringLiteral("document.querySelectorAll('script,b').length")).toInt(),
        0);
    const QString text = Eval(view.get(), QStringLiteral("document.body.innerText")).toString();
    EXPECT_TRUE(text.contains(QStringLiteral("小明<img src=x onerror=alert(1)>(55)")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<b>not bold</b>")));
    // The emotion is a picture served from the installation and it loads.
    ASSERT_TRUE(WaitFor([&] {
        // Polls until the emotion picture has finished loading with a real width, so a broken
        // picture fails the wait.
        return Eval(view.get(), QStringLiteral("var i=document.querySelector('.part6 img');"
                                               "i&&i.complete&&i.naturalWidth>0"))
            .toBool();
    }));
    EXPECT_TRUE(Eval(view.get(), QStringLiteral("document.querySelector('.part6 img').src"))
                    .toString()
                    .startsWith(QStringLiteral("zovres:/Face/")));
    // The shipped style sheet is attached.
    EXPECT_TRUE(WaitFor([&] {
        return Eval(view.get(),
                    QStringLiteral("getComputedStyle(document.querySelector('.SystemMsg2'))"
                                   ".borderLeftStyle"))
                   .toString() == QLatin1String("solid");
    }));
}

TEST_F(Pane, RemoteAndFilePicturesAreBlocked) {
    // Three pictures are tried: a remote http one, a file: one, and a zovres: one whose path
    // climbs out with "../".
    view->AppendHtml(QStringLiteral("<img id=r src=\"http://127.0.0.1:9/x.gif\">"
                                    "<img id=f src=\"file:///etc/hostname\">"
                                    "<img id=t src=\"zovres:/../../etc/hostname\">"),
                     false);
    // A fixed 1.5 s lets any load happen. A picture that never loaded then reports naturalWidth 0,
    // so the joined result must be "0,0,0".
    QTest::qWait(1500);
    EXPECT_EQ(
        Eval(view.get(), QStringLiteral("[r,f,t].map(function(i){return i.naturalWidth}).join()"))
            .toString(),
        QStringLiteral("0,0,0"));
}

TEST_F(Pane, BitmapBadgesKeepTheirKeyColourTransparent) {
    // A level badge stands on fuchsia in its bitmap; the pane must show the
    // row's background there, not a magenta square.
    const QImage badge(PictureDir() + QStringLiteral("Resource/会员.bmp"));
    ASSERT_FALSE(badge.isNull());
    // Only the colour bits are compared (the mask drops alpha), so the check holds whatever alpha
    // the decoder gives.
    ASSERT_EQ(badge.pixel(0, 0) & 0xFFFFFFu, 0xFF00FFu);
    view->AppendHtml(QStringLiteral("<img id=k src=\"zovres:/Resource/会员.bmp\">"), false);
    ASSERT_TRUE(WaitFor(
        [&] { return Eval(view.get(), QStringLiteral("k.complete&&k.naturalWidth>0")).toBool(); }));
    // Draws the picture on a canvas and reads alpha at the top-left pixel and at the centre (w>>1,
    // h>>1). A 16×16 badge gives the centre (8, 8).
    const QVariantList corner =
        Eval(view.get(), QStringLiteral("var c=document.createElement('canvas');"
                                        "c.width=k.naturalWidth;c.height=k.naturalHeight;"
                                        "var g=c.getContext('2d');g.drawImage(k,0,0);"
                                        "var w=c.width,h=c.height;"
                                        "[g.getImageData(0,0,1,1).data[3],"
                                        "g.getImageData(w>>1,h>>1,1,1).data[3]]"))
            .toList();
    ASSERT_EQ(corner.size(), 2);
    EXPECT_EQ(corner[0].toInt(), 0);    // the key colour: transparent
    EXPECT_EQ(corner[1].toInt(), 255);  // the badge itself: opaque
}

TEST_F(Pane, EmptiesItselfAfterMaxRow) {
    view->MaxRow = 3;
    for (int i = 1; i <= 4; ++i) {
        view->ShowSystemText(0, QStringLiteral("line %1").arg(i));
    }
    EXPECT_EQ(view->RowCount(), 1);
    EXPECT_EQ(Eval(view.get(), QStringLiteral("document.body.innerText")).toString().trimmed(),
              QStringLiteral("line 4"));
    // The menu's clear empties the page but keeps the row count.
    view->ClearAction()->trigger();
    EXPECT_EQ(BodyHtml(view.get()), QString());
    EXPECT_EQ(view->RowCount(), 1);
}

TEST_F(Pane, ContextMenuHasItsItemsAndTheyWork) {
    QStringList captions;
    // Separators are recorded as "-" so the expected list shows where the separator stands.
    for (QAction* a : view->ContextMenu()->actions()) {
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
    }
    EXPECT_EQ(captions, (QStringList{QStringLiteral("复制(&C)"), QStringLiteral("全选(&A)"),
                                     QStringLiteral("-"), QStringLiteral("清屏(&L)")}));
    view->ShowSystemText(0, QStringLiteral("复制我"));
    BodyHtml(view.get());
    // Cleared so that text left from earlier cannot satisfy the final clipboard wait.
    QApplication::clipboard()->clear();
    // As after the right click that opens the menu: the pane has the focus.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->SetFocus();
    QTest::qWait(200);
    view->SelectAllAction()->trigger();
    QTest::qWait(200);
    EXPECT_EQ(
        Eval(view.get(), QStringLiteral("window.getSelection().toString()")).toString().trimmed(),
        QStringLiteral("复制我"));
    view->CopyAction()->trigger();
    EXPECT_TRUE(WaitFor(
        [] { return QApplication::clipboard()->text().contains(QStringLiteral("复制我")); }));
}

TEST_F(Pane, F5IsSwallowed) {
    view->ShowSystemText(0, QStringLiteral("still here"));
    BodyHtml(view.get());
    view->SetFocus();
    // F5 is sent to the focus proxy. Afterwards the page must still be loaded with its text, so no
    // reload took place.
    QTest::keyClick(view->focusProxy(), Qt::Key_F5);
    QTest::qWait(800);
    EXPECT_TRUE(view->IsLoaded());
    EXPECT_TRUE(BodyHtml(view.get()).contains(QStringLiteral("still here")));
}

TEST_F(Pane, LinkClicksReportTheirKind) {
    // -2 marks "not called", because 0 is a real answer here: the id of "大家".
    int selected = -2;
    QString selectedNick;
    int popped = -2;
    int room = -2;
    int video = -2;
    int pays = 0;
    // Nicks come from this callback. The selected nick is then "用户55", not the "小明" shown on the
    // page.
    view->OnGetUserNick = [](int id, QString& nick) { nick = QStringLiteral("用户%1").arg(id); };
    view->OnSelectUser = [&](TzovWebChat*, int id, const QString& nick) {
        selected = id;
        selectedNick = nick;
    };
    view->OperatePop = [&](int id, int, int) { popped = id; };
    view->OnClickInRoom = [&](int id) { room = id; };
    view->OnReqVideo = [&](int id) { video = id; };
    view->OnClickPay = [&](TzovWebChat*) { ++pays; };
    view->ShowUserEnter(55, QStringLiteral("小明"));
    view->ShowChat(1000, QStringLiteral("我"), {}, {}, {}, QStringLiteral("x"), 0, 0, 11, {}, false,
                   QStringLiteral("大家"), 0);
    view->ShowAllGift(QStringLiteral("t"), {}, QStringLiteral("RoomID:20001"),
                      QStringLiteral("房间"));
    view->ShowSystemMessage(4, QStringLiteral("p"), QStringLiteral("充值"), QStringLiteral("t"));
    // A link of the form link[PriMic:66] must reach OnReqVideo with 66.
    view->AppendLine(
        QStringLiteral("<a id=mic href=\"link[PriMic:66]\">mic</a> "
                       "<a id=web href=\"https://example.com/\">web</a>"));

    // The entering user's name link selects user 55 and also pops its menu for the same id.
    Click(view.get(), CentreOf(view.get(), QStringLiteral(".InRoomMsg a")));
    ASSERT_TRUE(WaitFor([&] { return selected != -2; }));
    EXPECT_EQ(selected, 55);
    EXPECT_EQ(selectedNick, QStringLiteral("用户55"));
    EXPECT_EQ(popped, 55);

    // The local user's own link reports nothing; user 0 is "大家" without a menu.
    selected = popped = -2;
    Click(view.get(), CentreOf(view.get(), QStringLiteral(".PublicMsg .part2 a")));
    QTest::qWait(500);
    EXPECT_EQ(selected, -2);
    Click(view.get(), CentreOf(view.get(), QStringLiteral(".PublicMsg .part4 a")));
    ASSERT_TRUE(WaitFor([&] { return selected != -2; }));
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(selectedNick, QStringLiteral("大家"));
    EXPECT_EQ(popped, -2);

    Click(view.get(), CentreOf(view.get(), QStringLiteral(".AllGiftMsg a")));
    ASSERT_TRUE(WaitFor([&] { return room != -2; }));
    EXPECT_EQ(room, 20001);
    Click(view.get(), CentreOf(view.get(), QStringLiteral(".SystemMsg4 a")));
    ASSERT_TRUE(WaitFor([&] { return pays == 1; }));
    Click(view.get(), CentreOf(view.get(), QStringLiteral("#mic")));
    ASSERT_TRUE(WaitFor([&] { return video != -2; }));
    EXPECT_EQ(video, 66);

    // A web link opens in the system browser; the pane keeps its page.
    UrlOpener opener;
    // Routes every https open to opener instead of a browser. It is removed before the ASSERT
    // below, so a failing check does not leave it installed for later tests.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &opener, "open");
    Click(view.get(), CentreOf(view.get(), QStringLiteral("#web")));
    EXPECT_TRUE(WaitFor([&] { return !opener.opened.isEmpty(); }));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    ASSERT_FALSE(opener.opened.isEmpty());
    EXPECT_EQ(opener.opened[0], QUrl(QStringLiteral("https://example.com/")));
    // The pane's own page URL is unchanged and its content is still there, so the click did not
    // navigate the view.
    EXPECT_EQ(view->page()->url().toString(), PanePageUrl());
    EXPECT_TRUE(BodyHtml(view.get()).contains(QStringLiteral("AllGiftMsg")));
}

// ---- input editor ----------------------------------------------------------------

class Editor : public ::testing::Test {
protected:
    void SetUp() override {
        emotion = std::make_unique<TEmotion>(AppDir());
        edit = std::make_unique<TzovWebEdit>(emotion.get());
        edit->resize(300, 100);
        edit->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(edit.get()));
        edit->setFocus();
        // The box's handling follows what this returns: accept set to false makes the editor keep
        // the text, as the last case of the next test shows.
        edit->OnSendMsg = [this](const QString& msg, const QString&, int, unsigned, int) {
            sent << msg;
            return accept;
        };
    }
    std::unique_ptr<TEmotion> emotion;
    std::unique_ptr<TzovWebEdit> edit;
    QStringList sent;
    bool accept = true;
};

TEST_F(Editor, EnterSendsAndEmptiesTheBox) {
    QTest::keyClicks(edit.get(), QStringLiteral("a<b>&c"));
    QTest::keyClick(edit.get(), Qt::Key_Return);
    // Typed markup characters reach the handler as HTML entities.
    EXPECT_EQ(sent, QStringList{QStringLiteral("a&lt;b&gt;&amp;c")});
    EXPECT_TRUE(edit->toPlainText().isEmpty());
    // Ctrl+Enter also sends.
    QTest::keyClicks(edit.get(), QStringLiteral("x"));
    QTest::keyClick(edit.get(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(sent.size(), 2);
    // Blank input is not sent and stays.
    QTest::keyClicks(edit.get(), QStringLiteral("   "));
    QTest::keyClick(edit.get(), Qt::Key_Return);
    EXPECT_EQ(sent.size(), 2);
    // A refused message stays in the box.
    edit->clear();
    accept = false;
    QTest::keyClicks(edit.get(), QStringLiteral("keep"));
    // Key_Enter is the keypad key; it goes the same way as Return.
    QTest::keyClick(edit.get(), Qt::Key_Enter);
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("keep"));
}

TEST_F(Editor, WithoutEnterSendEnterBreaksTheLine) {
    // With EnterSend off, Return only breaks the line, which the message carries as <BR>.
    // Ctrl+Return then sends "one<BR>two".
    edit->EnterSend = false;
    QTest::keyClicks(edit.get(), QStringLiteral("one"));
    QTest::keyClick(edit.get(), Qt::Key_Return);
    QTest::keyClicks(edit.get(), QStringLiteral("two"));
    EXPECT_TRUE(sent.isEmpty());
    QTest::keyClick(edit.get(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(sent, QStringList{QStringLiteral("one<BR>two")});
}

TEST_F(Editor, EmotionsBecomeCodesAndOtherPicturesStayHome) {
    const TEmotionInfo& smile = emotion->Groups()[0].emotions[0];
    QTest::keyClicks(edit.get(), QStringLiteral("hi"));
    ASSERT_TRUE(edit->InsertImage(smile.picture));
    // A picture that is not an emotion is dropped from the message. The result is "hi" and two
    // codes, with no file: path in it.
    ASSERT_TRUE(edit->InsertImage(PictureDir() + QStringLiteral("Resource/默认头像.bmp")));
    ASSERT_TRUE(edit->InsertImage(smile.picture));
    EXPECT_EQ(edit->GetChatMsg(), QStringLiteral("hi{%1}{%1}").arg(smile.code));
    EXPECT_FALSE(edit->GetChatMsg().contains(QStringLiteral("file:")));
}

TEST_F(Editor, PickerInsertsTheChosenEmotionAtTheCaret) {
    QTest::keyClicks(edit.get(), QStringLiteral("ab"));
    QTextCursor c = edit->textCursor();
    // The caret goes between "a" and "b", where the chosen emotion must land.
    c.setPosition(1);
    edit->setTextCursor(c);
    edit->ShowEmotions(edit->mapToGlobal(QPoint(0, 0)));
    TfrmSelectEmotion* picker = edit->EmotionWindow();
    ASSERT_NE(picker, nullptr);
    EXPECT_GE(picker->GroupCount(), 2);  // the "_interest" group has no tab
    EXPECT_EQ(picker->PageText(), QStringLiteral("1/1"));
    // x = 70 falls in the third column and 370 in the thirteenth. The preview side switches
    // between them.
    picker->HoverAt(QPoint(30 * 2 + 10, 10));  // third emotion
    EXPECT_TRUE(picker->PreviewVisible());
    EXPECT_GT(picker->PreviewPos().x(), 300);  // early columns: preview on the right
    picker->HoverAt(QPoint(30 * 12 + 10, 10));
    EXPECT_LT(picker->PreviewPos().x(), 100);  // late columns: on the left
    // Every button shows its whole caption, also under a skin's roomy button padding.
    const QString appSheet = qApp->styleSheet();
    qApp->setStyleSheet(QStringLiteral("QPushButton { padding: 4px 14px; border: 1px solid; }"));
    for (auto* button : picker->findChildren<QPushButton*>()) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect contents =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        // Each caption must fit the button's content rectangle under that padding, and no button
        // may reach past the picker's right edge.
        EXPECT_GE(contents.width(), button->fontMetrics().horizontalAdvance(button->text()))
            << button->text().toStdString();
        EXPECT_LE(button->geometry().right(), picker->width()) << button->text().toStdString();
    }
    qApp->setStyleSheet(appSheet);
    picker->ClickAt(QPoint(30 * 2 + 10, 10));
    EXPECT_EQ(edit->GetChatMsg(),
              QStringLiteral("a{%1}b").arg(emotion->Groups()[0].emotions[2].code));
}

TEST_F(Editor, PastedAndDroppedHtmlArrivesAsText) {
    // The clipboard takes ownership of the mime data, so no delete follows.
    auto* mime = new QMimeData;
    mime->setHtml(QStringLiteral("<b>bold</b><img src=\"file:///etc/x.png\">"));
    mime->setText(QStringLiteral("<b>bold</b>\nline"));
    QApplication::clipboard()->setMimeData(mime);
    edit->paste();
    // The HTML form is ignored and the plain text is used, escaped, with its newline as <BR>. The
    // file: picture from the markup never arrives.
    EXPECT_EQ(edit->GetChatMsg(), QStringLiteral("&lt;b&gt;bold&lt;/b&gt;<BR>line"));
    EXPECT_EQ(edit->toHtml().count(QStringLiteral("<img")), 0);
    // Markup-only data carries nothing in.
    edit->clear();
    auto* htmlOnly = new QMimeData;
    htmlOnly->setHtml(QStringLiteral("<i>x</i>"));
    QApplication::clipboard()->setMimeData(htmlOnly);
    edit->paste();
    EXPECT_TRUE(edit->GetChatMsg().isEmpty());
}

// ---- chat panel ---------------------------------------------------------------------

class Panel : public ::testing::Test {
protected:
    void SetUp() override {
        emotion = std::make_unique<TEmotion>(AppDir());
        panel = std::make_unique<TzovChatMng>(PictureDir(), emotion.get());
        panel->resize(700, 600);
        // Only ids 55 and 1000 are known users; any other lookup fails.
        panel->FindUser = [](int id, TChatUser* u) {
            if (id != 55 && id != 1000) {
                return false;
            }
            u->nick = id == 55 ? QStringLiteral("小明") : QStringLiteral("我");
            u->levelPicture = QString();
            return true;
        };
        panel->OnSendChat = [this](const TOutgoingChat& c) { sent.push_back(c); };
        panel->OnFunword = [this](int, const QString&, int) { ++funwords; };
        panel->GetTag = [](int g) { return g; };
        panel->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }
    void SetupAs(int userType, int managerKind) {
        TChatSetup s;
        s.userId = 1000;
        s.userType = userType;
        s.managerKind = managerKind;
        s.nickName = QStringLiteral("我");
        s.emotion = emotion.get();
        s.pathRes = PictureDir();
        panel->Setup(s);
        // Setup loads three web pages; tests may only append once all three are loaded.
        ASSERT_TRUE(WaitFor([&] {
            return panel->PublicPane()->IsLoaded() && panel->PrivatePane()->IsLoaded() &&
                   panel->GiftStrip()->IsLoaded();
        }));
    }
    std::unique_ptr<TEmotion> emotion;
    std::unique_ptr<TzovChatMng> panel;
    std::vector<TOutgoingChat> sent;
    int funwords = 0;
};

TEST_F(Panel, WhisperOnlyWithANamedTarget) {
    SetupAs(3, 0);
    EXPECT_FALSE(panel->WhisperBox()->isEnabled());
    panel->SelectChatTarget(55, QStringLiteral("小明"));
    EXPECT_TRUE(panel->WhisperBox()->isEnabled());
    panel->WhisperBox()->setChecked(true);
    // Index 0 is the target without a name. Choosing it unchecks and disables the whisper box.
    panel->TargetSelector()->setCurrentIndex(0);
    EXPECT_FALSE(panel->WhisperBox()->isChecked());
    EXPECT_FALSE(panel->WhisperBox()->isEnabled());
    panel->TargetSelector()->setCurrentIndex(1);
    panel->WhisperBox()->setChecked(true);
    // Removing the only named target leaves one entry, id 0, and the whisper box disabled again.
    panel->RemoveChatTarget(55);
    EXPECT_EQ(panel->TargetSelector()->count(), 1);
    EXPECT_EQ(panel->ChatTargetId(), 0);
    EXPECT_FALSE(panel->WhisperBox()->isEnabled());
}

TEST_F(Panel, EnterSendsToTheTargetAndEchoesPrivately) {
    SetupAs(3, 0);
    panel->SelectChatTarget(55, QStringLiteral("小明"));
    panel->WhisperBox()->setChecked(true);
    panel->InputBox()->setFocus();
    panel->InputBox()->insertPlainText(QStringLiteral("悄悄话"));
    // Return sends the typed text as a whisper to 55. The box empties, and the echo lands in the
    // private pane.
    QTest::keyClick(panel->InputBox(), Qt::Key_Return);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].userIdTo, 55);
    EXPECT_EQ(sent[0].nickNameTo, QStringLiteral("小明"));
    EXPECT_TRUE(sent[0].isStealthily);
    EXPECT_EQ(sent[0].html, QStringLiteral("悄悄话"));
    EXPECT_FALSE(sent[0].isAutoRe);
    EXPECT_TRUE(panel->InputBox()->toPlainText().isEmpty());
    EXPECT_TRUE(BodyHtml(panel->PrivatePane()).contains(QStringLiteral("WhisperMsg")));
}

TEST_F(Panel, GuestsAreRefusedFlowersAndDice) {
    // A guest setup. Both tool buttons must be refused: no funword, no game callback, and two
    // refusal notes in the private pane.
    SetupAs(1, 0);
    bool game = false;
    panel->Game = [&] { game = true; };
    panel->ToolButton(2)->click();
    panel->ToolButton(5)->click();
    EXPECT_EQ(funwords, 0);
    EXPECT_FALSE(game);
    const QString html = BodyHtml(panel->PrivatePane());
    EXPECT_TRUE(html.contains(QStringLiteral("游客不能献花")));
    EXPECT_TRUE(html.contains(QStringLiteral("游客不能摇骰了")));
    EXPECT_TRUE(html.contains(QStringLiteral("SystemMsg3")));
}

TEST_F(Panel, ClearScreenEmptiesBothPanesButNotTheGiftStrip) {
    SetupAs(3, 0);
    panel->ShowSystem(1, 1, {}, QStringLiteral("pub"));
    panel->ShowSystem(1, 0, {}, QStringLiteral("pri"));
    panel->ShowGiftStrip(55, 1000, PictureDir() + QStringLiteral("Gift30/0507_1.gif"), {},
                         QStringLiteral("金卡"), QStringLiteral("我"), QStringLiteral("小明"), 1);
    ASSERT_TRUE(BodyHtml(panel->PublicPane()).contains(QStringLiteral("pub")));
    // The clear button is found by its caption. It must empty both chat panes and leave the gift
    // strip's card.
    panel->RowButton(QStringLiteral("清屏"))->click();
    EXPECT_EQ(BodyHtml(panel->PublicPane()), QString());
    EXPECT_EQ(BodyHtml(panel->PrivatePane()), QString());
    EXPECT_TRUE(BodyHtml(panel->GiftStrip()).contains(QStringLiteral("金卡")));
}

TEST_F(Panel, HidingPublicChatKeepsChatToMe) {
    SetupAs(3, 0);
    panel->SettingsMenu()->actions()[3]->trigger();  // 屏蔽公聊
    TIncomingChat c;
    c.senderId = 55;
    c.senderNick = QStringLiteral("小明");
    c.text = QStringLiteral("to me");
    c.receiverId = 1000;
    c.receiverNick = QStringLiteral("我");
    panel->ShowPublicChat(c);
    // The same message goes through both paths. Only the public one is hidden while public chat is
    // blocked.
    panel->ShowPrivateChat(c);
    EXPECT_FALSE(BodyHtml(panel->PublicPane()).contains(QStringLiteral("to me")));
    EXPECT_TRUE(BodyHtml(panel->PrivatePane()).contains(QStringLiteral("to me")));
}

TEST_F(Panel, AutomaticReplyAnswersOnceAndNeverAnAutomaticReply) {
    SetupAs(3, 0);
    // Angle brackets in the reply text are stripped, so the sent reply reads "我不在 马上回来".
    panel->setAutoReplyText(QStringLiteral("我不在 <马上回来>"));
    TIncomingChat c;
    c.senderId = 55;
    c.senderNick = QStringLiteral("小明");
    c.text = QStringLiteral("在吗");
    c.receiverId = 1000;
    panel->ShowPrivateChat(c);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].isAutoRe);
    EXPECT_EQ(sent[0].userIdTo, 55);
    EXPECT_EQ(sent[0].html, QStringLiteral("我不在 马上回来"));
    // A message that is itself an automatic reply gets none, so nothing further is sent, and a
    // note says so.
    c.isAutoRe = true;
    panel->ShowPrivateChat(c);
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_TRUE(BodyHtml(panel->PrivatePane()).contains(QStringLiteral("不进行自动回复")));
}

TEST(Demo, ScreenshotShowsTheFilledPanel) {
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/demo.png");
    QProcess demo;
    // Runs the demo program, which writes a screenshot of a filled panel. It may take up to 90 s.
    demo.start(AppDir() + QStringLiteral("/chatview-demo"), {QStringLiteral("--screenshot"), file});
    ASSERT_TRUE(demo.waitForFinished(90000));
    EXPECT_EQ(demo.exitCode(), 0) << demo.readAllStandardError().toStdString();
    const QImage img(file);
    ASSERT_FALSE(img.isNull());
    EXPECT_GE(img.width(), 600);
    // Not blank: many distinct colours (text, pictures, the style's accents).
    QSet<QRgb> colours;
    // Samples every third pixel in both directions, about one pixel in nine. More than 200
    // distinct colours means the picture is not blank.
    for (int y = 0; y < img.height(); y += 3) {
        for (int x = 0; x < img.width(); x += 3) {
            colours.insert(img.pixel(x, y));
        }
    }
    EXPECT_GT(colours.size(), 200);
}

}  // namespace
}  // namespace zov

int main(int argc, char** argv) {
    return zov::uitest::RunUiTests(argc, argv, {.chatPanes = true});
}

#include "ChatUiTest.moc"
