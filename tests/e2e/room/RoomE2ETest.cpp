// Rooms end to end: a fresh zovserver process on system-chosen ports and
// zovbots (the room core of zovchat, headless) entering rooms, seeing each
// other, chatting publicly and privately, refused by the room's rules,
// leaving, a killed bot expiring, and the entry/leave variants with a quiet
// removal as the bots report them.

#include <gtest/gtest.h>
#include <signal.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "Store.h"
#include "ZovserverProcessFixture.h"

namespace {

using zov::server::Store;

std::function<bool(const QJsonObject&)> Field(const char* key, const QJsonValue& value) {
    return [key, value](const QJsonObject& o) { return o.value(QString::fromUtf8(key)) == value; };
}
class RoomE2E : public zov::testing::ZovserverProcessFixture {
protected:
    static void SetUpTestSuite() { EnsureCoreApplication("room_e2e_test"); }

    // The demo hall with the settings and room rules a test needs, then the
    // server process on system-chosen ports.
    void StartServer(const std::map<std::string, std::string>& settings = {},
                     std::int16_t room1001PrivateMinType = 0) {
        StartZovserver(
            QStringLiteral("room.db"),
            [&](Store& store) {
                for (const auto& [key, value] : settings) {
                    store.PutSetting(key, value);
                }
                auto room = store.FindRoom(1001);
                ASSERT_TRUE(room);
                room->info.priChatMinType = room1001PrivateMinType;
                ASSERT_TRUE(store.SaveRoom(*room));
            },
            0, extraServerArgs_);
    }

    // A logged-in bot (user 0: a guest).
    BotProcess& Bot(int user, const char* password = "") {
        int number = 0;
        BotProcess& bot = LoggedInBot(user, password, &number);
        numbers_[&bot] = number;
        return bot;
    }
    int Number(BotProcess& bot) { return numbers_[&bot]; }

    // Enters and returns the user list the bot reported.
    QJsonArray Enter(BotProcess& bot, int room) {
        bot.Command(QStringLiteral("enter %1").arg(room));
        const auto entered = bot.Wait(QStringLiteral("room-entered"), Field("room", room));
        EXPECT_TRUE(entered) << bot.Log();
        const auto users = bot.Wait(QStringLiteral("users"), Field("room", room));
        EXPECT_TRUE(users) << bot.Log();
        return users ? users->value(QStringLiteral("users")).toArray() : QJsonArray{};
    }
    static bool Lists(const QJsonArray& users, int number) {
        for (const auto& u : users) {
            if (u.toObject().value(QStringLiteral("user")).toInt() == number)
                return true;
        }
        return false;
    }

    QStringList extraServerArgs_;
    std::map<BotProcess*, int> numbers_;
};

TEST_F(RoomE2E, ThreeBotsShareARoomChatWhisperGetRefusedAndLeave) {
    StartServer({}, 2);  // room 1001: only members may whisper
    BotProcess& li = Bot(10005, "user123");
    BotProcess& qiang = Bot(10004, "member123");
    BotProcess& guest = Bot(0);
    const int guestNumber = Number(guest);

    EXPECT_EQ(Enter(li, 1001).size(), 1);
    const QJsonArray qiangSees = Enter(qiang, 1001);
    EXPECT_TRUE(Lists(qiangSees, 10005) && Lists(qiangSees, 10004));
    const QJsonArray guestSees = Enter(guest, 1001);
    EXPECT_EQ(guestSees.size(), 3);
    for (int number : {10004, guestNumber}) {
        ASSERT_TRUE(li.Wait(QStringLiteral("user-entered"), Field("user", number))) << li.Log();
    }
    li.Command(QStringLiteral("users 1001"));
    const auto listed = li.Wait(QStringLiteral("users"), Field("room", 1001));
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->value(QStringLiteral("users")).toArray().size(), 3);

