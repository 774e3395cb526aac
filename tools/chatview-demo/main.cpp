// chatview-demo: a chat panel alone, filled with every kind of message, so a
// person can look at the panes, the shipped style and the emotions.
//
//   chatview-demo [--screenshot FILE] [--picker-screenshot FILE]
//
// With --screenshot the window is saved as a picture once everything has been
// shown, and the program exits; the UI tests use this. The installation
// folder is the program's own folder (its Picture/ is served to the panes).

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <map>
#include <memory>

#include "chat/ChatMng.h"
#include "chat/ChatWebProfile.h"
#include "chat/Emotion.h"
#include "chat/SelectEmotion.h"
#include "chat/WebChat.h"
#include "chat/WebEdit.h"

using namespace zov;

namespace {

// A demo account's display name and level picture, passed on exactly as given; user 77's nick with
// markup and its parent-directory picture path show how the panes handle such values.
struct DemoUser {
    QString nick;
    QString picture;
};

// Built once on first call and shared by Chat() and the FindUser hook, so both answer for the same
// four ids. Id 1000 is the local user given to Setup; 0 is not a key, and Chat() treats it as
// everyone.
const std::map<int, DemoUser>& Users() {
    static const std::map<int, DemoUser> users = {
        {1000, {QStringLiteral("我自己"), QStringLiteral("vip")}},
        {55, {QStringLiteral("小明"), QStringLiteral("vip")}},
        {66, {QStringLiteral("小红"), QString()}},
        {77, {QStringLiteral("<b>坏人</b>"), QStringLiteral("../../etc")}},
    };
    return users;
}

// Wraps the emotion's code in braces, so code "abc" gives "{abc}". A group or index beyond the
// loaded table yields an empty string, so with fewer installed pictures a message just loses that
// emotion.
QString Code(const TEmotion& emotion, int group, int index) {
    const auto& groups = emotion.Groups();
    if (group >= static_cast<int>(groups.size()) ||
        index >= static_cast<int>(groups[static_cast<size_t>(group)].emotions.size())) {
        return {};
    }
    return QLatin1Char('{') +
           groups[static_cast<size_t>(group)].emotions[static_cast<size_t>(index)].code +
           QLatin1Char('}');
}

// Unknown senders get a fallback nick and no picture, but the receiver must be 0 or a key of
// Users(), because at() throws std::out_of_range otherwise. The time comes from the ids: from 55
// to 0 gives 10+5 and 10+0, so "20:15:10"; from 77 gives minute 37.
TIncomingChat Chat(int from, int to, const QString& text, bool whisper = false) {
    TIncomingChat c;
    c.senderId = from;
    c.senderNick = Users().count(from) ? Users().at(from).nick : QStringLiteral("路人");
    c.senderPicture = Users().count(from) ? Users().at(from).picture : QString();
    c.receiverId = to;
    c.receiverNick = to == 0 ? QStringLiteral("大家") : Users().at(to).nick;
    c.receiverPicture = to == 0 ? QStringLiteral("大家") : Users().at(to).picture;
    c.time = QStringLiteral("20:%1:%2").arg(10 + from % 50).arg(10 + to % 50);
    c.text = text;
    c.whisper = whisper;
    c.font.name = QStringLiteral("宋体");
    c.font.size = 11;
    return c;
}

// Order decides what stays visible: the numbered burst goes first and the sample messages follow
// it, one pane at a time, then the loudspeaker strip, and last the input box.
void Fill(TzovChatMng& panel, TzovWebChat& laba, const TEmotion& emotion, const QString& pathRes) {
    // Five emotions picked by fixed group and index; any that are not installed become empty
    // strings through Code().
    const QString smile = Code(emotion, 0, 0);
    const QString laugh = Code(emotion, 0, 1);
    const QString love = Code(emotion, 0, 6);
    const QString cat = Code(emotion, 1, 0);
    const QString rose = Code(emotion, 2, 0);

    // A burst of 200 fills the public pane to its limit; the next message
    // empties it and starts again.
    for (int i = 0; i < 200; ++i) {
        panel.ShowPublicChat(Chat(55, 0, QStringLiteral("连发消息 %1 %2").arg(i + 1).arg(smile)));
    }
    std::printf("public pane rows after the burst: %d\n", panel.PublicPane()->RowCount());

    panel.ShowUserEnterMessage(66, QStringLiteral("小红"));
    panel.ShowPublicChat(Chat(55, 0, QStringLiteral("大家晚上好！") + smile + laugh));
    panel.ShowPublicChat(Chat(66, 0, QStringLiteral("谁是笨蛋？过滤词会被遮住")));
    TIncomingChat styled = Chat(66, 55, QStringLiteral("今天的歌真好听") + love);
    // Replaces the shared default font with a colour and the bold and italic flags combined by
    // bitwise or.
    styled.font = TChatFont{QStringLiteral("黑体"), 12, 0x3c14dc, kFontBold | kFontItalic};
    panel.ShowPublicChat(styled);
    panel.ShowPublicChat(Chat(77, 0, QStringLiteral("<script>alert('x')</script><b>不会变粗</b>")));
    // Interest number 4001 is above 4000, so the hook installed in main returns its two-part
    // phrase; the private call below passes 12 and gets the other pair.
    panel.ShowInterestMessage(false, 55, QStringLiteral("小明"), QString(), QStringLiteral("vip"),
                              4001, QStringLiteral("小红"), 66);
    panel.ShowGiftMessage(55, QStringLiteral("小明"), false, QString(), QStringLiteral("vip"),
                          TChatGiftRecord{7, QStringLiteral("金卡"), QStringLiteral("0507_1.gif")},
                          QStringLiteral("张"), 3, 3, QStringLiteral("小红"), 66);
    panel.ShowPublicChat(Chat(66, 0,
                              QStringLiteral("萌宠来了") + cat + Code(emotion, 1, 3) +
                                  Code(emotion, 1, 8) + QStringLiteral("<BR>第二行") + rose));
    panel.AppendLineTo(
        QStringLiteral(
            "<span style=\"color:#c0392b\">【提示】：</span>活动页面 "
            "<a href=\"https://example.com/\">https://example.com/</a> 在系统浏览器中打开"),
        false);
    panel.ShowPublicChat(Chat(55, 66, QStringLiteral("悄悄告诉你：") + smile, true));
    panel.ShowUserLeaveMessage(77, QStringLiteral("<b>坏人</b>"));

    // Private pane: what concerns me.
    for (int kind = 0; kind <= 7; ++kind) {
        panel.ShowSystem(
            kind, 0, QStringLiteral("立即充值"),
            QStringLiteral("系统消息 %1：%2")
                .arg(kind)
                .arg(kind == 4 ? QStringLiteral("余额不足，") : QStringLiteral("房间提示")));
    }
    panel.ShowRoomNoticeText(55, QStringLiteral("小明"),
                             QStringLiteral("今晚八点 K 歌大赛，欢迎参加！") + rose);
    panel.ShowPrivateChat(Chat(55, 1000, QStringLiteral("你好呀") + love, true));
    panel.ShowGoldCardGiftMessage(55, 1000, pathRes + QStringLiteral("Gift30/0507_1.gif"),
                                  QStringLiteral("24-05-01 20:30:00"), QStringLiteral("我自己"),
                                  QStringLiteral("小明"), 2);
    panel.ShowInterestMessage(true, 66, QStringLiteral("小红"), QString(), QString(), 12,
                              QStringLiteral("我自己"), 1000);
    // The target is chosen before sending, so the send below is addressed to user 55.
    panel.SelectChatTarget(55, QStringLiteral("小明"));
    panel.SendChatText(panel.InputBox()->ChatFont(), QStringLiteral("收到，谢谢！") + laugh, 0, 55,
                       QStringLiteral("小明"), false);
    panel.ShowGiftStrip(55, 66, pathRes + QStringLiteral("Gift30/0507_1.gif"),
                        QStringLiteral("20:31:00"), QStringLiteral("金卡"), QStringLiteral("小红"),
                        QStringLiteral("小明"), 9);

    // Loudspeaker strip.
    laba.ShowLaba(0x2020c0, QStringLiteral("小明(55)说："), QString(), 0,
                  QStringLiteral("RoomID:20001"), QStringLiteral("本消息来自(20001)房间"),
                  QStringLiteral("新歌首发，快来听！") + smile);
    laba.ShowAllGift(QStringLiteral("【澜朵】: 55(小明)在 20001房间给 66(小红)赠送 9张金卡,"),
                     QStringLiteral("感谢 55的支持！"), QStringLiteral("RoomID:20001"),
                     QStringLiteral("本消息来自(20001)房间"));
    laba.ShowLaba(0x0000c0, QStringLiteral("小红(66)说："), QString(), 1, QString(), QString(),
                  QStringLiteral("大喇叭测试 ") + love + love);

    panel.InputBox()->setPlainText(QStringLiteral("输入框：按回车发送 "));
    panel.InputBox()->moveCursor(QTextCursor::End);
    // The cursor was moved to the end first, so the picture of the first group's fifth emotion
    // follows the typed text.
    panel.InputBox()->InsertImage(emotion.Groups()[0].emotions[4].picture);
}

}  // namespace

