// Microphones of a room against a scripted room server, in virtual time: the
// checks before asking, every record's effect on the model, the queue tab,
// the microphone places, the system lines and the media seam's calls, which
// reach the real media glue (RoomMedia) with headless panels behind the log.

#include "FakeMicPanels.h"
#include "RoomFixture.h"
#include "media/audio/AudioDevices.h"
#include "media/av/MediaService.h"
#include "media/video/VideoSource.h"
#include "protocol/MicrophoneRecords.h"
#include "protocol/RoomRights.h"
#include "room/MicrophoneMediaLog.h"
#include "room/RoomMedia.h"

namespace zov::testing {
namespace {

constexpr std::uint32_t kRelay = WireIpv4(0x7F000001);  // 127.0.0.1
constexpr std::uint16_t kRelayPort = 5000;
// Kick, microphone on/off, silence and microphone-order rights together; tests that manage other
// users pass this as the own rights, and the media seam then prints them as "rights=1111".
constexpr std::int32_t kRightsAll = RightMask(RoomRight::Kick) | RightMask(RoomRight::MicOnOff) |
                                    RightMask(RoomRight::Silence) | RightMask(RoomRight::MicOrder);

// Open starts a session, points its microphones at the logging media seam and fills the room with
// the own user plus 2001..2006 and any extras. It then clears the log, the sent records and the
// media calls, so each test sees only what its own records cause.
class RoomMicrophonesTest : public RoomFixture {
protected:
    // The session goes before the media log it calls.
    void TearDown() override { session_.reset(); }

    // The defaults are no room rights and micRights 0x3F, which sets all six low bits; the request
    // table only changes micRights to show a missing bit.
    RoomSession& Open(std::int32_t rights = 0, std::int32_t micRights = 0x3F,
                      std::vector<TUserInfoUserMng> others = {}) {
        self_.Rights = rights;
        self_.MicRights = micRights;
        config_.MediaTicket = 777;
        // Start reads self_, room_ and config_, so rights and the media ticket are set before it
        // runs.
        RoomSession& s = Start();
        s.Microphones().SetMedia(&media_);
        // Attention signals go into the same log as the system lines, so tests can check their
        // order; "attention flash" is the flashing kind.
        s.Microphones().Attention.Connect(
            [this](bool flash) { log_.lines.push_back(flash ? "attention flash" : "attention"); });
        std::vector<TUserInfoUserMng> users{MakeUser(kOwnId, "我自己")};
        for (int id = 2001; id <= 2006; ++id) {
            users.push_back(MakeUser(id));
        }
        users.insert(users.end(), others.begin(), others.end());
        // The initial list uses the quiet user-list command; whatever it logs or sends is cleared
        // just below.
        DeliverAndDrain(UserList(users, roomcmd::kUserListQuiet));
        log_ = {};
        wire_.sent.clear();
        calls_.clear();
        return s;
    }

    // Nicks are GBK for the own user and "user<id>" otherwise, which the expected lines quote as
    // "user2001(2001)". panel defaults to -1 and queuePos to -1, and every change carries 0 ms
    // used of 60000 ms allowed on the shared relay.
    Bytes StateChange(std::int32_t subject, std::int32_t actor, std::uint8_t from, std::uint8_t to,
                      std::int16_t panel = -1, std::int16_t queuePos = -1) {
        MicStateChange c;
        c.subjectId = subject;
        c.subjectNick = subject == kOwnId ? Utf8ToGbk("我自己") : "user" + std::to_string(subject);
        c.actorId = actor;
        c.actorNick = actor == kOwnId ? Utf8ToGbk("我自己") : "user" + std::to_string(actor);
        c.oldState = from;
        c.newState = to;
        c.panel = panel;
        c.relayIp = kRelay;
        c.relayPort = kRelayPort;
        c.timeUsedMs = 0;
        c.timeAllowedMs = 60000;
        c.queuePosition = queuePos;
        return c.Write();
    }

    // An actor of 0 or below gets an empty nick; the tables use -2 and -3 for those actors.
    Bytes ForcedOff(std::int32_t subject, std::int32_t actor, std::int16_t panel,
                    std::int16_t reason) {
        ForcedOffMic off;
        off.actorId = actor;
        off.actorNick = actor > 0 ? "user" + std::to_string(actor) : std::string();
        off.subjectId = subject;
        off.subjectNick = "user" + std::to_string(subject);
        off.panel = panel;
        off.reason = reason;
        return off.Write();
    }

    Bytes QueueList(std::vector<std::int32_t> users) {
        MicQueueList list;
        list.users = std::move(users);
        return list.Write();
    }

    // Row ids of the queue tab, top row first.
    std::vector<std::int32_t> QueueRows() {
        return session_->Users().View(UserTab::MicQueue).RowIds();
    }

    // Only the log's system lines; attention entries are filtered out.
    std::vector<std::string> SystemLines() const { return log_.Matching("system"); }

