// The room server's microphones against an in-memory room host on a manual
// clock: each transition's records in order, promotion, the timers, ranks,
// the one-to-one connections and the answer contract.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "DemoSeed.h"
#include "MicrophoneService.h"
#include "RoomService.h"
#include "Store.h"
#include "protocol/RoomRights.h"
#include "transport/RecordHeader.h"

namespace zov::server {
namespace {

// Drives MicrophoneService through FakeHost, which plays the room host: the service reads members
// and room info from the host's maps and every record it sends lands in `out`, where Take turns
// records into "to:command" strings and Last decodes the newest record of one command. The fixture
// gives room 1001 two panels, with panel 0 as the queue panel at two minutes, and no spacing
// between requests. Tests add members with Add, send requests through Ask or From, move the manual
// clock for the timers, and compare the exact order of the records sent.
constexpr std::int32_t kRoom = 1001;

// Members are kept by room, then by user, in std::map, so MembersOf lists them in ascending user
// id order and a pointer or reference to one member stays valid while other members are added.
class FakeHost final : public IMicRoomHost {
public:
    struct Out {
        std::int32_t to = 0;  // 0: the whole room
        Bytes record;
        // A record whose command cannot be read from its header shows up as command 0.
        std::int32_t command() const { return RecordCommand(record).value_or(0); }
    };
    std::map<std::int32_t, std::map<std::int32_t, RoomMember>> rooms;
    std::map<std::int32_t, TRoomInfo> infos;
    std::vector<Out> out;

    RoomMember* MemberOf(std::int32_t room, std::int32_t user) override {
        const auto r = rooms.find(room);
        if (r == rooms.end()) {
            return nullptr;
        }
        const auto m = r->second.find(user);
        return m == r->second.end() ? nullptr : &m->second;
    }
    std::vector<RoomMember*> MembersOf(std::int32_t room) override {
        std::vector<RoomMember*> v;
        // operator[] inserts an empty room when the room is unknown, so the answer is an empty
        // list; the empty room holds no user, so RoomsOf is unaffected.
        for (auto& [id, m] : rooms[room]) {
            v.push_back(&m);
        }
        return v;
    }
    const TRoomInfo* RoomInfoOf(std::int32_t room) const override {
        const auto it = infos.find(room);
        return it == infos.end() ? nullptr : &it->second;
    }
    // Scans every room, so a user added to two rooms, as in OneMicrophoneAcrossRooms, is reported
    // in both.
    std::vector<std::int32_t> RoomsOf(std::int32_t user) const override {
        std::vector<std::int32_t> v;
        for (const auto& [room, members] : rooms) {
            if (members.count(user) != 0) {
                v.push_back(room);
            }
        }
        return v;
    }
    void SendTo(const RoomMember& to, const Bytes& record) override {
        out.push_back({to.userId, record});
    }
    void SendToRoom(std::int32_t, const Bytes& record) override { out.push_back({0, record}); }

    // "to:command" of everything sent since the last call.
    std::vector<std::string> Take() {
        std::vector<std::string> lines;
        for (const Out& o : out) {
            lines.push_back((o.to == 0 ? std::string("room") : std::to_string(o.to)) + ":" +
                            std::to_string(o.command()));
        }
        // Emptying `out` here means a later Last or Take only sees records sent after this call.
        out.clear();
        return lines;
    }
    // Searches newest first without removing anything; when no record has the command it adds a
    // test failure and returns a default record, so the test carries on.
    template <class Record>
    Record Last(std::int32_t command) const {
        for (auto it = out.rbegin(); it != out.rend(); ++it) {
            if (it->command() == command) {
                Record r;
                EXPECT_TRUE(r.Read(it->record));
                return r;
            }
        }
        ADD_FAILURE() << "no " << command;
        return {};
    }
};

class MicrophoneServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        store_ = Store::Open(dir_.filePath("s.db").toStdString(), &error);
        ASSERT_TRUE(store_) << error;
        SeedDemoHallIfEmpty(*store_, 1000);
        TRoomInfo info;
        info.roomId = kRoom;
        info.micPanelCount = 2;
        info.queueMicIndex = 0;
        // The queue panel's minutes set the time of a promoted holder: 2 minutes gives
        // micTimeAllowedMs 120000, as TakingTheQueueAndPromotion expects.
        info.queueMicMinutes = 2;
        host_.infos[kRoom] = info;
        MicrophoneSettings settings;
        // Zero spacing lets a test send requests back to back; RequestRefusalsTable builds its own
        // service with 5000 ms to see result 3.
        settings.requestIntervalMs = 0;
        mics_ = std::make_unique<MicrophoneService>(*store_, clock_, host_, settings);
        mics_->SetRelay(0x0100007F, 20050);
    }