    // Public chat: everybody else sees it with the server's sender fields;
    // markup is gone, as the client shows it.
    li.Command(QStringLiteral("say 1001 <b>大家好</b> hi"));
    for (BotProcess* bot : {&qiang, &guest}) {
        const auto chat =
            bot->Wait(QStringLiteral("chat"), Field("kind", QStringLiteral("public")));
        ASSERT_TRUE(chat) << bot->Log();
        EXPECT_EQ(chat->value(QStringLiteral("sender")).toInt(), 10005);
        EXPECT_EQ(chat->value(QStringLiteral("senderNick")).toString(), QStringLiteral("注册小李"));
        EXPECT_EQ(chat->value(QStringLiteral("text")).toString(), QStringLiteral("大家好 hi"));
    }
    EXPECT_TRUE(li.None(QStringLiteral("chat"), {}, 300));  // not its own line

    // Addressed public chat reaches the receiver's private side.
    qiang.Command(QStringLiteral("to 1001 %1 你好游客").arg(guestNumber));
    const auto addressed =
        guest.Wait(QStringLiteral("chat"), Field("kind", QStringLiteral("private")));
    ASSERT_TRUE(addressed) << guest.Log();
    EXPECT_EQ(addressed->value(QStringLiteral("receiver")).toInt(), guestNumber);
    EXPECT_EQ(addressed->value(QStringLiteral("text")).toString(), QStringLiteral("你好游客"));
    ASSERT_TRUE(li.Wait(QStringLiteral("chat"), Field("text", QStringLiteral("你好游客"))));

    // A whisper: only the receiver.
    qiang.Command(QStringLiteral("whisper 1001 10005 悄悄话"));
    const auto whisper = li.Wait(QStringLiteral("chat"), Field("kind", QStringLiteral("whisper")));
    ASSERT_TRUE(whisper) << li.Log();
    EXPECT_EQ(whisper->value(QStringLiteral("sender")).toInt(), 10004);
    EXPECT_EQ(whisper->value(QStringLiteral("text")).toString(), QStringLiteral("悄悄话"));
    EXPECT_TRUE(guest.None(QStringLiteral("chat"), Field("text", QStringLiteral("悄悄话")), 500));

    // The room's rules: a registered user may not whisper here.
    li.Command(QStringLiteral("whisper 1001 10004 不行"));
    ASSERT_TRUE(li.Wait(QStringLiteral("system"), [](const QJsonObject& o) {
        return o.value(QStringLiteral("text"))
            .toString()
            .contains(QStringLiteral("本房间不允许注册用户私聊！"));
    })) << li.Log();
    EXPECT_TRUE(qiang.None(QStringLiteral("chat"), Field("text", QStringLiteral("不行")), 500));
    // The server's refusal for a receiver who is not there.
    qiang.Command(QStringLiteral("whisper 1001 4242 有人吗"));
    ASSERT_TRUE(qiang.Wait(QStringLiteral("system"), [](const QJsonObject& o) {
        return o.value(QStringLiteral("text"))
            .toString()
            .contains(QStringLiteral("用户已不在本房间,信息发送失败!"));
    })) << qiang.Log();

    // Leaving: the others see the user go.
    guest.Command(QStringLiteral("leave 1001"));
    ASSERT_TRUE(guest.Wait(QStringLiteral("room-left"), Field("room", 1001)));
    for (BotProcess* bot : {&li, &qiang}) {
        ASSERT_TRUE(bot->Wait(QStringLiteral("user-left"), Field("user", guestNumber)))
            << bot->Log();
    }
    EXPECT_EQ(guest.Quit(), 0);
    EXPECT_EQ(qiang.Quit(), 0);  // quit leaves its rooms too
    ASSERT_TRUE(li.Wait(QStringLiteral("user-left"), Field("user", 10004))) << li.Log();
    EXPECT_EQ(li.Quit(), 0);
}