    // The media components' timers run on their own clock, which the tests
    // never move: the links make no attempt to reach the relay.
    ManualScheduler mediaScheduler_;
    av::TMediaService service_{
        mediaScheduler_,
        std::make_unique<audio::VirtualAudioDevices>(av::HostClock(), "tone:440", "null"),
        [](int index, const std::string& file) {
            return video::MakeCoreVideoSource(index, 0, true, file);
        },
        std::string(kDefaultTicketKey)};
    FakePanelFactory panels_{mediaScheduler_};
    int cameraReads_ = 0;
    // The camera callback always answers -1, so every grant sends sound only, and cameraReads_
    // shows when the index is read.
    RoomMedia roomMedia_{service_, panels_, [] { return 777; },
                         [this] {
                             ++cameraReads_;
                             return -1;  // sound only
                         }};
    // Each media call arrives here as one text line. MicrophoneMediaLog also forwards it to
    // roomMedia_, so tests can check both the call text and the real glue's state.
    std::vector<std::string> calls_;
    MicrophoneMediaLog media_{[this](const std::string& line) { calls_.push_back(line); },
                              &roomMedia_};
};

TEST_F(RoomMicrophonesTest, ChecksBeforeAskingTable) {
    struct Case {
        std::uint8_t kind;
        std::uint8_t ownState;
        std::int16_t userType, managerKind, noRegisteredOnPublic;
        std::int32_t micRights;
        const char* line;  // nullptr: 30001 sent
    };
    // A case gives the request kind, the own state, user type, manager kind, the room's
    // no-public-for-registered flag and micRights. From the rows, kind k checks bit k-1: 0x20
    // refuses kind 1 but lets kind 6 through, and 0x01 refuses kind 2. User type 2 is refused when
    // the flag is 1, unless manager kind is 1.
    const std::vector<Case> cases{
        {0, 0, 3, 0, 0, 0x3F, "system 2 0 【系统】：你没有上麦,不能下麦！"},
        {1, 0, 2, 0, 1, 0x3F, "system 1 0 【系统】：本房间禁止注册用户上公麦！"},
        {1, 0, 2, 1, 1, 0x3F, nullptr},  // a registered manager may
        {1, 0, 3, 0, 1, 0x3F, nullptr},  // a member may
        {1, 0, 3, 0, 0, 0x20, "system 1 0 【系统】：您的权限不够！"},
        {6, 0, 3, 0, 0, 0x20, nullptr},  // kind 6 is bit 5
        {2, 0, 3, 0, 0, 0x01, "system 1 0 【系统】：您的权限不够！"},
        {4, 1, 3, 0, 0, 0x3F, nullptr},
        {5, 0, 3, 0, 0, 0x3F, ""},  // the fee condition is not given: nothing at all
        {9, 0, 3, 0, 0, 0x3F, ""},  // no such kind
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        self_.UserType = c.userType;
        self_.ManagerKind = c.managerKind;
        room_.registeredNoPubMic = c.noRegisteredOnPublic;
        // Each case opens a fresh session; it is released at the end of the loop, so the next Open
        // starts clean.
        RoomSession& s = Open(0, c.micRights);
        // The own state is set before asking: kind 0 from state 0 is refused because nothing is
        // held, while kind 4 from state 1 is sent.
        s.SetOwnMicState(c.ownState, -1);
        s.Microphones().zovControlReqMic(c.kind);
        if (c.line == nullptr) {
            ASSERT_EQ(wire_.SentWith(roomcmd::kMicRequest).size(), 1u);
            MicRequest sent;
            ASSERT_TRUE(sent.Read(wire_.SentWith(roomcmd::kMicRequest)[0].record));
            EXPECT_EQ(sent.state, c.kind);
            EXPECT_EQ(sent.header.userId, kOwnId);
            // The request waits among pending requests under its command and the own id until an
            // answer or the timeout removes it.
            EXPECT_EQ(s.PendingRequests().IndexOfEvent(roomcmd::kMicRequest, kOwnId), 0);
            EXPECT_EQ(s.OwnMicState(), c.ownState);  // a request changes no state
        } else {
            EXPECT_TRUE(wire_.SentWith(roomcmd::kMicRequest).empty());
            EXPECT_EQ(SystemLines(), std::string(c.line).empty()
                                         ? std::vector<std::string>{}
                                         : std::vector<std::string>{c.line});
        }
        session_.reset();
    }
}

TEST_F(RoomMicrophonesTest, FeeConditionGoesIntoTheRequest) {
    RoomSession& s = Open();
    // The callback fills gift and quantity by reference and returns true; both values go into the
    // request, while the table shows kind 5 without it sends nothing at all.
    s.Microphones().AskFeeCondition = [](std::int16_t& gift, std::int16_t& quantity) {
        gift = 12;
        quantity = 3;
        return true;
    };
    s.Microphones().zovControlReqMic(5);
    MicRequest sent;
    ASSERT_TRUE(sent.Read(wire_.SentWith(roomcmd::kMicRequest).at(0).record));
    EXPECT_EQ(sent.feeGift, 12);
    EXPECT_EQ(sent.feeAmount, 3);
}

TEST_F(RoomMicrophonesTest, RequestAnswerTableAndTimeout) {
    const std::vector<std::pair<std::int32_t, std::string>> cases{
        {1, "system 1 0 【系统】:权限不够"},
        {2, "system 2 0 【系统】:你已在麦序"},
        {3, "system 2 0 【系统】:上麦间隔时间未到"},
        {4, "system 2 0 【系统】:你被禁止上私麦"},
        {5, "system 2 0 【系统】:你已经在私麦上了,并且当前状态和请求的状态一致"},
        {6,
         "system 2 0 【系统】:本房间未开启自动排麦，麦序已满，请先将麦上用户抱下或有空麦时再上麦"},
        {7, "system 2 0 【系统】:当前麦状态和你请求一样，请求失败！"},
        {8, "system 2 0 【系统】:麦序已满，你已在排麦列表等待"},
        {0, ""},
        {99, ""},
    };
    RoomSession& s = Open();
    // Results 1..8 each give one line, and 0 and the unknown 99 give none; any answer for the own
    // id clears the pending request.
    for (const auto& [result, line] : cases) {
        log_ = {};
        s.Microphones().zovControlReqMic(1);
        MicRequestAnswer answer;
        answer.userId = kOwnId;
        answer.result = result;
        DeliverAndDrain(answer.Write());
        EXPECT_EQ(s.PendingRequests().Count(), 0u);
        EXPECT_EQ(SystemLines(),
                  line.empty() ? std::vector<std::string>{} : std::vector<std::string>{line});
    }
    // Without any answer the request times out after 10 s.
    log_ = {};
    s.Microphones().zovControlReqMic(1);
    // 11 s on the session's clock is past the limit, and the timeout line is the only system line.
    scheduler_.Advance(11000);
    EXPECT_EQ(SystemLines(),
              std::vector<std::string>{"system 2 0 【系统】：网络超时!请求上麦无应答!请稍候再试!"});
}

TEST_F(RoomMicrophonesTest, GrantStartsSendingExceptForTheQueue) {
    RoomSession& s = Open();
    MicGranted granted;
    granted.userId = kOwnId;
    granted.state = 6;
    granted.relayIp = kRelay;
    granted.relayPort = kRelayPort;
    // Per the queue tables, state 6 is the queue: granting it calls no media at all.
    DeliverAndDrain(granted.Write());
    EXPECT_TRUE(calls_.empty());
    EXPECT_FALSE(s.Microphones().SendAudio());  // the send-audio switch starts off
    granted.state = 1;
    // State 1 starts sending toward the relay with the ticket from config_, audio off, and then
    // sets the send-audio switch off in a separate call.
    DeliverAndDrain(granted.Write());
    EXPECT_EQ(calls_, (std::vector<std::string>{
                          "send 127.0.0.1:5000 mode=1 fps=8 compression=100 ticket=777 no-audio",
                          "send-audio off"}));
    EXPECT_TRUE(s.Microphones().Sending());
    EXPECT_TRUE(roomMedia_.Sending());
    EXPECT_EQ(cameraReads_, 1);  // the camera index is read at the grant
    calls_.clear();
    // Turning audio on later is one more call, without a new grant.
    s.Microphones().SetSendAudio(true);
    EXPECT_EQ(calls_, std::vector<std::string>{"send-audio on"});
}

TEST_F(RoomMicrophonesTest, OwnUserTakesAPublicMicrophoneFromTheQueue) {
    RoomSession& s = Open(kRightsAll);
    // The own user goes from state 0 to 6 at queue position 0, so the queue tab holds him alone
    // and its caption counts one.
    DeliverAndDrain(StateChange(kOwnId, kOwnId, 0, 6, -1, 0));
    EXPECT_EQ(s.OwnMicState(), 6);
    EXPECT_EQ(QueueRows(), std::vector<std::int32_t>{kOwnId});
    EXPECT_EQ(s.Users().Caption(UserTab::MicQueue), QStringLiteral("麦序 /1"));

    log_ = {};
    // Going from 6 to 1 on panel 1 logs the line first and then a flashing attention, takes him
    // out of the queue and makes him the panel's user and the only holder.
    DeliverAndDrain(StateChange(kOwnId, kOwnId, 6, 1, 1));
    EXPECT_EQ(log_.lines,
              (std::vector<std::string>{"system 0 1 【系统】：你 由 排麦(进入麦序) 转为上 公麦",
                                        "attention flash"}));
    EXPECT_TRUE(QueueRows().empty());
    EXPECT_EQ(s.OwnMicState(), 1);
    EXPECT_EQ(s.PanelUser(1), kOwnId);
    EXPECT_EQ(s.MicHolders(), std::set<std::int32_t>{kOwnId});
    // The own panel is shown locally with all four rights of kRightsAll, and its picture and sound
    // are on by default.
    EXPECT_EQ(calls_, (std::vector<std::string>{"show-local 1 1000 rights=1111",
                                                "switches 1 picture sound"}));
    const TUserInfoUserMng* own = s.Users().Model().FindUser(kOwnId);
    EXPECT_EQ(own->micState, 1);
    EXPECT_EQ(own->micTimeAllowedMs, 60000u);
}

TEST_F(RoomMicrophonesTest, StateChangeLinesAndPanels) {
    RoomSession& s = Open();
    // Switches set on panel 2 while it is empty are applied when a user appears there, as
    // "no-picture sound" below shows for both users.
    s.Microphones().SetPanelSwitches(2, false, true);
    calls_.clear();
    // Another user on a public microphone by his own request, then one pulled
    // on by a manager onto the same place: the first panel stops.
    DeliverAndDrain(StateChange(2001, 2001, 0, 1, 2));
    // A manager puts 2002 on the panel 2001 holds: panel 2 is stopped before 2002 is shown, and
    // the line names the actor.
    DeliverAndDrain(StateChange(2002, 2003, 0, 1, 2));
    // Refused places change nothing.
    DeliverAndDrain(StateChange(2004, 2004, 0, 1, 3));
    DeliverAndDrain(StateChange(2004, 2004, 0, 1, -1));
    // Same state: the old name becomes "不在麦".
    DeliverAndDrain(StateChange(2005, 2005, 2, 2));
    EXPECT_EQ(SystemLines(),
              (std::vector<std::string>{
                  "system 0 1 【系统】：user2001(2001) 由 不在麦 转为上 公麦",
                  "system 0 1 【系统】：user2002(2002) 被 user2003(2003) 抱上公麦",
                  "system 0 1 【系统】：user2004(2004) 由 不在麦 转为上 公麦",
                  "system 2 1 【系统】获得麦号失败，上麦失败！",
                  "system 0 1 【系统】：user2004(2004) 由 不在麦 转为上 公麦",
                  "system 2 1 【系统】获得麦号失败，上麦失败！",
                  "system 0 1 【系统】：user2005(2005) 由 不在麦 转为上 私麦(任何人可连接)",
              }));
    // Only the public panel's changes reach the media seam; 2005 going to private state 2 calls
    // nothing here.
    EXPECT_EQ(calls_, (std::vector<std::string>{
                          "show 2 2001 127.0.0.1:5000 rights=0000",
                          "switches 2 no-picture sound",
                          "stop 2",
                          "show 2 2002 127.0.0.1:5000 rights=0000",
                          "switches 2 no-picture sound",
                      }));
    EXPECT_EQ(s.PanelUser(2), 2002);
    EXPECT_EQ(s.Users().Model().GetMicState(2004), 0);
    EXPECT_EQ(s.Users().Model().GetMicState(2005), 2);
    // Of all these records, exactly one raises attention, and it does not flash.
    EXPECT_EQ(log_.Matching("attention"), (std::vector<std::string>{"attention"}));
}

TEST_F(RoomMicrophonesTest, OwnPrivateMicrophoneOpensALocalFloatingPanel) {
    RoomSession& s = Open(kRightsAll);
    // State 0 to 2 opens a local floating panel of type 2; the later change from 2 to 4 adds no
    // media call.
    DeliverAndDrain(StateChange(kOwnId, kOwnId, 0, 2));
    DeliverAndDrain(StateChange(kOwnId, kOwnId, 2, 4));  // the panel stays
    EXPECT_EQ(calls_, std::vector<std::string>{"float 1000 type=2 local rights=0011"});
    EXPECT_EQ(s.OwnMicState(), 4);
    EXPECT_TRUE(s.Microphones().HasFloating(kOwnId));
}

// Actors -3 and -2 stand where no user acted, as in timeouts, bad networks and re-login; when the
// own id is actor or subject, the line shows "你" instead of a nick.
TEST_F(RoomMicrophonesTest, ForcedOffLinesByReasonAndActor) {
    struct Case {
        std::int32_t actor;
        std::int32_t subject;
        std::int16_t reason;
        std::string line;
    };
    const std::vector<Case> cases{
        {2001, 2001, 0, "user2001(2001) 下麦成功"},
        {-3, 2001, 1, "user2001(2001) 因上麦时间到下麦"},
        {-3, 2001, 2, "user2001(2001) 因网络通讯差下麦"},
        {2002, 2001, 3, "user2001(2001) 被 user2002(2002) 强制下麦"},
        {kOwnId, 2001, 3, "user2001(2001) 被 你 强制下麦"},
        {2002, 2001, 4, "user2001(2001) 因 user2002(2002) 上麦而下麦"},
        {2001, 2001, 5, "user2001(2001) 因为上排麦而下公麦"},
        {2001, 2001, 6, "user2001(2001) 因为上排麦而下私麦"},
        {-3, 2001, 7, "user2001(2001) 被 系统 强制下私麦，邀请上公麦"},
        {2001, 2001, 8, "user2001(2001) 因为上公麦而下私麦"},
        {2001, 2001, 9, "user2001(2001) 因为上私麦而下公麦"},
        {2001, 2001, 10, "user2001(2001) 因为上私麦而下排麦"},
        {2001, 2001, 11, "user2001(2001) 因为上公麦而下排麦"},
        {2002, 2001, 12, "user2001(2001) 被 user2002(2002) 抱上公麦而下排麦"},
        {-2, 2001, 13, "user2001(2001) 因重新登陆房间 下麦成功"},
        {2002, kOwnId, 3, "你 被 user2002(2002) 强制下麦"},
    };
    RoomSession& s = Open();
    for (const Case& c : cases) {
        log_ = {};
        DeliverAndDrain(ForcedOff(c.subject, c.actor, -1, c.reason));
        // Every reason gives exactly one system line with the same prefix.
        EXPECT_EQ(SystemLines(), std::vector<std::string>{"system 0 1 【系统】：" + c.line});
    }
    // Across all the records only one flashing attention is logged, and only the last record has
    // the own user as subject.
    EXPECT_EQ(log_.Matching("attention"), std::vector<std::string>{"attention flash"});
    // Unknown subjects are ignored.
    log_ = {};
    // A subject not in the room gives no line and no attention.
    DeliverAndDrain(ForcedOff(9999, 2001, 0, 1));
    EXPECT_TRUE(log_.lines.empty());
    (void)s;
}

TEST_F(RoomMicrophonesTest, LosingThePublicMicrophoneFreesThePanelAndTheState) {
    RoomSession& s = Open();
    MicGranted granted;
    granted.userId = kOwnId;
    granted.state = 1;
    // The grant starts sending, and the state change then puts the own user on panel 0.
    DeliverAndDrain(granted.Write());
    DeliverAndDrain(StateChange(kOwnId, kOwnId, 0, 1, 0));
    calls_.clear();
    // Reason 2 from actor -3 stops the sending before panel 0, frees the panel and the holder set,
    // and resets the allowed time to 0 and the queue position to -1.
    DeliverAndDrain(ForcedOff(kOwnId, -3, 0, 2));
    EXPECT_EQ(calls_, (std::vector<std::string>{"stop-send", "stop 0"}));
    EXPECT_EQ(s.OwnMicState(), 0);
    EXPECT_EQ(s.PanelUser(0), 0);
    EXPECT_TRUE(s.MicHolders().empty());
    EXPECT_FALSE(s.Microphones().Sending());
    const TUserInfoUserMng* own = s.Users().Model().FindUser(kOwnId);
    EXPECT_EQ(own->micTimeAllowedMs, 0u);
    EXPECT_EQ(own->queuePosition, -1);
    log_ = {};
    // With the state already back to 0, a leave request is refused locally and no leave record
    // goes out.
    s.Microphones().zovControlReqMic(0);
    EXPECT_EQ(SystemLines(),
              std::vector<std::string>{"system 2 0 【系统】：你没有上麦,不能下麦！"});
    EXPECT_TRUE(wire_.SentWith(roomcmd::kLeaveMic).empty());
}

TEST_F(RoomMicrophonesTest, LeavingSendsOnceAndClearsTheOwnState) {
    RoomSession& s = Open();
    DeliverAndDrain(StateChange(kOwnId, kOwnId, 0, 1, 0));
    // The leave record is sent and the own state is cleared at once, without waiting for an
    // answer. A second LeaveMic then finds no microphone, logs a line and sends nothing more.
    s.Microphones().zovControlReqMic(0);
    EXPECT_EQ(wire_.SentWith(roomcmd::kLeaveMic).size(), 1u);
    EXPECT_EQ(s.OwnMicState(), 0);
    log_ = {};
    s.Microphones().LeaveMic();
    EXPECT_EQ(SystemLines(), std::vector<std::string>{"system 2 0 【系统】：你没有上麦！"});
    EXPECT_EQ(wire_.SentWith(roomcmd::kLeaveMic).size(), 1u);
}

TEST_F(RoomMicrophonesTest, HolderListsRefreshAndStartPanels) {
    RoomSession& s = Open(kRightsAll);
    MicHolderList list;
    // In this media-start variant, each entry is user, place, state, relay, port, used ms, allowed
    // ms. 2001 on place 0 gets a panel, 2002 on place 7 counts as a holder with no panel, and 9999
    // is dropped.
    list.command = roomcmd::kMicHolderMediaStart;
    list.entries = {{2001, 0, 1, kRelay, kRelayPort, 1000, 60000},
                    {2002, 7, 1, kRelay, kRelayPort, 0, 0},   // a place outside 0..2
                    {9999, 1, 1, kRelay, kRelayPort, 0, 0}};  // not in the room
    DeliverAndDrain(list.Write());
    EXPECT_EQ(calls_, (std::vector<std::string>{"show 0 2001 127.0.0.1:5000 rights=1111",
                                                "switches 0 picture sound"}));
    EXPECT_EQ(s.MicHolders(), (std::set<std::int32_t>{2001, 2002}));
    // The plain holder list replaces the holder set and updates each user's place, port and
    // allowed time, but calls no media.
    list.command = roomcmd::kMicHolderList;
    list.entries = {{2003, 1, 1, kRelay, 6000, 5, 600000}};
    calls_.clear();
    DeliverAndDrain(list.Write());
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(s.MicHolders(), std::set<std::int32_t>{2003});
    const TUserInfoUserMng* u = s.Users().Model().FindUser(2003);
    EXPECT_EQ(u->micTimeAllowedMs, 600000u);
    EXPECT_EQ(u->micPanel, 1);
    EXPECT_EQ(u->relayPort, 6000);
}

TEST_F(RoomMicrophonesTest, QueueListKeepsTheServerOrder) {
    RoomSession& s = Open();
    // 9999 is dropped from the rows, but positions follow the server's list: 2003 gets position 3,
    // its index counting 9999, not 2 from the kept rows.
    DeliverAndDrain(QueueList({2004, 9999, 2001, 2003}));
    EXPECT_EQ(QueueRows(), (std::vector<std::int32_t>{2004, 2001, 2003}));
    EXPECT_EQ(s.Users().Model().FindUser(2003)->queuePosition, 3);
    EXPECT_EQ(s.Users().Caption(UserTab::MicQueue), QStringLiteral("麦序 /3"));
    // The shorter list moves the named users to the top in its order; 2001, missing from it, stays
    // queued at the end.
    DeliverAndDrain(QueueList({2003, 2004}));
    EXPECT_EQ(QueueRows(), (std::vector<std::int32_t>{2003, 2004, 2001}));  // 2001 keeps his state
    EXPECT_EQ(s.Users().Model().GetMicState(2001), 6);
}

// Each record leaves every row with the picture of its state (the strip's
// state + 1, the idle picture without a microphone) and the queue tab in the
// server's order.
TEST_F(RoomMicrophonesTest, TreeRowsFollowTheStatesWithTheirPicturesAndTheQueueOrder) {
    auto idle = MakeUser(2007);
    // The user has no microphone state, so the row falls back to this picture, shown as index 1 in
    // the last case.
    idle.idleMicPicture = 1;  // no microphone, camera on
    RoomSession& s = Open(0, 0x3F, {idle});
    auto holders = [](std::vector<MicHolderEntry> entries) {
        MicHolderList list;
        list.entries = std::move(entries);
        return list.Write();
    };
    auto adjusted = [](std::int32_t user, std::int32_t oldRow, std::int32_t newRow,
                       std::uint8_t direction, std::vector<std::int32_t> users) {
        MicOrderAdjusted a;
        a.actorId = 2005;
        a.userId = user;
        a.oldRow = oldRow;
        a.newRow = newRow;
        a.direction = direction;
        a.users = std::move(users);
        return a.Write();
    };
    struct Case {
        const char* what;
        Bytes record;
        std::int32_t user;
        int picture;
        std::vector<std::int32_t> queue;
    };
    // The picture index is the state plus one: the queue (6) gives 7, public (1) gives 2, private
    // 2..5 give 3..6 and no microphone gives 0. State 9 has no picture (-1), and the idle user
    // shows his own picture 1.
    const std::vector<Case> cases{
        {"queued", StateChange(2001, 2001, 0, 6, -1, 0), 2001, 7, {2001}},
        {"queued behind", StateChange(2002, 2002, 0, 6, -1, 1), 2002, 7, {2001, 2002}},
        {"8011 in the server's order", QueueList({2002, 2003, 2001}), 2003, 7, {2002, 2003, 2001}},
        {"queue to public panel 1", StateChange(2002, 2002, 6, 1, 1), 2002, 2, {2003, 2001}},
        {"private, anyone", StateChange(2004, 2004, 0, 2), 2004, 3, {2003, 2001}},
        {"private, friends", StateChange(2004, 2004, 2, 3), 2004, 4, {2003, 2001}},
        {"private, on confirmation", StateChange(2004, 2004, 3, 4), 2004, 5, {2003, 2001}},
        {"private, paid", StateChange(2004, 2004, 4, 5), 2004, 6, {2003, 2001}},
        {"off the private microphone", ForcedOff(2004, 2004, -1, 0), 2004, 0, {2003, 2001}},
        {"8035 to the top", adjusted(2001, 1, 0, 0, {2001, 2003}), 2001, 7, {2001, 2003}},
        {"8000 holder", holders({{2005, 2, 1, kRelay, kRelayPort, 0, 0}}), 2005, 2, {2001, 2003}},
        {"a state the strip has no picture for",
         holders({{2006, 0, 9, kRelay, kRelayPort, 0, 0}}),
         2006,
         -1,
         {2001, 2003}},
        {"off the queue", ForcedOff(2003, 2003, -1, 0), 2003, 0, {2001}},
        {"public holder off", ForcedOff(2002, 2002, 1, 3), 2002, 0, {2001}},
        {"idle picture", QueueList({2001}), 2007, 1, {2001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int repaints = 0;
        // The repaint counter is reattached per case, so each record alone must repaint the users
        // tree at least once.
        s.Users().View(UserTab::Users).OnRepaint = [&repaints] { ++repaints; };
        DeliverAndDrain(c.record);
        EXPECT_EQ(MicPictureIndex(*s.Users().Model().FindUser(c.user)), c.picture);
        EXPECT_EQ(QueueRows(), c.queue);
        EXPECT_GE(repaints, 1);  // the users tree shows the new picture
        EXPECT_EQ(s.Users().Caption(UserTab::MicQueue),
                  QStringLiteral("麦序 /%1").arg(c.queue.size()));
    }
}

// A long queue reaches the queue tab as one change, not one per entry.
TEST_F(RoomMicrophonesTest, LongQueueListsAndReordersRepaintTheQueueTabOnce) {
    std::vector<TUserInfoUserMng> many;
    std::vector<std::int32_t> order;
    // 500 users, 5000..5499, and the queue list names them from 5499 down to 5000.
    for (std::int32_t id = 5000; id < 5500; ++id) {
        many.push_back(MakeUser(id));
        order.insert(order.begin(), id);  // the reverse of their arrival
    }
    RoomSession& s = Open(0, 0x3F, many);
    int repaints = 0;
    s.Users().View(UserTab::MicQueue).OnRepaint = [&repaints] { ++repaints; };
    DeliverAndDrain(QueueList(order));
    EXPECT_EQ(QueueRows(), order);
    // However long the list, the queue tab repaints at most twice.
    EXPECT_LE(repaints, 2);
    repaints = 0;
    MicOrderAdjusted a;
    a.actorId = 2001;
    a.userId = order.back();
    a.oldRow = 499;
    a.newRow = 0;
    a.direction = 0;
    std::vector<std::int32_t> moved = order;
    // Rotating moves the last row (5000, at row 499) to the front, matching oldRow 499 and newRow
    // 0.
    std::rotate(moved.begin(), moved.end() - 1, moved.end());
    a.users = moved;
    DeliverAndDrain(a.Write());
    EXPECT_EQ(QueueRows(), moved);
    EXPECT_LE(repaints, 2);
}

// "麦序调整" from the menu of any tree moves the chosen user from his row.
TEST_F(RoomMicrophonesTest, MenuReorderTargetsTheUsersCurrentRow) {
    RoomSession& s = Open(kRightsAll);
    DeliverAndDrain(QueueList({2001, 2002, 2003}));
    struct Case {
        std::int32_t user;
        const char* caption;
        int sentRow;  // -1: nothing sent
    };
    // The row sent is the user's current queue row: 2003 up from row 2, 2001 to the bottom from
    // row 0, 2002 down from row 1. 2001 up is already first, and 2005 is not queued, so neither
    // sends anything.
    const std::vector<Case> cases{
        {2003, "向上", 2},  {2001, "顶级向下", 0},
        {2002, "向下", 1},  {2001, "向上", -1},  // already first
        {2005, "向上", -1},                      // not queued
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        wire_.sent.clear();
        // A stale target is remembered first, showing that ReorderUser replaces it with the chosen
        // user's row.
        s.Microphones().RememberOrderTarget(2002, 0);  // a row remembered earlier
        s.Microphones().ReorderUser(c.user, QString::fromUtf8(c.caption));
        const auto sent = wire_.SentWith(roomcmd::kSetMicOrder);
        ASSERT_EQ(sent.size(), c.sentRow < 0 ? 0u : 1u);
        if (c.sentRow >= 0) {
            SetMicOrderRequest order;
            ASSERT_TRUE(order.Read(sent[0].record));
            EXPECT_EQ(order.targetId, c.user);
            EXPECT_EQ(order.row, c.sentRow);
        }
    }
}

TEST_F(RoomMicrophonesTest, ReorderRequestsAndTheirNoOpEdges) {
    RoomSession& s = Open(kRightsAll);
    DeliverAndDrain(QueueList({2001, 2002, 2003}));
    struct Case {
        const char* caption;
        int row;
        bool sent;
        std::uint8_t direction;
    };
    // The captions map to directions 0 (to the top), 1 (up), 2 (down) and 3 (to the bottom). In
    // three rows, moves that go nowhere from the first or last row send nothing, and so do an
    // unknown caption and row 7 past the end.
    const std::vector<Case> cases{
        {"顶级向上", 0, false, 0}, {"向上", 0, false, 1},    {"向下", 2, false, 2},
        {"顶级向下", 2, false, 3}, {"顶级向上", 2, true, 0}, {"向上", 1, true, 1},
        {"向下", 1, true, 2},      {"顶级向下", 0, true, 3}, {"其他", 1, false, 0},
        {"向上", 7, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        wire_.sent.clear();
        s.Microphones().RememberOrderTarget(2002, c.row);
        s.Microphones().OnpopMicOrderEnvent(QString::fromUtf8(c.caption));
        const auto sent = wire_.SentWith(roomcmd::kSetMicOrder);
        ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            SetMicOrderRequest order;
            ASSERT_TRUE(order.Read(sent[0].record));
            EXPECT_EQ(order.direction, c.direction);
            EXPECT_EQ(order.row, c.row);
            EXPECT_EQ(order.targetId, 2002);
            // The request carries the session's token and the own id beside the target 2002.
            EXPECT_EQ(order.tokenA, s.TokenA());
            EXPECT_EQ(order.userId, kOwnId);
        }
    }
    // A single row: nothing to move.
    DeliverAndDrain(ForcedOff(2002, 2002, -1, 0));
    DeliverAndDrain(ForcedOff(2003, 2003, -1, 0));
    wire_.sent.clear();
    s.Microphones().RememberOrderTarget(2001, 0);
    s.Microphones().SendCmdSetMicOrder(2);
    EXPECT_TRUE(wire_.SentWith(roomcmd::kSetMicOrder).empty());
}

TEST_F(RoomMicrophonesTest, ReorderNoticeMovesRowsInFourDirections) {
    struct Case {
        std::uint8_t direction;
        std::int32_t oldRow, user, newRow;
        std::vector<std::int32_t> expected;
    };
    // Each case starts from the order 2001..2004 and gives the order the server reports after the
    // move.
    const std::vector<Case> cases{
        {0, 2, 2003, 0, {2003, 2001, 2002, 2004}},
        {1, 2, 2003, 1, {2001, 2003, 2002, 2004}},
        {2, 1, 2002, 2, {2001, 2003, 2002, 2004}},
        {2, 2, 2003, 3, {2001, 2002, 2004, 2003}},  // next to last: to the end
        {3, 0, 2001, 3, {2002, 2003, 2004, 2001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.direction));
        // Each case has a fresh session, released at the end of the loop.
        RoomSession& s = Open();
        DeliverAndDrain(QueueList({2001, 2002, 2003, 2004}));
        log_ = {};
        MicOrderAdjusted adjusted;
        adjusted.actorId = 2005;
        adjusted.oldRow = c.oldRow;
        adjusted.userId = c.user;
        adjusted.newRow = c.newRow;
        adjusted.direction = c.direction;
        adjusted.users = c.expected;
        DeliverAndDrain(adjusted.Write());
        EXPECT_EQ(QueueRows(), c.expected);
        // The moved user's queue position equals his index in the new order, e.g. 2003 moved to
        // the top gets 0.
        EXPECT_EQ(s.Users().Model().FindUser(c.user)->queuePosition,
                  std::find(c.expected.begin(), c.expected.end(), c.user) - c.expected.begin());
        EXPECT_EQ(SystemLines(), std::vector<std::string>{
                                     "system 2 1 【系统】：用户user2005(2005)调整麦序成功！"});
        session_.reset();
    }
}

TEST_F(RoomMicrophonesTest, ReorderNoticeWithRowsOutsideTheTreeAndMissingUsers) {
    RoomSession& s = Open();
    DeliverAndDrain(QueueList({2001, 2002}));
    MicOrderAdjusted adjusted;
    adjusted.actorId = kOwnId;
    adjusted.oldRow = 50;
    adjusted.userId = 2002;
    // Old row 50 and new row -7 both lie outside the tree's rows. The shown rows keep their order,
    // 2003 is appended as queued with state 6, and because the actor is the own user the short
    // success line is logged.
    adjusted.newRow = -7;
    adjusted.direction = 0;
    adjusted.users = {2002, 2001, 2003};  // 2003 was not shown yet
    DeliverAndDrain(adjusted.Write());
    EXPECT_EQ(QueueRows(), (std::vector<std::int32_t>{2001, 2002, 2003}));
    EXPECT_EQ(s.Users().Model().GetMicState(2003), 6);
    EXPECT_EQ(SystemLines(), std::vector<std::string>{"system 2 0 【系统】：调整麦序成功！"});
    // An actor who is not in the room: ignored.
    log_ = {};
    // An actor who is not in the room leaves the log empty.
    adjusted.actorId = 9999;
    DeliverAndDrain(adjusted.Write());
    EXPECT_TRUE(log_.lines.empty());
}

TEST_F(RoomMicrophonesTest, PullingOnAndOffByRightsAndState) {
    {
        // Without rights, pulling and adding time are each refused locally with one line, and
        // nothing is sent.
        RoomSession& s = Open(0);
        s.Microphones().OnAddCancelMic(2001);
        s.Microphones().OnAddMicTime(2001);
        EXPECT_EQ(SystemLines(), (std::vector<std::string>{"system 1 0 【系统】：您的权限不够！",
                                                           "system 1 0 【系统】：您的权限不够！"}));
        EXPECT_TRUE(wire_.sent.empty());
        session_.reset();
    }
    RoomSession& s = Open(kRightsAll);
    DeliverAndDrain(StateChange(2001, 2001, 0, 1, 0));
    DeliverAndDrain(StateChange(2002, 2002, 0, 3));
    wire_.sent.clear();
    s.Microphones().OnAddCancelMic(kOwnId);  // nothing for oneself
    s.Microphones().OnAddCancelMic(2001);    // holder: off
    s.Microphones().OnAddCancelMic(2002);    // private: off
    s.Microphones().OnAddCancelMic(2003);    // nothing: on
    s.Microphones().OnAddCancelMic(9999);    // not in the room counts as state 0: on
    s.Microphones().OnAddMicTime(2001);
    std::vector<std::pair<std::int32_t, std::int32_t>> sent;
    for (const SentRecord& r : wire_.sent) {
        if (r.command == roomcmd::kPullOntoMic) {
            PullOntoMicRequest pull;
            ASSERT_TRUE(pull.Read(r.record));
            EXPECT_EQ(pull.nickName, Utf8ToGbk("我自己"));
            sent.push_back({r.command, pull.targetId});
        } else {
            MicUserRequest request;
            ASSERT_TRUE(request.Read(r.record));
            sent.push_back({r.command, request.targetId});
            // The pull-onto record carries the own GBK nick. The other requests share one record
            // layout: 62 bytes for adding time, 61 for pulling off.
            EXPECT_EQ(r.record.size(), r.command == roomcmd::kAddMicTime ? 62u : 61u);
        }
    }
    EXPECT_EQ(sent,
              (std::vector<std::pair<std::int32_t, std::int32_t>>{{roomcmd::kPullOffMic, 2001},
                                                                  {roomcmd::kPullOffMic, 2002},
                                                                  {roomcmd::kPullOntoMic, 2003},
                                                                  {roomcmd::kPullOntoMic, 9999},
                                                                  {roomcmd::kAddMicTime, 2001}}));
}

TEST_F(RoomMicrophonesTest, AnswerTables) {
    struct Case {
        std::int32_t command, result;
        std::string line;
    };
    // Result 0 logs nothing except for pull-off, whose success has a line; results without a row
    // in the table, like pull-off 2, log nothing.
    const std::vector<Case> cases{
        {roomcmd::kPullOntoMicAnswer, 0, ""},
        {roomcmd::kPullOntoMicAnswer, 1, "1 0 【系统】：您没有抱该用户上麦的权限，抱麦操作失败！"},
        {roomcmd::kPullOntoMicAnswer, 3,
         "2 0 【系统】：麦序已满，请先将麦上用户抱下或有空麦时再抱用户上麦"},
        {roomcmd::kPullOntoMicAnswer, 4, "2 0 【系统】：被抱用户不存在"},
        {roomcmd::kPullOntoMicAnswer, 5, "2 0 【系统】：被抱用户已经在公麦"},
        {roomcmd::kPullOntoMicAnswer, 6, "2 0 【系统】：被抱用户拥有免抱权限，不能被您抱麦！"},
        {roomcmd::kPullOntoMicAnswer, -2, "2 0 【系统】：不能抱游客上麦"},
        {roomcmd::kPullOffMicAnswer, 0, "2 0 【系统】：成功抱用户下麦"},
        {roomcmd::kPullOffMicAnswer, 1, "1 0 【系统】：抱用户下麦失败,只能操作比自己等级低的用户"},
        {roomcmd::kPullOffMicAnswer, 2, ""},
        {roomcmd::kAddMicTimeAnswer, 0, ""},
        {roomcmd::kAddMicTimeAnswer, 1, "2 0 【系统】：被操作用户不存在！"},
        {roomcmd::kAddMicTimeAnswer, 2, "1 0 【系统】：您没有添加麦时的权限，添加麦时操作失败！"},
        {roomcmd::kAddMicTimeAnswer, 3, "2 0 【系统】：被操作用户不在公麦上，操作失败！"},
        {roomcmd::kSetMicOrderAnswer, 0, ""},
        {roomcmd::kSetMicOrderAnswer, 1, "1 0 【系统】：您的权限不够， 调整麦序失败！"},
    };
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.command) + " " + std::to_string(c.result));
        log_ = {};
        MicResultAnswer answer;
        answer.command = c.command;
        answer.result = c.result;
        DeliverAndDrain(answer.Write());
        EXPECT_EQ(SystemLines(), c.line.empty() ? std::vector<std::string>{}
                                                : std::vector<std::string>{"system " + c.line});
    }
    log_ = {};
    MicTimeAdded added;
    added.userId = 2001;
    added.nickName = "user2001";
    added.managerId = kOwnId;
    // With the own id as the manager, the line says "你" gave five minutes.
    DeliverAndDrain(added.Write());
    EXPECT_EQ(SystemLines(),
              std::vector<std::string>{"system 0 1 【系统】：你 给 user2001(2001) 增加5分钟麦时"});
}

TEST_F(RoomMicrophonesTest, CountdownRunsOnTheClock) {
    RoomSession& s = Open();
    DeliverAndDrain(StateChange(2001, 2001, 0, 1, 0));  // 60 s allowed
    MicHolderList list;
    list.command = roomcmd::kMicHolderList;
    // Entry fields: user, place, state, relay, port, used ms, allowed ms; this one restarts 2001
    // at 0 used of 60000.
    list.entries = {{2001, 0, 1, kRelay, kRelayPort, 0, 60000}};
    DeliverAndDrain(list.Write());
    calls_.clear();
    const std::int64_t usedBefore = s.Users().Model().FindUser(2001)->micTimeUsedMs;
    scheduler_.Advance(3000);
    const auto countdown = [&] {
        std::vector<std::string> out;
        for (const std::string& c : calls_) {
            if (c.rfind("mic-can-use", 0) == 0) {
                out.push_back(c);
            }
        }
        return out;
    }();
    ASSERT_FALSE(countdown.empty());
    const std::uint32_t used = s.Users().Model().FindUser(2001)->micTimeUsedMs;
    EXPECT_GE(used - usedBefore, 2700u);  // acting at most every 200 ms, each time the full gap
    EXPECT_LE(used - usedBefore, 3000u);
    // The last countdown call shows the allowed time minus what was used, e.g. 2800 ms used shows
    // "mic-can-use 0 57200".
    EXPECT_EQ(countdown.back(), "mic-can-use 0 " + std::to_string(60000 - used));
    // Unlimited time is not counted.
    list.entries = {{2001, 0, 1, kRelay, kRelayPort, 0, TUserInfoUserMng::kUnlimitedMicTime}};
    DeliverAndDrain(list.Write());
    calls_.clear();
    scheduler_.Advance(1000);
    EXPECT_TRUE(calls_.empty());
    const MicPanelMenuState menu = s.Microphones().PanelMenuQuery(2001);
    EXPECT_TRUE(menu.inMic);  // a registered holder
    EXPECT_FALSE(s.Microphones().PanelMenuQuery(9999).inMic);
}

// Timer1 sleeps while no public panel shows a user: a holder who appears
// after a long quiet spell is charged from his arrival, not for the spell.
TEST_F(RoomMicrophonesTest, TheCountdownSleepsUntilAPanelShowsAUser) {
    RoomSession& s = Open();
    // This is the number of timers with nobody on a public panel; the countdown timer is not among
    // them.
    const int idleTimers = scheduler_.ActiveTimerCount();
    scheduler_.Advance(60000);
    // A holder appearing on panel 0 starts exactly one more timer.
    DeliverAndDrain(StateChange(2001, 2001, 0, 1, 0));  // on panel 0, 60 s allowed
    EXPECT_EQ(scheduler_.ActiveTimerCount(), idleTimers + 1) << "Timer1 woke";
    const std::uint32_t usedBefore = s.Users().Model().FindUser(2001)->micTimeUsedMs;
    scheduler_.Advance(1000);
    const std::uint32_t used = s.Users().Model().FindUser(2001)->micTimeUsedMs - usedBefore;
    // The next second counts 800..1000 ms for him, not the minute before.
    EXPECT_GE(used, 800u);
    EXPECT_LE(used, 1000u) << "the quiet minute before is not his";
    DeliverAndDrain(ForcedOff(2001, 2001, 0, 0));  // "下麦成功"
    scheduler_.Advance(1000);
    // Once the panel is free, a second later the timer count is back at the baseline.
    EXPECT_EQ(scheduler_.ActiveTimerCount(), idleTimers) << "Timer1 sleeps again";
}

TEST_F(RoomMicrophonesTest, OneToOneRequestRefusalsAndConnection) {
    // As user type 2, the own user may not connect to a private microphone that needs confirmation
    // (state 4).
    self_.UserType = 2;
    RoomSession& s = Open(kRightsAll);
    DeliverAndDrain(StateChange(2001, 2001, 0, 1, 0));
    DeliverAndDrain(StateChange(2002, 2002, 0, 6, -1, 0));
    DeliverAndDrain(StateChange(2003, 2003, 0, 4));
    DeliverAndDrain(StateChange(2004, 2004, 0, 2));
    log_ = {};
    // The targets are a public holder, a queued user, a private holder needing confirmation, a
    // user with no microphone and one not in the room; each gets its own refusal line and none is
    // sent.
    for (std::int32_t target : {2001, 2002, 2003, 2005, 9999}) {
        s.Microphones().OnReqVideo(target);
    }
    EXPECT_EQ(SystemLines(), (std::vector<std::string>{
                                 "system 2 0 【系统】：该用户已经上了公麦！",
                                 "system 2 0 【系统】：该用户已经在排麦, 不能连接！",
                                 "system 2 0 【系统】：游客和注册用户不能连接需确认可连接的麦！",
                                 "system 2 0 【系统】：该用户没有上麦，不能连接！",
                                 "system 2 0 【系统】：该用户没有上麦，不能连接！"}));
    EXPECT_TRUE(wire_.SentWith(roomcmd::kOneToOneRequest).empty());

    log_ = {};
    // 2004's private microphone takes anyone (state 2), so the request is sent and a waiting line
    // is logged.
    s.Microphones().OnReqVideo(2004);
    ASSERT_EQ(wire_.SentWith(roomcmd::kOneToOneRequest).size(), 1u);
    EXPECT_EQ(SystemLines(),
              std::vector<std::string>{"system 2 0 【系统】：请求单连操作成功，等待连接中。。。"});
    OneToOneResult result;
    result.userId = kOwnId;
    result.ownerId = 2004;
    result.ownerNick = "user2004";
    result.ownerState = 2;
    result.relayIp = kRelay;
    result.relayPort = 7000;
    calls_.clear();
    DeliverAndDrain(result.Write());
    EXPECT_EQ(s.PendingRequests().Count(), 0u);
    // The result opens a floating panel at the relay and port 7000 it carries, and clears the
    // pending request.
    EXPECT_EQ(calls_, std::vector<std::string>{"float 2004 type=2 127.0.0.1:7000 rights=0011"});
    log_ = {};
    // With the panel open, both a new request and a repeated result are refused with the same
    // line.
    s.Microphones().OnReqVideo(2004);
    DeliverAndDrain(result.Write());
    EXPECT_EQ(SystemLines(),
              (std::vector<std::string>{"system 2 0 【系统】：你已经打开了该用户的私麦！",
                                        "system 2 0 【系统】：你已经打开了该用户的私麦！"}));
    // Closing the panel tells the owner and frees it asynchronously.
    calls_.clear();
    // Closing sends a stop-watching record carrying the room ticket; the panel itself closes only
    // once the scheduler runs, which the 1 ms advance does.
    s.Microphones().OnCloseVideo(2004);
    PrivateWatchRecord stop;
    ASSERT_TRUE(stop.Read(wire_.SentWith(roomcmd::kStopWatchingPrivate).at(0).record));
    EXPECT_EQ(stop.otherId, 2004);
    EXPECT_EQ(stop.ticket, self_.RoomTicket);
    EXPECT_TRUE(calls_.empty());
    scheduler_.Advance(1);
    EXPECT_EQ(calls_, std::vector<std::string>{"close-float 2004"});
    EXPECT_FALSE(s.Microphones().HasFloating(2004));
}

TEST_F(RoomMicrophonesTest, OneToOneFailuresAndAnswers) {
    RoomSession& s = Open();
    OneToOneFailed failed;
    failed.targetId = 2004;
    // Reasons 1 and 2 each log a line, and reason 3 logs nothing.
    for (std::int32_t reason : {1, 2, 3}) {
        failed.reason = reason;
        DeliverAndDrain(failed.Write());
    }
    OneToOneReply answered;
    answered.userId = kOwnId;
    answered.nickName = "user2004";
    answered.otherId = 2004;
    answered.accepted = true;
    DeliverAndDrain(answered.Write());
    answered.accepted = false;
    DeliverAndDrain(answered.Write());
    // A reply naming another user is ignored.
    answered.userId = 2001;  // not for us
    DeliverAndDrain(answered.Write());
    EXPECT_EQ(SystemLines(),
              (std::vector<std::string>{
                  "system 2 0 【系统】：被请求用户已不再线，单连请求操作失败",
                  "system 2 0 【系统】：请求对方好友私麦操作失败，请确认自己是否是对方好友",
                  "system 2 0 【系统】：用户user2004(2004)同意你的单连视频请求",
                  "system 2 0 【系统】：用户user2004(2004)拒绝你的单连视频请求"}));
    (void)s;
}

TEST_F(RoomMicrophonesTest, ViewersOfTheOwnPrivateMicrophone) {
    RoomSession& s = Open();
    std::vector<std::pair<std::int32_t, std::string>> asked;
    std::vector<QStringList> managers;
    s.Microphones().OneToOneAsked.Connect([&](std::int32_t id, const QString& nick) {
        asked.push_back({id, nick.toStdString()});
    });
    s.Microphones().PrivateMicManager.Connect([&](const QStringList& l) { managers.push_back(l); });
    // Before the own user holds a private microphone, opening viewer management is refused.
    s.Microphones().zovControlMyVideoMng();
    EXPECT_EQ(SystemLines(), std::vector<std::string>{"system 2 0 【系统】：你没有上私麦！"});

    DeliverAndDrain(StateChange(kOwnId, kOwnId, 0, 4));
    OneToOneRequest arrived;
    arrived.header = {};
    arrived.header.command = roomcmd::kOneToOneRequest;
    // The requester's nick reaches the dialog without its angle brackets, as "看客".
    arrived.nickName = Utf8ToGbk("<看客>");
    arrived.userId = 2001;
    arrived.confirm = 1;
    DeliverAndDrain(arrived.Write());
    // A second request from the same requester raises no second dialog.
    DeliverAndDrain(arrived.Write());  // one dialog per requester
    EXPECT_EQ(asked, (std::vector<std::pair<std::int32_t, std::string>>{{2001, "看客"}}));
    s.Microphones().AnswerOneToOne(2001, QStringLiteral("看客"), true);
    OneToOneReply reply;
    ASSERT_TRUE(reply.Read(wire_.SentWith(roomcmd::kOneToOneReply).at(0).record));
    EXPECT_TRUE(reply.accepted);
    EXPECT_EQ(reply.otherId, 2001);
    EXPECT_EQ(reply.ticket, self_.RoomTicket);
    // Without confirmation the requester is a viewer at once; 21100 adds too.
    arrived.userId = 2002;
    arrived.nickName = "user2002";
    arrived.confirm = 0;
    DeliverAndDrain(arrived.Write());
    log_ = {};
    PrivateViewerAdded added;
    // Flag 1 adds the viewer and logs that he cannot be forbidden.
    added.flag = 1;
    added.viewerId = 2003;
    added.viewerNick = "user2003";
    DeliverAndDrain(added.Write());
    EXPECT_EQ(SystemLines(), std::vector<std::string>{
                                 "system 0 0 【系统】:您不能禁止用户 user2003(2003) 观看您的私麦"});
    s.Microphones().zovControlMyVideoMng();
    ASSERT_EQ(managers.size(), 1u);
    EXPECT_EQ(managers[0],
              (QStringList{QStringLiteral("2001 看客"), QStringLiteral("2002 user2002"),
                           QStringLiteral("2003 user2003")}));
    // Entries are "id nick" strings. An id that is not a viewer sends nothing, so only 2002 is
    // forbidden, with the own GBK nick.
    s.Microphones().ForbidViewer(QStringLiteral("2002 user2002"));
    s.Microphones().ForbidViewer(QStringLiteral("4444 nobody"));
    const auto forbids = wire_.SentWith(roomcmd::kForbidWatchingPrivate);
    ASSERT_EQ(forbids.size(), 1u);
    PrivateWatchRecord forbid;
    ASSERT_TRUE(forbid.Read(forbids[0].record));
    EXPECT_EQ(forbid.otherId, 2002);
    EXPECT_EQ(forbid.nickName, Utf8ToGbk("我自己"));
    PrivateWatchRecord left;
    left.command = roomcmd::kPrivateViewerRemoved;
    left.otherId = 2001;
    // After forbidding 2002 and the removal notice for 2001, only 2003 remains a viewer.
    DeliverAndDrain(left.Write());
    ASSERT_EQ(s.Microphones().Viewers().size(), 1u);
    EXPECT_EQ(s.Microphones().Viewers()[0].userId, 2003);
}

TEST_F(RoomMicrophonesTest, WatchingForbiddenAndOwnPanelClosed) {
    RoomSession& s = Open();
    OneToOneResult result;
    result.userId = kOwnId;
    result.ownerId = 2004;
    result.ownerNick = "user2004";
    result.ownerState = 2;
    DeliverAndDrain(result.Write());
    log_ = {};
    calls_.clear();
    PrivateWatchRecord forbidden;
    forbidden.command = roomcmd::kPrivateWatchForbidden;
    forbidden.userId = kOwnId;
    forbidden.nickName = "user2004";
    forbidden.otherId = 2004;
    // The forbidden notice closes 2004's floating panel at once, without a scheduler step.
    DeliverAndDrain(forbidden.Write());
    EXPECT_EQ(calls_, std::vector<std::string>{"close-float 2004"});
    EXPECT_EQ(SystemLines(),
              std::vector<std::string>{
                  "system 2 0 【系统】：用户 user2004(2004) 禁止你观看他(她)的私麦"});

    // Closing the own private microphone's panel leaves the microphone.
    DeliverAndDrain(StateChange(kOwnId, kOwnId, 0, 2));
    MicGranted granted;
    granted.userId = kOwnId;
    granted.state = 2;
    DeliverAndDrain(granted.Write());
    calls_.clear();
    // Closing the own private panel sends a leave record and clears the state at once; the sending
    // stops and the panel closes after the next scheduler step.
    s.Microphones().OnCloseVideo(kOwnId);
    EXPECT_EQ(wire_.SentWith(roomcmd::kLeaveMic).size(), 1u);
    EXPECT_EQ(s.OwnMicState(), 0);
    scheduler_.Advance(1);
    EXPECT_EQ(calls_, (std::vector<std::string>{"stop-send", "close-float 1000"}));
}

TEST_F(RoomMicrophonesTest, VideoClosedAndUsersLeaving) {
    RoomSession& s = Open();
    VideoClosedNotice closed;
    closed.userId = 2001;
    closed.nickName = "user2001";
    DeliverAndDrain(closed.Write());
    closed.userId = kOwnId;
    // A closed-video notice about the own user logs nothing.
    DeliverAndDrain(closed.Write());
    EXPECT_EQ(SystemLines(),
              std::vector<std::string>{"system 2 1 【系统】：用户user2001(2001)关闭了视频"});
    // A watched owner leaving the room closes his panel at once.
    OneToOneResult result;
    result.userId = kOwnId;
    result.ownerId = 2004;
    DeliverAndDrain(result.Write());
    DeliverAndDrain(StateChange(2002, 2002, 0, 1, 1));
    calls_.clear();
    UserLeftRecord left;
    left.userId = 2004;
    DeliverAndDrain(left.Write());
    left.userId = 2002;
    // When the watched owner leaves, his floating panel closes at once; when the holder of panel 1
    // leaves, that panel stops.
    DeliverAndDrain(left.Write());
    EXPECT_EQ(calls_, (std::vector<std::string>{"close-float 2004", "stop 1"}));
    EXPECT_FALSE(s.Microphones().HasFloating(2004));
}

}  // namespace
}  // namespace zov::testing
