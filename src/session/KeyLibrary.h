#pragma once
// The hall server list from the key library: a shared library named
// "vemro_C.key" in the installation folder that exports
//   extern "C" void KeyClient(void* buffer610);
// and fills a zero-filled 610-byte record: int32 entry count at 0, then six
// String[100] entries of 101 bytes at 4, 105, 206, 307, 408 and 509, each the
// hexadecimal parameter encoding (EncryptParam, selector 0, server-entry key)
// of a host name or dotted address.
//
// The library is loaded by its absolute path in AppPath only, never through
// the library search path (a planted library elsewhere is never picked up).

#include <QString>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zov {

inline constexpr const char* kKeyLibraryName = "vemro_C.key";
inline constexpr const char* kKeyClientExport = "KeyClient";
inline constexpr std::size_t kKeyRecordSize = 610;
inline constexpr std::size_t kKeyRecordEntries = 6;
inline constexpr std::size_t kKeyEntryOffset = 4;
inline constexpr std::size_t kKeyEntryTextWidth = 100;  // String[100]: 101 bytes each

using KeyRecord = std::array<std::uint8_t, kKeyRecordSize>;

// Calls KeyClient of the library at libraryPath on a zero-filled record. A
// missing library, or one without KeyClient, leaves the record zero.
KeyRecord CallKeyClient(const QString& libraryPath);

// The entry texts of a record, decoded with the server-entry key, each cut at
// its first zero byte. The count is clamped to 0..6; an entry that does not
// decode gives an empty text (it resolves to 0).
std::vector<std::string> DecodeKeyRecord(const KeyRecord& record, std::string_view serverEntryKey);

// The producer's side (our key library, tests): writes the count and the
// encoded entries into a 610-byte buffer. Hosts beyond six, and hosts whose
// encoding does not fit a String[100] (more than 32 bytes), are left out.
// Returns the number of entries written.
int FillKeyRecord(std::uint8_t* record, const std::vector<std::string>& hosts,
                  std::string_view serverEntryKey);

// The first IPv4 address of a host name or dotted address from the system
// resolver, as the 4 address bytes in network order read as a little-endian
// uint32; 0 when it does not resolve.
std::uint32_t ResolveIpv4(const std::string& host);
// "a.b.c.d" of such a value.
std::string WireIpv4ToText(std::uint32_t address);

// LoadConfig's server list: the key library in appPath, decoded and resolved.
std::vector<std::uint32_t> LoadHallServers(const QString& appPath, std::string_view serverEntryKey);

}  // namespace zov
