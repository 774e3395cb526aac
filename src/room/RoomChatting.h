#pragma once
// RoomChatting: chat in one room. It sends the own messages (19012) after the
// room's chat rules (guest and registered-user restrictions, the registered
// users' interval), takes chat broadcasts (9013) and private messages
// (19014), refusals (19015) and room notices (8888), skips users on the
// chat-ignore list, and runs the automatic reply of headless clients.

#include <QString>
#include <cstdint>

#include "common/Event.h"
#include "protocol/RoomRecords.h"
#include "room/RoomContext.h"

namespace zov {

class RoomDispatcher;

// A chat message as the room hands it to the chat panel. Texts are Unicode;
// `text` is chat text that the panel's HTML builders turn into escaped pane
// markup (it never reaches a pane as markup). Picture names are plain names
// or empty.
struct RoomChat {
    std::int32_t senderId = 0;
    QString senderNick;
    std::int32_t receiverId = 0;  // 0 = everybody
    QString receiverNick;
    QString senderPicture;
    QString receiverPicture;
    QString time;
    bool whisper = false;
    bool autoReply = false;
    QString fontName;
    std::int32_t fontSize = 9;
    std::uint32_t color = 0;
    std::uint8_t style = 0;
    QString text;
};

// What the chat panel asks the room to send (its OnSendChat).
struct OutgoingChat {
    std::int32_t receiverId = 0;
    QString receiverNick;
    bool whisper = false;
    QString text;  // chat text with emotion codes
    std::int32_t totalPrice = 0;
    QString fontName;
    std::int32_t fontSize = 9;
    std::uint32_t color = 0;
    std::uint8_t style = 0;
    bool autoReply = false;
    QString senderPicture;
    QString receiverPicture;
};

enum class ChatSendResult { Sent, Refused, NotInRoom };

class RoomChatting {
public:
    static constexpr std::size_t kMaxChatBytes = 1000;

    RoomChatting(RoomContext& context, RoomDispatcher& dispatcher);

    // The room opened: the registered users' interval counts from now.
    void Start();
    ChatSendResult SendChat(const OutgoingChat& chat);
    // Automatic reply of headless clients (the chat panel runs its own).
    void SetAutoReply(const QString& text, bool whisper) {
        autoReplyText_ = text;
        autoReplyWhisper_ = whisper;
    }
    void ToggleChatIgnore(std::int32_t userId);
    bool IsChatIgnored(std::int32_t userId) const;

    Event<const RoomChat&> PublicChat;
    Event<const RoomChat&> PrivateChat;
    // The own message as sent (headless clients echo it; the panel shows its own).
    Event<const RoomChat&> OwnChat;
    Event<std::int32_t, const QString&, const QString&> RoomNotice;  // (user, nick, text)
    Event<std::int32_t> RemoveChatTarget;
    // A message for the own user arrived: mark the room's tab, flash.
    Event<> News;

private:
    void HandleChatBroadcast(const Bytes& record);
    void HandlePrivateChat(const Bytes& record);
    void HandleChatRefused(const Bytes& record);
    void HandleRoomNotice(const Bytes& record);
    void ShowPrivate(const RoomChat& chat);
    void RunAutoReply(const RoomChat& shown);
    RoomChat ToRoomChat(const ChatMessage& message) const;
    // The own user's silence refuses every line (a system line with the
    // minutes left, where known), then the room's chat rules.
    bool ChatRulesRefuse(bool whisper);
    bool OwnSilenced() const;
    void SaySilenced();

    RoomContext& context_;
    std::int64_t lastChatSent_ = 0;
    QString autoReplyText_;
    bool autoReplyWhisper_ = false;
};

}  // namespace zov
