// The room channel: entry request, sender check, records 30 ms apart,
// dispatch index, keep-alive, silence and pending-request time-outs.

#include <QLoggingCategory>
#include <set>
#include <stdexcept>

#include "RoomFixture.h"
#include "protocol/RoomCodes.h"
#include "room/RoomDispatcher.h"
#include "transport/UdpException.h"

namespace zov::testing {
namespace {

Bytes RawRecord(std::int32_t command, std::size_t size = 32) {
    // A header with the given command, zero-padded to `size` bytes (32 by default), so it is long
    // enough for a lookup.
    RecordWriter w = StartRecord(command, size);
    w.PadTo(size);
    return std::move(w).take();
}

Bytes KeepAliveAnswer(std::int32_t tokenA, std::int16_t tokenB) {
    RoomKeepAliveAnswer answer;
    answer.tokenA = tokenA;
    answer.tokenB = tokenB;
    return answer.Write();
}

Bytes Restart(const std::string& reason) {
    RoomRestartNotice notice;
    notice.reason = reason;
    return notice.Write();
}

using RoomChannelTest = RoomFixture;

TEST_F(RoomChannelTest, InitRoomSendsTheEnterRequestToTheLinePort) {
    RoomSession& s = Start();
    // PortRoom2 is the port expected for the line number this Start uses. The enter request must
    // go to the room server on that port.
    EXPECT_EQ(s.ServerPort(), config_.PortRoom2);
    const auto sent = wire_.SentWith(roomcmd::kEnterRoom);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].address, kRoomServer);
    EXPECT_EQ(sent[0].port, config_.PortRoom2);
    ASSERT_EQ(sent[0].record.size(), EnterRoomRequest::kSize);
    EnterRoomRequest enter;
    ASSERT_TRUE(enter.Read(sent[0].record));
    EXPECT_EQ(enter.userId, kOwnId);
    EXPECT_EQ(enter.roomId, kRoomId);
    EXPECT_EQ(enter.ticket, 4242);
    EXPECT_EQ(enter.clientId, 77);
    EXPECT_EQ(enter.macAddress, "0A1B2C3D4E5F");
    // Bytes 20..25 (no tokens) and 43..75 are zero.
    for (std::size_t i : {20u, 25u, 43u, 75u}) {
        EXPECT_EQ(sent[0].record[i], 0) << i;
    }
}

// A link whose socket cannot open.
class FailingLink final : public IControlLink {
public:
    // Open always throws, like a socket that cannot bind. The counters show whether the session
    // later sent or closed anything.
    void Open(PacketHandler) override { throw TUDPException("无法绑定端口"); }
    void Close() override { ++closes; }
    bool Send(std::uint32_t, std::uint16_t, const Bytes&) override {
        ++sends;
        return true;
    }
    int closes = 0;
    int sends = 0;
};

TEST_F(RoomChannelTest, ARoomWhoseSocketCannotOpenIsRolledBack) {
    auto link = std::make_unique<FailingLink>();
    FailingLink& failing = *link;
    session_ = std::make_unique<RoomSession>(scheduler_, encrypt_, config_, myUser_, typeCfg_.get(),
                                             std::move(link));
    Wire(*session_, log_);
    RoomSession& s = *session_;
    // Counted before InitRoom. An equal count afterwards shows that the failed start left no drain
    // or other timer running.
    const int timersBefore = scheduler_.ActiveTimerCount();
    EXPECT_THROW(s.InitRoom(room_, self_, kRoomServer), TUDPException);
    EXPECT_FALSE(s.Initialised());
    EXPECT_TRUE(s.Closed());
    EXPECT_EQ(scheduler_.ActiveTimerCount(), timersBefore);  // no drain
    EXPECT_EQ(failing.sends, 0);
    // Nothing reaches the room afterwards, nothing is sent, leaving is quiet.
    EXPECT_EQ(s.SendChat(OutgoingChat{}), ChatSendResult::NotInRoom);
    s.HandlePacket(kRoomServer, config_.PortRoom2, nullptr, 0);
    EXPECT_EQ(s.QueuedCount(), 0u);
    s.InitRoom(room_, self_, kRoomServer);  // once only: no second try
    s.Close();
    EXPECT_EQ(failing.sends, 0);
    // The link's Close is never called, neither during the rollback nor by the session's Close.
    EXPECT_EQ(failing.closes, 0);
    EXPECT_TRUE(log_.lines.empty());
}

