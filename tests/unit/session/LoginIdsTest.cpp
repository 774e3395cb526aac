/*
 * Checks the remembered login numbers in the [LoginID] section of LoginInfo.dat under AppPath.
 * ReadLoginIDs appends keys 0 to 9 in key order; AddLoginID trims a number, moves it to the front
 * and keeps ten at most; RemoveLoginID drops one. Each test starts from an empty temporary
 * installation.
 */
#include <gtest/gtest.h>

#include "SessionFixture.h"
#include "session/LoginIds.h"

namespace zov {
namespace {

using LoginIdsTest = test::TempInstallation;

QStringList Ids() {
    // A fresh list on each call, because ReadLoginIDs appends to whatever the list already holds.
    QStringList list;
    ReadLoginIDs(list);
    return list;
}

TEST_F(LoginIdsTest, MissingFileGivesNothingAndReadAppends) {
    QStringList list{"keep"};
    ReadLoginIDs(list);
    EXPECT_EQ(list, QStringList({"keep"}));
}

TEST_F(LoginIdsTest, ReadsKeysZeroToNineInKeyOrderSkippingBlankValues) {
    // Keys 10 and x fall outside 0 to 9 and are ignored, key 1 is blank and skipped, and " 900 "
    // is trimmed.
    Write("LoginInfo.dat", "[LoginID]\n2=300\n0=100\n1=   \n9= 900 \n10=1000\nx=5\n");
    EXPECT_EQ(Ids(), QStringList({"100", "300", "900"}));
}

TEST_F(LoginIdsTest, AddPutsTheNumberFirstWithoutDuplicates) {
    ASSERT_TRUE(AddLoginID("100"));
    ASSERT_TRUE(AddLoginID("200"));
    ASSERT_TRUE(AddLoginID("300"));
    EXPECT_EQ(Ids(), QStringList({"300", "200", "100"}));
    ASSERT_TRUE(AddLoginID(" 100 "));
    EXPECT_EQ(Ids(), QStringList({"100", "300", "200"}));
    ASSERT_TRUE(AddLoginID("   "));  // blank: nothing changes
    EXPECT_EQ(Ids(), QStringList({"100", "300", "200"}));
}

TEST_F(LoginIdsTest, KeepsAtMostTenDroppingTheOldest) {
    for (int n = 1; n <= 10; ++n) {
        ASSERT_TRUE(AddLoginID(QString::number(n)));
    }
    EXPECT_EQ(Ids().size(), 10);
    // The eleventh number pushes out 1, the oldest.
    ASSERT_TRUE(AddLoginID("11"));
    EXPECT_EQ(Ids(), QStringList({"11", "10", "9", "8", "7", "6", "5", "4", "3", "2"}));
}

TEST_F(LoginIdsTest, RewritingDropsStaleKeysAndKeepsOtherContent) {
    Write("LoginInfo.dat", "; mine\n[LoginID]\n0=5\n1=   \n2=5\n3=6\n[Other]\nk=v\n");
    ASSERT_TRUE(AddLoginID("6"));
    EXPECT_EQ(Ids(), QStringList({"6", "5"}));
    // The rewrite renumbers the section from 0, dropping the duplicate 5 and the blank key. The
    // comment line and the [Other] section stay byte for byte.
    EXPECT_EQ(Read("LoginInfo.dat"), "; mine\n[LoginID]\n0=6\n1=5\n[Other]\nk=v\n");
    ASSERT_TRUE(RemoveLoginID("6"));
    EXPECT_EQ(Ids(), QStringList({"5"}));
}

}  // namespace
}  // namespace zov
