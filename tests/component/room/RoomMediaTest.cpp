// The room's media glue (RoomMedia) with headless panels and the real
// components behind them, on a clock the test never moves (no link reaches
// a relay): the switches, the own sending, floating panels and the steps
// of closing the room.

#include <gtest/gtest.h>

#include "FakeMicPanels.h"
#include "media/audio/AudioDevices.h"
#include "media/audio/AudioReceiver.h"
#include "media/av/MediaService.h"
#include "media/video/VideoSource.h"
#include "protocol/HallRecords.h"
#include "room/RoomMedia.h"

namespace zov::testing {
namespace {

// Relay address and port 5000 shared by every panel user and every grant; the scheduler is never
// advanced, so links that start never reach it.
constexpr std::uint32_t kRelay = WireIpv4(0x7F000001);

// Builds a panel user whose nick follows the id (2001 gives "user2001"), always on the same relay
// and port.
MicPanelUser User(std::int32_t id) {
    MicPanelUser u;
    u.userId = id;
    u.nickName = QStringLiteral("user%1").arg(id);
    u.relayIp = kRelay;
    u.relayPort = 5000;
    return u;
}

// Members are built in declaration order, and media_ comes last because it holds references to
// service_ and panels_ and a lambda that reads camera_ and bumps cameraReads_.
class RoomMediaTest : public ::testing::Test {
protected:
    // Every grant carries the same relay, port and ticket 777; only the send-audio switch changes
    // between cases.
    MicSendSettings Grant(bool sendAudio) {
        MicSendSettings s;
        s.relayIp = kRelay;
        s.relayPort = 5000;
        s.mediaTicket = 777;
        s.sendAudio = sendAudio;
        return s;
    }

    ManualScheduler scheduler_;
    // The media service runs on the unmoved scheduler, with virtual audio devices (a "tone:440"
    // input, a "null" output) and a video factory that builds core sources for a camera index or
    // file.
    av::TMediaService service_{
        scheduler_,
        std::make_unique<audio::VirtualAudioDevices>(av::HostClock(), "tone:440", "null"),
        [](int index, const std::string& file) {
            return video::MakeCoreVideoSource(index, 0, true, file);
        },
        std::string(kDefaultTicketKey)};
    FakePanelFactory panels_{scheduler_};
    int camera_ = -1;
    int cameraReads_ = 0;
    // The camera callback reports camera_ at the moment RoomMedia asks, so a case sets camera_
    // before StartSending; -1 means no camera, and then the sender captures no pictures.
    RoomMedia media_{service_, panels_, [] { return 777; },
                     [this] {
                         ++cameraReads_;
                         return camera_;
                     }};
};

TEST_F(RoomMediaTest, SwitchesPauseTheRemotePanelAndAreInertOnThePictureOfALocalOne) {
    media_.ShowUser(0, User(2001), {});
    media_.ShowLocalUser(1, User(1000), {});
    av::TzovAVRecv* remote = media_.PublicReceiver(0);
    av::TzovAVRecv* local = media_.PublicReceiver(1);
    ASSERT_TRUE(remote && local);
    EXPECT_TRUE(remote->LinkRunning());
    EXPECT_FALSE(local->LinkRunning()) << "the own picture needs no link";

    struct Step {
        bool picture, sound;
        bool link, pictureOn, soundOn;  // of the remote panel
    };
    // Both panels get the same switches. On the remote panel, the link follows only the picture
    // switch and the sound follows only the sound switch. The local panel keeps its picture on and
    // its link off whatever is applied.
    const Step steps[] = {
        {false, true, false, false, true},  // the relay subscription goes
        {false, false, false, false, false},
        {true, false, true, true, false},  // ... and comes back, still silent
        {true, true, true, true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.picture) + std::to_string(s.sound));
        media_.ApplySwitches(0, s.picture, s.sound);
        media_.ApplySwitches(1, s.picture, s.sound);
        EXPECT_EQ(remote->LinkRunning(), s.link);
        EXPECT_EQ(remote->Picture().PictureOn(), s.pictureOn);
        EXPECT_EQ(remote->AudioRecv().Active(), s.soundOn);
        EXPECT_TRUE(local->Picture().PictureOn());
        EXPECT_FALSE(local->LinkRunning());
    }
    // The panel itself still logs the local position's switches, even though its receiver ignores
    // them.
    EXPECT_EQ(panels_.log.back(), "p1 switches 1 1");
}

TEST_F(RoomMediaTest, EachGrantReadsTheCameraAndTheSendAudioSwitchDecidesTheSound) {
    struct Case {
        int camera;
        bool sendAudio;
        bool pictures;
    };
    // Grants follow one another without StopSending between them; each case checks the sender that
    // is current after its grant.
    const Case cases[] = {{0, true, true}, {-1, false, false}, {-1, true, false}};
    int reads = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.camera);
        camera_ = c.camera;
        media_.StartSending(Grant(c.sendAudio));
        // Each grant reads the camera exactly once, so the count tracks the case number: 1, 2, 3.
        EXPECT_EQ(cameraReads_, ++reads);
        ASSERT_TRUE(media_.Sending());
        EXPECT_EQ(media_.Sender()->Capturing(), c.pictures);
        ASSERT_NE(media_.Sender()->Audio().AudioSender(), nullptr);
        EXPECT_EQ(media_.Sender()->Audio().AudioSender()->IsCapturing(), c.sendAudio);
    }
    // SetSendAudio toggles capture on the running sender without a new grant.
    media_.SetSendAudio(false);
    EXPECT_FALSE(media_.Sender()->Audio().AudioSender()->IsCapturing());
    media_.SetSendAudio(true);
    EXPECT_TRUE(media_.Sender()->Audio().AudioSender()->IsCapturing());
    media_.StopSending();
    EXPECT_FALSE(media_.Sending());
    // After StopSending the sender object is still reachable but no longer captures.
    EXPECT_FALSE(media_.Sender()->Capturing());
}

