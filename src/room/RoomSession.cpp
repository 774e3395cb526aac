/*
 * Puts one room together without a window: the members are built in declaration order, the
 * presence's panel and departure events are wired to the microphones, and channel and context
 * events are wired to system lines, message boxes and the close event. InitRoom copies the own
 * user, opens the channel, starts chat and microphones and sends the entry request. Close sends
 * the leave records while the channel is open, then shuts the microphones and the channel.
 * ModifyUserInfo keeps the process-wide user record and this room's own user in step.
 */
#include "room/RoomSession.h"

#include <QNetworkInterface>
#include <exception>

#include "protocol/RoomRights.h"
#include "session/ChatConfig.h"

namespace zov {
namespace {}  // namespace

// Members are built in declaration order: the channel uses dispatcher_, the context uses the
// channel, and the features use the context. The mic lambda reads config_.MediaTicket on each
// call, so it sees later changes.
RoomSession::RoomSession(IScheduler& scheduler, TEncrypt& encrypt, const TzovChatCFG& config,
                         TRoomSelfInfo& myUser, const TzovTypeCFG* typeCfg,
                         std::unique_ptr<IControlLink> link)
    : scheduler_(scheduler),
      config_(config),
      myUser_(myUser),
      channel_(scheduler, encrypt, dispatcher_, std::move(link)),
      context_(channel_, scheduler, users_, own_, room_),
      presence_(context_, dispatcher_, config, typeCfg),
      chat_(context_, dispatcher_),
      mic_(context_, dispatcher_, scheduler, [this] { return config_.MediaTicket; }),
      admin_(
          context_, dispatcher_,
          [this](const TUserInfoUserMng& user) { return ModifyUserInfo(user); },
          std::make_unique<HttpIpLocator>(scheduler, config.IpServiceUrl)) {
    channel_.RegisterCodes();
    presence_.StartRecvAV.Connect(
        [this](int panel, const TUserInfoUserMng& user) { mic_.ShowHolder(panel, user); });
    // Only the panel matters for stopping; the user id is ignored.
    presence_.StopRecvAV.Connect([this](int panel, std::int32_t) { mic_.StopShowing(panel); });
    presence_.UserGone.Connect([this](std::int32_t userId) { mic_.ForgetUser(userId); });
    channel_.RequestTimedOut.Connect([this](const QString& text) {
        context_.System(2, kPrivatePane, text, roomtext::kSystemPrefix);
    });
    channel_.SilenceExceeded.Connect([this] {
        // Once a close has been requested, a later silence timeout shows no second message box.
        if (context_.CloseRequested()) {
            return;
        }
        context_.MessageBox(QString::fromUtf8(roomtext::kCaption),
                            QString::fromUtf8(roomtext::kSilenceTimeout));
        context_.RequestClose();
    });
    context_.CloseWanted.Connect([this] { roomClose_(room_.roomId); });
}

RoomSession::~RoomSession() {
    // Close is idempotent, so an earlier explicit Close makes this a no-op.
    Close();
}

std::string RoomSession::FirstAdapterAddress() {
    // Returns the first non-loopback adapter whose address has 12 digits once the colons are
    // removed: "aa:bb:cc:dd:ee:ff" gives "AABBCCDDEEFF". Empty when there is none.
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack)) {
            continue;
        }
        QString hex = iface.hardwareAddress();
        hex.remove(u':');
        if (hex.size() == 12) {
            return hex.toUpper().toStdString();
        }
    }
    return {};
}

void RoomSession::InitRoom(const TRoomInfo& room, const TRoomSelfInfo& self,
                           std::uint32_t serverAddress) {
    // InitRoom is not repeated, and a closed session is never opened again.
    if (initialised_ || closed_) {
        return;
    }
    own_.userId = self.UserID;
    own_.nickName = CutGbk(self.NickName, TUserInfoUserMng::kNickNameWidth);
    own_.userType = self.UserType;
    own_.managerKind = self.ManagerKind;
    own_.rights = self.Rights;
    own_.micRights = self.MicRights;
    showsHiddenTab_ = HasRight(own_.rights, RoomRight::SeeHiddenTab);
    // Panel -1 marks no panel until the microphone records say otherwise.
    presence_.SetOwnMicState(0, -1);
    room_ = room;
    users_.SetOwnUserId(own_.userId);

    try {
        // When Open throws, closed_ is set and initialised_ stays false, so later InitRoom and
        // Close calls return at once.
        channel_.Open(serverAddress, config_.RoomPort(room.lineNumber),
                      {own_.userId, room.roomId, self.RoomTicket});
    } catch (const std::exception&) {
        // The channel logged it and stays closed; so does the room.
        closed_ = true;
        throw;
    }
    initialised_ = true;
    chat_.Start();
    mic_.Start();

    EnterRoomRequest enter;
    enter.userId = own_.userId;
    enter.roomId = room.roomId;
    enter.ticket = self.RoomTicket;
    enter.clientId = config_.ClientID;
    // An address set through SetAdapterAddress wins, even an empty one; only an unset address
    // falls back to the first adapter.
    enter.macAddress =
        adapterAddress_.empty() && !adapterAddressSet_ ? FirstAdapterAddress() : adapterAddress_;
    channel_.Send(enter.Write());
}

void RoomSession::Close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    // Leave-microphone must precede leave-room, and neither is sent on a channel that is not open.
    if (channel_.IsOpen()) {
        if (presence_.OwnHoldsMicrophone()) {
            channel_.Send(channel_.Header(roomcmd::kLeaveMic).Write());
        }
        channel_.Send(channel_.Header(roomcmd::kLeaveRoom).Write());
    }
    mic_.Close();
    channel_.Close();
}

bool RoomSession::ModifyUserInfo(const TUserInfoUserMng& user) {
    // The process-wide record and this room's own user are matched separately; the views are
    // repainted in either case.
    if (user.userId == myUser_.UserID && user.userId != 0) {
        // The same word carries the hall's rights (several rooms, hidden
        // entry) in bits 0 and 5: those stay as the hall login gave them.
        myUser_.Rights = WithHallRights(user.rights, myUser_.Rights);
        myUser_.UserType = user.userType;
        myUser_.ManagerKind = user.managerKind;
        myUser_.NickName = CleanNickName(user.nickName);
    }
    users_.Model().RefreshViews();
    if (user.userId != own_.userId) {
        return false;
    }
    own_.userType = user.userType;
    own_.managerKind = user.managerKind;
    own_.rights = user.rights;
    const bool micRightsChanged = own_.micRights != user.micRights;
    own_.micRights = user.micRights;
    // The state comes from the record; the panel is kept.
    presence_.SetOwnMicState(user.micState, presence_.OwnPanel());
    // The event is raised only when the microphone rights really changed.
    if (micRightsChanged) {
        micRightsChanged_(user.micRights);
    }
    return true;
}

}  // namespace zov
