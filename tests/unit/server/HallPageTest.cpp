// The hall page: a link per room in the zovroomid form, the live counts, the
// viewer greeting, and room texts escaped.

#include <gtest/gtest.h>

#include <regex>

#include "HallPage.h"

namespace zov::server {
namespace {

TEST(HallPage, ListsEveryRoomWithItsLinkAndCount) {
    std::vector<HallPageRoom> rooms = {
        {1001, "欢乐大厅", "d", 1, 3, false, false, true, false},
        {1003, "夜话<script>", "a&b", 2, 0, true, false, false, false},
        {1006, "维修", "", 3, 1, false, true, false, true},
    };
    const std::string html = BuildHallPage(rooms, HallPageViewer{10005, "小李", false});
    // Each link must carry the zovroomid form with ",0", followed by data-room and data-users in
    // that order; the capture groups take the room number and the user count.
    const std::regex link(R"re(href="zovroomid:(\d+),0" data-room="\d+" data-users="(\d+)")re");
    std::map<std::string, std::string> found;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), link);
         it != std::sregex_iterator(); ++it) {
        found[(*it)[1]] = (*it)[2];
    }
    // The counts 3, 0 and 1 come from the rooms' fifth fields, and the total of 4 below is their
    // sum.
    EXPECT_EQ(found,
              (std::map<std::string, std::string>{{"1001", "3"}, {"1003", "0"}, {"1006", "1"}}));
    EXPECT_NE(html.find("<span id=\"total\">4</span>"), std::string::npos);
    // A signed-in viewer is greeted as nickname(number).
    EXPECT_NE(html.find("小李(10005)"), std::string::npos);
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find("夜话&lt;script&gt;"), std::string::npos);
    EXPECT_NE(html.find("a&amp;b"), std::string::npos);
    EXPECT_NE(html.find("charset=\"utf-8\""), std::string::npos);
    // Nothing loaded from elsewhere.
    EXPECT_EQ(html.find("http"), std::string::npos);
    EXPECT_EQ(html.find("src="), std::string::npos);
}

TEST(HallPage, AnonymousPageGreetsNobody) {
    // With no viewer and no rooms, the page greets nobody and says that no room is open.
    const std::string html = BuildHallPage({}, std::nullopt);
    EXPECT_EQ(html.find("欢迎您"), std::string::npos);
    EXPECT_NE(html.find("暂时没有开放的房间"), std::string::npos);
}

TEST(HallPage, RefreshingPageAsksForCountsWithOneScriptOfOurs) {
    const std::vector<HallPageRoom> rooms = {
        {1001, "<script>x", "", 1, 3, false, false, false, false}};
    // The third argument is the refresh period in milliseconds. The page then carries exactly one
    // script of its own, which fetches /hall/counts on that period.
    const std::string html = BuildHallPage(rooms, std::nullopt, 30000);
    const auto first = html.find("<script>");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(html.find("<script>", first + 1), std::string::npos);  // the room name stays text
    EXPECT_NE(html.find("x.open('GET','/hall/counts')"), std::string::npos);
    EXPECT_NE(html.find("setInterval(u,30000)"), std::string::npos);
    EXPECT_EQ(html.find("http"), std::string::npos);

    // HallCountsJson writes room numbers as quoted keys with their counts in the order given; an
    // empty list gives an empty object.
    EXPECT_EQ(HallCountsJson({}), "{}");
    EXPECT_EQ(HallCountsJson({{1001, 3}, {1002, 0}}), R"({"1001":3,"1002":0})");
}

}  // namespace
}  // namespace zov::server