TEST_F(RoomMediaTest, ClosingTakesFloatingPanelsLastFirstThenPublicOnesThenTheSending) {
    camera_ = 0;
    media_.ShowUser(0, User(2001), {});
    media_.ShowLocalUser(2, User(1000), {});
    media_.StartSending(Grant(false));
    media_.OpenFloating(User(3001), 2, false, {});
    media_.OpenFloating(User(3002), 3, false, {});
    // The repeat moves 3001 behind 3002 instead of adding a third panel, as the order {3002, 3001}
    // and the count of 2 show.
    media_.OpenFloating(User(3001), 2, false, {});  // opened again: replaces the first
    EXPECT_EQ(media_.FloatingUsers(), (std::vector<std::int32_t>{3002, 3001}));
    EXPECT_EQ(panels_.FloatingCount(), 2u);
    av::TzovAVRecv* floating = media_.FloatingReceiver(3002);
    ASSERT_NE(floating, nullptr);
    EXPECT_TRUE(floating->LinkRunning());

    panels_.log.clear();
    bool sendingStopped = false;
    // The callback checks the panel log at the moment sending stops: all six panel entries must
    // already be there.
    media_.OnSendingChanged = [&](bool sending) {
        EXPECT_EQ(panels_.log.size(), 6u) << "the sending stops last";
        sendingStopped = !sending;
    };
    media_.Close();
    // Floating panels close newest first, each stopped then destroyed, then the public panels stop
    // in position order.
    EXPECT_EQ(panels_.log, (std::vector<std::string>{"f3001 stop", "destroy", "f3002 stop",
                                                     "destroy", "p0 stop", "p2 stop"}));
    EXPECT_TRUE(sendingStopped);
    EXPECT_EQ(panels_.FloatingCount(), 0u);
    EXPECT_EQ(service_.Receivers(), 0);

    // After Close, nothing is added to the panel log, so its size stays at six.
    media_.ShowUser(1, User(2002), {});  // a closed room shows nothing more
    EXPECT_EQ(panels_.log.size(), 6u);
}

TEST_F(RoomMediaTest, StoppingAPanelStopsItsLinkAndAStoppedPanelIgnoresSwitches) {
    media_.ShowUser(0, User(2001), {});
    // The remaining time shows up in the log as "p0 time 5000".
    media_.SetMicCanUser(0, 5000);
    media_.StopPanel(0);
    // The second StopPanel on an already stopped panel adds no log entry, and no receiver is left
    // at position 0.
    media_.StopPanel(0);
    EXPECT_EQ(media_.PublicReceiver(0), nullptr);
    // The panel still logs the switches, but no receiver exists to act on them.
    media_.ApplySwitches(0, false, false);
    // Position 7 is outside the panels, so nothing is logged.
    media_.ShowUser(7, User(2002), {});  // no such position
    EXPECT_EQ(panels_.log, (std::vector<std::string>{"p0 start 2001", "p0 time 5000", "p0 stop",
                                                     "p0 switches 0 0"}));
}

}  // namespace
}  // namespace zov::testing
