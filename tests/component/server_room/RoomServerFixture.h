#pragma once
// zovserver on loopback for component tests of its room services: a scripted
// hall socket logs in and asks for the entry (20010), a second scripted
// socket plays the room window (20013 and what follows). Services run on a
// manual clock (expiry without waiting), the packet layers in real time.

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <set>

#include "LoopbackServerFixture.h"
#include "LossyUdpProxy.h"
#include "common/Gbk.h"
#include "protocol/HallRecords.h"
#include "protocol/RoomRecords.h"
#include "protocol/RoomRights.h"
#include "protocol/RoomSelfInfo.h"
#include "transport/Coding.h"

namespace zov::server {

using zov::testing::ScriptedClient;

// A user inside a room: the room window's socket and the header it sends.
struct InRoom {
    ScriptedClient* hall = nullptr;
    ScriptedClient* room = nullptr;
    std::int32_t userId = 0;
    std::int32_t roomId = 0;
    std::uint16_t port = 0;
    RoomRequestHeader header;
    std::vector<TUserInfoUserMng> listed;  // the users of the entry's 20121/20123
    std::vector<std::pair<std::int32_t, std::size_t>> batches;  // (command, users)

    Bytes Chat(std::int32_t receiver, bool whisper, const std::string& text) const {
        ChatRequest chat;
        chat.header = header;
        chat.header.command = roomcmd::kChat;
        chat.receiverId = receiver;
        chat.whisper = whisper;
        chat.senderPicture = "forged";
        chat.time = "21:05:33";
        chat.font.name = "Arial";
        chat.text = text;
        return chat.Write();
    }
    void Send(const Bytes& record) const { room->Send(port, record); }
};

class RoomServiceComponentTest : public zov::testing::LoopbackServerFixture {
protected:
    void SetUp() override {
        zov::testing::TestCoreApplication();
        database_ = dir_.filePath("server.db").toStdString();
    }
    // Settings that must be in the store before the server reads them.
    void StartServer(const std::map<std::string, std::string>& settings = {}) {
        zov::testing::SeedDemoStore(database_, settings);
        if (HasFatalFailure()) {
            return;
        }
        // Stored deadlines (silences) follow the manual clock too.
        ServerApp::Options options;
        options.wallClockMs = [this] { return kWallStartMs + clock_.NowMs(); };
        StartServerApp(database_, options);
    }

    void SetRoomRules(std::int32_t room, std::int16_t pub, std::int16_t pri, std::int32_t delay) {
        auto stored = server_->store().FindRoom(room);
        ASSERT_TRUE(stored);
        stored->info.pubChatMinType = pub;
        stored->info.priChatMinType = pri;
        stored->info.registeredChatDelaySec = delay;
        ASSERT_TRUE(server_->store().SaveRoom(*stored));
    }

    // Logs in (password empty: guest) and asks for the room on its hall socket.
    std::optional<TRoomSelfInfo> Admit(ScriptedClient& hall, std::int32_t user,
                                       const std::string& password, std::int32_t room, int line) {
        HallLoginAnswer answer;
        auto record = SendHallLogin(hall, user, password, 5);
        if (!record || !answer.Read(*record) || !answer.errorText.empty())
            return std::nullopt;
        RoomEnterRequest enter;
        enter.userId = answer.userId;
        enter.roomId = room;
        enter.passwordDigest = password.empty() ? "" : MD5Hex(password);
        hall.Send(LinePort(line), enter.Write());
        record = hall.WaitFor(hallcmd::kRoomEnterAnswer, pump_);
        RoomEnterAnswer entered;
        if (!record || !entered.Read(*record) || !entered.refusal.empty())
            return std::nullopt;
        return entered.self;
    }

    // The whole entry: admitted, 20013 from a fresh room socket, 20111 and
    // the user list.
    // viaPort: where the room socket sends (a relay in front of the line).
    InRoom Enter(std::int32_t user, const std::string& password, std::int32_t room = 1001,
                 int line = 1, std::uint16_t viaPort = 0) {
        InRoom in;
        in.hall = &NewClient();
        in.room = &NewClient();
        in.roomId = room;
        in.port = viaPort != 0 ? viaPort : LinePort(line);
        const auto self = Admit(*in.hall, user, password, room, line);
        EXPECT_TRUE(self);
        if (!self)
            return in;
        in.userId = self->UserID;
        EnterRoomRequest enter;
        enter.userId = in.userId;
        enter.roomId = room;
        enter.ticket = self->RoomTicket;
        in.Send(enter.Write());
        const auto record = in.room->WaitFor(roomcmd::kRoomEntered, pump_);
        RoomEnteredAnswer entered;
        EXPECT_TRUE(record && entered.Read(*record));
        in.header =
            RoomRequestHeader{0, in.userId, room, self->RoomTicket, entered.tokenA, entered.tokenB};
        // The list ends with the own record (users in order of entry).
        while (in.listed.empty() || in.listed.back().userId != in.userId) {
            // Announced batches come first, quiet ones after them.
            const bool quiet = !in.batches.empty() && in.listed.size() >= announcedCount_;
            const auto batch =
                in.room->WaitFor(quiet ? roomcmd::kUserListQuiet : roomcmd::kUserList, pump_);
            UserListBatch users;
            if (!batch || !users.Read(*batch)) {
                ADD_FAILURE() << "user list of " << in.userId << " incomplete";
                break;
            }
            in.batches.emplace_back(users.command, users.users.size());
            in.listed.insert(in.listed.end(), users.users.begin(), users.users.end());
        }
        return in;
    }

    template <typename Record>
    std::optional<Record> Expect(const InRoom& who, std::int32_t command, int timeoutMs = 5000) {
        const auto bytes = who.room->WaitFor(command, pump_, timeoutMs);
        Record record;
        if (!bytes || !record.Read(*bytes))
            return std::nullopt;
        return record;
    }
    bool Nothing(const InRoom& who, std::int32_t command, int ms = 400) {
        return who.room->NothingFor(command, pump_, ms);
    }
    // The texts of the public chat lines that reach `who` until none comes
    // for a while.
    std::vector<std::string> PublicLines(const InRoom& who) {
        std::vector<std::string> texts;
        while (const auto chat = Expect<ChatBroadcast>(who, roomcmd::kChatBroadcast, 400)) {
            texts.push_back(chat->message.text);
        }
        return texts;
    }

    static constexpr std::int64_t kWallStartMs = 1'800'000'000'000;
    std::size_t announcedCount_ = 200;
    QTemporaryDir dir_;
    std::string database_;
};

}  // namespace zov::server