    // Defaults give a plain type-3 member with micRights 0x3F. A new room copies room 1001's info,
    // so it has the same panels. Assigning replaces any member already stored under that user, and
    // the returned reference points into the host's map.
    RoomMember& Add(std::int32_t user, std::int16_t type = 3, std::int16_t managerKind = 0,
                    std::int32_t rights = 0, std::int32_t room = kRoom) {
        RoomMember m;
        m.roomId = room;
        m.userId = user;
        m.user.userId = user;
        m.user.nickName = "u" + std::to_string(user);
        m.user.userType = type;
        m.user.managerKind = managerKind;
        m.user.rights = rights;
        m.user.micRights = 0x3F;
        if (host_.infos.count(room) == 0) {
            host_.infos[room] = host_.infos[kRoom];
        }
        return host_.rooms[room][user] = m;
    }
    // operator[] creates a default member when the user was never added, so callers are expected
    // to Add first.
    RoomMember& M(std::int32_t user, std::int32_t room = kRoom) { return host_.rooms[room][user]; }

    // `kind` goes into the request's state field and picks the microphone kind asked for, such as
    // 1 for public, 2 to 4 for the private kinds and 6 for the queue in these tests.
    void Ask(std::int32_t user, std::uint8_t kind, std::int32_t room = kRoom) {
        MicRequest r;
        r.header.userId = user;
        r.state = kind;
        mics_->HandleRecord(M(user, room), r.Write());
    }
    template <class R>
    void From(std::int32_t user, R request) {
        mics_->HandleRecord(M(user), request.Write());
    }
    std::int32_t LastResult(std::int32_t command) {
        return host_.Last<MicResultAnswer>(command).result;
    }

    QTemporaryDir dir_;
    std::unique_ptr<Store> store_;
    ManualScheduler clock_;
    FakeHost host_;
    std::unique_ptr<MicrophoneService> mics_;
};

TEST_F(MicrophoneServiceTest, TakingTheQueueAndPromotion) {
    Add(1, 3);
    Add(2, 3);
    Add(3, 2);
    Ask(1, 1);  // panel 0: grant first, then the room's state change
    EXPECT_EQ(host_.Take(), (std::vector<std::string>{"1:11107", "room:8033"}));
    EXPECT_EQ(M(1).user.micState, 1);
    EXPECT_EQ(M(1).user.micTimeAllowedMs, 10u * 60000);  // members: 10 minutes
    Ask(2, 1);
    host_.Take();
    Ask(3, 1);  // both panels busy: queued
    EXPECT_EQ(host_.Take(),
              (std::vector<std::string>{"3:30002", "3:11107", "room:8033", "room:8011"}));
    EXPECT_EQ(mics_->Queue(kRoom), std::vector<std::int32_t>{3});
    Ask(3, 1);
    // A second request while already queued answers 2; a holder asking again for a panel it holds
    // answers 7.
    EXPECT_EQ(LastResult(roomcmd::kMicRequestAnswer), 2);
    Ask(1, 1);
    EXPECT_EQ(LastResult(roomcmd::kMicRequestAnswer), 7);
    host_.Take();

    // Leaving panel 0 (the queue's panel) promotes the head for the room's minutes.
    MicRequest leave;
    leave.header.command = roomcmd::kLeaveMic;
    // Only the header is written: leaving a microphone carries no body.
    mics_->HandleRecord(M(1), leave.header.Write());
    EXPECT_EQ(host_.Take(),
              (std::vector<std::string>{"room:9014", "room:8033", "3:11107", "room:8011"}));
    EXPECT_EQ(mics_->PanelUser(kRoom, 0), 3);
    EXPECT_EQ(M(3).user.micTimeAllowedMs, 2u * 60000);
    EXPECT_TRUE(mics_->Queue(kRoom).empty());
}

