#pragma once
// Fixture of the loopback component tests: what a client session runs on when
// it talks to a LoopbackPeer over real sockets. Time is real and polled by the
// test's thread (clock.RunUntil), so the session's timers run there while its
// packet layer receives on its own thread. Peers and sessions the test creates
// in its body go before these members.

#include <gtest/gtest.h>

#include "PollingScheduler.h"
#include "protocol/RoomSelfInfo.h"
#include "session/ChatConfig.h"
#include "transport/Encrypt.h"

namespace zov::testing {

class LoopbackSessionTest : public ::testing::Test {
protected:
    PollingScheduler clock;
    TEncrypt encrypt;
    TzovChatCFG config;
    TRoomSelfInfo myUser;
};

}  // namespace zov::testing