int main(int argc, char** argv) {
    // Called before the QApplication object is constructed.
    RegisterChatSchemes();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("chatview-demo"));
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption shot(QStringLiteral("screenshot"),
                            QStringLiteral("Save a picture and exit."), QStringLiteral("file"));
    QCommandLineOption pickerShot(QStringLiteral("picker-screenshot"),
                                  QStringLiteral("Also save the emotion picker."),
                                  QStringLiteral("file"));
    parser.addOption(shot);
    parser.addOption(pickerShot);
    parser.process(app);

    // The emotions, the pictures and the style sheet are all resolved from the executable's own
    // folder.
    const QString appPath = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    const QString pathRes = appPath + QStringLiteral("Picture/");
    TEmotion emotion(appPath);
    // A missing picture set is only reported; the demo still runs, and Code() then yields empty
    // emotions.
    if (emotion.Groups().empty()) {
        std::fprintf(stderr, "no emotions under %s\n", qPrintable(pathRes));
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("(20001)聊天面板演示"));
    window.resize(980, 720);
    auto* row = new QHBoxLayout(&window);
    row->setContentsMargins(4, 4, 4, 4);
    auto* panel = new TzovChatMng(pathRes, &emotion, &window);
    row->addWidget(panel, 1);
    auto* right = new QVBoxLayout;
    auto* caption = new QLabel(QStringLiteral("小喇叭"), &window);
    caption->setStyleSheet(QStringLiteral("font-weight:bold;color:#d9480f;"));
    right->addWidget(caption);
    auto* laba = new TzovWebChat(pathRes, &emotion, &window);
    laba->setFixedSize(220, 140);
    laba->setCssFile(pathRes + QStringLiteral("style.css"));
    laba->MaxRow = 30;
    right->addWidget(laba);
    right->addStretch(1);
    row->addLayout(right);

    // Answers only for the four demo ids; for any other id it returns false and leaves *user
    // untouched.
    panel->FindUser = [](int id, TChatUser* user) {
        const auto it = Users().find(id);
        if (it == Users().end()) {
            return false;
        }
        user->nick = it->second.nick;
        user->levelPicture = it->second.picture;
        return true;
    };
    panel->setGetInterestingStrs([](int n) -> std::pair<QString, QString> {
        if (n > 4000) {
            return {QStringLiteral("送了一束花给"), QStringLiteral("，祝你天天开心！")};
        }
        return {QString(), QStringLiteral("伸了个大大的懒腰")};
    });
    // Maps a group to a tag by hundreds: group 250 gives 4002, and groups 0 to 99 give 4000.
    panel->GetTag = [](int group) { return 4000 + group / 100; };
    // Prints and flushes, so a reader on a pipe sees each outgoing message at once.
    panel->OnSendChat = [](const TOutgoingChat& chat) {
        std::printf("OnSendChat to %d whisper=%d: %s\n", chat.userIdTo, chat.isStealthily ? 1 : 0,
                    qPrintable(chat.html));
        std::fflush(stdout);
    };
    panel->OperatePopEvent = [](int userId, int x, int y) {
        std::printf("OperatePop %d at %d,%d\n", userId, x, y);
        std::fflush(stdout);
    };
    panel->OnClickInRoom = [](int room) { std::printf("OnClickInRoom %d\n", room); };
    laba->OnClickInRoom = [](int room) {
        std::printf("OnClickInRoom %d\n", room);
        std::fflush(stdout);
    };

    // Local id 1000 matches the Users() entry. Both words of the filter occur in the demo, in user
    // 77's nick and in one public message.
    TChatSetup setup;
    setup.userId = 1000;
    setup.userType = 3;
    setup.managerKind = 1;
    setup.nickName = QStringLiteral("我自己");
    setup.emotion = &emotion;
    setup.pathRes = pathRes;
    setup.publicColor = QStringLiteral("FBFCFE");
    setup.privateColor = QStringLiteral("FFFDF8");
    setup.filter = QStringLiteral("坏人|笨蛋");
    panel->Setup(setup);
    // Filled only after Setup, so the panes already have the user, colours and filter when the
    // first message arrives.
    Fill(*panel, *laba, emotion, pathRes);
    window.show();

    // Without --screenshot the window simply stays open until it is closed.
    if (parser.isSet(shot)) {
        const QString file = parser.value(shot);
        const QString pickerFile = parser.value(pickerShot);
        QElapsedTimer started;
        started.start();
        // Copies the file names and takes the window, app and emotions by reference; these live in
        // main until exec returns. Without a picker file it exits with 1 when the save failed;
        // otherwise it opens the picker, hovers one cell and saves it 800 ms later, then exits
        // with 0 whatever that save returned.
        auto save = [&, file, pickerFile] {
            const bool ok = window.grab().save(file);
            std::printf("screenshot %s: %s\n", qPrintable(file), ok ? "saved" : "failed");
            std::fflush(stdout);
            if (pickerFile.isEmpty()) {
                app.exit(ok ? 0 : 1);
                return;
            }
            auto* picker = new TfrmSelectEmotion(nullptr, &emotion);
            picker->ShowAt(window.mapToGlobal(QPoint(40, 300)));
            picker->HoverAt(QPoint(45, 15));
            QTimer::singleShot(800, &app, [picker, pickerFile, &app] {
                picker->grab().save(pickerFile);
                app.exit(0);
            });
        };
        // Poll the panes until every picture has arrived (or 20 s passed).
        auto* poll = new QTimer(&app);
        // Shared pointers, because the tick lambda is copied into the connection and every script
        // callback must update the same counts after the tick has returned.
        auto pending = std::make_shared<int>(0);
        auto loading = std::make_shared<int>(0);
        QObject::connect(poll, &QTimer::timeout, &app, [=, &window]() mutable {
            // A round is still being answered, so this tick is skipped rather than mixing its
            // counts with a new round.
            if (*pending > 0) {
                return;
            }
            // Ready once 1.5 s have passed and the last complete round found no unfinished image;
            // the 300 ms delay lets the last frames paint before the grab.
            if (started.elapsed() > 1500 && *loading == 0) {
                poll->stop();
                QTimer::singleShot(300, &window, save);
                return;
            }
            if (started.elapsed() > 20000) {
                poll->stop();
                std::printf("pictures still loading after 20 s\n");
                save();
                return;
            }
            *loading = 0;
            for (TzovWebChat* pane :
                 {panel->PublicPane(), panel->PrivatePane(), panel->GiftStrip(), laba}) {
                ++*pending;
                // The script counts images whose complete flag is false and returns that number as
                // its value.
                pane->RunScript(
                    QStringLiteral("var im=document.images,n=0;for(var i=0;i<im.length;i++)"
                                   "if(!im[i].complete)n++;n"),
                    [pending, loading](const QVariant& v) {
                        --*pending;
                        *loading += v.toInt();
                    });
            }
        });
        // Ticks every 250 ms, so the 20 s limit is reached after about 80 ticks.
        poll->start(250);
    }
    return app.exec();
}
