#pragma once
// RoomSession: one open room without any widget, the core of a room window
// (TfrmChatMulti) and of zovbot's rooms. It is the composition root of the
// room core: the channel to the room server (RoomChannel), the dispatcher
// that hands each received record to the feature owning its code, the
// narrow context the features share, and the features themselves (presence
// and entry, chat). Its own work is the life of the room: InitRoom announces
// the own user (20013), Close leaves (leave-microphone when held, then
// 20015); the silence rule and removals end the presence through
// OnRoomClose. Everything else is forwarded, so the room window, zovbot and
// the tests keep one object to talk to.
//
// Threads: HandlePacket runs on the link's receive thread; everything else
// on the main thread. Nothing here is process-wide except what the caller
// hands in: the envelope cipher, the configuration, the signed-in user's
// record (MyUser, which ModifyUserInfo updates) and the level catalogue. Up
// to five sessions live side by side; they share no state.

#include <QString>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "common/Bytes.h"
#include "common/Clock.h"
#include "common/Event.h"
#include "protocol/RoomInfo.h"
#include "protocol/RoomRecords.h"
#include "protocol/RoomSelfInfo.h"
#include "room/EventOverTime.h"
#include "room/RoomAdmin.h"
#include "room/RoomChannel.h"
#include "room/RoomChatting.h"
#include "room/RoomContext.h"
#include "room/RoomDispatcher.h"
#include "room/RoomMicrophones.h"
#include "room/RoomPresence.h"
#include "room/RoomTexts.h"
#include "room/UserManage.h"
#include "transport/ControlLink.h"

namespace zov {

class TEncrypt;
class TzovChatCFG;
class TzovTypeCFG;

class RoomSession {
    // The parts, first: the public events below refer to them.
    IScheduler& scheduler_;
    const TzovChatCFG& config_;
    TRoomSelfInfo& myUser_;
    RoomDispatcher dispatcher_;
    RoomChannel channel_;
    RoomUserTabs users_;
    RoomOwnUser own_;
    TRoomInfo room_;
    RoomContext context_;
    RoomPresence presence_;
    RoomChatting chat_;
    RoomMicrophones mic_;
    RoomAdmin admin_;
    Event<std::int32_t> roomClose_;
    Event<std::int32_t> micRightsChanged_;

public:
    static constexpr int kRecvIntervalMs = RoomChannel::kRecvIntervalMs;
    static constexpr std::int64_t kSilenceLimitMs = RoomChannel::kSilenceLimitMs;
    static constexpr std::size_t kMaxChatBytes = RoomChatting::kMaxChatBytes;
    static constexpr int kPublicPanels = RoomPresence::kPublicPanels;

    // A null link means the real one (a TPackUdp on a system-chosen port).
    // myUser is the process-wide signed-in user (updated by ModifyUserInfo);
    // typeCfg may be null (no UserLevel.ini: no level-based announcements).
    RoomSession(IScheduler& scheduler, TEncrypt& encrypt, const TzovChatCFG& config,
                TRoomSelfInfo& myUser, const TzovTypeCFG* typeCfg,
                std::unique_ptr<IControlLink> link = nullptr);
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
    // (the link's address form); opens the channel, starts the drain and
    // sends 20013. Once only. When the link cannot open, what it throws
    // (TUDPException) goes on and the session is closed: no drain, nothing
    // sent, nothing to leave.
    void InitRoom(const TRoomInfo& room, const TRoomSelfInfo& self, std::uint32_t serverAddress);
    // Leaving: leave-microphone when the own user holds one, then 20015; the
    // link closes and queued records are dropped. Idempotent.
    void Close();

    // Receive path (link's receive thread).
    void HandlePacket(std::uint32_t address, std::uint16_t port, const std::uint8_t* data,
                      int length) {
        channel_.HandlePacket(address, port, data, length);
    }
    // Hands the oldest queued record over now, as the drain does (tests and
    // fuzzers); false when none was.
    bool DrainOne() { return channel_.DrainOne(); }
    // Hands one deciphered record to the feature owning its code.
    void DispatchRecord(const Bytes& record) { dispatcher_.Dispatch(record); }
    const RoomDispatcher& Dispatcher() const { return dispatcher_; }

    // Sending.
    bool SendRecord(const Bytes& record) { return channel_.Send(record); }
    RoomRequestHeader Header(std::int32_t command) const { return channel_.Header(command); }
    void SendKeepAlive() { channel_.SendKeepAlive(); }

    // Chat (the panel's OnSendChat).
    ChatSendResult SendChat(const OutgoingChat& chat) { return chat_.SendChat(chat); }
    // Automatic reply of headless clients (the chat panel runs its own).
    void SetAutoReply(const QString& text, bool whisper) { chat_.SetAutoReply(text, whisper); }
    // The chat-ignore list (the user menu's DisableChat toggles it).
    void ToggleChatIgnore(std::int32_t userId) { chat_.ToggleChatIgnore(userId); }
    bool IsChatIgnored(std::int32_t userId) const { return chat_.IsChatIgnored(userId); }