TEST_F(RoomChannelTest, LineNumberOutsideOneToThreeLeavesPortZeroAndAcceptsNothing) {
    room_.lineNumber = 7;
    RoomSession& s = Start();
    EXPECT_EQ(s.ServerPort(), 0);
    wire_.Deliver(kRoomServer, 0, Restart(""));
    EXPECT_EQ(s.QueuedCount(), 0u);
}

TEST_F(RoomChannelTest, RecordsFromAnyoneButTheRoomServerAreDropped) {
    RoomSession& s = Start();
    // Both the address and the port must match the room server's; each mismatch alone is enough to
    // drop a record.
    Deliver(Restart("x"), kStranger);                       // wrong address
    Deliver(Restart("x"), kRoomServer, config_.PortRoom1);  // wrong port
    EXPECT_EQ(s.QueuedCount(), 0u);
    Deliver(Restart("x"));
    EXPECT_EQ(s.QueuedCount(), 1u);
}

TEST_F(RoomChannelTest, ABurstIsHandledFirstAtOnceThenOnePer30MsInOrder) {
    RoomSession& s = Start();
    for (int i = 0; i < 10; ++i) {
        Deliver(Restart("r" + std::to_string(i)));
    }
    ASSERT_EQ(s.QueuedCount(), 10u);
    // With 10 queued, Advance(0) handles the first. After tick t, t + 1 lines are logged and 9 - t
    // records wait; for example, tick 3 gives 4 logged and 6 queued.
    scheduler_.Advance(0);  // the first record wakes the drain
    EXPECT_EQ(log_.lines.size(), 1u);
    for (int tick = 1; tick < 10; ++tick) {
        scheduler_.Advance(RoomSession::kRecvIntervalMs - 1);
        EXPECT_EQ(log_.lines.size(), static_cast<std::size_t>(tick)) << "too early";
        scheduler_.Advance(1);
        EXPECT_EQ(log_.lines.size(), static_cast<std::size_t>(tick + 1));
        EXPECT_EQ(s.QueuedCount(), static_cast<std::size_t>(9 - tick));
    }
    for (int i = 0; i < 10; ++i) {
        // Line i must name "r" + i, so the records are handled in arrival order.
        EXPECT_NE(log_.lines[i].find("由于r" + std::to_string(i) + ","), std::string::npos)
            << log_.lines[i];
    }
}

TEST_F(RoomChannelTest, AnIdleRoomRunsOnlyItsKeepAliveAndARecordStillWakesTheDrain) {
    RoomSession& s = Start();
    Drain();
    scheduler_.Advance(1000);
    // The keep-alive is the only timer left running while nothing happens.
    EXPECT_EQ(scheduler_.ActiveTimerCount(), 1);
    Deliver(Restart("late"));
    EXPECT_EQ(s.QueuedCount(), 1u);
    scheduler_.Advance(0);
    EXPECT_EQ(s.QueuedCount(), 0u);
    ASSERT_EQ(log_.lines.size(), 1u);
    EXPECT_NE(log_.lines[0].find("由于late,"), std::string::npos) << log_.lines[0];
}

TEST_F(RoomChannelTest, CodesOutsideTheRangeNeverQueueUnknownCodesAreIgnored) {
    RoomSession& s = Start();
    // 100000 and -1 fall outside the accepted range and never queue. 12345 queues but has no
    // handler, so it logs nothing.
    Deliver(RawRecord(100000));
    Deliver(RawRecord(-1));
    EXPECT_EQ(s.QueuedCount(), 0u);
    Deliver(RawRecord(12345));
    EXPECT_EQ(s.QueuedCount(), 1u);
    Drain();
    EXPECT_TRUE(log_.lines.empty());
}

// Messages of the zov.room category while a test runs.
class RoomLogCapture {
public:
    RoomLogCapture() {
        // Turns on info messages of zov.room for the test. The destructor restores the previous
        // handler and clears the rules.
        QLoggingCategory::setFilterRules(QStringLiteral("zov.room.info=true"));
        active_ = this;
        previous_ = qInstallMessageHandler(&RoomLogCapture::Handle);
    }
    ~RoomLogCapture() {
        qInstallMessageHandler(previous_);
        active_ = nullptr;
        QLoggingCategory::setFilterRules(QString());
    }
    std::vector<std::string> lines;

private:
    // Keeps only messages of the zov.room category, through the single static active_ capture.
    // Other messages are not passed on to the previous handler.
    static void Handle(QtMsgType, const QMessageLogContext& context, const QString& text) {
        if (active_ && context.category && std::string(context.category) == "zov.room") {
            active_->lines.push_back(text.toStdString());
        }
    }
    static inline RoomLogCapture* active_ = nullptr;
    QtMessageHandler previous_ = nullptr;
};

