// Media-ticket scrambling and its reading by the relay; the adapter address.
#include <gtest/gtest.h>

#include "TestBytes.h"
#include "transport/Coding.h"

namespace zov {
namespace {

using test::Hex;

// Each case gives a text, a start byte and a 13-byte key, and expects the start byte as the first
// hex pair, followed by one uppercase pair per text byte, so an empty text yields the start byte
// alone.
TEST(TicketTest, HandWorkedValues) {
    const std::string zeroKey(13, '\0');
    std::string firstFF = zeroKey;
    firstFF[0] = '\xFF';
    const struct {
        std::string text;
        std::uint8_t start;
        std::string key;
        std::string expected;
    } cases[] = {
        {"", 0x3C, zeroKey, "3C"},
        {"\x05", 0x10, zeroKey, "1015"},        // 5 + 16 = 21
        {"\x05", 0x10, firstFF, "10EA"},        // 21 XOR FF
        {"\x01", 0xFF, zeroKey, "FF01"},        // (1 + 255) mod 255
        {"\x05\x15", 0x10, firstFF, "10EA00"},  // (15 + EA) mod 255 = 0, key byte 2 is 0
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScrambleTicketWith(c.text, c.start, c.key), c.expected);
    }
}

TEST(TicketTest, RelayReadsBackTheTicket) {
    // For every ticket and start byte, the result must be two hex digits per ticket byte plus two
    // for the start byte, uppercase only, and must read back unchanged; the 26-digit ticket is
    // longer than the key, so key bytes are reused.
    for (const std::string ticket : {"123456789", "100000000", "999999999", "7",
                                     "12345678901234567890123456"}) {  // wraps the 13-byte key
        for (int start : {0, 1, 128, 254, 255}) {
            const std::string scrambled =
                ScrambleTicketWith(ticket, static_cast<std::uint8_t>(start));
            ASSERT_EQ(scrambled.size(), 2 * (ticket.size() + 1));
            EXPECT_EQ(scrambled.find_first_not_of("0123456789ABCDEF"), std::string::npos);
            EXPECT_EQ(UnscrambleTicket(scrambled), ticket) << ticket << " " << start;
        }
        // ScrambleTicket picks its own start byte, and its output must read back as well.
        EXPECT_EQ(UnscrambleTicket(ScrambleTicket(ticket)), ticket);
    }
}

TEST(TicketTest, MediaLoginCutKeepsNineDigitTickets) {
    // Twenty hex characters hold the start byte plus nine ticket bytes, so a nine-digit ticket
    // survives the cut whole and a ten-digit one loses its last digit.
    const std::string login = ScrambleTicket("987654321").substr(0, 20);
    EXPECT_EQ(UnscrambleTicket(login), "987654321");
    EXPECT_EQ(UnscrambleTicket(ScrambleTicket("9876543210").substr(0, 20)), "987654321");
}

TEST(TicketTest, EveryByteButTheLastRoundTrips) {
    std::string all;
    // The loop stops at 254 because byte 255 reads back differently, as the next check shows.
    for (int b = 0; b < 255; ++b)
        all.push_back(static_cast<char>(b));
    EXPECT_EQ(UnscrambleTicket(ScrambleTicketWith(all, 77)), all);
    // 255 and 0 scramble alike; the reading gives 0 (tickets are digits).
    EXPECT_EQ(UnscrambleTicket(ScrambleTicketWith("\xFF", 77)), std::string(1, '\0'));
}

// A ticket scrambled with another key differs from the default-key result and reads back only when
// UnscrambleTicket is given that same key.
TEST(TicketTest, KeyIsASettingAndMustMatch) {
    const std::string otherKey = Hex("00112233445566778899AABBCC");
    const std::string scrambled = ScrambleTicketWith("123456789", 9, otherKey);
    EXPECT_NE(scrambled, ScrambleTicketWith("123456789", 9));
    EXPECT_EQ(UnscrambleTicket(scrambled, otherKey), "123456789");
    EXPECT_NE(UnscrambleTicket(scrambled), "123456789");
}

TEST(TicketTest, MalformedLoginTextIsRejected) {
    // Empty text, an odd digit count, non-hex digits and an embedded space all give no value,
    // while lowercase hex such as "5a" is accepted.
    for (const char* bad : {"", "A", "ABC", "GG", "12 4"}) {
        EXPECT_FALSE(UnscrambleTicket(bad).has_value()) << bad;
    }
    EXPECT_EQ(UnscrambleTicket("5a"), "");  // start byte only
}

// Builds a NetInterface from its index, loopback flag, up flag and the hardware address given as
// hex and turned into raw bytes by Hex.
NetInterface Iface(int index, bool loopback, bool up, std::string_view hex) {
    return {index, loopback, up, Hex(hex)};
}

TEST(MacAddressTest, PicksFirstUsableInterface) {
    // The cases spell out the choice: loopback interfaces and addresses that are all zero or not
    // six bytes long are skipped, the lowest index wins among the rest, an interface that is up
    // beats one that is down, a down one is still taken when nothing else qualifies, and the
    // result is uppercase hex or empty.
    const struct {
        const char* what;
        std::vector<NetInterface> list;
        std::string expected;
    } cases[] = {
        {"none", {}, ""},
        {"loopback only", {Iface(1, true, true, "000000000000")}, ""},
        {"one adapter",
         {Iface(1, true, true, "000000000000"), Iface(2, false, true, "0242ac11000a")},
         "0242AC11000A"},
        {"lowest index first",
         {Iface(5, false, true, "BBBBBBBBBBBB"), Iface(3, false, true, "AAAAAAAAAAAA")},
         "AAAAAAAAAAAA"},
        {"up before down",
         {Iface(2, false, false, "AAAAAAAAAAAA"), Iface(3, false, true, "BBBBBBBBBBBB")},
         "BBBBBBBBBBBB"},
        {"down when nothing is up", {Iface(2, false, false, "AAAAAAAAAAAA")}, "AAAAAAAAAAAA"},
        {"zero and non-6-byte addresses skipped",
         {Iface(2, false, true, "000000000000"), Iface(3, false, true, "0102030405060708"),
          Iface(4, false, true, "")},
         ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PickMacAddress(c.list), c.expected) << c.what;
    }
}

TEST(MacAddressTest, ThisMachineGivesTwelveHexDigitsOrNothing) {
    // This reads the real adapters, so only the form of the result is checked, and only when one
    // is found.
    const std::string mac = GetMacAddress();
    if (!mac.empty()) {
        EXPECT_EQ(mac.size(), 12u);
        EXPECT_EQ(mac.find_first_not_of("0123456789ABCDEF"), std::string::npos) << mac;
    }
}

}  // namespace
}  // namespace zov
