/*
 * Shared fixture for room-session component tests. SetUp writes a level config into a temporary
 * directory and fills the room and self records. Start builds a RoomSession over a
 * ScriptedControlLink on wire_ and a ManualScheduler, and Wire turns its signals into text lines
 * in log_. Tests change room_ or self_ before Start, feed records with Deliver or DeliverAndDrain,
 * and inspect wire_.sent and log_. Virtual time moves through scheduler_.Advance, which Drain uses
 * to empty the session's receive queue.
 */
#pragma once
// A room session against a scripted room peer, in virtual time: the peer
// keeps what the session sends (deciphered) and delivers records as if they
// came from the room server; every event the session raises is logged.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "ScriptedControlLink.h"
#include "common/Gbk.h"
#include "protocol/HallRecords.h"
#include "protocol/RoomSelfInfo.h"
#include "room/RoomSession.h"
#include "session/ChatConfig.h"
#include "session/TypeConfig.h"
#include "transport/Encrypt.h"

namespace zov::testing {

// Loopback addresses: kRoomServer is the default sender in Deliver, and kStranger is a second,
// different source.
inline constexpr std::uint32_t kRoomServer = WireIpv4(0x7F000001);
inline constexpr std::uint32_t kStranger = WireIpv4(0x7F000002);
// The own user's id, set in both myUser_ and self_ and used by tests to put the own user in user
// lists.
inline constexpr std::int32_t kOwnId = 1000;
inline constexpr std::int32_t kRoomId = 88;

// Builds a registered user (userType 2) with a default nick of "user" plus the id, one sort key
// for both orders, and level name VIP, which the UserLevel.ini written in SetUp defines.
inline TUserInfoUserMng MakeUser(std::int32_t id, const std::string& nickUtf8 = "",
                                 std::uint8_t sortKey = 5) {
    TUserInfoUserMng u;
    u.userId = id;
    u.nickName = Utf8ToGbk(nickUtf8.empty() ? "user" + std::to_string(id) : nickUtf8);
    u.userType = 2;
    u.userSortKey = sortKey;
    u.managerSortKey = sortKey;
    u.title = Utf8ToGbk("会员");
    u.levelName = "VIP";
    return u;
}

// What the session reported, in order, as readable lines.
struct EventLog {
    std::vector<std::string> lines;
    std::vector<RoomChat> publicChats;
    std::vector<RoomChat> privateChats;
    std::vector<std::int32_t> closes;
    // Returns, in order, the lines that start with prefix; rfind at position 0 tests only the
    // start of each line.
    std::vector<std::string> Matching(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& l : lines) {
            if (l.rfind(prefix, 0) == 0) {
                out.push_back(l);
            }
        }
        return out;
    }
};

class RoomFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // AppPath ends in a slash because file names are appended to it directly.
        config_.AppPath = dir_.path() + QStringLiteral("/");
        config_.ClientID = 77;
        // The level file must exist, in GBK with CRLF endings, before TzovTypeCFG reads it below.
        WriteFile("UserLevel.ini", Utf8ToGbk("[UserInRoom]\r\nVIP=V[%s|%s|%s|%s]\r\n"
                                             "Guest=G[%s|%s|%s|%s]\r\n"));
        typeCfg_ = std::make_unique<TzovTypeCFG>(config_.AppPath + QStringLiteral("UserLevel.ini"));
        myUser_.UserID = kOwnId;
        room_.roomId = kRoomId;
        room_.roomName = Utf8ToGbk("测试房间");
        room_.lineNumber = 2;
        room_.welcomeTexts = {"", "", ""};
        self_.UserID = kOwnId;
        self_.NickName = Utf8ToGbk("我自己");
        self_.UserType = 3;
        self_.RoomTicket = 4242;
    }

    // Creates missing parent folders, then writes the bytes unchanged. An ASSERT failure here
    // leaves only this helper, not the calling test.
    void WriteFile(const QString& relative, const std::string& bytes) {
        const QString path = config_.AppPath + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    // Replaces any previous session. wire_ is a fixture member, so what it captured stays until a
    // test clears wire_.sent.
    RoomSession& Start() {
        session_ =
            std::make_unique<RoomSession>(scheduler_, encrypt_, config_, myUser_, typeCfg_.get(),
                                          std::make_unique<ScriptedControlLink>(wire_));
        // Signals are connected before InitRoom, so lines raised during entry are logged too.
        Wire(*session_, log_);
        session_->SetAdapterAddress("0A1B2C3D4E5F");
        session_->InitRoom(room_, self_, kRoomServer);
        return *session_;
    }

    // Each signal becomes one line tagged by its kind, and public and private chats are also kept
    // whole for field checks. The lambdas capture log by reference.
    static void Wire(RoomSession& s, EventLog& log) {
        s.OnSystem.Connect(
            [&log](int number, int pane, const QString& text, const QString& prefix) {
                log.lines.push_back("system " + std::to_string(number) + " " +
                                    std::to_string(pane) + " " + (prefix + text).toStdString());
            });
        s.OnAppendPrivateHtml.Connect([&log](const QString& html) {
            log.lines.push_back("private-html " + html.toStdString());
        });
        s.OnAppendLine.Connect([&log](const QString& html, bool toPrivate) {
            log.lines.push_back(std::string(toPrivate ? "line-private " : "line-public ") +
                                html.toStdString());
        });
        s.OnUserEnterMessage.Connect([&log](std::int32_t id, const QString& nick) {
            log.lines.push_back("enter " + std::to_string(id) + " " + nick.toStdString());
        });
        s.OnUserLeaveMessage.Connect([&log](std::int32_t id, const QString& nick) {
            log.lines.push_back("leave " + std::to_string(id) + " " + nick.toStdString());
        });
        s.OnPublicChat.Connect([&log](const RoomChat& c) {
            log.publicChats.push_back(c);
            log.lines.push_back("public " + c.text.toStdString());
        });
        s.OnPrivateChat.Connect([&log](const RoomChat& c) {
            log.privateChats.push_back(c);
            log.lines.push_back("private " + c.text.toStdString());
        });
        s.OnRoomNotice.Connect([&log](std::int32_t id, const QString& nick, const QString& text) {
            log.lines.push_back("notice " + std::to_string(id) + " " + nick.toStdString() + " " +
                                text.toStdString());
        });
        s.OnRemoveChatTarget.Connect([&log](std::int32_t id) {
            log.lines.push_back("remove-target " + std::to_string(id));
        });
        s.OnNews.Connect([&log] { log.lines.push_back("news"); });
        s.OnMessageBox.Connect([&log](const QString& caption, const QString& text) {
            log.lines.push_back("box " + caption.toStdString() + " " + text.toStdString());
        });
        s.OnRoomClose.Connect([&log](std::int32_t roomId) { log.closes.push_back(roomId); });
    }

    // Delivers a record from the room server (or another sender) and drains
    // the queue (the first record at once, then one per 30 ms).
    void Deliver(Bytes record, std::uint32_t address = kRoomServer, std::uint16_t port = 0) {
        // A port of 0 selects the configured PortRoom2.
        wire_.Deliver(address, port == 0 ? config_.PortRoom2 : port, std::move(record));
    }
    void DeliverAndDrain(Bytes record) {
        Deliver(std::move(record));
        Drain();
    }
    void Drain() {
        // Advances one receive interval per step until the queue is empty. The 1000-step cap keeps
        // a queue that never empties from hanging the test.
        for (int i = 0; i < 1000 && session_->QueuedCount() > 0; ++i) {
            scheduler_.Advance(RoomSession::kRecvIntervalMs);
        }
    }

    // Defaults to the user-list command; other commands reuse the same batch layout.
    Bytes UserList(std::vector<TUserInfoUserMng> users, std::int32_t command = roomcmd::kUserList) {
        UserListBatch batch;
        batch.command = command;
        batch.users = std::move(users);
        return batch.Write();
    }

    // Declared first, so the directory outlives every member that uses its path.
    QTemporaryDir dir_;
    ManualScheduler scheduler_;
    TEncrypt encrypt_;
    TzovChatCFG config_;
    TRoomSelfInfo myUser_;
    std::unique_ptr<TzovTypeCFG> typeCfg_;
    TRoomInfo room_;
    TRoomSelfInfo self_;
    ScriptedControlLink::Wire wire_;
    // Declared after the objects it is built from, so it is destroyed before them.
    std::unique_ptr<RoomSession> session_;
    EventLog log_;
};

}  // namespace zov::testing
