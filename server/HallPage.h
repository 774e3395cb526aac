#pragma once
// The hall web page: the rooms of the hall grouped by line, each a link
// "zovroomid:N,0" with its name, number and the users present now. Plain HTML
// with inline style, no outside resources, and one script of ours that keeps
// the counts fresh.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zov::server {

struct HallPageRoom {
    std::int32_t number = 0;
    std::string name;         // UTF-8
    std::string description;  // UTF-8
    int line = 1;
    int usersPresent = 0;
    bool needsPassword = false;
    bool membersOnly = false;  // a lowest user type above registered users
    bool popular = false;
    bool closed = false;
};

struct HallPageViewer {
    std::int32_t userId = 0;
    std::string nickname;  // UTF-8
    bool guest = false;
};

// viewer: the checked user of the page's query, nothing for an anonymous page.
// refreshMs > 0: the page's one script asks kHallCountsPath for the users
// present every refreshMs and updates the counts in place (no reload, so a
// click on a room is never lost to a refresh).
inline constexpr const char* kHallCountsPath = "/hall/counts";
std::string BuildHallPage(const std::vector<HallPageRoom>& rooms,
                          const std::optional<HallPageViewer>& viewer, int refreshMs = 0);

// The answer of kHallCountsPath: {"room":users,...} for the given rooms.
std::string HallCountsJson(const std::map<std::int32_t, int>& counts);

std::string HtmlEscape(const std::string& text);

}  // namespace zov::server
