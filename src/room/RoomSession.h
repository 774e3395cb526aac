#pragma once
// RoomSession: one open room's control channel and presence, the core of a
// room window (TfrmChatMulti) without any widget. It owns its own reliable
// link to the room server, announces itself (20013), follows the room's users
// (20111, 20121/20123, 8041/20016, 8016/20017) in its user model, keeps the
// presence alive (10021/10022, 300 s silence rule), ends on 19004 reasons 10
// and 4 and on a 9005 about the own user (another user's 9005 takes that user
// out), sends and receives chat (19012; 9013, 19014, 19015, 8888) and leaves
// (leave-microphone when held, then 20015). The room window and zovbot show
// what it reports through the On... events.
//
// Receiving: HandlePacket runs on the link's receive thread; it deciphers,
// checks the header and the sender (only the room server's address and port
// count) and queues. RecvTimerTimer (30 ms, main thread) handles one queued
// record per tick through DispatchRecord. Everything else is main thread.
//
// Nothing here is process-wide except what the caller hands in: the envelope
// cipher, the configuration, the signed-in user's record (MyUser, which
// ModifyUserInfo updates) and the level catalogue. Up to five sessions live
// side by side; they share no state.

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>

#include "common/Bytes.h"
#include "common/Clock.h"
#include "hall/HallLink.h"
#include "hall/RecordQueue.h"
#include "room/EventOverTime.h"
#include "room/RoomInfo.h"
#include "room/RoomRecords.h"
#include "room/UserManage.h"
#include "session/RoomSelfInfo.h"

namespace zov {

class TEncrypt;
class TzovChatCFG;
class TzovTypeCFG;

// Texts of the room channel and presence (shown as they stand).
namespace roomtext {
inline constexpr const char* kSystemPrefix = "【系统】：";     // presence, restart
inline constexpr const char* kChatSystemPrefix = "【系统】:";  // chat rules, own welcome
inline constexpr const char* kCaption = "提示";
inline constexpr const char* kSilenceTimeout = "您因为网络连接超时而退出房间";
inline constexpr const char* kElsewhere = "你已在其它地方登录此房间";
inline constexpr const char* kRoomClosed = " 房间关闭，请退出房间";
inline constexpr const char* kRestartIn10Minutes = "10分钟之后房间重启！";
inline constexpr const char* kTooLong = "你发送的文本内容过大,将自动截断";
inline constexpr const char* kRegisteredNoPrivate =
    "本房间不允许注册用户私聊！您所发送的信息未发出！";
inline constexpr const char* kGuestNoPrivate = "本房间不允许游客私聊！您所发送的信息未发出！";
inline constexpr const char* kRegisteredNoPublic =
    "本房间不允许注册用户公聊！您所发送的信息未发出！";
inline constexpr const char* kGuestNoPublic = "本房间不允许游客公聊！您所发送的信息未发出！";
inline constexpr const char* kIntervalNotReached =
    "注册用户的公聊间隔时间还没有到！您所发送的信息未发出！";
inline constexpr const char* kRefusedPublicLevel =
    "用户等级小于本房间公聊最低用户等级,请升级会员！";
inline constexpr const char* kRefusedPrivateLevel =
    "用户等级小于本房间私聊最低用户等级,请升级会员！";
inline constexpr const char* kRefusedNotInRoom = "用户已不在本房间,信息发送失败!";
inline constexpr const char* kAutoReplyLoop =
    "因为您和对方都设置了消息自动回复模式，系统对于此条消息不进行自动回复!";
}  // namespace roomtext

// The panes of the chat panel.
enum RoomPane : int { kPrivatePane = 0, kPublicPane = 1 };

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

class RoomSession {
public:
    static constexpr int kRecvIntervalMs = 30;
    static constexpr int kKeepAliveTicks = 1000;  // keep-alive when the counter exceeds this
    static constexpr std::int64_t kSilenceLimitMs = 300000;
    static constexpr std::size_t kMaxChatBytes = 1000;
    static constexpr int kPublicPanels = 3;

    // A null link means the real one (a TPackUdp on a system-chosen port).
    // myUser is the process-wide signed-in user (updated by ModifyUserInfo);
    // typeCfg may be null (no UserLevel.ini: no level-based announcements).
    RoomSession(IScheduler& scheduler, TEncrypt& encrypt, const TzovChatCFG& config,
                TRoomSelfInfo& myUser, const TzovTypeCFG* typeCfg,
                std::unique_ptr<IHallLink> link = nullptr);
    ~RoomSession();  // Close()
    RoomSession(const RoomSession&) = delete;
    RoomSession& operator=(const RoomSession&) = delete;

    // The network adapter address sent with 20013; by default the first
    // adapter's hardware address (12 upper-case hex digits) or empty.
    void SetAdapterAddress(std::string address) {
        adapterAddress_ = std::move(address);
        adapterAddressSet_ = true;
    }
    static std::string FirstAdapterAddress();

