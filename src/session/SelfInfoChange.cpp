/*
 * Turns the profile dialog's input into either a change request or a refusal text. The nickname
 * always goes into the request, and a new password digest is added only when an old password was
 * typed and matches the kept digest.
 */
#include "session/SelfInfoChange.h"

#include "common/Gbk.h"
#include "common/TextUtils.h"
#include "transport/Coding.h"

namespace zov {

SelfInfoChangeBuilt BuildSelfInfoChange(const TRoomSelfInfo& myUser,
                                        const SelfInfoChangeInput& input) {
    SelfInfoChangeBuilt built;
    SelfInfoChangeRequest request;
    request.userId = myUser.UserID;
    request.peerIp = myUser.PeerIP;
    request.peerPort = myUser.PeerPort;
    request.nickName = CutGbk(UnicodeToGbk(input.nickName.trimmed()), 30);
    request.currentDigest = myUser.PasswordDigest;
    const std::string oldPassword = TrimText(UnicodeToGbk(input.oldPassword));
    // An empty old password leaves newDigest unset, so only the nickname changes.
    if (!oldPassword.empty()) {
        const std::string newPassword = TrimText(UnicodeToGbk(input.newPassword));
        if (MD5Hex(oldPassword) != myUser.PasswordDigest) {
            built.refusal = QString::fromUtf8(selfinfotext::kOldPasswordWrong);
            return built;
        }
        // Both new entries are compared after trimming, so " abc" and "abc" count as the same.
        if (newPassword.empty() || newPassword != TrimText(UnicodeToGbk(input.newPasswordAgain))) {
            built.refusal = QString::fromUtf8(selfinfotext::kNewPasswordWrong);
            return built;
        }
        request.newDigest = MD5Hex(newPassword);
    }
    built.request = request;
    return built;
}

}  // namespace zov
