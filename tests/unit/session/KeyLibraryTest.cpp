/*
 * Checks the key record that holds a count and up to six encrypted host names, and how the
 * installed key library turns that record into hall-server addresses. The plain tests build
 * records with FillKeyRecord and read them back, either field by field through a RecordReader or
 * whole through DecodeKeyRecord. The fixture tests copy the built library from ZOV_APP_DIR into a
 * temporary installation. They write the host list and any Config.ini key override there before
 * calling TzovChatCFG::LoadConfig, LoadHallServers or CallKeyClient.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "SessionFixture.h"
#include "common/Bytes.h"
#include "session/ChatConfig.h"
#include "session/KeyLibrary.h"
#include "transport/Coding.h"

namespace zov {
namespace {

// The real key library, copied into a temporary installation.
class KeyLibraryTest : public test::TempInstallation {
protected:
    // Fails the current test if the built library is missing or cannot be copied, naming the path
    // it looked for. An ASSERT inside a void helper only returns from the helper, so the calling
    // test keeps running after such a failure.
    void InstallLibrary() {
        const QString built =
            QString::fromLocal8Bit(qgetenv("ZOV_APP_DIR")) + QStringLiteral("/vemro_C.key");
        ASSERT_TRUE(QFile::exists(built)) << built.toStdString();
        ASSERT_TRUE(QFile::copy(built, Path("vemro_C.key")));
    }
};

// Fills every entry from the given hosts, then overwrites only the leading 32-bit count with an
// arbitrary value. Decoding then clamps that count against real entries.
KeyRecord RecordWithCount(std::int32_t count, const std::vector<std::string>& hosts) {
    KeyRecord record{};
    FillKeyRecord(record.data(), hosts, kDefaultServerEntryKey);
    RecordWriter w;
    w.WriteInt32(count);
    // The writer holds just the four count bytes, so the copy changes offsets 0 to 3 and leaves
    // the entries from offset 4 on untouched.
    std::copy(w.bytes().begin(), w.bytes().end(), record.begin());
    return record;
}

TEST(KeyRecord, EntriesSitAtTheirOffsetsAndDecode) {
    KeyRecord record{};
    const std::vector<std::string> hosts = {"127.0.0.1", "10.1.2.3", "localhost"};
    ASSERT_EQ(FillKeyRecord(record.data(), hosts, kDefaultServerEntryKey), 3);
    RecordReader r(record.data(), record.size());
    EXPECT_EQ(r.ReadInt32(), 3);
    for (std::size_t i = 0; i < 3; ++i) {
        // Entry i is a length byte followed by 100 characters, so it starts at 4 + i × 101; for
        // example, the third host starts at 206.
        r.Seek(4 + i * 101);
        const std::string hex = r.ReadStr(100);
        EXPECT_EQ(TextBeforeZero(DecryptParam(hex, kDefaultServerEntryKey)), hosts[i]);
    }
    // 307 is 4 + 3 × 101, the length byte of the fourth entry, which stays zero because only three
    // hosts were filled.
    EXPECT_EQ(record[307], 0);  // fourth entry empty
    EXPECT_EQ(DecodeKeyRecord(record, kDefaultServerEntryKey), hosts);
}

TEST(KeyRecord, CountIsClampedToZeroToSix) {
    const std::vector<std::string> six = {"1.1.1.1", "2.2.2.2", "3.3.3.3",
                                          "4.4.4.4", "5.5.5.5", "6.6.6.6"};
    const struct {
        std::int32_t count;
        std::size_t decoded;
    } cases[] = {{0, 0}, {-1, 0}, {INT32_MIN, 0}, {2, 2}, {6, 6}, {7, 6}, {INT32_MAX, 6}};
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeKeyRecord(RecordWithCount(c.count, six), kDefaultServerEntryKey).size(),
                  c.decoded)
            << c.count;
    }
}

TEST(KeyRecord, UndecodableEntriesAndTooLongHostsAreHandled) {
    KeyRecord record{};
    const std::string tooLong(33, 'h');  // its encoding exceeds String[100]
    // Of four hosts only two are written: the overlong one and the blank one are skipped. The
    // decoded list keeps the other two in their original order.
    EXPECT_EQ(FillKeyRecord(record.data(), {tooLong, "ok.example", "", "x"}, "hopsa#!!*"), 2);
    EXPECT_EQ(DecodeKeyRecord(record, "hopsa#!!*"), (std::vector<std::string>{"ok.example", "x"}));
    // Garbage in an entry: it decodes to nothing and resolves to 0.
    record[4] = 5;
    // The length byte of entry 0 becomes 5 and its characters become non-hex text. That entry then
    // decodes to an empty host, while the count of two still yields two results.
    std::copy_n("zz!!q", 5, record.begin() + 5);
    const auto hosts = DecodeKeyRecord(record, "hopsa#!!*");
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts[0], "");
    EXPECT_EQ(ResolveIpv4(hosts[0]), 0u);
}

TEST(KeyRecord, ResolvesFirstIpv4InNetworkByteOrder) {
    EXPECT_EQ(ResolveIpv4("127.0.0.1"), 0x0100007Fu);
    EXPECT_EQ(ResolveIpv4("10.1.2.3"), 0x0302010Au);
    EXPECT_EQ(ResolveIpv4("localhost"), 0x0100007Fu);
    EXPECT_EQ(ResolveIpv4("999.1.1.1"), 0u);
    EXPECT_EQ(ResolveIpv4(""), 0u);
    EXPECT_EQ(WireIpv4ToText(0x0302010A), "10.1.2.3");
}

TEST_F(KeyLibraryTest, LoadsTheLibraryFromAppPathAndReadsItsHostList) {
    InstallLibrary();
    Write("vemro_C.txt", "# hall servers\n127.0.0.1\n\n  10.0.0.8  # second\nlocalhost\n");
    TzovChatCFG cfg;
    cfg.LoadConfig();
    EXPECT_EQ(cfg.HallServers, (std::vector<std::uint32_t>{0x0100007F, 0x0800000A, 0x0100007F}));
}

TEST_F(KeyLibraryTest, WithoutAHostListTheLibraryOffersLoopback) {
    InstallLibrary();
    // No vemro_C.txt is written here, so the result is loopback alone.
    EXPECT_EQ(LoadHallServers(AppPaths::AppPath(), kDefaultServerEntryKey),
              std::vector<std::uint32_t>{0x0100007F});
}

TEST_F(KeyLibraryTest, LibraryAndClientShareAnOverriddenServerEntryKey) {
    InstallLibrary();
    Write("vemro_C.txt", "10.9.8.7\n");
    // The same ServerEntryKey from Config.ini is used when the library encodes and when the client
    // decodes.
    Write("Config.ini", "[Keys]\nServerEntryKey=another key\n");
    TzovChatCFG cfg;
    cfg.LoadConfig();
    EXPECT_EQ(cfg.HallServers, std::vector<std::uint32_t>{0x0708090A});
    // The built-in key cannot read those entries.
    const KeyRecord record = CallKeyClient(Path("vemro_C.key"));
    const auto hosts = DecodeKeyRecord(record, kDefaultServerEntryKey);
    // Under the built-in key the single entry still decodes to some text, just not the host.
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_NE(hosts[0], "10.9.8.7");
    EXPECT_EQ(DecodeKeyRecord(record, "another key"), std::vector<std::string>{"10.9.8.7"});
}

TEST_F(KeyLibraryTest, MissingOrForeignLibrariesGiveAnEmptyList) {
    // With no library present, and again with a file that is not a library, the result is an empty
    // list rather than a failure.
    EXPECT_TRUE(LoadHallServers(AppPaths::AppPath(), kDefaultServerEntryKey).empty());
    Write("vemro_C.key", "not a library");
    EXPECT_TRUE(LoadHallServers(AppPaths::AppPath(), kDefaultServerEntryKey).empty());
    // A relative path is never handed to the loader (no search path).
    const KeyRecord record = CallKeyClient(QStringLiteral("vemro_C.key"));
    // The result equals a value-initialized record.
    EXPECT_EQ(record, KeyRecord{});
}

}  // namespace
}  // namespace zov
