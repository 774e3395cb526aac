/*
 * Sends the own chat lines after the silence check and the room's chat rules, and turns incoming
 * chat records (GBK, with the sender's fonts and pictures) into Unicode RoomChat values raised
 * through events. Users on the ignore list and the own user's echoes are dropped; lines for the
 * own user go to the private side and may trigger the automatic reply. Start must run when the
 * room opens so that the registered users' interval counts from then.
 */
#include "room/RoomChatting.h"

#include <QTime>

#include "chat/ChatHtml.h"
#include "common/Gbk.h"
#include "common/TextUtils.h"
#include "protocol/RoomRights.h"
#include "protocol/RoomRules.h"
#include "room/RoomDispatcher.h"
#include "room/RoomTexts.h"
#include "room/UserManage.h"

namespace zov {
namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The name is trimmed and converted; anything that is not a plain picture name becomes empty.
QString PlainPicture(const std::string& gbk) {
    const QString name = GbkToUnicode(TrimText(gbk));
    return IsPlainPictureName(name) ? name : QString();
}

}  // namespace

RoomChatting::RoomChatting(RoomContext& context, RoomDispatcher& dispatcher) : context_(context) {
    // Each code is registered under the Chat feature with a member-function pointer, so the
    // handler runs on this object.
    const auto on = [&](std::int32_t code, void (RoomChatting::*handler)(const Bytes&)) {
        dispatcher.Register(RoomFeature::Chat, code,
                            [this, handler](const Bytes& record) { (this->*handler)(record); });
    };
    on(roomcmd::kChatBroadcast, &RoomChatting::HandleChatBroadcast);
    on(roomcmd::kPrivateChat, &RoomChatting::HandlePrivateChat);
    on(roomcmd::kChatRefused, &RoomChatting::HandleChatRefused);
    on(roomcmd::kRoomNotice, &RoomChatting::HandleRoomNotice);
}

void RoomChatting::Start() {
    lastChatSent_ = context_.NowMs();
}

bool RoomChatting::IsChatIgnored(std::int32_t userId) const {
    return context_.ChatIgnored().count(userId) != 0;
}

void RoomChatting::ToggleChatIgnore(std::int32_t userId) {
    // erase returns 0 when the user was not listed, so the call adds the user instead: each call
    // flips the state.
    if (!context_.ChatIgnored().erase(userId)) {
        context_.ChatIgnored().insert(userId);
    }
}

bool RoomChatting::OwnSilenced() const {
    const TUserInfoUserMng* own = context_.Users().Model().FindUser(context_.Own().userId);
    // A user missing from the model counts as not silenced.
    return own != nullptr && own->silenced != 0;
}

void RoomChatting::SaySilenced() {
    QString text = U(roomtext::kOwnSilenced);
    if (const auto& ends = context_.OwnSilenceEndsMs(); ends && *ends > context_.NowMs()) {
        // Minutes are rounded up: 61000 ms left gives (61000 + 59999) / 60000 = 2. An unknown end,
        // or one already past, gives the text without minutes.
        const std::int64_t minutes = (*ends - context_.NowMs() + 59999) / 60000;
        text = U(roomtext::kOwnSilencedLeft).arg(minutes);
    }
    context_.System(1, kPrivatePane, text, roomtext::kChatSystemPrefix);
}

bool RoomChatting::ChatRulesRefuse(bool whisper) {
    if (OwnSilenced()) {
        SaySilenced();
        return true;
    }
    const RoomOwnUser& own = context_.Own();
    // When the rules do not bind this user type and manager kind, nothing else is checked and the
    // interval clock is not moved.
    if (!ChatRulesBind(own.userType, own.managerKind)) {
        return false;
    }
    const std::int16_t lowest =
        whisper ? context_.Room().priChatMinType : context_.Room().pubChatMinType;
    const bool guest = IsUserType(own.userType, RoomUserType::Guest);
    const std::int64_t now = context_.NowMs();
    const char* refusal = nullptr;
    if (ChatTypeRefused(own.userType, own.managerKind, lowest)) {
        if (guest) {
            refusal = whisper ? roomtext::kGuestNoPrivate : roomtext::kGuestNoPublic;
        } else {
            refusal = whisper ? roomtext::kRegisteredNoPrivate : roomtext::kRegisteredNoPublic;
        }
    } else if (ChatTooSoon(own.userType, own.managerKind, context_.Room().registeredChatDelaySec,
                           now - lastChatSent_)) {
        refusal = roomtext::kIntervalNotReached;
    } else {
        // The interval counts from the last line the rules let through, not from refused attempts.
        lastChatSent_ = now;
    }
    if (refusal) {
        context_.System(1, kPrivatePane, U(refusal), roomtext::kChatSystemPrefix);
        return true;
    }
    return false;
}

ChatSendResult RoomChatting::SendChat(const OutgoingChat& chat) {
    if (!context_.ChannelOpen()) {
        return ChatSendResult::NotInRoom;
    }
    if (ChatRulesRefuse(chat.whisper)) {
        return ChatSendResult::Refused;
    }
    std::string text = UnicodeToGbk(chat.text);
    // An over-long line is still sent, after the box and cut to 1000 GBK bytes.
    if (text.size() > kMaxChatBytes) {
        context_.MessageBox(U(roomtext::kCaption), U(roomtext::kTooLong));
        text = TruncateText(text, kMaxChatBytes);
    }
    ChatRequest request;
    request.header = context_.Header(roomcmd::kChat);
    request.receiverId = chat.receiverId;
    request.receiverNick = UnicodeToGbk(chat.receiverNick);
    request.senderPicture = UnicodeToGbk(chat.senderPicture);
    request.receiverPicture = UnicodeToGbk(chat.receiverPicture);
    // The time sent is the local clock, as HH:mm:ss.
    request.time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss")).toStdString();
    request.whisper = chat.whisper;
    request.autoReply = chat.autoReply;
    request.totalPrice = chat.totalPrice;
    request.font.name = UnicodeToGbk(chat.fontName);
    request.font.size = chat.fontSize;
    request.font.color = static_cast<std::int32_t>(chat.color);
    request.font.style = chat.style;
    request.text = text;
    context_.Send(request.Write());
    return ChatSendResult::Sent;
}

