/*
 * Reads and writes TzovChatCFG's values from Config.ini, site.ini and a per-user Config.ini, all
 * built from AppPath. LoadConfigFiles must run before the other loaders and writers, because it
 * fills AppPath and the keys they depend on. LoadConfig then adds the hall servers from the key
 * library using the serverEntryKey just read. Out-of-range ports and malformed or short keys fall
 * back to built-in defaults rather than failing. Remembered passwords pass through ScrambleToHex
 * and HexToUnscramble with Keys.passwordScrambleKey.
 */
#include "session/ChatConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/AppPaths.h"
#include "common/IniFile.h"
#include "common/TextUtils.h"
#include "session/KeyLibrary.h"
#include "transport/Coding.h"

namespace zov {
namespace {

const QString kServerHall = QStringLiteral("ServerHall");
const QString kKeys = QStringLiteral("Keys");

std::uint16_t ReadPort(const IniFile& ini, const QString& key, std::uint16_t defaultPort) {
    const int value = ini.ReadInteger(kServerHall, key, defaultPort);
    // Values outside 1..65535, such as 0, negative numbers or 70000, give defaultPort instead of
    // being cut to 16 bits; 70000 would otherwise become 4464.
    return value >= 1 && value <= 65535 ? static_cast<std::uint16_t>(value) : defaultPort;
}

// Keys are byte strings: a text key is taken as its GBK bytes.
std::string ReadTextKey(const IniFile& ini, const QString& name, const std::string& fallback) {
    const std::string value = ini.ReadGbk(kKeys, name);
    // An empty value and an absent key are treated alike, so the file cannot set a key to empty;
    // the fallback stays.
    return value.empty() ? fallback : value;
}

std::string ReadHexKey(const IniFile& ini, const QString& name, const std::string& fallback,
                       std::size_t size) {
    const auto bytes = StrictHexToBytes(ini.ReadGbk(kKeys, name));
    // A value that is not strict hexadecimal, or that decodes to a length other than size, is
    // ignored whole and the fallback is used; it is never truncated or padded.
    return bytes && bytes->size() == size ? *bytes : fallback;
}

}  // namespace

EnvelopeKeys TzovChatCFG::ReadKeys(const IniFile& ini) {
    const EnvelopeKeys& defaults = DefaultEnvelopeKeys();
    EnvelopeKeys keys;
    keys.envelopeKey = ReadTextKey(ini, QStringLiteral("EnvelopeKey"), defaults.envelopeKey);
    // The TEA key takes 16 bytes; a shorter override would be zero-padded
    // silently and talk to nobody, so it is refused.
    if (keys.envelopeKey.size() < 16) {
        keys.envelopeKey = defaults.envelopeKey;
    }
    keys.userIdParamKey =
        ReadTextKey(ini, QStringLiteral("UserIdParamKey"), defaults.userIdParamKey);
    keys.passwordParamKey =
        ReadTextKey(ini, QStringLiteral("PasswordParamKey"), defaults.passwordParamKey);
    keys.serverEntryKey =
        ReadTextKey(ini, QStringLiteral("ServerEntryKey"), defaults.serverEntryKey);
    keys.passwordScrambleKey = ReadHexKey(ini, QStringLiteral("PasswordScrambleKey"),
                                          defaults.passwordScrambleKey, kPasswordScrambleKeySize);
    keys.ticketKey =
        ReadHexKey(ini, QStringLiteral("TicketKey"), defaults.ticketKey, kTicketKeySize);
    return keys;
}

QString TzovChatCFG::ConfigPath() const {
    return AppPath + QStringLiteral("Config.ini");
}

QString TzovChatCFG::SitePath() const {
    return AppPath + QStringLiteral("site.ini");
}

QString TzovChatCFG::UserConfigPath(std::int32_t userId) const {
    // Numbers of zero or below get an empty path, which WriteUserPwd and ReadUserPwd take as
    // nothing to do.
    if (userId <= 0) {
        return {};
    }
    return AppPath + QString::number(userId) + QStringLiteral("/Config.ini");
}

void TzovChatCFG::LoadConfigFiles() {
    // AppPath must come first: ConfigPath and SitePath are built on it.
    AppPath = AppPaths::AppPath();
    const IniFile config(ConfigPath());
    Keys = ReadKeys(config);
    PortHall = ReadPort(config, QStringLiteral("PortHall"), kDefaultPortHall);
    PortRoom1 = ReadPort(config, QStringLiteral("PortRoom1"), kDefaultPortRoom1);
    PortRoom2 = ReadPort(config, QStringLiteral("PortRoom2"), kDefaultPortRoom2);
    PortRoom3 = ReadPort(config, QStringLiteral("PortRoom3"), kDefaultPortRoom3);
    HallURLID = config.ReadInteger(kServerHall, QStringLiteral("HallURLID"), 0);
    PayPageUrl = config.ReadString(kServerHall, QStringLiteral("PayPageUrl"),
                                   QString::fromLatin1(kDefaultPayPageUrl));
    rechargestr = config.ReadString(kServerHall, QStringLiteral("rechargestr"),
                                    QString::fromLatin1(kDefaultRechargeUrl));
    ChargeGIftURL = config.ReadString(kServerHall, QStringLiteral("ChargeGIftURL"),
                                      QString::fromLatin1(kDefaultChargeGiftUrl));
    IpServiceUrl = config.ReadString(kServerHall, QStringLiteral("IpServiceUrl"),
                                     QString::fromLatin1(kDefaultIpServiceUrl));
    ApplicationTitle = config.ReadString(kServerHall, QStringLiteral("ApplicationTitle"));

    const IniFile site(SitePath());
    ClientID = site.ReadInteger(QStringLiteral("SET"), QStringLiteral("ClientID"), 0);
    // Clears any ticket from an earlier hall login; only the next login answer sets it again.
    MediaTicket = 0;
}

void TzovChatCFG::LoadConfig() {
    LoadConfigFiles();
    // Depends on AppPath and Keys.serverEntryKey, both filled by LoadConfigFiles just before.
    HallServers = LoadHallServers(AppPath, Keys.serverEntryKey);
}

void TzovChatCFG::LoadLoginSet() {
    const IniFile config(ConfigPath());
    SavePwd = config.ReadBool(QStringLiteral("HallLoginSet"), QStringLiteral("SavePwd"), false);
}

bool TzovChatCFG::WriteSavePwd(bool savePwd) {
    IniFile config(ConfigPath());
    config.WriteBool(QStringLiteral("HallLoginSet"), QStringLiteral("SavePwd"), savePwd);
    return config.Save();
}

bool TzovChatCFG::WriteUserPwd(std::int32_t userId, std::string_view password) {
    const QString path = UserConfigPath(userId);
    if (path.isEmpty()) {
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        return false;
    }
    // The folder is narrowed to owner read, write and search before the file is written. The
    // result of this call does not affect the return value.
    QFile::setPermissions(folder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    IniFile ini(path);
    ini.setOwnerOnly(true);
    const std::string hex = ScrambleToHex(password, Keys.passwordScrambleKey);
    ini.WriteGbk(QStringLiteral("Set"), QStringLiteral("UserPwd"), hex);
    return ini.Save();
}

void TzovChatCFG::ReadUserPwd(std::int32_t userId) {
    // Cleared first, so every early return leaves SavedPwd empty rather than holding an earlier
    // user's password.
    SavedPwd.clear();
    const QString path = UserConfigPath(userId);
    // Only the folder's existence is checked here. A missing file or key in an existing folder
    // reads as empty hex and goes through the unscrambling.
    if (path.isEmpty() || !QFileInfo(QFileInfo(path).absolutePath()).isDir()) {
        return;
    }
    const IniFile ini(path);
    const std::string hex = ini.ReadGbk(QStringLiteral("Set"), QStringLiteral("UserPwd"));
    SavedPwd = TrimText(HexToUnscramble(hex, Keys.passwordScrambleKey));
}

std::uint16_t TzovChatCFG::RoomPort(int line) const {
    switch (line) {
        case 1:
            return PortRoom1;
        case 2:
            return PortRoom2;
        case 3:
            return PortRoom3;
        default:
            return 0;
    }
}

}  // namespace zov
