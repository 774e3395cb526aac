#pragma once
// RoomDispatcher: hands each received room record to the feature that owns
// its code. Features register their codes when they are built; the code list
// (protocol/RoomCodes.h) says which feature owns which code, and
// registration refuses anything else (a code the room does not receive,
// another feature's code, a code registered twice) by throwing, since that
// is a wiring fault of the room and not a network event.
//
// Dispatch: a record too short for a code, or with a code the room does not
// receive, is dropped silently; a received code whose feature has not
// registered (its feature is not built) is dropped and logged once per code
// (category zov.room, info). Main thread only.

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "common/Bytes.h"
#include "protocol/RoomCodes.h"

namespace zov {

class RoomDispatcher {
public:
    using Handler = std::function<void(const Bytes& record)>;

    // Throws std::logic_error when owner may not register code.
    void Register(RoomFeature owner, std::int32_t code, Handler handler);
    // Routes one deciphered record; true when a handler took it.
    bool Dispatch(const Bytes& record);

    bool IsRegistered(std::int32_t code) const { return handlers_.count(code) != 0; }
    // Whether the features of owner registered handlers.
    bool HasFeature(RoomFeature owner) const { return features_.count(owner) != 0; }

private:
    std::unordered_map<std::int32_t, Handler> handlers_;
    std::unordered_set<RoomFeature> features_;
    std::unordered_set<std::int32_t> loggedUnowned_;
};

}  // namespace zov
