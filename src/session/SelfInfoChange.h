#pragma once
// The own-profile change (19021, sent by the hall window to the hall server):
// a new nickname and, optionally, a new password. The old password must
// match the digest the login kept, and the new one must be typed twice the
// same. Passwords are trimmed like the login box trims them (a password with
// edge blanks could never log in otherwise). Core; shared by the profile
// dialog and zovbot.

#include <QString>
#include <optional>

#include "protocol/HallRecords.h"
#include "protocol/RoomSelfInfo.h"

namespace zov {

struct SelfInfoChangeInput {
    QString nickName;
    QString oldPassword;  // empty: the password stays
    QString newPassword;
    QString newPasswordAgain;
};

struct SelfInfoChangeBuilt {
    QString refusal;  // shown instead of sending, when not empty
    std::optional<SelfInfoChangeRequest> request;
};

SelfInfoChangeBuilt BuildSelfInfoChange(const TRoomSelfInfo& myUser,
                                        const SelfInfoChangeInput& input);

namespace selfinfotext {
inline constexpr const char* kCaption = "个人资料";
inline constexpr const char* kOldPasswordWrong = "旧登录密码输入错误!";
inline constexpr const char* kNewPasswordWrong = "新登录密码输入错误!";
inline constexpr const char* kChanged = "修改个人信息成功!";
inline constexpr const char* kFailed = "修改个人信息失败!";
inline constexpr const char* kReenterToRefresh = "重新进入才能刷新";
}  // namespace selfinfotext

}  // namespace zov
