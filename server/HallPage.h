#pragma once
// The hall web page: the rooms of the hall grouped by line, each a link
// "zovroomid:N,0" with its name, number and the users present now. Plain HTML
// with inline style; no scripts, no outside resources.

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
std::string BuildHallPage(const std::vector<HallPageRoom>& rooms,
                          const std::optional<HallPageViewer>& viewer);

std::string HtmlEscape(const std::string& text);

}  // namespace zov::server
