// The own-profile change: which input is refused with which text, and what
// the 19021 record carries (a nickname-only change sends no new digest).

#include <gtest/gtest.h>

#include "common/Gbk.h"
#include "session/SelfInfoChange.h"
#include "transport/Coding.h"

namespace zov {
namespace {

// Each case builds a request from the same profile. A case with a refusal text must yield no
// request; a case without one must yield a request whose record round-trips through Write and
// Read.
TEST(SelfInfoChangeTest, ChecksTheOldPasswordAndTheNewOneTwice) {
    TRoomSelfInfo me;
    me.UserID = 10005;
    me.PasswordDigest = MD5Hex("user123");
    me.PeerIP = 0x0100007F;
    me.PeerPort = 4000;
    struct Case {
        const char* nick;
        const char* oldPassword;
        const char* newPassword;
        const char* again;
        // newDigest is left empty for the case that changes only the nickname.
        const char* refusal;  // empty: sent
        std::string newDigest;
    };
    // An empty old password marks a nickname-only change, so the new passwords are not checked and
    // no new digest is sent. Any other old password must match the stored digest, and the two new
    // passwords must agree and not be blank.
    const std::vector<Case> cases{
        {"新名字", "", "ignored", "", "", ""},  // nickname only
        {"新名字", "wrong", "abc", "abc", "旧登录密码输入错误!", ""},
        {"新名字", "user123", "abc", "abd", "新登录密码输入错误!", ""},
        {"新名字", "user123", "", "", "新登录密码输入错误!", ""},
        {"新名字", "user123", "abc", "abc", "", MD5Hex("abc")},
        // Edge blanks are trimmed as the login box trims them.
        {"新名字", " user123 ", " abc", "abc ", "", MD5Hex("abc")},
    };
    for (const Case& c : cases) {
        SelfInfoChangeInput input;
        input.nickName = QString::fromUtf8(c.nick);
        input.oldPassword = QString::fromUtf8(c.oldPassword);
        input.newPassword = QString::fromUtf8(c.newPassword);
        input.newPasswordAgain = QString::fromUtf8(c.again);
        const SelfInfoChangeBuilt built = BuildSelfInfoChange(me, input);
        EXPECT_EQ(built.refusal.toStdString(), c.refusal) << c.oldPassword << "|" << c.newPassword;
        ASSERT_EQ(built.request.has_value(), std::string(c.refusal).empty());
        if (!built.request) {
            continue;
        }
        SelfInfoChangeRequest sent;
        const Bytes bytes = built.request->Write();
        ASSERT_EQ(bytes.size(), SelfInfoChangeRequest::kSize);
        ASSERT_TRUE(sent.Read(bytes));
        EXPECT_EQ(sent.userId, 10005);
        EXPECT_EQ(sent.peerIp, me.PeerIP);
        EXPECT_EQ(sent.peerPort, me.PeerPort);
        // The nickname goes out GBK-encoded, and in every sent case currentDigest equals the
        // stored digest.
        EXPECT_EQ(sent.nickName, Utf8ToGbk("新名字"));
        EXPECT_EQ(sent.currentDigest, me.PasswordDigest);
        EXPECT_EQ(sent.newDigest, c.newDigest);
    }
}

}  // namespace
}  // namespace zov
