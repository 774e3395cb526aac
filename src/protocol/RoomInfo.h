#pragma once
// TRoomInfo: the room information and settings record (1456 bytes), the same on
// the wire and in memory. The hall hands the first copy to the room window with
// the room entry answer (20011); the room server sends fresh copies (80002,
// 8013) and takes a whole record back when a manager saves the settings (80003).
//
// Texts are GBK byte strings. Bytes not named here carry nothing and are
// written as zero.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/Bytes.h"

namespace zov {

// Room type values (offset 55).
enum class RoomType : std::int16_t { Normal = 0, Vip = 1, Partner = 8, Host = 9 };

struct TRoomInfo {
    static constexpr std::size_t kSize = 1456;
    // Offsets inside the record that other records and handlers refer to.
    static constexpr std::size_t kOffsetPassword = 74;
    static constexpr std::size_t kOffsetLineNumber = 95;
    static constexpr std::size_t kOffsetWelcomeStyle = 1344;
    // Allowed values of the gift display step (milliseconds per step).
    static constexpr std::array<std::int32_t, 6> kGiftStepValues{200, 125, 100, 70, 50, 30};
    // Allowed queue microphone times in minutes.
    static constexpr std::array<std::int32_t, 10> kMicMinuteValues{1,  2,  3,  4,  5,
                                                                   10, 15, 20, 30, 60};

    std::int32_t roomId = 0;                  // 0
    std::string roomName;                     // 4   String[50]
    std::int16_t roomType = 0;                // 55  see RoomType
    std::int32_t ownerId = 0;                 // 57  0 = none
    std::array<std::int32_t, 3> deputyIds{};  // 61, 65, 69
    bool needPassword = false;                // 73
    std::string password;                     // 74  String[20]
    std::int16_t lineNumber = 1;              // 95  1, 2 or 3: selects the room port
    std::string shortText;                    // 97  String[4]
    std::string description;                  // 102 String[100]
    std::int16_t micPanelCount = 3;           // 203 public microphone panels in use
    std::int16_t maxUsers = 200;              // 205
    std::int16_t minUserType = 0;             // 207 0 guests, 1 registered, 2 VIP
    std::int16_t minMoney = 0;                // 211
    std::int32_t giftStepMs = 200;            // 241 one of kGiftStepValues
    std::int32_t giftsPerStep = 10;           // 245 1..50
    std::int16_t pubChatMinType = 0;          // 257 0 guests, 1 registered, 2 members
    std::int16_t priChatMinType = 0;          // 259
    std::int16_t registeredNoPubMic = 0;      // 261 1: registered users may not take a public mic
    bool autoMicQueueOff = false;             // 266 1: automatic microphone queue off
    std::uint8_t queueMicIndex = 0;           // 267 0 = microphone 1
    std::int32_t queueMicMinutes = 5;         // 268
    std::array<std::string, 4> linkNames;     // 272, 285, 298, 311  String[12] each
    std::array<std::string, 4> linkUrls;      // button 1..4 at 526, 324, 425, 627  String[100]
    std::array<std::string, 3> welcomeTexts;  // 728, 929, 1130  String[200] each
    std::int32_t registeredChatDelaySec = 0;  // 1331 0..60
    std::string welcomeStyle = DefaultWelcomeStyle();  // 1344 String[100]
    bool giftOpensPrivateMic = false;                  // 1445

    // "font:normal 9pt宋体;color:#0000FF" in GBK.
    static std::string DefaultWelcomeStyle();

    // Reads the record starting at the reader's position; false on a short record.
    bool Read(RecordReader& reader);
    // Appends exactly kSize bytes.
    void Write(RecordWriter& writer) const;

    bool Read(const Bytes& bytes);
    Bytes ToBytes() const;
};

}  // namespace zov
