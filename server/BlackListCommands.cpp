/*
 * Builds the operator's answers for listing and removing a room's black-list entries. Each
 * function reads or changes the store and returns the text to print.
 */
#include "BlackListCommands.h"

#include <arpa/inet.h>

#include <sstream>

#include "Store.h"
#include "common/TextUtils.h"

namespace zov::server {

std::string ListBlackText(const Store& store, std::int32_t room) {
    std::ostringstream out;
    const auto users = store.BlackUsers(room);
    const auto addresses = store.BlackAddresses(room);
    out << "room " << room << ": " << users.size() << " black-listed users, " << addresses.size()
        << " black-listed addresses\n";
    // Users are listed before addresses; nicknames are escaped so that control characters cannot
    // break the one-entry-a-line layout.
    for (const auto& [user, nickname] : users) {
        out << "  user " << user << " " << EscapeControlChars(nickname) << "\n";
    }
    for (const auto& address : addresses) {
        out << "  address " << address << "\n";
    }
    return out.str();
}

std::string UnblackText(Store& store, std::int32_t room, const std::string& entry, bool* done) {
    *done = false;
    const std::string name = "unblack " + std::to_string(room) + " ";
    in_addr parsed{};
    // Any entry containing a dot is treated as an address and never as a number; inet_pton rejects
    // forms such as "1.2.3".
    if (entry.find('.') != std::string::npos) {
        if (::inet_pton(AF_INET, entry.c_str(), &parsed) != 1)
            return name + EscapeControlChars(entry) + ": not an IPv4 address\n";
        *done = store.RemoveBlackAddress(room, entry);
        return name + entry + (*done ? ": removed\n" : ": not on the address black list\n");
    }
    std::size_t used = 0;
    long long number = 0;
    try {
        // A non-numeric or out-of-range text makes stoll throw, which is mapped to used 0. A
        // trailing tail such as "12x" leaves used at 2 against a size of 3. The range check then
        // refuses "0", "-5" and "2147483648" before the int32 cast.
        number = std::stoll(entry, &used);
    } catch (...) {
        used = 0;
    }
    if (used == 0 || used != entry.size() || number <= 0 || number > 2147483647)
        return name + EscapeControlChars(entry) + ": not a user number or an address\n";
    *done = store.RemoveBlackUser(room, static_cast<std::int32_t>(number));
    return name + entry + (*done ? ": removed\n" : ": not on the user black list\n");
}

}  // namespace zov::server