TEST_F(MicrophoneServiceTest, RequestRefusalsTable) {
    struct Case {
        std::uint8_t kind;
        std::int16_t type;
        std::int32_t micRights;
        std::int16_t noRegistered;
        bool hidden;
        bool forbidden;
        std::int32_t result;
    };
    const std::vector<Case> cases{
        {1, 3, 0x00, 0, false, false, 1},  // no microphone rights
        {1, 2, 0x21, 1, false, false, 1},  // registered users barred
        {1, 3, 0x3F, 0, true, false, 1},   // hidden users never
        {5, 3, 0x3F, 0, false, false, 1},  // the paid kind is not served here
        {0, 3, 0x3F, 0, false, false, 1},
        {2, 3, 0x3F, 0, false, true, 4},  // private microphones forbidden
    };
    int user = 100;
    // Each case uses a fresh user, so a forbid or microphone state from an earlier case does not
    // carry over; registeredNoPubMic is set every time because the room info is shared by all
    // cases.
    for (const Case& c : cases) {
        RoomMember& m = Add(++user, c.type);
        m.user.micRights = c.micRights;
        m.user.hidden = c.hidden;
        host_.infos[kRoom].registeredNoPubMic = c.noRegistered;
        if (c.forbidden) {
            mics_->ForbidPrivate(kRoom, user, 1, "m");
        }
        Ask(user, c.kind);
        EXPECT_EQ(LastResult(roomcmd::kMicRequestAnswer), c.result) << int(c.kind);
        // A refusal sends only the answer to the requester and nothing to the room.
        EXPECT_EQ(host_.Take(), std::vector<std::string>{std::to_string(user) + ":30002"});
    }
    // The interval between requests.
    MicrophoneSettings slow;
    slow.requestIntervalMs = 5000;
    // The new service starts with no request history. Trace: Ask(7, 2) at time t, then Ask(7, 4)
    // at once gives 3; after 5000 ms the same request goes through as a state change only; 5000 ms
    // later, asking again for kind 4 while already in it gives 5.
    mics_ = std::make_unique<MicrophoneService>(*store_, clock_, host_, slow);
    Add(7);
    Ask(7, 2);
    host_.Take();
    Ask(7, 4);
    EXPECT_EQ(LastResult(roomcmd::kMicRequestAnswer), 3);
    host_.Take();
    clock_.Advance(5000);
    Ask(7, 4);  // one private kind to another: a state change only
    EXPECT_EQ(host_.Take(), std::vector<std::string>{"room:8033"});
    clock_.Advance(5000);
    Ask(7, 4);
    EXPECT_EQ(LastResult(roomcmd::kMicRequestAnswer), 5);
    host_.infos[kRoom].autoMicQueueOff = true;
    Add(8);
    Add(9);
    Add(10);
    Ask(8, 1);
    Ask(9, 1);
    Ask(10, 1);
    // Users 8 and 9 take both panels, and with the room's automatic queue switched off user 10 is
    // refused with 6 instead of being queued.
    EXPECT_EQ(LastResult(roomcmd::kMicRequestAnswer), 6);
}