TEST_F(RoomChannelTest, AKnownCodeWithoutAFeatureIsDroppedAndLoggedOnce) {
    RoomLogCapture capture;
    RoomSession& s = Start();
    ASSERT_FALSE(s.Dispatcher().IsRegistered(roomcmd::kLoudspeaker));
    DeliverAndDrain(RawRecord(roomcmd::kLoudspeaker));
    DeliverAndDrain(RawRecord(roomcmd::kLoudspeaker));
    DeliverAndDrain(RawRecord(roomcmd::kGiftBroadcast));
    DeliverAndDrain(RawRecord(12345));  // not a room code: not even logged
    EXPECT_TRUE(log_.lines.empty());
    // Two loudspeaker records give one line, and the gift broadcast a second. The lines are
    // expected to name codes 8003 and 8004.
    ASSERT_EQ(capture.lines.size(), 2u);
    EXPECT_NE(capture.lines[0].find("8003"), std::string::npos);
    EXPECT_NE(capture.lines[0].find("loudspeaker"), std::string::npos);
    EXPECT_NE(capture.lines[1].find("8004"), std::string::npos);
}

TEST_F(RoomChannelTest, EveryReceivedCodeOfABuiltFeatureIsOwnedOnce) {
    // Walks the code list: a received code is registered exactly when its
    // owning feature is built (registered any code), and no other code is.
    RoomSession& s = Start();
    const RoomDispatcher& d = s.Dispatcher();
    std::set<std::int32_t> received;
    std::set<std::string> names;
    int owned = 0;
    for (const RoomCodeInfo& info : kRoomCodes) {
        EXPECT_TRUE(names.insert(info.name).second) << info.name;
        if (info.direction != RoomCodeDirection::Received) {
            // A code not listed as received must not resolve to this entry as a received code.
            EXPECT_FALSE(IsKnownRoomCode(info.code) && FindReceivedRoomCode(info.code) == &info);
            continue;
        }
        EXPECT_TRUE(received.insert(info.code).second) << "listed twice: " << info.code;
        EXPECT_TRUE(IsKnownRoomCode(info.code));
        EXPECT_EQ(d.IsRegistered(info.code), d.HasFeature(info.owner))
            << info.name << " " << info.code << " of " << RoomFeatureName(info.owner);
        owned += d.IsRegistered(info.code) ? 1 : 0;
    }
    for (const RoomFeature built :
         {RoomFeature::Channel, RoomFeature::Presence, RoomFeature::Chat, RoomFeature::Microphones,
          RoomFeature::PrivateMicrophones, RoomFeature::Administration}) {
        EXPECT_TRUE(d.HasFeature(built)) << RoomFeatureName(built);
    }
    // 45 received codes are registered across the six features built for this session.
    EXPECT_EQ(owned, 45);
    EXPECT_FALSE(IsKnownRoomCode(12345));
    EXPECT_FALSE(IsKnownRoomCode(roomcmd::kChat));  // sent only
}

TEST(RoomDispatcherTest, RegistrationRefusesCodesTheFeatureDoesNotOwn) {
    struct Case {
        RoomFeature owner;
        std::int32_t code;
        const char* why;
    };
    // Register throws std::logic_error for a code that is not a room code, is only sent, or
    // belongs to another feature. The code stays unregistered.
    const Case cases[] = {
        {RoomFeature::Chat, 12345, "not a room code"},
        {RoomFeature::Chat, roomcmd::kChat, "a sent code"},
        {RoomFeature::Chat, roomcmd::kUserLeft, "presence's code"},
        {RoomFeature::Gifts, roomcmd::kKeepAliveAnswer, "the channel's code"},
    };
    for (const Case& c : cases) {
        RoomDispatcher d;
        EXPECT_THROW(d.Register(c.owner, c.code, [](const Bytes&) {}), std::logic_error) << c.why;
        EXPECT_FALSE(d.IsRegistered(c.code));
    }
    RoomDispatcher d;
    int handled = 0;
    d.Register(RoomFeature::Chat, roomcmd::kChatBroadcast, [&](const Bytes&) { ++handled; });
    // A second registration of the same code also throws, and the first handler stays.
    EXPECT_THROW(d.Register(RoomFeature::Chat, roomcmd::kChatBroadcast, [](const Bytes&) {}),
                 std::logic_error);
    EXPECT_TRUE(d.Dispatch(RawRecord(roomcmd::kChatBroadcast)));
    EXPECT_FALSE(d.Dispatch(RawRecord(roomcmd::kPrivateChat)));
    // Dispatch returns false for an unregistered code and for a 3-byte record too short to hold a
    // command.
    EXPECT_FALSE(d.Dispatch(Bytes{1, 2, 3}));
    EXPECT_EQ(handled, 1);
}

