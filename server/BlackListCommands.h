#pragma once
// The operator's view of a room's black lists, shared by `zovserver admin`
// and the running server's console: list-black ROOM and
// unblack ROOM USER|ADDRESS. Kicks with a black list add the entries; nothing
// else removes them.

#include <cstdint>
#include <string>

namespace zov::server {

class Store;

// Both lists of a room, one entry a line (nicknames with control characters
// escaped).
std::string ListBlackText(const Store& store, std::int32_t room);

// entry: a user number, or a dotted IPv4 address. The answer line; *done
// tells whether an entry was removed (false also for a malformed entry).
std::string UnblackText(Store& store, std::int32_t room, const std::string& entry, bool* done);

}  // namespace zov::server