TEST_F(MicrophoneServiceTest, MovingBetweenStatesSaysWhyFirst) {
    Add(1);
    Ask(1, 1);
    host_.Take();
    Ask(1, 2);  // public -> private: reason 9, then the grant
    EXPECT_EQ(host_.Take(), (std::vector<std::string>{"room:9014", "1:11107", "room:8033"}));
    Ask(1, 6);  // private -> queue: reason 6; the free queue panel promotes him again
    EXPECT_EQ(host_.Last<ForcedOffMic>(roomcmd::kForcedOffMic).reason, 6);
    // After the queue request, the free queue panel promotes user 1 straight away, so he ends in
    // state 1 again.
    EXPECT_EQ(host_.Take(),
              (std::vector<std::string>{"room:9014", "1:11107", "room:8033", "room:8011",
                                        "room:8033", "1:11107", "room:8011"}));
    EXPECT_EQ(M(1).user.micState, 1);
    Ask(1, 2);
    host_.Take();
    Ask(1, 1);  // private -> public: reason 8
    EXPECT_EQ(host_.Take(), (std::vector<std::string>{"room:9014", "1:11107", "room:8033"}));
}

TEST_F(MicrophoneServiceTest, OneMicrophoneAcrossRooms) {
    Add(1);
    Add(1, 3, 0, 0, 2002);
    Ask(1, 2, 2002);
    host_.Take();
    Ask(1, 1);
    // Taking a public microphone in room 1001 forces him off his private microphone in room 2002
    // first, so that room's forced-off record comes first.
    EXPECT_EQ(M(1, 2002).user.micState, 0);
    const auto sent = host_.Take();
    EXPECT_EQ(sent.front(), "room:9014");  // in the other room, reason 0
}

TEST_F(MicrophoneServiceTest, PullingByRank) {
    constexpr std::int32_t kOnOff = RightMask(RoomRight::MicOnOff);
    Add(1, 3, 1, kOnOff);  // a manager
    Add(2, 3);
    Add(3, 1);              // a guest
    Add(4, 3, 20, kOnOff);  // the operator outranks the manager
    Add(5, 3);
    PullOntoMicRequest on;
    on.targetId = 2;
    From(1, on);
    const MicStateChange change = host_.Last<MicStateChange>(roomcmd::kMicStateChange);
    EXPECT_EQ(change.actorId, 1);
    EXPECT_EQ(LastResult(roomcmd::kPullOntoMicAnswer), 0);
    EXPECT_EQ(host_.Take(), (std::vector<std::string>{"room:8033", "2:11107", "1:30032"}));
    // Target 2 already holds a microphone (5), guest 3 gives -2, the operator outranks manager 1
    // (6), and absent user 99 gives 4.
    const std::vector<std::pair<std::int32_t, std::int32_t>> onCases{
        {2, 5}, {3, -2}, {4, 6}, {99, 4}};
    for (const auto& [target, result] : onCases) {
        on.targetId = target;
        From(1, on);
        EXPECT_EQ(LastResult(roomcmd::kPullOntoMicAnswer), result) << target;
    }
    on.targetId = 5;
    From(1, on);  // panel 1
    Add(6);
    on.targetId = 6;
    From(1, on);
    // User 5 took panel 1, so with both panels held user 6 cannot be pulled on.
    EXPECT_EQ(LastResult(roomcmd::kPullOntoMicAnswer), 3);  // full
    From(2, on);
    // Only the answer is checked, because Last returns the newest answer, which is user 2's.
    EXPECT_EQ(LastResult(roomcmd::kPullOntoMicAnswer), 1);  // no right
    host_.Take();

    MicUserRequest off;
    off.header.command = roomcmd::kPullOffMic;
    off.targetId = 4;
    From(1, off);
    // The manager cannot pull off operator 4, whose rank is higher.
    EXPECT_EQ(LastResult(roomcmd::kPullOffMicAnswer), 1);  // not lower
    off.targetId = 2;
    host_.Take();
    From(1, off);
    EXPECT_EQ(host_.Take(), (std::vector<std::string>{"room:9014", "1:30012"}));
    EXPECT_EQ(host_.out.size(), 0u);
    EXPECT_EQ(M(2).user.micState, 0);
}