TEST_F(RoomE2E, OneBotInTwoRoomsAtOnce) {
    StartServer();
    BotProcess& li = Bot(10005, "user123");
    BotProcess& qiang = Bot(10004, "member123");
    Enter(li, 1001);
    Enter(li, 1002);
    Enter(qiang, 1002);
    li.Command(QStringLiteral("say 1001 一号房"));
    li.Command(QStringLiteral("say 1002 二号房"));
    const auto chat = qiang.Wait(QStringLiteral("chat"), Field("room", 1002));
    ASSERT_TRUE(chat) << qiang.Log() << "\n" << li.Log();
    EXPECT_EQ(chat->value(QStringLiteral("text")).toString(), QStringLiteral("二号房"));
    EXPECT_TRUE(qiang.None(QStringLiteral("chat"), Field("text", QStringLiteral("一号房")), 500));
    // Leaving one room keeps the other.
    li.Command(QStringLiteral("leave 1001"));
    ASSERT_TRUE(li.Wait(QStringLiteral("room-left"), Field("room", 1001)));
    li.Command(QStringLiteral("say 1002 还在"));
    ASSERT_TRUE(qiang.Wait(QStringLiteral("chat"), Field("text", QStringLiteral("还在"))))
        << qiang.Log();
    // A room that does not exist is refused with the server's text.
    li.Command(QStringLiteral("enter 4242"));
    const auto refused = li.Wait(QStringLiteral("room-refused"), Field("room", 4242));
    ASSERT_TRUE(refused) << li.Log();
    EXPECT_EQ(refused->value(QStringLiteral("text")).toString(), QStringLiteral("房间不存在"));
    EXPECT_EQ(li.Quit(), 0);
    EXPECT_EQ(qiang.Quit(), 0);
}

TEST_F(RoomE2E, AKilledBotExpiresAndTheOthersSeeItLeave) {
    // Sessions end after 4 s of silence here; the survivors keep talking.
    StartServer({{"room_session_timeout_ms", "4000"}});
    BotProcess& li = Bot(10005, "user123");
    BotProcess& qiang = Bot(10004, "member123");
    Enter(li, 1001);
    Enter(qiang, 1001);
    ASSERT_TRUE(li.Wait(QStringLiteral("user-entered"), Field("user", 10004)));
    qiang.KillHard();  // no 20015
    std::optional<QJsonObject> left;
    for (int i = 0; i < 30 && !left; ++i) {
        li.Command(QStringLiteral("say 1001 还活着"));
        left = li.Wait(QStringLiteral("user-left"), Field("user", 10004), 1000);
    }
    ASSERT_TRUE(left) << li.Log();
    EXPECT_EQ(li.Quit(), 0);
}

TEST_F(RoomE2E, PresenceVariantsAndAQuietRemovalAsTheBotsReportThem) {
    StartServer({{"room_presence_variants", "1"}});
    BotProcess& li = Bot(10005, "user123");
    BotProcess& qiang = Bot(10004, "member123");
    Enter(li, 1001);
    Enter(qiang, 1001);
    // 20016: the plain entered line, and the user in the list.
    ASSERT_TRUE(li.Wait(QStringLiteral("enter-line"), Field("user", 10004))) << li.Log();
    ASSERT_TRUE(li.Wait(QStringLiteral("user-entered"), Field("user", 10004))) << li.Log();

    // Qiang enters again from a second client while the first one is frozen,
    // so its window cannot leave first: the others get the quiet 9005.
    ::kill(static_cast<pid_t>(qiang.ProcessId()), SIGSTOP);
    BotProcess& again = Bot(10004, "member123");
    Enter(again, 1001);
    const auto removed = li.Wait(QStringLiteral("user-left"), Field("user", 10004));
    ASSERT_TRUE(removed) << li.Log();
    EXPECT_EQ(removed->value(QStringLiteral("reason")).toString(), QStringLiteral("kicked"));
    EXPECT_EQ(removed->value(QStringLiteral("actor")).toInt(), -2);
    EXPECT_EQ(removed->value(QStringLiteral("text")).toString(), QString());
    EXPECT_TRUE(li.None(QStringLiteral("system"), {}, 300));  // a quiet removal shows nothing
    ASSERT_TRUE(li.Wait(QStringLiteral("user-entered"), Field("user", 10004))) << li.Log();
    qiang.KillHard();

    // 20017: the plain left line, and the user out of the list.
    again.Command(QStringLiteral("leave 1001"));
    ASSERT_TRUE(li.Wait(QStringLiteral("leave-line"), Field("user", 10004))) << li.Log();
    const auto left = li.Wait(QStringLiteral("user-left"), Field("user", 10004));
    ASSERT_TRUE(left) << li.Log();
    EXPECT_FALSE(left->contains(QStringLiteral("reason")));
    EXPECT_EQ(li.Quit(), 0);
}

