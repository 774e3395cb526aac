// What the server may send to peers that have not proven their address, on
// the manual clock.

#include <gtest/gtest.h>

#include "SourceProof.h"

namespace zov::server {
namespace {

constexpr std::uint32_t kVictim = 0x0200000A;
constexpr std::uint32_t kOther = 0x0300000A;

class SourceProofTest : public ::testing::Test {
protected:
    ManualScheduler clock_;
    SourceProofLimits limits_{1000, 10000, 600000, 100000};
};

TEST_F(SourceProofTest, UnprovenPortsShareACappedBudgetPerAddress) {
    SourceProof proof(clock_, limits_);
    // Forged requests naming many ports of one address: one transmission
    // each until the address's bytes are spent.
    EXPECT_EQ(proof.Admit(kVictim, 1, 400), 1);
    EXPECT_EQ(proof.Admit(kVictim, 2, 400), 1);
    EXPECT_EQ(proof.Admit(kVictim, 3, 400), 0);
    EXPECT_EQ(proof.Admit(kVictim, 3, 200), 1);
    EXPECT_EQ(proof.Admit(kVictim, 4, 1), 0);
    // Another address has its own budget.
    EXPECT_EQ(proof.Admit(kOther, 1, 1000), 1);
    // A port that acknowledges is answered in full and gives its bytes back.
    proof.Acknowledged(kVictim, 2);
    EXPECT_TRUE(proof.Proven(kVictim, 2));
    EXPECT_EQ(proof.Admit(kVictim, 2, 50000), TPackUdp::kMaxTransmissions);
    EXPECT_EQ(proof.Admit(kVictim, 5, 400), 1);
    // A session holder is vouched for.
    proof.Vouch(kVictim, 6);
    EXPECT_EQ(proof.Admit(kVictim, 6, 50000), TPackUdp::kMaxTransmissions);
}

TEST_F(SourceProofTest, WindowsEndCountingTheSilentPeersAndProofGoesStaleWhenIdle) {
    SourceProof proof(clock_, limits_);
    proof.Admit(kVictim, 1, 600);
    proof.Admit(kVictim, 2, 300);
    proof.Admit(kVictim, 3, 300);  // withheld
    proof.Admit(kOther, 7, 10);
    proof.Acknowledged(kOther, 7);
    clock_.Advance(5000);
    const SourceProof::Silent early = proof.Sweep();
    EXPECT_EQ(early.peers, 0u);  // the window is still open
    EXPECT_EQ(early.withheldBytes, 300u);
    clock_.Advance(5000);
    const SourceProof::Silent silent = proof.Sweep();
    EXPECT_EQ(silent.peers, 2u);
    EXPECT_EQ(silent.withheldBytes, 0u);
    EXPECT_EQ(silent.example.rfind("10.0.0.2:", 0), 0u) << silent.example;
    EXPECT_EQ(proof.SilentPeersTotal(), 2u);
    // A fresh window: the budget is back.
    EXPECT_EQ(proof.Admit(kVictim, 3, 1000), 1);
    EXPECT_TRUE(proof.Proven(kOther, 7));
    clock_.Advance(600001);
    EXPECT_FALSE(proof.Proven(kOther, 7));
    EXPECT_EQ(proof.Admit(kOther, 7, 10), 1);
}

TEST_F(SourceProofTest, TheTableIsBoundedByForgettingTheOldestWindow) {
    SourceProofLimits small = limits_;
    small.maxTracked = 3;
    SourceProof proof(clock_, small);
    for (std::uint32_t address = 1; address <= 10; ++address) {
        EXPECT_EQ(proof.Admit(address, 1, 1000), 1);
        clock_.Advance(1);
    }
    // The seven forgotten windows count as silent; the last three are live.
    EXPECT_EQ(proof.SilentPeersTotal(), 7u);
    EXPECT_EQ(proof.Admit(10, 2, 1), 0);
    EXPECT_EQ(proof.Admit(1, 2, 1000), 1);
}

}  // namespace
}  // namespace zov::server
