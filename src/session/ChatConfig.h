#pragma once
// TzovChatCFG: the client's configuration and session values. Read from
// Config.ini and site.ini in the installation folder (AppPath) and from the
// key library (the hall servers); the hall login answer fills the session
// values (MediaTicket, FilterWords, RoomPicURL). Used on the main thread.
//
// Texts from the wire and passwords are GBK byte strings; texts that only the
// UI shows or opens (addresses, the title) are QStrings.

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "transport/EnvelopeKeys.h"

namespace zov {

class IniFile;

class TzovChatCFG {
public:
    static constexpr std::uint16_t kDefaultPortHall = 23456;
    static constexpr std::uint16_t kDefaultPortRoom1 = 20011;
    static constexpr std::uint16_t kDefaultPortRoom2 = 20022;
    static constexpr std::uint16_t kDefaultPortRoom3 = 20033;
    // The operator's web pages; the local zovserver serves them on its web port.
    static constexpr const char* kDefaultPayPageUrl = "http://127.0.0.1:8080/pay";
    static constexpr const char* kDefaultRechargeUrl = "http://127.0.0.1:8080/recharge";
    static constexpr const char* kDefaultChargeGiftUrl = "http://127.0.0.1:8080/exchange";
    // The IP-location service ("getip?ip=..." is appended).
    static constexpr const char* kDefaultIpServiceUrl = "http://127.0.0.1:8080/";

    std::int32_t ClientID = 0;  // site.ini [SET] ClientID, sent with the room login
    QString AppPath;            // the installation folder, with a trailing '/'
    bool StartedByParams = false;
    bool RememberPwd = false;  // "记住密码" when the user logged in
    std::string PlainPwd;      // the password as typed, trimmed (GBK)
    // Hall server addresses: the 4 address bytes in network order read as a
    // little-endian uint32 (the in_addr layout of x86); 0 = did not resolve.
    std::vector<std::uint32_t> HallServers;
    // Ports are unsigned 16-bit: a port above 32767 is valid.
    std::uint16_t PortHall = kDefaultPortHall;
    std::uint16_t PortRoom1 = kDefaultPortRoom1;
    std::uint16_t PortRoom2 = kDefaultPortRoom2;
    std::uint16_t PortRoom3 = kDefaultPortRoom3;
    std::int32_t HallURLID = 0;
    std::int32_t MediaTicket = 0;  // from the hall login answer
    QString PayPageUrl;
    QString rechargestr;
    QString ChargeGIftURL;
    QString IpServiceUrl = QString::fromLatin1(kDefaultIpServiceUrl);
    std::string FilterWords;  // from the hall login answer: a regular expression (GBK)
    std::string RoomPicURL;   // from the hall login answer (GBK)
    bool SavePwd = false;     // Config.ini [HallLoginSet] SavePwd
    std::string SavedPwd;     // last result of ReadUserPwd (GBK)
    QString ApplicationTitle;
    // The cipher and coding keys: the built-in values unless Config.ini
    // [Keys] overrides them.
    EnvelopeKeys Keys;

    // Fills AppPath, the keys, the [ServerHall] values, ClientID and the hall
    // servers (key library in AppPath); MediaTicket := 0. Missing files and
    // keys give the defaults.
    void LoadConfig();
    // The same without the key library (tests, tools that never connect).
    void LoadConfigFiles();
    void LoadLoginSet();
    bool WriteSavePwd(bool savePwd);

    // Remembered password in the per-user folder's Config.ini, scrambled
    // (Keys.passwordScrambleKey) as hexadecimal. The file is readable by its
    // owner only. Nothing happens for a number that is not positive.
    bool WriteUserPwd(std::int32_t userId, std::string_view password);
    // SavedPwd := the unscrambled, trimmed password of that number, empty when
    // its folder or key is missing.
    void ReadUserPwd(std::int32_t userId);

    // The port of a room line (1, 2 or 3); 0 for any other line.
    std::uint16_t RoomPort(int line) const;

    QString ConfigPath() const;
    QString SitePath() const;
    QString UserConfigPath(std::int32_t userId) const;

    // Reads the [Keys] section (text keys as they stand; the two binary keys
    // as hexadecimal); absent keys keep the built-in values.
    static EnvelopeKeys ReadKeys(const IniFile& ini);
};

}  // namespace zov
