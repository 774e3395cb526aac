/*
 * Turns zovchat's command line into a start decision and back. DecideStart deciphers the two
 * parameters with the envelope keys, ApplyStartDecision copies the result into the configuration
 * and own-user record, and MakeStartParams builds the same two parameters with the same keys and
 * cipher selector 0.
 */
#include "session/StartParams.h"

#include <charconv>

#include "common/TextUtils.h"
#include "protocol/RoomSelfInfo.h"
#include "session/ChatConfig.h"
#include "transport/Coding.h"

namespace zov {
namespace {

constexpr std::size_t kDigestLength = 32;

// A decimal integer with an optional sign that fits 32 bits; else 0.
std::int32_t IntegerOrZero(const std::string& text) {
    std::int32_t value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // Skips a leading '+', which from_chars refuses. "+42" gives 42, while "12a", empty text and
    // values beyond 32 bits all give 0.
    if (first != last && *first == '+') {
        ++first;
    }
    const auto [end, error] = std::from_chars(first, last, value);
    return error == std::errc() && end == last && first != last ? value : 0;
}

}  // namespace

StartDecision DecideStart(const QStringList& args, const EnvelopeKeys& keys) {
    StartDecision decision;
    if (args.size() != 2) {
        return decision;
    }
    decision.path = StartDecision::Path::Params;
    // Parameter 1 is trimmed before deciphering and parameter 2 is not; a malformed one makes
    // DecryptParam throw out of this function.
    const std::string param1 = args[0].trimmed().toStdString();
    const std::string userText =
        TrimText(TextBeforeZero(DecryptParam(param1, keys.userIdParamKey, 0)));
    decision.userId = IntegerOrZero(userText);
    const std::string param2 = args[1].toStdString();
    const std::string digest = TextBeforeZero(DecryptParam(param2, keys.passwordParamKey, 0));
    // The deciphered text has been cut at its first zero byte, which drops the block padding, and
    // is cut here to 32 characters.
    decision.passwordDigest = digest.substr(0, std::min(digest.size(), kDigestLength));
    return decision;
}

void ApplyStartDecision(const StartDecision& decision, TzovChatCFG& config, TRoomSelfInfo& myUser) {
    config.StartedByParams = decision.path == StartDecision::Path::Params;
    if (config.StartedByParams) {
        myUser.UserID = decision.userId;
        myUser.PasswordDigest = decision.passwordDigest;
    }
}

QStringList MakeStartParams(std::int32_t userId, const std::string& passwordDigest,
                            const EnvelopeKeys& keys) {
    return {QString::fromStdString(EncryptParam(std::to_string(userId), keys.userIdParamKey, 0)),
            QString::fromStdString(EncryptParam(passwordDigest, keys.passwordParamKey, 0))};
}

}  // namespace zov