TEST_F(MicrophoneServiceTest, MicrophoneTimeExpiresAndGrows) {
    constexpr std::int32_t kTime = RightMask(RoomRight::MicOrder);
    // Registered members get 5 minutes; one grant of time adds 5 more, giving 600000 ms, so at 9
    // minutes he still holds and the tenth minute forces him off.
    Add(1, 2);  // registered: 5 minutes
    Add(2, 3, 1, kTime);
    Ask(1, 1);
    host_.Take();
    MicUserRequest add;
    add.header.command = roomcmd::kAddMicTime;
    add.targetId = 1;
    From(1, add);
    // User 1 has no MicOrder right (2); user 2 holds no microphone (3); user 9 is not in the room
    // (1).
    EXPECT_EQ(LastResult(roomcmd::kAddMicTimeAnswer), 2);
    add.targetId = 2;
    From(2, add);
    EXPECT_EQ(LastResult(roomcmd::kAddMicTimeAnswer), 3);
    add.targetId = 9;
    From(2, add);
    EXPECT_EQ(LastResult(roomcmd::kAddMicTimeAnswer), 1);
    host_.Take();
    add.targetId = 1;
    From(2, add);
    EXPECT_EQ(host_.Take(), (std::vector<std::string>{"2:30034", "room:8034", "room:8000"}));
    EXPECT_EQ(M(1).user.micTimeAllowedMs, 10u * 60000);
    clock_.Advance(9 * 60000);
    EXPECT_EQ(M(1).user.micState, 1);
    host_.Take();
    clock_.Advance(60000);
    const ForcedOffMic off = host_.Last<ForcedOffMic>(roomcmd::kForcedOffMic);
    EXPECT_EQ(off.reason, 1);
    // Expiry is reported with system actor -3 and reason 1, unlike the timed-out session below,
    // which uses reason 2.
    EXPECT_EQ(off.actorId, -3);
    EXPECT_EQ(M(1).user.micState, 0);
}

TEST_F(MicrophoneServiceTest, ReorderingUsesTheServersRows) {
    constexpr std::int32_t kOrder = RightMask(RoomRight::MicOrder);
    Add(1, 3, 1, kOrder);
    for (int u = 2; u <= 6; ++u) {
        Add(u);
        Ask(u, 6);
    }
    // Panel 0 took user 2 by promotion; 3..6 wait.
    EXPECT_EQ(mics_->Queue(kRoom), (std::vector<std::int32_t>{3, 4, 5, 6}));
    host_.Take();
    SetMicOrderRequest order;
    order.targetId = 5;
    order.row = 0;  // wrong on purpose
    order.direction = 0;
    // The server ignores the client's row 0 and uses its own row for user 5, which is 2, then
    // moves him to the top: 3, 4, 5, 6 becomes 5, 3, 4, 6 and user 4 moves to position 2.
    From(1, order);
    const MicOrderAdjusted adjusted = host_.Last<MicOrderAdjusted>(roomcmd::kMicOrderAdjusted);
    EXPECT_EQ(host_.Take(), (std::vector<std::string>{"1:30036", "room:8035"}));
    EXPECT_EQ(adjusted.oldRow, 2);
    EXPECT_EQ(adjusted.newRow, 0);
    EXPECT_EQ(adjusted.users, (std::vector<std::int32_t>{5, 3, 4, 6}));
    EXPECT_EQ(M(4).user.queuePosition, 2);
    From(3, order);
    // User 3 holds no MicOrder right, so the move is refused with 1.
    EXPECT_EQ(LastResult(roomcmd::kSetMicOrderAnswer), 1);
    order.direction = 0;  // already at the top: answered, nothing moves
    host_.Take();
    From(1, order);
    EXPECT_EQ(host_.Take(), std::vector<std::string>{"1:30036"});
}

