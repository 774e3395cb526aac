// Chat on the wire: the room's sending rules, the 1000-byte cut, received
// broadcasts, private messages, refusals, notices and the automatic reply.

#include "RoomFixture.h"
#include "protocol/AdminRecords.h"
#include "room/RoomTexts.h"

namespace zov::testing {
namespace {

// Exercises a room session's chat path through the fixture's scripted peer. Helpers build incoming
// ChatMessage records, wrapped as broadcasts or as private records, and outgoing OutgoingChat
// requests. Tests feed them in through DeliverAndDrain or SendChat, then check the event log lines
// and the records captured on the wire. Each test adjusts the fixture's room_ and self_ fields
// before calling Start, because InitRoom reads them at that moment. Loops reset session_ and log_
// between cases.
ChatMessage Message(std::int32_t from, std::int32_t to, const std::string& textUtf8) {
    ChatMessage m;
    m.senderId = from;
    // Padding and a markup tag in the nick let the broadcast test check that received nicks come
    // out trimmed and as plain text.
    m.senderNick = Utf8ToGbk(" 发送者<i> ");
    m.receiverId = to;
    // A receiver id of 0 is the public case throughout these tests; any other id gets a generic
    // receiver nick.
    m.receiverNick = to == 0 ? Utf8ToGbk("大家") : Utf8ToGbk("接收者");
    // The broadcast test expects the first picture name trimmed to a plain name and the path-like
    // second one emptied.
    m.senderPicture = " VIP ";
    m.receiverPicture = "../../x";
    m.time = "21:05:33";
    m.font.name = Utf8ToGbk("宋体");
    m.font.size = 12;
    m.font.color = 0x0000FF;
    m.font.style = 1;
    // Text travels in GBK like the nicks, so tests compare it only after converting back.
    m.text = Utf8ToGbk(textUtf8);
    return m;
}

// Broadcast and Private wrap identical message fields in two different record types, so both
// receive paths can be fed the same content.
Bytes Broadcast(const ChatMessage& m) {
    ChatBroadcast b;
    b.message = m;
    return b.Write();
}

Bytes Private(const ChatMessage& m) {
    PrivateChatRecord p;
    p.message = m;
    return p.Write();
}

// Whisper with a nonzero receiver makes a private send. The text stays UTF-8 in a QString here, so
// converting it to GBK is up to the session; the 1000-byte test checks that conversion.
OutgoingChat Typed(const std::string& textUtf8, bool whisper = false, std::int32_t to = 0) {
    OutgoingChat c;
    c.receiverId = to;
    c.receiverNick = to == 0 ? QStringLiteral("大家") : QStringLiteral("对方");
    c.whisper = whisper;
    c.text = QString::fromStdString(textUtf8);
    c.fontName = QStringLiteral("宋体");
    c.fontSize = 10;
    c.color = 0x123456;
    c.style = 3;
    c.senderPicture = QStringLiteral("VIP");
    return c;
}

using RoomChatTest = RoomFixture;

TEST_F(RoomChatTest, SendingRulesTable) {
    struct Case {
        std::int16_t type, kind, pubMin, priMin;
        bool whisper;
        const char* refusal;  // nullptr: sent
    };
    // Trace: {1,0,1,0,false} is a guest (type 1) in a room whose public minimum is 1, so it is
    // refused with kGuestNoPublic. {2,0,1,1,false} shows the same minimum lets a registered user
    // (type 2) through.
    const std::vector<Case> cases{
        {1, 0, 1, 0, false, roomtext::kGuestNoPublic},
        {1, 0, 0, 1, true, roomtext::kGuestNoPrivate},
        {2, 0, 2, 0, false, roomtext::kRegisteredNoPublic},
        {2, 0, 0, 2, true, roomtext::kRegisteredNoPrivate},
        {2, 0, 1, 1, false, nullptr},  // restriction 1 keeps guests out only
        {1, 1, 2, 2, false, nullptr},  // managers of any type
        {3, 0, 2, 2, true, nullptr},   // member users
        {1, 0, 0, 0, false, nullptr},
    };
    for (const Case& c : cases) {
        // Log and captured sends are cleared per case, so each expectation sees only this case's
        // output.
        log_ = {};
        wire_.sent.clear();
        self_.UserType = c.type;
        self_.ManagerKind = c.kind;
        room_.pubChatMinType = c.pubMin;
        room_.priChatMinType = c.priMin;
        // A zero delay keeps the interval rule from refusing the first line and masking the rule
        // under test.
        room_.registeredChatDelaySec = 0;
        RoomSession& s = Start();
        // Whispers go to id 5 and public lines to 0, matching the pane each minimum governs.
        const ChatSendResult result = s.SendChat(Typed("hi", c.whisper, c.whisper ? 5 : 0));
        if (c.refusal) {
            EXPECT_EQ(result, ChatSendResult::Refused) << c.type << c.kind << c.whisper;
            // A refusal shows as exactly one system line (number 1, pane 0, system prefix), and no
            // chat record reaches the wire.
            EXPECT_EQ(log_.lines,
                      std::vector<std::string>{std::string("system 1 0 【系统】:") + c.refusal});
            EXPECT_TRUE(wire_.SentWith(roomcmd::kChat).empty());
        } else {
            EXPECT_EQ(result, ChatSendResult::Sent) << c.type << c.kind << c.whisper;
            EXPECT_EQ(wire_.SentWith(roomcmd::kChat).size(), 1u);
        }
        // Dropping the session lets the next Start build a fresh one from the changed fields.
        session_.reset();
    }
}

TEST_F(RoomChatTest, RegisteredUsersWaitTheIntervalGuestsDoNot) {
    room_.registeredChatDelaySec = 10;
    self_.UserType = 2;
    RoomSession& s = Start();
    EXPECT_EQ(s.SendChat(Typed("too early")), ChatSendResult::Refused);  // entry counts
    // Advancing exactly 10000 ms is accepted, so the ten-second wait counts from entry and
    // includes its boundary.
    scheduler_.Advance(10000);
    EXPECT_EQ(s.SendChat(Typed("first")), ChatSendResult::Sent);
    // Only 3 s after the last sent line: the interval also binds whispers and restarts at each
    // sent line.
    scheduler_.Advance(3000);
    EXPECT_EQ(s.SendChat(Typed("whisper too", true, 5)), ChatSendResult::Refused);
    EXPECT_EQ(log_.lines.back(),
              std::string("system 1 0 【系统】:") + roomtext::kIntervalNotReached);
    session_.reset();

    // Type 1 with the same delay still configured sends twice back to back, so the delay applies
    // to registered users only.
    self_.UserType = 1;
    RoomSession& guest = Start();
    EXPECT_EQ(guest.SendChat(Typed("a")), ChatSendResult::Sent);
    EXPECT_EQ(guest.SendChat(Typed("b")), ChatSendResult::Sent);
}

TEST_F(RoomChatTest, ChatRecordCarriesTheFieldsAndIsCutAt1000Bytes) {
    RoomSession& s = Start();
    // The keep-alive answer supplies the two header tokens that the chat request below is expected
    // to carry (5 and 6).
    DeliverAndDrain(RoomKeepAliveAnswer{5, 6}.Write());
    // 1200 bytes of GBK: 600 two-byte characters; the cut keeps 500.
    std::string longText;
    for (int i = 0; i < 600; ++i) {
        longText += "汉";
    }
    EXPECT_EQ(s.SendChat(Typed(longText, true, 5)), ChatSendResult::Sent);
    // The cut is announced by a single message box, and the line is still sent.
    EXPECT_EQ(log_.Matching("box"),
              std::vector<std::string>{"box 提示 你发送的文本内容过大,将自动截断"});
    const auto sent = wire_.SentWith(roomcmd::kChat);
    ASSERT_EQ(sent.size(), 1u);
    // The text field is cut to 1000 bytes, so the record is the fixed part plus exactly that.
    EXPECT_EQ(sent[0].record.size(), ChatRequest::kFixedSize + 1000);
    ChatRequest r;
    ASSERT_TRUE(r.Read(sent[0].record));
    EXPECT_EQ(r.header.tokenA, 5);
    EXPECT_EQ(r.header.tokenB, 6);
    EXPECT_EQ(r.receiverId, 5);
    EXPECT_EQ(r.receiverNick, Utf8ToGbk("对方"));
    EXPECT_EQ(r.senderPicture, "VIP");
    EXPECT_TRUE(r.whisper);
    EXPECT_FALSE(r.autoReply);
    EXPECT_EQ(r.font.name, Utf8ToGbk("宋体"));
    EXPECT_EQ(r.font.size, 10);
    EXPECT_EQ(r.font.color, 0x123456);
    EXPECT_EQ(r.font.style, 3);
    // Eight characters, the same length as the 21:05:33 form used for incoming messages.
    EXPECT_EQ(r.time.size(), 8u);
    EXPECT_EQ(GbkToUtf8(r.text), longText.substr(0, 1500));  // 500 characters of 3 UTF-8 bytes
}

TEST_F(RoomChatTest, BroadcastsReachThePanesAsPlainText) {
    Start();
    // Markup tags are stripped, while the braces and the 32 hex characters between them survive
    // unchanged.
    DeliverAndDrain(Broadcast(Message(2001, 0, "<b>hi</b>{0123456789abcdef0123456789ABCDEF}")));
    ASSERT_EQ(log_.publicChats.size(), 1u);
    const RoomChat& c = log_.publicChats[0];
    EXPECT_EQ(c.text.toStdString(), "hi{0123456789abcdef0123456789ABCDEF}");
    EXPECT_EQ(c.senderNick.toStdString(), "发送者i");
    EXPECT_EQ(c.senderPicture.toStdString(), "VIP");
    EXPECT_EQ(c.receiverPicture.toStdString(), "");  // not a plain name
    EXPECT_EQ(c.color, 0x0000FFu);

    // Clearing log_ isolates the three deliveries below.
    log_ = {};
    DeliverAndDrain(Broadcast(Message(kOwnId, 0, "own echo")));  // own: shown when sent
    ChatMessage whisper = Message(2001, 2002, "secret");
    whisper.whisper = true;
    DeliverAndDrain(Broadcast(whisper));  // between others
    DeliverAndDrain(Broadcast(Message(2001, kOwnId, "to me")));
    // Of the three deliveries only the last appears as a chat, as a private one. The log holds
    // exactly one news event, placed before it.
    EXPECT_EQ(log_.lines, (std::vector<std::string>{"news", "private to me"}));
}

TEST_F(RoomChatTest, IgnoredSendersAreDropped) {
    RoomSession& s = Start();
    // ToggleChatIgnore flips membership: this call ignores 2001 and the second call restores it.
    s.ToggleChatIgnore(2001);
    DeliverAndDrain(Broadcast(Message(2001, 0, "x")));
    DeliverAndDrain(Private(Message(2001, kOwnId, "y")));
    // Neither the broadcast nor the private record from an ignored sender leaves any line.
    EXPECT_TRUE(log_.lines.empty());
    s.ToggleChatIgnore(2001);
    DeliverAndDrain(Broadcast(Message(2001, 0, "x")));
    EXPECT_EQ(log_.lines, std::vector<std::string>{"public x"});
}

TEST_F(RoomChatTest, PrivateMessagesOfOthersOnlyForRightsBit17) {
    // With rights 0, a private message between two other users is not shown. With only bit 17 set,
    // it appears as a public line.
    for (const std::int32_t rights : {0, 1 << 17}) {
        log_ = {};
        self_.Rights = rights;
        Start();
        DeliverAndDrain(Private(Message(2001, 2002, "between others")));
        DeliverAndDrain(Private(Message(2001, kOwnId, "<u>for me</u>")));
        std::vector<std::string> expected;
        if (rights != 0) {
            expected.push_back("public between others");
        }
        expected.push_back("private <u>for me</u>");  // as received: the panel escapes it
        // Each case ends with one news event after the own private line.
        expected.push_back("news");
        EXPECT_EQ(log_.lines, expected) << rights;
        session_.reset();
    }
}

TEST_F(RoomChatTest, RefusalReasons) {
    Start();
    // Reasons 1 and 2 give the public and private level refusals, 3 gives no text and asks to drop
    // receiver 2001 as a chat target, 4 gives not-in-room, and 9 gives the own silence line under
    // number 1 instead of 2.
    for (std::int32_t reason : {1, 2, 3, 4, 9}) {
        ChatRefused refused;
        refused.receiverId = 2001;
        refused.reason = reason;
        DeliverAndDrain(refused.Write());
    }
    EXPECT_EQ(log_.lines, (std::vector<std::string>{
                              std::string("system 2 0 【系统】:") + roomtext::kRefusedPublicLevel,
                              std::string("system 2 0 【系统】:") + roomtext::kRefusedPrivateLevel,
                              "remove-target 2001",
                              std::string("system 2 0 【系统】:") + roomtext::kRefusedNotInRoom,
                              std::string("system 1 0 【系统】:") + roomtext::kOwnSilenced}));
}

// A silenced member's lines are refused in his own window with the time left
// where the window saw the silence begin, said once at entry when a silence
// outlived his earlier session, and sent again once it is lifted.
TEST_F(RoomChatTest, SilencedOwnUserSendsNothingAndIsToldWhy) {
    const std::string refused = std::string("system 1 0 【系统】:") + roomtext::kOwnSilenced;
    // Fills the remaining minutes into the kOwnSilencedLeft template, behind the system prefix.
    auto left = [](int minutes) {
        return std::string("system 1 0 【系统】:") +
               QString::fromUtf8(roomtext::kOwnSilencedLeft).arg(minutes).toStdString();
    };
    // Type 3 is never refused by the sending rules, so only the silence can refuse here.
    self_.UserType = 3;
    RoomSession& s = Start();
    TUserInfoUserMng own = MakeUser(kOwnId);
    own.silenced = 1;
    // The own entry arriving with silenced set produces the entered-silenced line once.
    DeliverAndDrain(UserList({MakeUser(2001), own}));
    EXPECT_EQ(
        log_.Matching(std::string("system 1 0 【系统】：") + roomtext::kEnteredSilenced).size(),
        1u);

    struct Step {
        const char* name;
        std::int64_t advanceMs;
        std::optional<std::uint8_t> notice;  // 8007 naming the own user first
        ChatSendResult result;
        std::string line;  // the last line afterwards ("" when sent)
    };
    // Trace: the first step is refused without minutes. A kSilenced notice starts a 30-minute
    // count; ten virtual minutes later 20 remain. A kReleased notice lets the next line through.
    const Step steps[] = {
        {"still silenced from before", 0, std::nullopt, ChatSendResult::Refused, refused},
        {"silenced again here", 0, SilenceNotice::kSilenced, ChatSendResult::Refused, left(30)},
        {"ten minutes later", 10 * 60000, std::nullopt, ChatSendResult::Refused, left(20)},
        {"lifted", 0, SilenceNotice::kReleased, ChatSendResult::Sent, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        scheduler_.Advance(step.advanceMs);
        if (step.notice) {
            SilenceNotice notice;
            notice.actorId = 3001;
            notice.actorNick = Utf8ToGbk("管理员");
            notice.operation = *step.notice;
            notice.targetId = kOwnId;
            notice.targetNick = Utf8ToGbk("我");
            DeliverAndDrain(notice.Write());
        }
        // Cleared per step, so the wire count covers this step's send only.
        wire_.sent.clear();
        EXPECT_EQ(s.SendChat(Typed("hello", true, 2001)), step.result);
        EXPECT_EQ(wire_.SentWith(roomcmd::kChat).size(),
                  step.result == ChatSendResult::Sent ? 1u : 0u);
        if (!step.line.empty()) {
            EXPECT_EQ(log_.lines.back(), step.line);
        }
    }
}

TEST_F(RoomChatTest, RoomNoticeKeepsItsTextForTheEscapingPanel) {
    Start();
    RoomNoticePublished notice;
    notice.userId = 2001;
    // The nick loses its tag (<a>b becomes ab), while the notice text keeps its markup for the
    // panel to escape.
    notice.nickName = "<a>b";
    notice.text = "<script>x</script>";
    DeliverAndDrain(notice.Write());
    EXPECT_EQ(log_.lines, std::vector<std::string>{"notice 2001 ab <script>x</script>"});
}

TEST_F(RoomChatTest, AutomaticRepliesDoNotPingPong) {
    RoomSession& s = Start();
    // Tags in the reply text are stripped before sending, so the request carries it without <b>.
    s.SetAutoReply(QStringLiteral("我不在<b>"), true);
    // A private line to the own user triggers one automatic reply: a whisper back to the sender
    // with the autoReply flag set.
    DeliverAndDrain(Private(Message(2001, kOwnId, "hello")));
    auto sent = wire_.SentWith(roomcmd::kChat);
    ASSERT_EQ(sent.size(), 1u);
    ChatRequest reply;
    ASSERT_TRUE(reply.Read(sent[0].record));
    EXPECT_TRUE(reply.autoReply);
    EXPECT_TRUE(reply.whisper);
    EXPECT_EQ(reply.receiverId, 2001);
    EXPECT_EQ(reply.text, Utf8ToGbk("我不在b"));

    // The other side's automatic reply to ours: no reply, one notice.
    ChatMessage theirs = Message(2001, kOwnId, "auto");
    // Answering a line flagged as an automatic reply would let two absent users reply to each
    // other forever.
    theirs.autoReply = true;
    DeliverAndDrain(Private(theirs));
    // Still one request on the wire: the earlier reply only.
    EXPECT_EQ(wire_.SentWith(roomcmd::kChat).size(), 1u);
    // The loop notice uses number 1 and an empty prefix, unlike the refusal lines.
    EXPECT_EQ(log_.Matching("system"),
              std::vector<std::string>{std::string("system 1 0 ") + roomtext::kAutoReplyLoop});
}

}  // namespace
}  // namespace zov::testing
