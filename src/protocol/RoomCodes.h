/*
 * Keeps every room command code in one X-macro table, ZOV_ROOM_CODES, where each row gives a
 * constant name, a numeric code, a direction and an owning feature. The table is expanded here
 * into the constexpr array kRoomCodes in the macro's order, and the lookup functions scan it
 * linearly, either at compile time or at run time. Codes 20091, 20092, 21098 and 21099 each appear
 * twice, once received and once sent under different names, so a number alone does not pick a row
 * and the received-code search must also match the direction. RoomFeatureName turns an owner into
 * a lowercase label for messages.
 */
#pragma once
// The one list of room command codes: every code the room window receives or
// sends, its name (the roomcmd constant), its direction and the feature that
// owns it. The roomcmd constants, the known-code test and the room's
// dispatcher are derived from this list; no other place spells a code.
//
// Owners name a feature, whether or not its class exists yet: a received
// code whose owner has not registered a handler is dropped by the
// dispatcher (and logged once).

#include <cstddef>
#include <cstdint>

namespace zov {

// Direction is seen from the room window: Received rows are records the server delivers to it, and
// Sent rows are requests it writes. One code may sit in both with two names, such as 20091 as
// kOneToOneArrived and kOneToOneRequest.
enum class RoomCodeDirection : std::uint8_t { Received, Sent };

// The table names these enumerators bare, through RoomFeature::owner, so a row's owner column must
// spell one exactly or kRoomCodes fails to compile. A new enumerator also needs a case in
// RoomFeatureName, otherwise its label falls through to "?".
enum class RoomFeature : std::uint8_t {
    Channel,             // keep-alive and server tokens
    Presence,            // entry, users entering and leaving, removals, the end of presence
    Chat,                // chat messages, refusals, room notices
    Microphones,         // public microphones and the queue
    PrivateMicrophones,  // private and one-to-one microphones (the paid kind's fee: Gifts)
    Administration,      // managers' actions on users
    Settings,            // room settings, announcements, collecting a room
    Lists,               // black lists and manager lists
    Gifts,               // gifts, coins and points, the paid private microphone's fee
    Loudspeaker,         // the loudspeaker strip
    FunWords,            // fun words, dice and the gift exchange
};

// X(name, code, direction, owner)
#define ZOV_ROOM_CODES(X)                                          \
    X(kMicHolderList, 8000, Received, Microphones)                 \
    X(kSystemAnnouncement, 8001, Received, Settings)               \
    X(kLuxuryGiftList, 8002, Received, Gifts)                      \
    X(kLoudspeaker, 8003, Received, Loudspeaker)                   \
    X(kGiftBroadcast, 8004, Received, Gifts)                       \
    X(kRestartNotice, 8005, Received, Presence)                    \
    X(kDiceResult, 8006, Received, FunWords)                       \
    X(kSilenced, 8007, Received, Administration)                   \
    X(kBigGift, 8009, Received, Gifts)                             \
    X(kGameWin, 8010, Received, Loudspeaker)                       \
    X(kMicQueueList, 8011, Received, Microphones)                  \
    X(kRoomSettingsChanged, 8013, Received, Settings)              \
    X(kManagerChanged, 8014, Received, Administration)             \
    X(kUserLeft, 8016, Received, Presence)                         \
    X(kTempManagerRemoved, 8028, Received, Administration)         \
    X(kMicStateChange, 8033, Received, Microphones)                \
    X(kMicTimeAdded, 8034, Received, Microphones)                  \
    X(kMicOrderAdjusted, 8035, Received, Microphones)              \
    X(kUserEntered, 8041, Received, Presence)                      \
    X(kVideoClosed, 8098, Received, Microphones)                   \
    X(kRoomNotice, 8888, Received, Chat)                           \
    X(kUserKicked, 9005, Received, Presence)                       \
    X(kChatBroadcast, 9013, Received, Chat)                        \
    X(kForcedOffMic, 9014, Received, Microphones)                  \
    X(kTempManagerAdded, 9018, Received, Administration)           \
    X(kManagerAdded, 9019, Received, Administration)               \
    X(kGiftReceived, 9083, Received, Gifts)                        \
    X(kFunWordReceived, 9084, Received, FunWords)                  \
    X(kKeepAliveAnswer, 10022, Received, Channel)                  \
    X(kCoinBalance, 10140, Received, Gifts)                        \
    X(kMicGranted, 11107, Received, Microphones)                   \
    X(kUserInfoAnswer, 19002, Received, Administration)            \
    X(kKickAnswer, 19004, Received, Presence)                      \
    X(kIpLookupAnswer, 19010, Received, Administration)            \
    X(kFeeMicStopped, 19013, Received, Gifts)                      \
    X(kPrivateChat, 19014, Received, Chat)                         \
    X(kChatRefused, 19015, Received, Chat)                         \
    X(kCollectRoomAnswer, 19020, Received, Settings)               \
    X(kSilenceAnswer, 19112, Received, Administration)             \
    X(kUserEnteredNotice, 20016, Received, Presence)               \
    X(kUserLeftVariant, 20017, Received, Presence)                 \
    X(kGiftAnswer, 20021, Received, Gifts)                         \
    X(kFunWordAnswer, 20023, Received, FunWords)                   \
    X(kGiftExchangeAnswer, 20031, Received, FunWords)              \
    X(kOneToOneFailed, 20090, Received, PrivateMicrophones)        \
    X(kOneToOneArrived, 20091, Received, PrivateMicrophones)       \
    X(kOneToOneAnswered, 20092, Received, PrivateMicrophones)      \
    X(kOneToOneResult, 20097, Received, PrivateMicrophones)        \
    X(kRoomEntered, 20111, Received, Presence)                     \
    X(kUserList, 20121, Received, Presence)                        \
    X(kMicHolderMediaStart, 20122, Received, Microphones)          \
    X(kUserListQuiet, 20123, Received, Presence)                   \
    X(kPointsAwarded, 20221, Received, Gifts)                      \
    X(kPrivateViewerRemoved, 21098, Received, PrivateMicrophones)  \
    X(kPrivateWatchForbidden, 21099, Received, PrivateMicrophones) \
    X(kPrivateViewerAdded, 21100, Received, PrivateMicrophones)    \
    X(kFeeMicGiftInfo, 21101, Received, Gifts)                     \
    X(kFeeMicGiftAnswer, 21106, Received, Gifts)                   \
    X(kMicRequestAnswer, 30002, Received, Microphones)             \
    X(kPullOffMicAnswer, 30012, Received, Microphones)             \
    X(kPullOntoMicAnswer, 30032, Received, Microphones)            \
    X(kAddMicTimeAnswer, 30034, Received, Microphones)             \
    X(kSetMicOrderAnswer, 30036, Received, Microphones)            \
    X(kRoomSettingsData, 80002, Received, Settings)                \
    X(kBlackUserList, 80005, Received, Lists)                      \
    X(kBlackIpList, 80008, Received, Lists)                        \
    X(kManagerList, 80011, Received, Lists)                        \
    X(kBlackAddAnswer, 80013, Received, Lists)                     \
    X(kTempManagerList, 80026, Received, Lists)                    \
    X(kManagerChangeAnswer, 80040, Received, Administration)       \
    X(kLoudspeakerAnswer, 81020, Received, Loudspeaker)            \
    X(kGiftExchangeBalance, 81112, Received, FunWords)             \
    X(kKeepAlive, 10021, Sent, Channel)                            \
    X(kEnterRoom, 20013, Sent, Presence)                           \
    X(kLeaveRoom, 20015, Sent, Presence)                           \
    X(kChat, 19012, Sent, Chat)                                    \
    X(kSendGift, 20020, Sent, Gifts)                               \
    X(kSendFunWord, 20022, Sent, FunWords)                         \
    X(kThrowDice, 81041, Sent, FunWords)                           \
    X(kGiftExchange, 81111, Sent, FunWords)                        \
    X(kLoudspeakerSend, 81018, Sent, Loudspeaker)                  \
    X(kMicRequest, 30001, Sent, Microphones)                       \
    X(kLeaveMic, 30021, Sent, Microphones)                         \
    X(kPullOffMic, 30011, Sent, Microphones)                       \
    X(kPullOntoMic, 30031, Sent, Microphones)                      \
    X(kAddMicTime, 30033, Sent, Microphones)                       \
    X(kSetMicOrder, 30035, Sent, Microphones)                      \
    X(kOneToOneRequest, 20091, Sent, PrivateMicrophones)           \
    X(kOneToOneReply, 20092, Sent, PrivateMicrophones)             \
    X(kStopWatchingPrivate, 21098, Sent, PrivateMicrophones)       \
    X(kForbidWatchingPrivate, 21099, Sent, PrivateMicrophones)     \
    X(kFeeMicGiftRequest, 21105, Sent, Gifts)                      \
    X(kUserInfoRequest, 19001, Sent, Administration)               \
    X(kKick, 19003, Sent, Administration)                          \
    X(kIpLookup, 19009, Sent, Administration)                      \
    X(kAddTempManager, 19017, Sent, Administration)                \
    X(kAddManager, 19018, Sent, Administration)                    \
    X(kCollectRoom, 19019, Sent, Settings)                         \
    X(kSilence, 19111, Sent, Administration)                       \
    X(kAnnouncement, 10187, Sent, Settings)                        \
    X(kSettingsRequest, 80001, Sent, Settings)                     \
    X(kSettingsSave, 80003, Sent, Settings)                        \
    X(kBlackUsersRequest, 80004, Sent, Lists)                      \
    X(kBlackUserChange, 80006, Sent, Lists)                        \
    X(kBlackIpsRequest, 80007, Sent, Lists)                        \
    X(kBlackIpChange, 80009, Sent, Lists)                          \
    X(kManagerListRequest, 80010, Sent, Lists)                     \
    X(kManagerChange, 80012, Sent, Lists)                          \
    X(kTempManagerListRequest, 80025, Sent, Lists)                 \
    X(kTempManagerRemove, 80027, Sent, Lists)                      \
    X(kForbidPrivateMic, 80031, Sent, Administration)

// One table row, a literal aggregate that owns nothing. The name comes from stringizing the
// macro's first argument, so it points to a string literal that lives for the whole run, for
// example "kMicHolderList" for 8000.
struct RoomCodeInfo {
    std::int32_t code;
    const char* name;
    RoomCodeDirection direction;
    RoomFeature owner;
};

// Each X(...) row becomes one braced initializer; for example, X(kMicHolderList, 8000, Received,
// Microphones) becomes {8000, "kMicHolderList", RoomCodeDirection::Received,
// RoomFeature::Microphones}. Received rows come first and sent rows after, as the macro lists
// them. Being an inline variable, the array is a single object shared by every translation unit
// that includes the header. It has no sentinel row; loops rely on its compile-time length.
inline constexpr RoomCodeInfo kRoomCodes[] = {
#define ZOV_ROOM_CODE_ROW(name, code, direction, owner) \
    {code, #name, RoomCodeDirection::direction, RoomFeature::owner},
    ZOV_ROOM_CODES(ZOV_ROOM_CODE_ROW)
#undef ZOV_ROOM_CODE_ROW
};

// The row of a received code, or null when the room does not receive it.
constexpr const RoomCodeInfo* FindReceivedRoomCode(std::int32_t code) {
    // Checks every row in order and returns the first one that matches both the number and the
    // Received direction. The direction test is why 20091 resolves to kOneToOneArrived and never
    // to the sent kOneToOneRequest row that carries the same number.
    for (const RoomCodeInfo& info : kRoomCodes) {
        if (info.code == code && info.direction == RoomCodeDirection::Received) {
            // Points into the static array, so the pointer stays valid for the whole run and the
            // caller must not free it; because the function is constexpr, the result can also be
            // used in constant expressions.
            return &info;
        }
    }
    // Returned for numbers absent from the table, including zero or negative codes, and for codes
    // listed only as Sent, such as 10021 kKeepAlive.
    return nullptr;
}

// Whether a code is one the room window receives.
constexpr bool IsKnownRoomCode(std::int32_t code) {
    // For example, 8000 gives true; 30001 gives false because it appears only as a sent request;
    // 21099 gives true through its received row kPrivateWatchForbidden, even though a sent row
    // shares the number.
    return FindReceivedRoomCode(code) != nullptr;
}

// Maps each enumerator to a fixed lowercase string literal for log and diagnostic text; the
// returned pointer needs no freeing and stays valid for the whole run.
constexpr const char* RoomFeatureName(RoomFeature feature) {
    switch (feature) {
        case RoomFeature::Channel:
            return "channel";
        case RoomFeature::Presence:
            return "presence";
        case RoomFeature::Chat:
            return "chat";
        case RoomFeature::Microphones:
            return "microphones";
        case RoomFeature::PrivateMicrophones:
            return "private microphones";
        case RoomFeature::Administration:
            return "administration";
        case RoomFeature::Settings:
            return "settings";
        case RoomFeature::Lists:
            return "lists";
        case RoomFeature::Gifts:
            return "gifts";
        case RoomFeature::Loudspeaker:
            return "loudspeaker";
        case RoomFeature::FunWords:
            return "fun words";
    }
    // Reached only when feature holds a value outside the declared enumerators, for instance after
    // a cast from an unchecked byte. The line also gives the function a return on every path,
    // since the switch has no default.
    return "?";
}

}  // namespace zov
