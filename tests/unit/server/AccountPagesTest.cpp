// The pay and recharge pages: the recharge query's form, and stored texts
// escaped on the page.

#include <gtest/gtest.h>

#include "AccountPages.h"

namespace zov::server {
namespace {

// A query has exactly three comma-separated fields: a positive user number, a room number of zero
// or more, and a digest that may be empty. A missing or fourth field, a non-numeric, zero or
// out-of-int32-range user, a negative room and a leading space are all refused.
TEST(AccountPages, RechargeQueryHasUserRoomAndDigest) {
    struct Case {
        const char* pay;
        bool ok;
        std::int32_t user;
        std::int32_t room;
        const char* digest;
    };
    const Case cases[] = {
        {"10004,1001,0123abcd", true, 10004, 1001, "0123abcd"},
        {"900001,0,", true, 900001, 0, ""},  // a guest: empty digest
        {"10004,1001", false},
        {"10004", false},
        {"", false},
        {",1001,abc", false},
        {"x,1001,abc", false},
        {"10004,-1,abc", false},
        {"0,1001,abc", false},
        {"99999999999,1001,abc", false},
        {"10004,1001,a,b", false},
        {" 10004,1001,abc", false},
    };
    for (const Case& c : cases) {
        const auto q = ParseRechargeQuery(c.pay);
        // ASSERT ends the test on the first wrong verdict, so q is dereferenced only when a value
        // was expected and found.
        ASSERT_EQ(q.has_value(), c.ok) << c.pay;
        if (c.ok) {
            EXPECT_EQ(q->userId, c.user) << c.pay;
            EXPECT_EQ(q->roomId, c.room) << c.pay;
            EXPECT_EQ(q->digest, c.digest) << c.pay;
        }
    }
}

TEST(AccountPages, StoredTextsAreEscaped) {
    // The level name and the nickname both carry markup, and both page builders must write them
    // escaped.
    const std::vector<AccountPageLevel> levels = {{3, "<i>会员</i>", 10}};
    AccountPageMember member;
    member.number = 10004;
    member.nickname = "阿强<script>x</script>";
    member.levelName = "<i>会员</i>";
    member.coins = 5000;
    for (const std::string& page : {BuildRechargePage(levels, member),
                                    BuildPayPage(levels, 1004, "<b>VIP</b>", "<i>会员</i>")}) {
        EXPECT_EQ(page.find("<script>"), std::string::npos);
        EXPECT_EQ(page.find("<i>"), std::string::npos);
        EXPECT_EQ(page.find("<b>VIP"), std::string::npos);
        // The escaped form must be present, so the text is shown as text and not dropped.
        EXPECT_NE(page.find("&lt;i&gt;会员&lt;/i&gt;"), std::string::npos);
    }
    EXPECT_NE(BuildRechargePage(levels, member).find("阿强&lt;script&gt;"), std::string::npos);
}

TEST(AccountPages, UncheckedAndGuestVisitorsSeeNoBalance) {
    AccountPageMember guest;
    guest.number = 900001;
    guest.guest = true;
    // Neither a missing visitor nor a guest gets the balance label.
    for (const std::string& page :
         {BuildRechargePage({}, std::nullopt), BuildRechargePage({}, guest)})
        EXPECT_EQ(page.find("金币余额："), std::string::npos);
}

// The pages speak to the member who opened them: whom to ask, never the
// operator's commands.
TEST(AccountPages, PagesTellMembersToAskTheOperator) {
    AccountPageMember member;
    member.number = 10004;
    member.coins = 5;
    // A member page, an anonymous page and a pay page must all show the request to contact the
    // operator, and none may name the server's commands.
    for (const std::string& page :
         {BuildRechargePage({}, member), BuildRechargePage({}, std::nullopt),
          BuildPayPage({}, 1004, "贵宾厅", "VIP")}) {
        EXPECT_NE(page.find("请联系站长充值"), std::string::npos);
        EXPECT_EQ(page.find("zovserver"), std::string::npos);
        EXPECT_EQ(page.find("set-coins"), std::string::npos);
    }
}

}  // namespace
}  // namespace zov::server
