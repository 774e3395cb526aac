#pragma once
// Texts the room core shows as they stand. The nickname rule of rooms
// (CleanNickName) and GBK-safe cutting (CutGbk) live in common/TextUtils.h.

#include "common/TextUtils.h"

namespace zov {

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
// The own user is silenced: what he types is not sent.
inline constexpr const char* kOwnSilenced = "你已被禁言，您所发送的信息未发出！";
inline constexpr const char* kOwnSilencedLeft =
    "你已被禁言，还要%1分钟才能发言，您所发送的信息未发出！";
inline constexpr const char* kEnteredSilenced = "提示：你在本房间仍被禁言，暂时不能发言。";
inline constexpr const char* kAutoReplyLoop =
    "因为您和对方都设置了消息自动回复模式，系统对于此条消息不进行自动回复!";
}  // namespace roomtext

}  // namespace zov