    // Microphones: requests, the media seam and their events.
    RoomMicrophones& Microphones() { return mic_; }
    const RoomMicrophones& Microphones() const { return mic_; }
    // Administration: the user menu's actions and their notices.
    RoomAdmin& Admin() { return admin_; }

    // A changed record of a user (manager changes): updates MyUser when it is
    // the signed-in user, repaints; true when it is this room's own user.
    bool ModifyUserInfo(const TUserInfoUserMng& user);
    // Microphone state of the own user (set by the microphone records).
    void SetOwnMicState(std::uint8_t state, std::int32_t panel) {
        presence_.SetOwnMicState(state, panel);
    }

    // State.
    bool Initialised() const { return initialised_; }
    bool Closed() const { return closed_; }
    bool Entered() const { return presence_.Entered(); }
    std::int32_t RoomId() const { return room_.roomId; }
    std::int32_t OwnUserId() const { return own_.userId; }
    std::int32_t OwnRights() const { return own_.rights; }
    std::int16_t OwnUserType() const { return own_.userType; }
    std::int16_t OwnManagerKind() const { return own_.managerKind; }
    std::uint8_t OwnMicState() const { return presence_.OwnMicState(); }
    std::int32_t OwnMicRights() const { return own_.micRights; }
    // The hidden tab is shown when own rights bit 9 was set at InitRoom.
    bool ShowsHiddenTab() const { return showsHiddenTab_; }
    std::uint32_t ServerAddress() const { return channel_.ServerAddress(); }
    std::uint16_t ServerPort() const { return channel_.ServerPort(); }
    std::int32_t TokenA() const { return channel_.TokenA(); }
    std::int16_t TokenB() const { return channel_.TokenB(); }
    std::int64_t LastHeard() const { return channel_.LastHeard(); }
    const TRoomInfo& RoomInfo() const { return room_; }
    std::size_t QueuedCount() const { return channel_.QueuedCount(); }
    std::uint16_t LocalPort() const { return channel_.LocalPort(); }
    RoomUserTabs& Users() { return users_; }
    const RoomUserTabs& Users() const { return users_; }
    TEventOverTime& PendingRequests() { return channel_.Pending(); }
    const std::set<std::int32_t>& MicHolders() const { return presence_.MicHolders(); }
    const std::set<std::int32_t>& TempManagers() { return context_.TempManagers(); }
    std::int32_t PanelUser(int panel) const { return presence_.PanelUser(panel); }

    // Events (main thread), each with any number of listeners. Texts are
    // Unicode. They are the features' own events, named as the room window
    // knows them.
    // ShowSystem of the chat panel: (number, pane, text, prefix).
    Event<int, int, const QString&, const QString&>& OnSystem = context_.SystemLine;
    Event<const QString&>& OnAppendPrivateHtml = presence_.AppendPrivateHtml;
    Event<const QString&, bool>& OnAppendLine = presence_.AppendLine;
    Event<std::int32_t, const QString&>& OnUserEnterMessage = presence_.UserEnterMessage;
    Event<std::int32_t, const QString&>& OnUserLeaveMessage = presence_.UserLeaveMessage;
    Event<const RoomChat&>& OnPublicChat = chat_.PublicChat;
    Event<const RoomChat&>& OnPrivateChat = chat_.PrivateChat;
    Event<const RoomChat&>& OnOwnChat = chat_.OwnChat;
    Event<std::int32_t, const QString&, const QString&>& OnRoomNotice = chat_.RoomNotice;
    Event<std::int32_t>& OnRemoveChatTarget = chat_.RemoveChatTarget;
    Event<>& OnNews = chat_.News;
    // A modal message box (caption, text).
    Event<const QString&, const QString&>& OnMessageBox = context_.MessageBox;
    // The presence ended; the owner closes the room later.
    Event<std::int32_t>& OnRoomClose = roomClose_;
    Event<const QString&>& OnPendingMessage = presence_.PendingMessage;
    Event<const KickNotice&, const QString&>& OnUserKicked = presence_.UserKicked;
    Event<const KickAnswer&>& OnKickAnswer = presence_.KickAnswered;
    Event<const RoomEnteredAnswer&>& OnRoomEntered = presence_.RoomEntered;
    Event<int, const TUserInfoUserMng&>& OnStartRecvAV = presence_.StartRecvAV;
    Event<int, std::int32_t>& OnStopRecvAV = presence_.StopRecvAV;
    Event<std::int32_t>& OnUserGone = presence_.UserGone;
    Event<>& OnUsersChanged = presence_.UsersChanged;
    // ModifyUserInfo changed the own microphone rights (the control bar).
    Event<std::int32_t>& OnMicRightsChanged = micRightsChanged_;
    // A pending request timed out (the message is also shown through OnSystem).
    Event<const QString&>& OnRequestTimeout = channel_.RequestTimedOut;

private:
    std::string adapterAddress_;
    bool adapterAddressSet_ = false;
    bool initialised_ = false;
    bool closed_ = false;
    bool showsHiddenTab_ = false;
};

}  // namespace zov
