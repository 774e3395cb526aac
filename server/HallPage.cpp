/*
 * Renders the hall web page and the counts JSON that the page polls. BuildHallPage groups the
 * rooms by line in ascending order and writes a header with the viewer's greeting and the total
 * present. It then writes one card per room linking to zovroomid:N,0, and optionally a script.
 * That script fetches kHallCountsPath and rewrites the counts in place. HallCountsJson produces
 * what the script parses, keyed by the same room numbers the cards carry in data-room. HtmlEscape
 * is applied to every free text put into the page.
 */
#include "HallPage.h"

namespace zov::server {

// Escapes byte by byte. Bytes of multi-byte UTF-8 characters never equal these five ASCII
// characters, so Chinese text passes through unchanged. Quote and apostrophe are escaped too,
// which keeps the result usable inside attribute values.
std::string HtmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

namespace {

constexpr const char* kStyle = R"css(
*{box-sizing:border-box}
body{margin:0;font-family:"Noto Sans CJK SC","Microsoft YaHei",sans-serif;background:#f3f5f9;color:#1f2a37}
header{background:linear-gradient(120deg,#2b5876,#4e4376);color:#fff;padding:22px 28px}
header h1{margin:0;font-size:24px;font-weight:600;letter-spacing:2px}
header p{margin:6px 0 0;opacity:.85;font-size:13px}
main{padding:18px 28px 32px}
h2{font-size:15px;color:#4e4376;margin:22px 0 10px;border-left:4px solid #4e4376;padding-left:8px}
.grid{display:grid;grid-template-columns:repeat(auto-fill,minmax(210px,1fr));gap:12px}
a.room{display:block;text-decoration:none;color:inherit;background:#fff;border-radius:10px;
 padding:14px 16px;box-shadow:0 1px 3px rgba(0,0,0,.08);border:1px solid #e4e8ef}
a.room:hover{border-color:#4e4376;box-shadow:0 3px 10px rgba(78,67,118,.18)}
a.room.closed{opacity:.55}
.name{font-size:16px;font-weight:600}
.num{font-size:12px;color:#6b7685;margin-top:2px}
.desc{font-size:12px;color:#4b5563;margin-top:8px;min-height:16px}
.foot{display:flex;justify-content:space-between;align-items:center;margin-top:10px;font-size:12px}
.count{color:#0f766e;font-weight:600}
.tag{display:inline-block;font-size:11px;padding:1px 6px;border-radius:8px;margin-left:4px;background:#eef0f6;color:#4e4376}
.tag.hot{background:#fde8e8;color:#b42318}
.empty{color:#6b7685;font-size:13px}
)css";

const char* LineName(int line) {
    switch (line) {
        case 1:
            return "一线";
        case 2:
            return "二线";
        case 3:
            return "三线";
        default:
            return "其他";
    }
}

}  // namespace

// The map iterates in ascending room number. A comma goes before every entry except the first,
// detected by the text still being only "{". For {1001: 3, 1005: 0} the result is
// {"1001":3,"1005":0}, and an empty map gives {}.
std::string HallCountsJson(const std::map<std::int32_t, int>& counts) {
    std::string json = "{";
    for (const auto& [room, users] : counts) {
        if (json.size() > 1)
            json += ',';
        json += "\"" + std::to_string(room) + "\":" + std::to_string(users);
    }
    return json + "}";
}

std::string BuildHallPage(const std::vector<HallPageRoom>& rooms,
                          const std::optional<HallPageViewer>& viewer, int refreshMs) {
    // The total is summed here for the header. The refresh script later recomputes it from the
    // JSON.
    int total = 0;
    for (const auto& r : rooms)
        total += r.usersPresent;

    std::string html;
    html +=
        "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
        "<title>房间大厅</title><style>";
    html += kStyle;
    html += "</style></head><body><header><h1>房间大厅</h1><p>";
    if (viewer) {
        html += "欢迎您，" + HtmlEscape(viewer->nickname) + "(" + std::to_string(viewer->userId) +
                ")" + (viewer->guest ? "，游客身份" : "") + "。";
    } else {
        html += "欢迎光临。";
    }
    html += "共 " + std::to_string(rooms.size()) + " 个房间，<span id=\"total\">" +
            std::to_string(total) + "</span> 人在线。</p></header><main>";
    // The map orders the sections by ascending line and keeps each line's rooms in their input
    // order. The pointers stay valid because rooms is not changed while the page is built.
    std::map<int, std::vector<const HallPageRoom*>> byLine;
    for (const auto& r : rooms)
        byLine[r.line].push_back(&r);
    // With no rooms the map is empty too, so this notice is the only content of main.
    if (rooms.empty()) {
        html += "<p class=\"empty\">暂时没有开放的房间。</p>";
    }
    for (const auto& [line, list] : byLine) {
        html += "<h2>" + std::string(LineName(line)) + "</h2><div class=\"grid\">";
        for (const HallPageRoom* r : list) {
            const std::string number = std::to_string(r->number);
            // data-room holds the same number as the keys of HallCountsJson, so the script can
            // find each card's new count. A closed room gets the extra class that dims it.
            html += "<a class=\"room" + std::string(r->closed ? " closed" : "") +
                    "\" href=\"zovroomid:" + number + ",0\" data-room=\"" + number +
                    "\" data-users=\"" + std::to_string(r->usersPresent) + "\">";
            // Name and description are escaped. The number and counts come from std::to_string,
            // are digits only and need no escaping.
            html += "<div class=\"name\">" + HtmlEscape(r->name);
            if (r->popular)
                html += "<span class=\"tag hot\">人气</span>";
            if (r->needsPassword)
                html += "<span class=\"tag\">密码</span>";
            if (r->membersOnly)
                html += "<span class=\"tag\">会员</span>";
            if (r->closed)
                html += "<span class=\"tag\">维护中</span>";
            html += "</div><div class=\"num\">房间号 " + number + "</div>";
            html += "<div class=\"desc\">" + HtmlEscape(r->description) + "</div>";
            html += "<div class=\"foot\"><span class=\"count\">在线 " +
                    std::to_string(r->usersPresent) + " 人</span><span>进入 &rsaquo;</span></div>";
            html += "</a>";
        }
        html += "</div>";
    }
    html += "</main>";
    // With refreshMs of 0 or less the page has no script and shows the counts of the moment it was
    // built.
    if (refreshMs > 0) {
        // XMLHttpRequest rather than fetch: embedded browsers of every age run it.
        html += "<script>(function(){function u(){var x=new XMLHttpRequest();x.open('GET','";
        html += kHallCountsPath;
        // On each tick the script fetches the counts and ignores a non-200 answer or unparsable
        // JSON. It takes 0 for rooms missing from the answer, rewrites each card's data-users and
        // count text, and replaces the header total with the new sum.
        html +=
            "');x.onload=function(){if(x.status!=200)return;var c;try{c=JSON.parse("
            "x.responseText)}catch(e){return}var t=0,r=document.querySelectorAll('a.room');"
            "for(var i=0;i<r.length;i++){var n=c[r[i].getAttribute('data-room')]||0;t+=n;"
            "r[i].setAttribute('data-users',n);r[i].querySelector('.count').textContent="
            "'\u5728\u7ebf '+n+' \u4eba'}document.getElementById('total').textContent=t};"
            "x.send()}setInterval(u,";
        // The polling interval in milliseconds, e.g. 5000 polls every five seconds.
        html += std::to_string(refreshMs);
        html += ")})();</script>";
    }
    html += "</body></html>\n";
    return html;
}

}  // namespace zov::server