TEST_F(MicrophoneServiceTest, OneToOneByKind) {
    Add(1);
    Add(2);
    Add(3, 3, 20);  // the operator outranks owner 1
    Ask(1, 2);
    host_.Take();
    OneToOneRequest req;
    req.userId = 1;
    From(2, req);
    EXPECT_EQ(host_.Take(), (std::vector<std::string>{"2:20097", "1:21100"}));
    From(3, req);
    // The operator outranks owner 1, and his viewer record carries flag 1, unlike user 2's.
    EXPECT_EQ(host_.Last<PrivateViewerAdded>(roomcmd::kPrivateViewerAdded).flag, 1);
    EXPECT_EQ(mics_->Viewers(kRoom, 1), (std::set<std::int32_t>{2, 3}));
    host_.Take();

    // Kind 3: friends only.
    Ask(1, 3);
    host_.Take();
    From(2, req);
    // Kind 3 refuses user 2 with reason 2 until the store holds him as the owner's friend.
    EXPECT_EQ(host_.Last<OneToOneFailed>(roomcmd::kOneToOneFailed).reason, 2);
    store_->AddFriend(1, 2);
    From(2, req);
    EXPECT_EQ(host_.out.back().command(), roomcmd::kPrivateViewerAdded);
    host_.Take();

    // Kind 4: the owner confirms; the requester's timer stops with reason 0.
    Ask(1, 4);
    host_.Take();
    From(2, req);
    EXPECT_EQ(host_.Take(), (std::vector<std::string>{"1:20091", "2:20090"}));
    OneToOneReply reply;
    reply.otherId = 2;
    reply.accepted = true;
    From(1, reply);
    // After the owner accepts, the requester gets the acceptance and then the watching record, the
    // same command as an open microphone's viewer.
    EXPECT_EQ(host_.Take(), (std::vector<std::string>{"2:20092", "2:20097"}));
    From(1, reply);  // no request waits any more
    EXPECT_TRUE(host_.Take().empty());

    // Not on a private microphone, or absent: reason 1.
    req.userId = 99;
    From(2, req);
    EXPECT_EQ(host_.Last<OneToOneFailed>(roomcmd::kOneToOneFailed).reason, 1);
}

TEST_F(MicrophoneServiceTest, ViewersStopAreForbiddenAndLeave) {
    Add(1);
    Add(2);
    Add(3);
    Add(4, 3, 20);
    Ask(1, 2);
    OneToOneRequest req;
    req.userId = 1;
    From(2, req);
    From(3, req);
    From(4, req);
    host_.Take();
    PrivateWatchRecord stop;
    stop.command = roomcmd::kStopWatchingPrivate;
    stop.otherId = 1;
    From(2, stop);
    EXPECT_EQ(host_.Take(), std::vector<std::string>{"1:21098"});
    PrivateWatchRecord forbid;
    forbid.command = roomcmd::kForbidWatchingPrivate;
    forbid.otherId = 3;
    From(1, forbid);
    // Only the forbidden viewer is told; a viewer who stops tells only the owner.
    EXPECT_EQ(host_.Take(), std::vector<std::string>{"3:21099"});
    forbid.otherId = 4;  // outranks the owner
    From(1, forbid);
    EXPECT_TRUE(host_.Take().empty());
    mics_->OnLeaving(M(4), MicLeaveCause::Left);
    // Operator 4 leaving tells the owner; with 2 stopped and 3 forbidden, no viewers remain.
    EXPECT_EQ(host_.Take(), std::vector<std::string>{"1:21098"});
    EXPECT_TRUE(mics_->Viewers(kRoom, 1).empty());
    // The owner's session times out: system actor, reason 2.
    mics_->OnLeaving(M(1), MicLeaveCause::TimedOut);
    const ForcedOffMic off = host_.Last<ForcedOffMic>(roomcmd::kForcedOffMic);
    EXPECT_EQ(off.reason, 2);
    EXPECT_EQ(off.actorId, -3);
    // Panel -1 means he held no panel: his microphone was a private one.
    EXPECT_EQ(off.panel, -1);
}

}  // namespace
}  // namespace zov::server
