// The relay records: sizes and field offsets on the wire, and the login text
// of a ticket.
#include <gtest/gtest.h>

#include <set>

#include "media/link/MediaRecords.h"
#include "transport/EnvelopeKeys.h"

namespace zov::media {
namespace {

TEST(MediaRecordsTest, RecordsHaveTheirExactSizesAndRoundTrip) {
    const Bytes login = LinkLogin{kReceiverLogin, "0A1B2C", 777, 0}.Write();
    ASSERT_EQ(login.size(), 33u);
    EXPECT_EQ(login[4], 6);  // length byte of the text
    EXPECT_EQ(PeekUInt32(login.data() + 25), 777u);
    const auto back = LinkLogin::Read(login.data(), 33);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->code, kReceiverLogin);
    EXPECT_EQ(back->loginText, "0A1B2C");
    EXPECT_EQ(back->user, 777);

    const Bytes reply = SenderLoginReply{1, 0x01020304}.Write();
    ASSERT_EQ(reply.size(), 13u);
    EXPECT_EQ(reply[4], 1);
    EXPECT_EQ(PeekUInt32(reply.data() + 5), 0x01020304u);

    const Bytes serving = ReceiverLoginReply{0x0100007F, 20050, "relay"}.Write();
    ASSERT_EQ(serving.size(), 218u);
    EXPECT_EQ(PeekUInt32(serving.data() + 12), 0x0100007Fu);
    EXPECT_EQ(serving[16] | serving[17] << 8, 20050);
    EXPECT_EQ((ReceiverLoginReply::Read(serving.data(), 218)->text), "relay");

    EXPECT_EQ((Subscribe{5, 3}.Write().size()), 12u);
    EXPECT_EQ(Leave{5}.Write().size(), 8u);

    // Wrong lengths and codes are not records.
    EXPECT_FALSE(SenderLoginReply::Read(reply.data(), 12));
    EXPECT_FALSE(ReceiverLoginReply::Read(serving.data(), 217));
    EXPECT_FALSE(LinkLogin::Read(reply.data(), 13));
    EXPECT_FALSE(Subscribe::Read(login.data(), 12));
}

struct TicketCase {
    std::int32_t ticket;
    std::size_t scrambledDigits;  // before the cut
    std::optional<std::int32_t> relayReads;
};

TEST(MediaRecordsTest, LoginTextKeepsTwentyCharactersOfTheScrambledTicket) {
    const std::string key(kDefaultTicketKey);
    const TicketCase cases[] = {
        {123456789, 20, 123456789},   // nine digits travel whole
        {1234567890, 22, 123456789},  // ten digits lose the last one
        {42, 6, 42},
    };
    for (const TicketCase& c : cases) {
        SCOPED_TRACE(c.ticket);
        const std::string text = MediaLoginText(c.ticket, key);
        EXPECT_EQ(text.size(), std::min<std::size_t>(c.scrambledDigits, 20));
        EXPECT_EQ(TicketFromLoginText(text, key), c.relayReads);
    }
    // A fresh start value per login: the texts differ (with overwhelming odds).
    std::set<std::string> texts;
    for (int i = 0; i < 16; ++i) {
        texts.insert(MediaLoginText(123456789, key));
    }
    EXPECT_GT(texts.size(), 1u);
    EXPECT_FALSE(TicketFromLoginText("not hex at all", key));
    EXPECT_FALSE(TicketFromLoginText("", key));
}

}  // namespace
}  // namespace zov::media
