/*
 * Gets the hall server list from a shared library in the installation folder. CallKeyClient loads
 * the library and lets its exported function fill a fixed-size KeyRecord. DecodeKeyRecord turns
 * the record's count and fixed-width hex entries into host names with DecryptParam, and
 * LoadHallServers resolves each name to an IPv4 address. FillKeyRecord writes the same layout in
 * the other direction. Failures give empty or zero values rather than errors, and each host keeps
 * its position.
 */
#include "session/KeyLibrary.h"

#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QFile>
#include <cstring>

#include "common/Bytes.h"
#include "transport/Coding.h"

namespace zov {
namespace {

// Decoding steps through the entries with this stride: entry i starts at kKeyEntryOffset + i *
// kEntrySize.
constexpr std::size_t kEntrySize = 1 + kKeyEntryTextWidth;

using KeyClientFn = void (*)(void*);

}  // namespace

KeyRecord CallKeyClient(const QString& libraryPath) {
    KeyRecord record{};
    // Only an absolute, existing path is opened, so dlopen never searches the library paths for a
    // bare name. Refusal returns the zeroed record, whose count of 0 decodes to no hosts.
    if (libraryPath.isEmpty() || !libraryPath.startsWith(u'/') || !QFile::exists(libraryPath)) {
        return record;
    }
    const QByteArray path = QFile::encodeName(libraryPath);
    // RTLD_LOCAL keeps the library's symbols out of the global namespace for later loads.
    void* handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        return record;
    }
    // dlsym returns an object pointer; POSIX guarantees it converts to a
    // function pointer.
    void* symbol = dlsym(handle, kKeyClientExport);
    if (symbol != nullptr) {
        KeyClientFn keyClient = nullptr;
        static_assert(sizeof(keyClient) == sizeof(symbol));
        std::memcpy(&keyClient, &symbol, sizeof(symbol));
        // The function gets the record buffer and no size. The library is closed right after, so
        // nothing from it is used later.
        keyClient(record.data());
    }
    dlclose(handle);
    return record;
}

std::vector<std::string> DecodeKeyRecord(const KeyRecord& record, std::string_view serverEntryKey) {
    RecordReader reader(record.data(), record.size());
    const std::int32_t count = reader.ReadInt32();
    const std::size_t entries =
        count <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(count), kKeyRecordEntries);
    std::vector<std::string> hosts;
    for (std::size_t i = 0; i < entries; ++i) {
        reader.Seek(kKeyEntryOffset + i * kEntrySize);
        const std::string hex = reader.ReadStr(kKeyEntryTextWidth);
        try {
            hosts.push_back(TextBeforeZero(DecryptParam(hex, serverEntryKey, 0)));
        } catch (const TCodingError&) {
            // An entry that fails to decrypt becomes an empty string instead of being dropped, so
            // positions stay aligned; ResolveIpv4 turns it into 0.
            hosts.emplace_back();
        }
    }
    return hosts;
}

int FillKeyRecord(std::uint8_t* record, const std::vector<std::string>& hosts,
                  std::string_view serverEntryKey) {
    std::memset(record, 0, kKeyRecordSize);
    RecordWriter entries;
    int count = 0;
    for (const std::string& host : hosts) {
        // Empty hosts and hosts whose hex is wider than an entry are skipped without using a slot,
        // so the returned count can be below hosts.size().
        if (static_cast<std::size_t>(count) == kKeyRecordEntries) {
            break;
        }
        if (host.empty()) {
            continue;
        }
        const std::string hex = EncryptParam(host, serverEntryKey, 0);
        if (hex.size() > kKeyEntryTextWidth) {
            continue;
        }
        entries.WriteStr(kKeyEntryTextWidth, hex);
        ++count;
    }
    RecordWriter head;
    head.WriteInt32(count);
    // The count goes at the start and the packed entries at kKeyEntryOffset; everything else keeps
    // the zeros from the memset.
    std::memcpy(record, head.bytes().data(), head.size());
    std::memcpy(record + kKeyEntryOffset, entries.bytes().data(), entries.size());
    return count;
}

std::uint32_t ResolveIpv4(const std::string& host) {
    if (host.empty()) {
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // SOCK_DGRAM limits the answer to one result per address instead of one per socket type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || result == nullptr) {
        return 0;
    }
    std::uint32_t address = 0;
    for (const addrinfo* it = result; it != nullptr; it = it->ai_next) {
        if (it->ai_family == AF_INET && it->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in in{};
            std::memcpy(&in, it->ai_addr, sizeof(in));
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&in.sin_addr.s_addr);
            address = static_cast<std::uint32_t>(bytes[0]) |
                      (static_cast<std::uint32_t>(bytes[1]) << 8) |
                      (static_cast<std::uint32_t>(bytes[2]) << 16) |
                      (static_cast<std::uint32_t>(bytes[3]) << 24);
            // Only the first IPv4 result is used.
            break;
        }
    }
    freeaddrinfo(result);
    return address;
}

std::string WireIpv4ToText(std::uint32_t address) {
    return std::to_string(address & 0xFF) + '.' + std::to_string((address >> 8) & 0xFF) + '.' +
           std::to_string((address >> 16) & 0xFF) + '.' + std::to_string((address >> 24) & 0xFF);
}

std::vector<std::uint32_t> LoadHallServers(const QString& appPath,
                                           std::string_view serverEntryKey) {
    QString folder = appPath;
    // A missing trailing '/' is added, so "/opt/app" and "/opt/app/" find the same library.
    if (!folder.endsWith(u'/')) {
        folder += u'/';
    }
    const KeyRecord record = CallKeyClient(folder + QString::fromLatin1(kKeyLibraryName));
    std::vector<std::uint32_t> servers;
    for (const std::string& host : DecodeKeyRecord(record, serverEntryKey)) {
        servers.push_back(ResolveIpv4(host));
    }
    return servers;
}

}  // namespace zov