    // Takes the room (TRoomInfo of the entry answer), the own user in this
    // room (TRoomSelfInfo of the entry answer) and the room server's address
    // (the link's address form); opens the link (TUDPException when it
    // cannot), starts the drain and sends 20013. Once only.
    void InitRoom(const TRoomInfo& room, const TRoomSelfInfo& self, std::uint32_t serverAddress);
    // Leaving: leave-microphone when the own user holds one, then 20015; the
    // link closes and queued records are dropped. Idempotent.
    void Close();

    // Receive path (link's receive thread).
    void HandlePacket(std::uint32_t address, std::uint16_t port, const std::uint8_t* data,
                      int length);
    // Timer body (public so tests and fuzzers can run it).
    void RecvTimerTimer();
    // Routes one deciphered record by its command code.
    void DispatchRecord(const Bytes& record);

    // Sending. SendRecord enciphers a copy and sends it to the room server.
    bool SendRecord(const Bytes& record);
    RoomRequestHeader Header(std::int32_t command) const;
    void SendKeepAlive();

    // Chat (the panel's OnSendChat).
    ChatSendResult SendChat(const OutgoingChat& chat);
    // Automatic reply of headless clients (the chat panel runs its own).
    void SetAutoReply(const QString& text, bool whisper) {
        autoReplyText_ = text;
        autoReplyWhisper_ = whisper;
    }
    // The chat-ignore list (the user menu's DisableChat toggles it).
    void ToggleChatIgnore(std::int32_t userId);
    bool IsChatIgnored(std::int32_t userId) const { return chatIgnored_.count(userId) != 0; }

    // A changed record of a user (manager changes): updates MyUser when it is
    // the signed-in user, repaints; true when it is this room's own user.
    bool ModifyUserInfo(const TUserInfoUserMng& user);
    // Microphone state of the own user (set by the microphone records).
    void SetOwnMicState(std::uint8_t state, std::int32_t panel);

    // State.
    bool Initialised() const { return initialised_; }
    bool Closed() const { return closed_; }
    bool Entered() const { return entered_; }
    std::int32_t RoomId() const { return roomId_; }
    std::int32_t OwnUserId() const { return ownUserId_; }
    std::int32_t OwnRights() const { return rights_; }
    std::int16_t OwnUserType() const { return userType_; }
    std::int16_t OwnManagerKind() const { return managerKind_; }
    std::uint8_t OwnMicState() const { return ownMicState_; }
    std::int32_t OwnMicRights() const { return micRights_; }
    // The hidden tab is shown when own rights bit 9 was set at InitRoom.
    bool ShowsHiddenTab() const { return showsHiddenTab_; }
    std::uint32_t ServerAddress() const { return serverAddress_; }
    std::uint16_t ServerPort() const { return serverPort_; }
    std::int32_t TokenA() const { return tokenA_; }
    std::int16_t TokenB() const { return tokenB_; }
    std::int64_t LastHeard() const { return lastHeard_; }
    const TRoomInfo& RoomInfo() const { return room_; }
    std::size_t QueuedCount() const { return queue_.Size(); }
    std::uint16_t LocalPort() const;
    RoomUserTabs& Users() { return users_; }
    const RoomUserTabs& Users() const { return users_; }
    TEventOverTime& PendingRequests() { return pending_; }
    const std::set<std::int32_t>& MicHolders() const { return micHolders_; }
    const std::set<std::int32_t>& TempManagers() const { return tempManagers_; }
    std::int32_t PanelUser(int panel) const {
        return panel >= 0 && panel < kPublicPanels ? panelUsers_[panel] : 0;
    }
    // Whether a code is one of the received codes the dispatcher knows.
    static bool IsKnownRoomCode(std::int32_t code);