// A manager zovbot silences and releases, appoints a temporary manager and a
// manager, reads a profile, looks up an address and kicks (all three kinds);
// the targets and the others see what the room shows them, and the server
// refuses a lower rank.
TEST_F(RoomE2E, AManagerBotAdministersTheRoom) {
    StartServer();
    BotProcess& owner = Bot(10002, "owner123");
    BotProcess& li = Bot(10005, "user123");
    BotProcess& qiang = Bot(10004, "member123");
    BotProcess& guest = Bot(0);
    const int guestNumber = Number(guest);
    for (BotProcess* bot : {&owner, &li, &qiang, &guest}) {
        Enter(*bot, 1001);
    }
    ASSERT_TRUE(owner.Wait(QStringLiteral("user-entered"), Field("user", guestNumber)));

    const auto text = [](const std::optional<QJsonObject>& event) {
        return event ? event->value(QStringLiteral("text")).toString() : QStringLiteral("(none)");
    };
    owner.Command(QStringLiteral("silence 1001 10005"));
    const auto silenced = owner.Wait(QStringLiteral("silence-answer"));
    ASSERT_TRUE(silenced) << owner.Log();
    EXPECT_EQ(silenced->value(QStringLiteral("result")).toInt(), 0);
    EXPECT_EQ(text(li.Wait(QStringLiteral("silence"))),
              QStringLiteral("提示：你被 房主小明(10002) 禁言30分钟"));
    EXPECT_EQ(text(guest.Wait(QStringLiteral("silence"))),
              QStringLiteral("提示：注册小李(10005) 被 房主小明(10002) 禁言30分钟!"));
    EXPECT_EQ(text(owner.Wait(QStringLiteral("silence"))),
              QStringLiteral("提示：注册小李(10005) 被 你 禁言30分钟!"));
    li.Command(QStringLiteral("say 1001 can you hear me"));
    EXPECT_TRUE(guest.None(QStringLiteral("chat"), {}, 500));
    owner.Command(QStringLiteral("silence 1001 10005"));  // silenced now: releases
    EXPECT_EQ(text(li.Wait(QStringLiteral("silence"))),
              QStringLiteral("提示：你被 房主小明(10002) 解除禁言"));

    owner.Command(QStringLiteral("add-temp-manager 1001 10004"));
    const auto temp = qiang.Wait(QStringLiteral("manager"), Field("code", 9018));
    ASSERT_TRUE(temp) << qiang.Log();
    EXPECT_EQ(temp->value(QStringLiteral("kind")).toInt(), 3);
    EXPECT_EQ(text(temp), QStringLiteral("你被 房主小明(10002) 加为本房间的临时管理员!"));
    owner.Command(QStringLiteral("add-manager 1001 10005"));
    const auto appointed = guest.Wait(QStringLiteral("manager"), Field("code", 9019));
    ASSERT_TRUE(appointed) << guest.Log();
    EXPECT_EQ(appointed->value(QStringLiteral("user")).toInt(), 10005);
    EXPECT_EQ(text(appointed),
              QStringLiteral("注册小李(10005) 被 房主小明(10002) 加为本房间的管理员!"));
    // Li, a manager now, is refused the owner: a higher rank.
    ASSERT_TRUE(li.Wait(QStringLiteral("manager"), Field("code", 9019)));
    li.Command(QStringLiteral("kick 1001 10002"));
    const auto refused = li.Wait(QStringLiteral("kick-answer"));
    ASSERT_TRUE(refused) << li.Log();
    EXPECT_EQ(refused->value(QStringLiteral("result")).toInt(), 6);

    owner.Command(QStringLiteral("info 1001 10004"));
    const auto info = owner.Wait(QStringLiteral("user-info"));
    ASSERT_TRUE(info) << owner.Log();
    EXPECT_EQ(info->value(QStringLiteral("nick")).toString(), QStringLiteral("会员阿强"));
    owner.Command(QStringLiteral("ip 1001 10004"));
    const auto ip = owner.Wait(QStringLiteral("ip"));
    ASSERT_TRUE(ip) << owner.Log();
    EXPECT_EQ(ip->value(QStringLiteral("result")).toInt(), 0);
    EXPECT_EQ(ip->value(QStringLiteral("address")).toString(), QStringLiteral("127.0.0.1"));

    // Kicks: the guest (kind 1), Qiang with his number black-listed (2).
    owner.Command(QStringLiteral("kick 1001 %1").arg(guestNumber));
    EXPECT_EQ(owner.Wait(QStringLiteral("kick-answer"))->value(QStringLiteral("result")).toInt(),
              0);
    const auto guestOut = guest.Wait(QStringLiteral("room-closed"));
    ASSERT_TRUE(guestOut) << guest.Log();
    EXPECT_EQ(text(guestOut), QStringLiteral("你被 房主小明(10002) 踢出欢乐大厅房间"));
    const auto seen = li.Wait(QStringLiteral("user-left"), Field("user", guestNumber));
    ASSERT_TRUE(seen) << li.Log();
    EXPECT_EQ(text(seen),
              QStringLiteral("游客%1(%1) 被 房主小明(10002) 踢出房间").arg(guestNumber));
    owner.Command(QStringLiteral("kick 1001 10004 2"));
    ASSERT_TRUE(qiang.Wait(QStringLiteral("room-closed"), Field("kind", 2))) << qiang.Log();
    ASSERT_TRUE(qiang.Wait(QStringLiteral("room-left")));
    qiang.Command(QStringLiteral("enter 1001"));
    const auto barred = qiang.Wait(QStringLiteral("room-refused"));
    ASSERT_TRUE(barred) << qiang.Log();
    EXPECT_EQ(text(barred), QStringLiteral("您已被禁止进入该房间"));
    // And Li's address (3): loopback, so nobody here enters 1001 again.
    owner.Command(QStringLiteral("kick 1001 10005 3"));
    ASSERT_TRUE(li.Wait(QStringLiteral("room-closed"), Field("kind", 3))) << li.Log();
    EXPECT_EQ(owner.Quit(), 0);
}

}  // namespace

