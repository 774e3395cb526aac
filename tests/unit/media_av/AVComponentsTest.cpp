// The panel components: the order of their start and stop steps, and a
// sender and a receiving panel through the relay with the virtual camera and
// tone: pictures drawn, sound played into the shared output, the level
// shown, pause and resume of the link.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "OpenRelay.h"
#include "PollingScheduler.h"
#include "media/audio/AudioDevices.h"
#include "media/audio/AudioReceiver.h"
#include "media/av/AVRecv.h"
#include "media/av/AVSend.h"
#include "media/av/MediaService.h"
#include "media/video/VideoPanelPicture.h"
#include "media/video/VideoSource.h"
#include "transport/EnvelopeKeys.h"
#include "transport/Udp.h"

namespace {

using namespace zov;

std::unique_ptr<av::TMediaService> MakeService(IScheduler& scheduler) {
    return std::make_unique<av::TMediaService>(
        scheduler,
        std::make_unique<audio::VirtualAudioDevices>(av::HostClock(), "tone:440:-6", "null"),
        [](int index, const std::string& file) {
            return video::MakeCoreVideoSource(index, 0, true, file);
        },
        std::string(kDefaultTicketKey));
}

// The expected lists pin the order. A sender starts its link, then video, then audio, each after
// its handler, and stops in reverse without handler steps. A receiver starts picture, audio, then
// link, and stops link, audio, then picture. A run whose link never started still logs "stop
// link".
TEST(AVComponents, StartAndStopStepsComeInTheirOrder) {
    ManualScheduler scheduler;  // never moved: no link reaches anyone
    auto service = MakeService(scheduler);
    std::vector<std::string> steps;
    const auto log = [&](std::string_view step) { steps.emplace_back(step); };

    auto sender = service->CreateSender();
    // Hooking OnStep before Start is what lets the log see every start step; hooked after, the
    // start steps would be missing from steps.
    sender->OnStep = log;
    sender->Start(0, "0", LoopbackIpv4(), 9, 0, "", 1);
    EXPECT_TRUE(sender->Active());
    sender->Stop();
    // The expected list holds one set of stop steps, so a second Stop on a stopped sender must add
    // nothing to the log.
    sender->Stop();
    EXPECT_EQ(steps, (std::vector<std::string>{"start link", "start video-handler", "start video",
                                               "start audio-handler", "start audio", "stop audio",
                                               "stop video", "stop link"}));

    // No draw or clear callbacks: this test only reads the step log, and the manual scheduler
    // never runs the picture.
    video::TVideoPanelPicture picture(scheduler, nullptr, nullptr);
    auto remote = service->CreateReceiver(picture, nullptr);
    steps.clear();
    remote->OnStep = log;
    remote->Start(2001, "a", false, LoopbackIpv4(), 9, 1);
    remote->Stop();
    // With "me" and true, the expected steps show picture and audio started but no "start link",
    // and LinkRunning stays false.
    remote->Start(1000, "me", true, LoopbackIpv4(), 9, 1);
    EXPECT_FALSE(remote->LinkRunning());
    remote->Stop();
    EXPECT_EQ(steps,
              (std::vector<std::string>{"start picture", "start audio", "start link", "stop link",
                                        "stop audio", "stop picture", "start picture",
                                        "start audio", "stop link", "stop audio", "stop picture"}));
    // Both counts are still 1 after Stop, while sender and remote are alive here; stopping does
    // not lower them.
    EXPECT_EQ(service->Senders(), 1);
    EXPECT_EQ(service->Receivers(), 1);
}

TEST(AVComponents, APanelShowsAndPlaysASenderThroughTheRelay) {
    constexpr std::int32_t kHolder = 100;
    zov::testing::PollingScheduler scheduler;
    // The relay pairs 111, the sender's last Start argument, with kHolder, and 222, the panel's
    // last argument, with 200. The panel starts with kHolder, so it reaches this sender's stream.
    zov::testing::OpenRelay relay(scheduler, scheduler, {{111, kHolder}, {222, 200}});
    std::string error;
    ASSERT_TRUE(relay.Open(&error)) << error;
    auto service = MakeService(scheduler);

    auto sender = service->CreateSender();
    sender->SetVideoMode(1);
    sender->SetCaptureFrameRate(8);
    sender->SetCompressFrameRate(100);
    sender->Start(0, "0", LoopbackIpv4(), relay.BoundPort(), 0, "", 111);
    sender->EnableCapture(true);

    std::atomic<int> drawn{0};
    video::TVideoPanelPicture picture(
        scheduler, [&](const video::Dib&, int, int, bool repaint) { drawn += repaint ? 0 : 1; },
        [] {});
    int level = -1;
    // Keeps the highest level reported, starting from -1; the wait below needs a level above 0, so
    // a report of 0 alone is not enough.
    auto panel = service->CreateReceiver(picture, [&](int v) { level = std::max(level, v); });
    panel->Start(kHolder, "holder", false, LoopbackIpv4(), relay.BoundPort(), 222);
    // Polls the scheduler until every sign of a live link holds or the 20'000 limit passes: three
    // new pictures, a level, over 500 mixed in the shared output, and audio data at the receiver.
    const bool live = scheduler.RunUntil(
        [&] {
            return drawn >= 3 && level > 0 && service->Mixer().GetStats().mixedMs > 500 &&
                   panel->AudioRecv().HasAudioData();
        },
        20'000);
    EXPECT_TRUE(live) << "drawn " << drawn << " level " << level;
    EXPECT_EQ(panel->RoutingFailures(), 0);
    EXPECT_EQ(service->Mixer().GetStats().streams, 1);

    panel->PauseAV();
    EXPECT_FALSE(panel->LinkRunning());
    EXPECT_FALSE(picture.PictureOn());
    // Snapshot before the pause; one draw is allowed after it for a frame already on its way.
    const int before = drawn;
    scheduler.RunFor(1500);
    EXPECT_LE(drawn - before, 1) << "a paused panel draws nothing new";
    panel->ResumeAV();
    EXPECT_TRUE(panel->LinkRunning());
    EXPECT_TRUE(scheduler.RunUntil([&] { return drawn >= before + 3; }, 20'000));

    panel->Stop();
    // Stopping the panel removes its stream, the only one; with it gone the mixer's device is
    // expected closed.
    EXPECT_EQ(service->Mixer().GetStats().streams, 0);
    EXPECT_FALSE(service->Mixer().GetStats().deviceOpen) << "the output closes with the last panel";
    sender->Stop();
    relay.Close();
}

}  // namespace
