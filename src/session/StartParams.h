#pragma once
// The start decision of zovchat: exactly two command-line parameters (the
// enciphered user number and password digest, as a launcher writes them) start
// the hall directly; any other count shows the login box.

#include <QStringList>
#include <cstdint>
#include <string>

#include "transport/EnvelopeKeys.h"

namespace zov {

struct StartDecision {
    enum class Path { LoginBox, Params };
    Path path = Path::LoginBox;
    std::int32_t userId = 0;     // Params: 0 when parameter 1 is not a number
    std::string passwordDigest;  // Params: at most 32 characters
};

// args are the parameters without the program name. Throws TCodingError (with
// the decoding's message) when one of two parameters is malformed.
StartDecision DecideStart(const QStringList& args, const EnvelopeKeys& keys);

class TzovChatCFG;
struct TRoomSelfInfo;

// Records the decision: StartedByParams, and for a start by parameters the
// user number and password digest of the own-user record.
void ApplyStartDecision(const StartDecision& decision, TzovChatCFG& config, TRoomSelfInfo& myUser);

// The launcher's side (tools, tests): the two parameters for a user number and
// a password digest.
QStringList MakeStartParams(std::int32_t userId, const std::string& passwordDigest,
                            const EnvelopeKeys& keys);

}  // namespace zov
