#pragma once
// The operator pages the client opens in the system browser: the pay page
// (Config.ini PayPageUrl, also "?RooomID=N" from the level box "立即升级") and
// the recharge page (rechargestr "?pay=<user>,<room>,<digest>" from the room
// window's recharge button). This server takes no payment: the pages show the
// levels, the signed-in member's balance and level, and how the operator
// credits coins and raises levels. Plain HTML, no scripts, every stored text
// escaped.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zov::server {

struct AccountPageLevel {
    std::int16_t userType = 0;
    std::string name;  // UTF-8
    std::int32_t micMinutes = 0;
};

struct AccountPageMember {
    std::int32_t number = 0;
    std::string nickname;   // UTF-8
    std::string levelName;  // UTF-8; empty when the user type has no level
    std::int32_t coins = 0;
    bool guest = false;
};

// A number in a page's query: digits only, 0 .. 2^31-1; nothing otherwise.
std::optional<std::int32_t> QueryNumber(const std::string& text);

// The "pay" parameter of the recharge address: user, room and the password
// digest, comma-separated. Nothing when it does not have that form.
struct RechargeQuery {
    std::int32_t userId = 0;
    std::int32_t roomId = 0;
    std::string digest;
};
std::optional<RechargeQuery> ParseRechargeQuery(const std::string& pay);

// roomLevel: the level a room asked for when the level box sent the member
// here ("RooomID"), empty otherwise.
std::string BuildPayPage(const std::vector<AccountPageLevel>& levels,
                         const std::optional<std::int32_t>& roomId, const std::string& roomName,
                         const std::string& roomLevel);

// member: the checked member of the query; nothing when the query did not
// check out (the page then says how to open it from the client).
std::string BuildRechargePage(const std::vector<AccountPageLevel>& levels,
                              const std::optional<AccountPageMember>& member);

}  // namespace zov::server