TEST_F(RoomChannelTest, AHandlerInAModalBoxDoesNotLetAnotherRecordThrough) {
    RoomSession& s = Start();
    int nestedDispatches = 0;
    s.OnSystem.Connect([&](int, int, const QString&, const QString&) {
        const std::size_t before = s.QueuedCount();
        // Drains from inside a handler, as a modal box's event loop would. The queue must not
        // shrink, so no second record is dispatched re-entrantly.
        s.DrainOne();  // the box's event loop runs the drain
        nestedDispatches += before != s.QueuedCount() ? 1 : 0;
    });
    Deliver(Restart("a"));
    Deliver(Restart("b"));
    scheduler_.Advance(0);  // "a" goes at once, "b" waits its 30 ms
    EXPECT_EQ(nestedDispatches, 0);
    EXPECT_EQ(s.QueuedCount(), 1u);
}

TEST_F(RoomChannelTest, KeepAliveEvery1001TicksWithTheCurrentTokens) {
    RoomSession& s = Start();
    DeliverAndDrain(KeepAliveAnswer(555, 7));
    EXPECT_EQ(s.TokenA(), 555);
    const int ticksSoFar = 1;
    // The answer's tick counts as tick 1, so 999 more intervals reach tick 1000 with no
    // keep-alive. The next interval, tick 1001, sends it with tokens 555 and 7.
    scheduler_.Advance(RoomSession::kRecvIntervalMs * (1001 - ticksSoFar - 1));
    EXPECT_TRUE(wire_.SentWith(roomcmd::kKeepAlive).empty());
    scheduler_.Advance(RoomSession::kRecvIntervalMs);
    const auto sent = wire_.SentWith(roomcmd::kKeepAlive);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].record.size(), RoomKeepAlive::kSize);
    RoomKeepAlive keepAlive;
    ASSERT_TRUE(keepAlive.Read(sent[0].record));
    EXPECT_EQ(keepAlive.header.userId, kOwnId);
    EXPECT_EQ(keepAlive.header.roomId, kRoomId);
    EXPECT_EQ(keepAlive.header.ticket, 4242);
    EXPECT_EQ(keepAlive.header.tokenA, 555);
    EXPECT_EQ(keepAlive.header.tokenB, 7);
    scheduler_.Advance(RoomSession::kRecvIntervalMs * 1001);
    EXPECT_EQ(wire_.SentWith(roomcmd::kKeepAlive).size(), 2u);
}

TEST_F(RoomChannelTest, SilenceEndsTheRoomBetween300And330Seconds) {
    Start();
    const std::int64_t start = scheduler_.NowMs();
    // Steps 30 ms at a time, for at most 400 s, until the session asks to close. The close must
    // come after 300 s and by 331 s.
    while (log_.closes.empty() && scheduler_.NowMs() - start < 400000) {
        scheduler_.Advance(RoomSession::kRecvIntervalMs);
    }
    const std::int64_t waited = scheduler_.NowMs() - start;
    EXPECT_GT(waited, 300000);
    EXPECT_LE(waited, 331000);
    EXPECT_EQ(log_.closes, std::vector<std::int32_t>{kRoomId});
    EXPECT_EQ(log_.Matching("box"),
              std::vector<std::string>{"box 提示 您因为网络连接超时而退出房间"});
    // Asked once; the owner closes the room.
    scheduler_.Advance(60000);
    EXPECT_EQ(log_.closes.size(), 1u);
}

TEST_F(RoomChannelTest, KeepAliveAnswersKeepThePresence) {
    Start();
    // An answer every 30 s for 900 s keeps the room open, well past the 330 s limit.
    for (int i = 0; i < 30; ++i) {
        scheduler_.Advance(30000);
        DeliverAndDrain(KeepAliveAnswer(i, 0));
    }
    EXPECT_TRUE(log_.closes.empty());
}