// Microphones with four bots in room 1001 (three public positions, the queue
// promoted onto the first): taking, queueing, promotion, reordering, pulling
// on and off, expiry from the console, and private microphones of kinds 2
// and 4 accepted, refused and a viewer forbidden.
class MicrophonesE2E : public RoomE2E {
protected:
    // One console line through the server's local socket; the reply.
    QString Console(const QString& line) {
        const auto reply = ConsoleReply(consolePath_, line);
        return reply ? QString::fromUtf8(*reply) : QStringLiteral("no console");
    }
    static std::function<bool(const QJsonObject&)> State(int user, int state) {
        return [user, state](const QJsonObject& o) {
            return o.value(QStringLiteral("user")).toInt() == user &&
                   o.value(QStringLiteral("state")).toInt() == state;
        };
    }
    static std::function<bool(const QJsonObject&)> Off(int user, int reason) {
        return [user, reason](const QJsonObject& o) {
            return o.value(QStringLiteral("user")).toInt() == user &&
                   o.value(QStringLiteral("reason")).toInt() == reason;
        };
    }
    static std::function<bool(const QJsonObject&)> Queue(std::vector<int> users) {
        return [users](const QJsonObject& o) {
            const QJsonArray a = o.value(QStringLiteral("users")).toArray();
            if (a.size() != static_cast<qsizetype>(users.size()))
                return false;
            for (std::size_t i = 0; i < users.size(); ++i) {
                if (a[static_cast<qsizetype>(i)].toInt() != users[i])
                    return false;
            }
            return true;
        };
    }
    static std::function<bool(const QJsonObject&)> Call(const QString& prefix) {
        return [prefix](const QJsonObject& o) {
            return o.value(QStringLiteral("call")).toString().startsWith(prefix);
        };
    }
    static std::function<bool(const QJsonObject&)> Text(const QString& part) {
        return [part](const QJsonObject& o) {
            return o.value(QStringLiteral("text")).toString().contains(part);
        };
    }
    QString consolePath_;
};

