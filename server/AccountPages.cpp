/*
 * Renders the two account pages as self-contained HTML strings and checks the numbers they receive
 * in their query. BuildPayPage and BuildRechargePage each build a body from an optional notice
 * card, the level table from LevelTable and the fixed contact card from HowToCredit. Page then
 * wraps the body and inlines kStyle, so a page needs no other file. ParseRechargeQuery splits the
 * recharge parameter and validates its two numbers through QueryNumber. The caller supplies the
 * levels, room details and member.
 */
#include "AccountPages.h"

#include <charconv>

#include "HallPage.h"

namespace zov::server {

namespace {

// Inlined into every page's style element by Page; the card, note, warn and big classes are the
// ones the page bodies use.
constexpr const char* kStyle = R"css(
*{box-sizing:border-box}
body{margin:0;font-family:"Noto Sans CJK SC","Microsoft YaHei",sans-serif;background:#f3f5f9;color:#1f2a37}
header{background:linear-gradient(120deg,#2b5876,#4e4376);color:#fff;padding:22px 28px}
header h1{margin:0;font-size:24px;font-weight:600;letter-spacing:2px}
main{padding:18px 28px 32px;max-width:760px}
h2{font-size:15px;color:#4e4376;margin:22px 0 10px;border-left:4px solid #4e4376;padding-left:8px}
.card{background:#fff;border-radius:10px;padding:14px 18px;border:1px solid #e4e8ef;font-size:14px;line-height:1.8}
.big{font-size:22px;font-weight:600;color:#0f766e}
.note{color:#4b5563;font-size:13px}
.warn{color:#b42318}
table{border-collapse:collapse;background:#fff;font-size:13px}
td,th{border:1px solid #e4e8ef;padding:6px 14px;text-align:left}
code{background:#eef0f6;padding:1px 5px;border-radius:4px}
)css";

// The title fills both the document title and the header heading, and body is inserted as is, so
// any stored text in it must already be escaped.
std::string Page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" + title +
           "</title><style>" + kStyle + "</style></head><body><header><h1>" + title +
           "</h1></header><main>" + body + "</main></body></html>\n";
}

std::string LevelTable(const std::vector<AccountPageLevel>& levels) {
    std::string html =
        "<h2>用户等级</h2><table><tr><th>等级</th><th>编号</th><th>每次上麦时间</th></tr>";
    // One row per level in the given order; a level with micMinutes of zero or less shows a dash
    // instead of a minute count.
    for (const auto& l : levels) {
        html += "<tr><td>" + HtmlEscape(l.name) + "</td><td>" + std::to_string(l.userType) +
                "</td><td>" +
                (l.micMinutes > 0 ? std::to_string(l.micMinutes) + " 分钟" : std::string("—")) +
                "</td></tr>";
    }
    return html + "</table>";
}

// Members read these pages: they are told whom to ask, not how the operator
// does it (docs/zovserver.md, "Coins and levels").
std::string HowToCredit() {
    return "<h2>如何充值和升级</h2><div class=\"card note\">"
           "本站暂不支持在线付款，请联系站长充值。<br>"
           "站长为您充值或调整等级后：新的等级在下次进入房间时生效；新的金币余额在下次登录后显示。"
           "</div>";
}

}  // namespace

// Rejects empty text, text longer than ten characters and any character other than an ASCII digit,
// which also rules out signs and spaces. Ten digits can still exceed int32, so from_chars reports
// out of range for "2147483648", while "0042" yields 42.
std::optional<std::int32_t> QueryNumber(const std::string& text) {
    std::int32_t value = 0;
    if (text.empty() || text.size() > 10 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;  // beyond 2^31-1
    return value;
}

// Splits on the first two commas: "12,5,abc" gives user 12, room 5 and digest "abc". The user must
// be positive while the room may be 0; a third comma or a digest over 64 characters is rejected.
std::optional<RechargeQuery> ParseRechargeQuery(const std::string& pay) {
    const auto first = pay.find(',');
    if (first == std::string::npos)
        return std::nullopt;
    const auto second = pay.find(',', first + 1);
    if (second == std::string::npos)
        return std::nullopt;
    const auto user = QueryNumber(pay.substr(0, first));
    const auto room = QueryNumber(pay.substr(first + 1, second - first - 1));
    if (!user || *user <= 0 || !room)
        return std::nullopt;
    RechargeQuery q;
    q.userId = *user;
    q.roomId = *room;
    q.digest = pay.substr(second + 1);
    if (q.digest.find(',') != std::string::npos || q.digest.size() > 64)
        return std::nullopt;
    return q;
}

std::string BuildPayPage(const std::vector<AccountPageLevel>& levels,
                         const std::optional<std::int32_t>& roomId, const std::string& roomName,
                         const std::string& roomLevel) {
    std::string body;
    // With a room, a warning card names it, falling back to its number when roomName is empty, and
    // adds the required level only when roomLevel is given.
    if (roomId) {
        body += "<div class=\"card\"><span class=\"warn\">您的等级不够进入房间「" +
                HtmlEscape(roomName.empty() ? std::to_string(*roomId) : roomName) + "」(" +
                std::to_string(*roomId) + ")";
        if (!roomLevel.empty())
            body += "，该房间需要「" + HtmlEscape(roomLevel) + "」或更高等级";
        body += "。</span></div>";
    }
    body += "<div class=\"card note\">在房间窗口中点击充值按钮，可以查看您的金币余额和等级。</div>";
    body += LevelTable(levels);
    body += HowToCredit();
    return Page("充值与升级", body);
}

std::string BuildRechargePage(const std::vector<AccountPageLevel>& levels,
                              const std::optional<AccountPageMember>& member) {
    std::string body;
    // Three cases: no checked member, a guest with no coin account, or a member shown with escaped
    // nickname, level (a dash when empty) and coin balance.
    if (!member) {
        body +=
            "<div class=\"card "
            "warn\">无法确认您的身份：请先登录，再在房间窗口中点击充值按钮打开本页。</div>";
    } else if (member->guest) {
        body += "<div class=\"card\">游客 " + std::to_string(member->number) +
                " 没有金币账户。请注册成为会员后再充值。</div>";
    } else {
        body += "<div class=\"card\">" + HtmlEscape(member->nickname) + "(" +
                std::to_string(member->number) + ")<br>等级：" +
                HtmlEscape(member->levelName.empty() ? std::string("—") : member->levelName) +
                "<br>金币余额：<span class=\"big\">" + std::to_string(member->coins) +
                "</span></div>";
    }
    body += HowToCredit();
    body += LevelTable(levels);
    return Page("我的金币", body);
}

}  // namespace zov::server