TEST_F(RoomChannelTest, UnansweredRequestTimesOutWithItsMessage) {
    RoomSession& s = Start();
    s.PendingRequests().AddEvent(roomcmd::kUserInfoRequest, 2345);
    // A second AddEvent with the same code and target is ignored, leaving one entry.
    s.PendingRequests().AddEvent(roomcmd::kUserInfoRequest, 2345);  // pending already
    EXPECT_EQ(s.PendingRequests().Count(), 1u);
    // Nothing at 9990 ms, and the time-out line at 10050 ms.
    scheduler_.Advance(9990);
    EXPECT_TRUE(log_.lines.empty());
    scheduler_.Advance(60);
    EXPECT_EQ(log_.lines, std::vector<std::string>{
                              "system 2 0 【系统】：网络超时!查看用户(2345)信息失败!请稍候再试!"});
    EXPECT_EQ(s.PendingRequests().Count(), 0u);
}

TEST_F(RoomChannelTest, AnsweredRequestShowsNothing) {
    RoomSession& s = Start();
    s.PendingRequests().AddEvent(roomcmd::kKick, 2345);
    KickAnswer answer;
    answer.targetId = 2345;
    // An answer naming the kick's target clears it, so no time-out line appears even after 20 s.
    DeliverAndDrain(answer.Write());
    scheduler_.Advance(20000);
    EXPECT_TRUE(log_.lines.empty());
}

TEST(EventOverTimeTexts, EveryCodeHasItsText) {
    // Each text names target 7, except 30001 and 19111, whose texts carry no user id.
    const std::vector<std::pair<std::int32_t, std::string>> cases{
        {19001, "网络超时!查看用户(7)信息失败!请稍候再试!"},
        {19003, "网络超时!踢用户(7)出房间时失败!请稍候再试!"},
        {19009, "网络超时!查看用户(7)IP失败！请稍候再试!"},
        {20020, "网络超时!给用户(7)送礼失败!请稍候再试!"},
        {20091, "网络超时!打开用户(7)私麦失败!请稍候再试!"},
        {30001, "网络超时!请求上麦无应答!请稍候再试!"},
        {19111, "网络超时!请稍候再试!"},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(TEventOverTime::TimeoutMessage(code, 7).toStdString(), text) << code;
    }
}

TEST_F(RoomChannelTest, SeveralTimeoutsInOneCheckNewestFirst) {
    RoomSession& s = Start();
    s.PendingRequests().AddEvent(roomcmd::kMicRequest, kOwnId);
    s.PendingRequests().AddEvent(roomcmd::kIpLookup, 5);
    // Both expire in the same check, and the one added last logs first.
    scheduler_.Advance(10050);
    ASSERT_EQ(log_.lines.size(), 2u);
    EXPECT_NE(log_.lines[0].find("IP失败"), std::string::npos);
    EXPECT_NE(log_.lines[1].find("请求上麦无应答"), std::string::npos);
}

TEST_F(RoomChannelTest, TwoSessionsInOneProcessShareNothing) {
    RoomSession& first = Start();
    ScriptedControlLink::Wire otherWire;
    EventLog otherLog;
    TRoomInfo otherRoom = room_;
    otherRoom.roomId = 99;
    otherRoom.lineNumber = 1;
    RoomSession second(scheduler_, encrypt_, config_, myUser_, typeCfg_.get(),
                       std::make_unique<ScriptedControlLink>(otherWire));
    Wire(second, otherLog);
    second.SetAdapterAddress("");
    TRoomSelfInfo otherSelf = self_;
    otherSelf.RoomTicket = 9;
    second.InitRoom(otherRoom, otherSelf, kRoomServer);

    // Deliver goes only to the first session's wire.
    Deliver(UserList({MakeUser(1), MakeUser(2)}));
    Deliver(KeepAliveAnswer(31, 1));
    Drain();
    first.ToggleChatIgnore(5);
    first.PendingRequests().AddEvent(roomcmd::kKick, 1);
    EXPECT_EQ(first.Users().Model().GetCount(), 2);
    EXPECT_EQ(second.Users().Model().GetCount(), 0);
    EXPECT_EQ(second.TokenA(), 0);
    EXPECT_FALSE(second.IsChatIgnored(5));
    EXPECT_EQ(second.PendingRequests().Count(), 0u);
    EXPECT_EQ(second.QueuedCount(), 0u);
    // The same server address on the other room's port reaches only it.
    otherWire.Deliver(kRoomServer, config_.PortRoom1, KeepAliveAnswer(77, 2));
    EXPECT_EQ(second.QueuedCount(), 1u);
    EXPECT_EQ(first.QueuedCount(), 0u);
    // Closing the second room sends its leave request on its own wire only.
    second.Close();
    EXPECT_EQ(otherWire.SentWith(roomcmd::kLeaveRoom).size(), 1u);
    EXPECT_TRUE(wire_.SentWith(roomcmd::kLeaveRoom).empty());
}

}  // namespace
}  // namespace zov::testing
