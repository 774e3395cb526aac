/*
 * Checks every registration against the received-code table, then routes each record by its
 * command code to the one handler stored for that code. A code the table knows but no feature
 * registered is dropped, and is logged only the first time it arrives.
 */
#include "room/RoomDispatcher.h"

#include <stdexcept>
#include <string>

#include "room/RoomLog.h"
#include "transport/RecordHeader.h"

namespace zov {

void RoomDispatcher::Register(RoomFeature owner, std::int32_t code, Handler handler) {
    const RoomCodeInfo* info = FindReceivedRoomCode(code);
    std::string fault;
    if (!info) {
        fault = " is not a code the room receives";
    } else if (info->owner != owner) {
        fault = std::string(" belongs to ") + RoomFeatureName(info->owner);
    } else if (handlers_.count(code) != 0) {
        fault = " is registered already";
    } else if (!handler) {
        fault = " needs a handler";
    }
    // Any refusal throws with the code, the registering feature and the reason, so a wiring fault
    // shows at registration instead of silently losing records later.
    if (!fault.empty()) {
        throw std::logic_error("room code " + std::to_string(code) + " of " +
                               RoomFeatureName(owner) + fault);
    }
    handlers_.emplace(code, std::move(handler));
    features_.insert(owner);
}

bool RoomDispatcher::Dispatch(const Bytes& record) {
    const std::optional<std::int32_t> command = RecordCommand(record);
    if (!command) {
        return false;
    }
    const auto found = handlers_.find(*command);
    if (found != handlers_.end()) {
        found->second(record);
        return true;
    }
    if (const RoomCodeInfo* info = FindReceivedRoomCode(*command)) {
        // insert reports true only for a new code, so each unowned code is logged once per
        // dispatcher.
        if (loggedUnowned_.insert(*command).second) {
            qCInfo(lcRoom) << "dropping" << info->name << *command << "of"
                           << RoomFeatureName(info->owner) << "(feature not built)";
        }
    }
    return false;
}

}  // namespace zov