TEST_F(MicrophonesE2E, FourBotsQueueTakeLoseAndConnect) {
    consolePath_ = work_.filePath(QStringLiteral("console.sock"));
    extraServerArgs_ = {QStringLiteral("--console-socket"), consolePath_};
    StartServer({{"mic_request_interval_ms", "0"}});
    BotProcess& owner = Bot(10002, "owner123");     // the room's owner: bits 11 and 16
    BotProcess& deputy = Bot(10003, "manager123");  // a deputy, ranked below the owner
    BotProcess& qiang = Bot(10004, "member123");
    BotProcess& li = Bot(10005, "user123");  // registered: kinds 1 and 6
    std::vector<BotProcess*> all{&owner, &deputy, &qiang, &li};
    for (BotProcess* bot : all) {
        Enter(*bot, 1001);
    }

    // Three public positions fill in order; everybody sees each state change.
    qiang.Command(QStringLiteral("mic 1001 1"));
    ASSERT_TRUE(qiang.Wait(QStringLiteral("media"), Call(QStringLiteral("send ")))) << qiang.Log();
    EXPECT_TRUE(qiang.Wait(QStringLiteral("media"), Call(QStringLiteral("show-local 0 10004"))));
    ASSERT_TRUE(li.Wait(QStringLiteral("media"), Call(QStringLiteral("show 0 10004")))) << li.Log();
    li.Command(QStringLiteral("mic 1001 1"));
    ASSERT_TRUE(owner.Wait(QStringLiteral("mic-state"), State(10005, 1))) << owner.Log();
    deputy.Command(QStringLiteral("mic 1001 1"));
    ASSERT_TRUE(owner.Wait(QStringLiteral("mic-state"), State(10003, 1))) << owner.Log();

    // Full: the owner is queued.
    owner.Command(QStringLiteral("mic 1001 1"));
    const auto queued = owner.Wait(QStringLiteral("mic-answer"));
    ASSERT_TRUE(queued) << owner.Log();
    EXPECT_EQ(queued->value(QStringLiteral("result")).toInt(), 8);
    EXPECT_TRUE(li.Wait(QStringLiteral("mic-queue"), Queue({10002}))) << li.Log();

    // qiang leaves the first position: the head of the queue takes it.
    qiang.Command(QStringLiteral("mic 1001 0"));
    EXPECT_TRUE(qiang.Wait(QStringLiteral("media"), Call(QStringLiteral("stop-send"))));
    const auto promoted = li.Wait(QStringLiteral("mic-state"), State(10002, 1));
    ASSERT_TRUE(promoted) << li.Log();
    EXPECT_EQ(promoted->value(QStringLiteral("old")).toInt(), 6);
    EXPECT_EQ(promoted->value(QStringLiteral("panel")).toInt(), 0);
    EXPECT_EQ(promoted->value(QStringLiteral("allowedMs")).toInt(), 5 * 60000);
    EXPECT_TRUE(li.Wait(QStringLiteral("mic-queue"), Queue({})));

    // Two in the queue, then the owner moves the second to the top.
    qiang.Command(QStringLiteral("mic 1001 6"));
    ASSERT_TRUE(qiang.Wait(QStringLiteral("mic-state"), State(10004, 6))) << qiang.Log();
    ASSERT_TRUE(owner.Wait(QStringLiteral("mic-queue"), Queue({10004}))) << qiang.Log();
    li.Command(QStringLiteral("mic 1001 6"));  // from the public microphone: reason 5
    EXPECT_TRUE(owner.Wait(QStringLiteral("mic-off"), Off(10005, 5)));
    ASSERT_TRUE(owner.Wait(QStringLiteral("mic-queue"), Queue({10004, 10005}))) << owner.Log();
    owner.Command(QStringLiteral("mic-order 1001 10005 top"));
    for (BotProcess* bot : all) {
        EXPECT_TRUE(bot->Wait(QStringLiteral("mic-queue"), Queue({10005, 10004}))) << bot->Log();
    }
    li.Command(QStringLiteral("mic-order 1001 10004 top"));  // no right
    EXPECT_TRUE(li.Wait(QStringLiteral("system"), Text(QStringLiteral("调整麦序失败"))));

    // Pulling: the deputy off, then qiang from the queue onto the free place.
    owner.Command(QStringLiteral("pull 1001 10003"));
    EXPECT_TRUE(deputy.Wait(QStringLiteral("mic-off"), Off(10003, 3))) << deputy.Log();
    EXPECT_TRUE(owner.Wait(QStringLiteral("system"), Text(QStringLiteral("成功抱用户下麦"))));
    owner.Command(QStringLiteral("pull 1001 10004"));
    EXPECT_TRUE(li.Wait(QStringLiteral("mic-off"), Off(10004, 12))) << li.Log();
    const auto pulled = li.Wait(QStringLiteral("mic-state"), [](const QJsonObject& o) {
        return o.value(QStringLiteral("user")).toInt() == 10004 &&
               o.value(QStringLiteral("actor")).toInt() == 10002;
    });
    ASSERT_TRUE(pulled) << li.Log();
    EXPECT_EQ(pulled->value(QStringLiteral("state")).toInt(), 1);
    EXPECT_EQ(pulled->value(QStringLiteral("old")).toInt(), 6);
    EXPECT_TRUE(qiang.Wait(QStringLiteral("media"), Call(QStringLiteral("send "))));
    deputy.Command(QStringLiteral("pull 1001 10002"));  // the owner ranks higher
    EXPECT_TRUE(
        deputy.Wait(QStringLiteral("system"), Text(QStringLiteral("只能操作比自己等级低"))));

    // Expiry (the operator ends qiang's time now): system actor, reason 1.
    EXPECT_TRUE(Console(QStringLiteral("expire-mic 1001 10004")).contains(QStringLiteral("ended")));
    const auto expired = owner.Wait(QStringLiteral("mic-off"), Off(10004, 1));
    ASSERT_TRUE(expired) << owner.Log();
    EXPECT_EQ(expired->value(QStringLiteral("actor")).toInt(), -3);
    EXPECT_TRUE(qiang.Wait(QStringLiteral("system"), Text(QStringLiteral("你 因上麦时间到下麦"))));

    // Kind 2: anyone connects; the owner forbids the viewer.
    qiang.Command(QStringLiteral("mic 1001 2"));
    ASSERT_TRUE(
        qiang.Wait(QStringLiteral("media"), Call(QStringLiteral("float 10004 type=2 local"))))
        << qiang.Log();
    ASSERT_TRUE(li.Wait(QStringLiteral("mic-state"), State(10004, 2))) << li.Log();
    li.Command(QStringLiteral("video 1001 10004"));
    ASSERT_TRUE(li.Wait(QStringLiteral("media"), Call(QStringLiteral("float 10004 type=2 "))))
        << li.Log();
    const auto viewers = qiang.Wait(QStringLiteral("viewers"), [](const QJsonObject& o) {
        return !o.value(QStringLiteral("viewers")).toArray().isEmpty();
    });
    ASSERT_TRUE(viewers) << qiang.Log();
    qiang.Command(QStringLiteral("forbid-viewer 1001 10005"));
    EXPECT_TRUE(li.Wait(QStringLiteral("media"), Call(QStringLiteral("close-float 10004"))));
    EXPECT_TRUE(li.Wait(QStringLiteral("system"), Text(QStringLiteral("禁止你观看"))));

    // Kind 4: the owner confirms; refused once, accepted the second time.
    qiang.Command(QStringLiteral("mic 1001 4"));
    ASSERT_TRUE(owner.Wait(QStringLiteral("mic-state"), State(10004, 4))) << owner.Log();
    owner.Command(QStringLiteral("video 1001 10004"));
    ASSERT_TRUE(qiang.Wait(QStringLiteral("video-asked"), Field("user", 10002))) << qiang.Log();
    qiang.Command(QStringLiteral("answer-video 1001 10002 no"));
    EXPECT_TRUE(owner.Wait(QStringLiteral("system"), Text(QStringLiteral("拒绝你的单连视频请求"))));
    owner.Command(QStringLiteral("video 1001 10004"));
    ASSERT_TRUE(qiang.Wait(QStringLiteral("video-asked"), Field("user", 10002))) << qiang.Log();
    qiang.Command(QStringLiteral("answer-video 1001 10002 yes"));
    EXPECT_TRUE(owner.Wait(QStringLiteral("media"), Call(QStringLiteral("float 10004 type=4 "))))
        << owner.Log();
    // A registered user may not connect to a confirming microphone.
    ASSERT_TRUE(li.Wait(QStringLiteral("mic-state"), State(10004, 4))) << li.Log();
    li.Command(QStringLiteral("video 1001 10004"));
    EXPECT_TRUE(
        li.Wait(QStringLiteral("system"), Text(QStringLiteral("不能连接需确认可连接的麦"))));
}