RoomChat RoomChatting::ToRoomChat(const ChatMessage& m) const {
    RoomChat chat;
    chat.senderId = m.senderId;
    chat.senderNick = GbkToUnicode(CleanNickName(TrimText(m.senderNick)));
    chat.receiverId = m.receiverId;
    chat.receiverNick = GbkToUnicode(CleanNickName(TrimText(m.receiverNick)));
    chat.senderPicture = PlainPicture(m.senderPicture);
    chat.receiverPicture = PlainPicture(m.receiverPicture);
    chat.time = GbkToUnicode(StripAngleBrackets(m.time));
    chat.whisper = m.whisper;
    chat.autoReply = m.autoReply;
    chat.fontName = GbkToUnicode(m.font.name);
    chat.fontSize = m.font.size;
    // Only the 24 colour bits are kept: 0xFF123456 becomes 0x123456.
    chat.color = static_cast<std::uint32_t>(m.font.color) & 0xFFFFFFu;
    chat.style = m.font.style;
    chat.text = GbkToUnicode(m.text);
    return chat;
}

void RoomChatting::ShowPrivate(const RoomChat& chat) {
    PrivateChat(chat);
    RunAutoReply(chat);
}

void RoomChatting::RunAutoReply(const RoomChat& shown) {
    // Own lines and an empty reply text never produce a reply.
    if (shown.senderId == context_.Own().userId || autoReplyText_.isEmpty()) {
        return;
    }
    if (shown.autoReply) {
        // Both sides reply automatically: one reply, never a ping-pong.
        context_.System(1, kPrivatePane, U(roomtext::kAutoReplyLoop), "");
        return;
    }
    OutgoingChat reply;
    reply.receiverId = shown.senderId;
    reply.receiverNick = shown.senderNick;
    reply.whisper = autoReplyWhisper_;
    reply.text = AutoReplyChatText(autoReplyText_);
    // AutoReplyChatText can leave nothing; then nothing is echoed or sent.
    if (reply.text.isEmpty()) {
        return;  // nothing left to send, as in the chat panel
    }
    reply.autoReply = true;
    {
        RoomChat echo;
        echo.senderId = context_.Own().userId;
        echo.senderNick = GbkToUnicode(context_.Own().nickName);
        echo.receiverId = reply.receiverId;
        echo.receiverNick = reply.receiverNick;
        echo.whisper = reply.whisper;
        echo.autoReply = true;
        echo.text = reply.text;
        // The echo is raised before SendChat, so it appears even when the rules then refuse the
        // reply.
        OwnChat(echo);
    }
    SendChat(reply);
}

void RoomChatting::HandleChatBroadcast(const Bytes& record) {
    ChatBroadcast broadcast;
    if (!broadcast.Read(record)) {
        return;
    }
    const ChatMessage& m = broadcast.message;
    // Ignored senders and the own user's lines coming back are dropped before any conversion.
    if (IsChatIgnored(m.senderId) || m.senderId == context_.Own().userId) {
        return;
    }
    RoomChat chat = ToRoomChat(m);
    // A broadcast never carries markup into the panes.
    chat.text = GbkToUnicode(StripTags(m.text));
    // A line for the own user goes to the private side even when it is a broadcast; a whisper
    // between other users is not shown.
    if (m.receiverId == context_.Own().userId) {
        News();
        ShowPrivate(chat);
    } else if (!m.whisper) {
        PublicChat(chat);
    }
}

void RoomChatting::HandlePrivateChat(const Bytes& record) {
    PrivateChatRecord message;
    if (!message.Read(record)) {
        return;
    }
    const ChatMessage& m = message.message;
    if (IsChatIgnored(m.senderId) || m.senderId == context_.Own().userId) {
        return;
    }
    const RoomChat chat = ToRoomChat(m);
    if (m.receiverId == context_.Own().userId) {
        ShowPrivate(chat);
        News();
    } else if (HasRight(context_.Own().rights, RoomRight::ReadPrivateChat)) {
        PublicChat(chat);
    }
}

void RoomChatting::HandleChatRefused(const Bytes& record) {
    ChatRefused refused;
    if (!refused.Read(record)) {
        return;
    }
    const char* text = nullptr;
    // Unknown reasons show nothing; a refusal because the receiver left also removes that receiver
    // from the chat targets.
    switch (refused.reason) {
        case ChatRefused::kPublicLevel:
            text = roomtext::kRefusedPublicLevel;
            break;
        case ChatRefused::kPrivateLevel:
            text = roomtext::kRefusedPrivateLevel;
            break;
        case ChatRefused::kNotInRoom:
            text = roomtext::kRefusedNotInRoom;
            RemoveChatTarget(refused.receiverId);
            break;
        case ChatRefused::kSilenced:
            SaySilenced();
            return;
        default:
            return;
    }
    context_.System(2, kPrivatePane, U(text), roomtext::kChatSystemPrefix);
}

void RoomChatting::HandleRoomNotice(const Bytes& record) {
    RoomNoticePublished notice;
    if (!notice.Read(record)) {
        return;
    }
    RoomNotice(notice.userId, GbkToUnicode(CleanNickName(notice.nickName)),
               GbkToUnicode(notice.text));
}

}  // namespace zov