    // Events (main thread). Texts are Unicode.
    // ShowSystem of the chat panel: (number, pane, text, prefix).
    std::function<void(int number, int pane, const QString& text, const QString& prefix)> OnSystem;
    // Markup built here from escaped parts (welcome texts, entry lines).
    std::function<void(const QString& html)> OnAppendPrivateHtml;
    std::function<void(const QString& html, bool toPrivate)> OnAppendLine;
    std::function<void(std::int32_t userId, const QString& nick)> OnUserEnterMessage;
    std::function<void(std::int32_t userId, const QString& nick)> OnUserLeaveMessage;
    std::function<void(const RoomChat& chat)> OnPublicChat;
    std::function<void(const RoomChat& chat)> OnPrivateChat;
    // The own message as sent (headless clients echo it; the panel shows its own).
    std::function<void(const RoomChat& chat)> OnOwnChat;
    std::function<void(std::int32_t userId, const QString& nick, const QString& text)> OnRoomNotice;
    std::function<void(std::int32_t userId)> OnRemoveChatTarget;
    // A message for the own user arrived: mark the room's tab, flash.
    std::function<void()> OnNews;
    // A modal message box (caption, text).
    std::function<void(const QString& caption, const QString& text)> OnMessageBox;
    // The presence ended; the owner closes the room later.
    std::function<void(std::int32_t roomId)> OnRoomClose;
    // The own user was removed from the room (9005): the explanation the hall
    // keeps in its PendingMessage and shows once the room has closed. Raised
    // just before OnRoomClose; never for a quiet removal (actor -2).
    std::function<void(const QString& text)> OnPendingMessage;
    // A 9005 was handled, raised before the target leaves the model: the
    // record with both nicknames cleaned, and the text built for it (shown
    // unless the actor is -2; for the own user it is the explanation).
    std::function<void(const KickNotice& notice, const QString& text)> OnUserKicked;
    // 20111 handled (tokens adopted, welcome shown); the luxury gifts are the
    // gift code's.
    std::function<void(const RoomEnteredAnswer& answer)> OnRoomEntered;
    // A user is shown on (or taken off) a public microphone panel 0..2.
    std::function<void(int panel, const TUserInfoUserMng& user)> OnStartRecvAV;
    std::function<void(int panel, std::int32_t userId)> OnStopRecvAV;
    // A user left: drop them from gift dialogs, floating panels, recipients.
    std::function<void(std::int32_t userId)> OnUserGone;
    // The user list changed (repaint the users tree).
    std::function<void()> OnUsersChanged;
    // A pending request timed out (the message is also shown through OnSystem).
    std::function<void(const QString& text)> OnRequestTimeout;
    // A known code whose feature the room does not handle yet (see
    // HandleLaterFeature).
    std::function<void(std::int32_t code, const Bytes& record)> OnLaterFeatureRecord;

private:
    // Entry and presence.
    void HandleRoomEntered(const Bytes& record);
    void HandleUserList(const Bytes& record, bool announced);
    void HandleUserEntered(const Bytes& record);
    void HandleUserEnteredNotice(const Bytes& record);
    void HandleUserLeft(const Bytes& record);
    void HandleUserLeftVariant(const Bytes& record);
    void HandleKeepAliveAnswer(const Bytes& record);
    void HandleRestartNotice(const Bytes& record);
    void HandleKickAnswer(const Bytes& record);
    void HandleKickNotice(const Bytes& record);
    // Chat.
    void HandleChatBroadcast(const Bytes& record);
    void HandlePrivateChat(const Bytes& record);
    void HandleChatRefused(const Bytes& record);
    void HandleRoomNotice(const Bytes& record);
    // Codes of features built later: one place that does nothing yet.
    void HandleLaterFeature(std::int32_t code, const Bytes& record);

    void ShowUserEntry(const TUserInfoUserMng& user, bool enteringNow);
    void ShowWelcomeTexts();
    void ShowChatRuleNotice();
    void ShowPrivate(const RoomChat& chat);
    void RunAutoReply(const RoomChat& shown);
    void RemoveUserEverywhere(std::int32_t userId, bool fullCleanUp);
    void StopPanelsShowing(std::int32_t userId);
    bool OwnHoldsMicrophone() const;
    void RequestClose();
    void System(int number, int pane, const QString& text, const char* prefix);
    RoomChat ToRoomChat(const ChatMessage& message) const;
    bool ChatRulesRefuse(bool whisper);

    IScheduler& scheduler_;
    TEncrypt& encrypt_;
    const TzovChatCFG& config_;
    TRoomSelfInfo& myUser_;
    const TzovTypeCFG* typeCfg_;
    std::unique_ptr<IHallLink> link_;
    RecordQueue queue_;
    std::unique_ptr<ITimer> recvTimer_;
    TEventOverTime pending_;
    RoomUserTabs users_;

    std::string adapterAddress_;
    bool adapterAddressSet_ = false;
    bool initialised_ = false;
    bool closed_ = false;
    bool linkOpen_ = false;
    bool entered_ = false;
    bool closeRequested_ = false;
    bool dispatching_ = false;
    bool showsHiddenTab_ = false;
    int tickCounter_ = 0;

    TRoomInfo room_;
    std::int32_t roomId_ = 0;
    std::uint32_t serverAddress_ = 0;
    std::uint16_t serverPort_ = 0;
    std::int32_t ownUserId_ = 0;
    std::string ownNick_;
    std::int16_t userType_ = 0;
    std::int16_t managerKind_ = 0;
    std::int32_t rights_ = 0;
    std::int32_t micRights_ = 0;
    std::int32_t ticket_ = 0;
    std::int32_t tokenA_ = 0;
    std::int16_t tokenB_ = 0;
    std::int64_t lastHeard_ = 0;
    std::int64_t lastChatSent_ = 0;
    std::uint8_t ownMicState_ = 0;
    std::int32_t ownPanel_ = -1;

    std::array<std::int32_t, kPublicPanels> panelUsers_{};
    std::set<std::int32_t> micHolders_;
    std::set<std::int32_t> tempManagers_;
    std::set<std::int32_t> privateViewers_;
    std::unordered_set<std::int32_t> chatIgnored_;
    QString autoReplyText_;
    bool autoReplyWhisper_ = false;
};

// A nickname from the network as rooms show it: angle brackets removed, cut
// before the first CR LF and to 30 bytes (never inside a character).
std::string CleanNickName(std::string_view nick);

}  // namespace zov