// Administration meets the microphones: the owner forbids Qiang's private
// microphones (he loses the one he holds, reason 7, and is refused kind 2
// again), then kicks Li off a public microphone (reason 3 before the kick).
TEST_F(MicrophonesE2E, AManagerBotForbidsPrivateMicrophonesAndKicksAHolder) {
    StartServer({{"mic_request_interval_ms", "0"}});
    BotProcess& owner = Bot(10002, "owner123");
    BotProcess& qiang = Bot(10004, "member123");
    BotProcess& li = Bot(10005, "user123");
    for (BotProcess* bot : {&owner, &qiang, &li}) {
        Enter(*bot, 1001);
    }
    ASSERT_TRUE(owner.Wait(QStringLiteral("user-entered"), Field("user", 10005)));
    qiang.Command(QStringLiteral("mic 1001 2"));
    ASSERT_TRUE(owner.Wait(QStringLiteral("mic-state"), State(10004, 2))) << owner.Log();
    owner.Command(QStringLiteral("forbid-primic 1001 10004"));
    const auto forbidden = li.Wait(QStringLiteral("mic-off"), Off(10004, 7));
    ASSERT_TRUE(forbidden) << li.Log();
    EXPECT_EQ(forbidden->value(QStringLiteral("actor")).toInt(), 10002);
    qiang.Command(QStringLiteral("mic 1001 2"));
    const auto refused = qiang.Wait(QStringLiteral("mic-answer"));
    ASSERT_TRUE(refused) << qiang.Log();
    EXPECT_EQ(refused->value(QStringLiteral("result")).toInt(), 4);

    li.Command(QStringLiteral("mic 1001 1"));
    ASSERT_TRUE(owner.Wait(QStringLiteral("mic-state"), State(10005, 1))) << owner.Log();
    owner.Command(QStringLiteral("kick 1001 10005"));
    const auto off = qiang.Wait(QStringLiteral("mic-off"), Off(10005, 3));
    ASSERT_TRUE(off) << qiang.Log();
    EXPECT_EQ(off->value(QStringLiteral("actor")).toInt(), 10002);
    EXPECT_TRUE(qiang.Wait(QStringLiteral("user-left"), Field("user", 10005))) << qiang.Log();
    EXPECT_TRUE(li.Wait(QStringLiteral("room-closed"))) << li.Log();
}
