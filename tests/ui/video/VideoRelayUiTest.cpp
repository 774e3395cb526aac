// zovbot's test pattern sender through the relay into a video area under
// Xvfb, beside the sender's own picture: the relay on loopback, a sending and
// a receiving media link, and the areas painted on the GUI thread.
#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QImage>
#include <QWidget>
#include <cstdio>
#include <map>
#include <vector>

#include "BotVideo.h"
#include "OpenRelay.h"
#include "UiTestSupport.h"
#include "common/Clock.h"
#include "media/link/MediaLinks.h"
#include "media/video/VideoSource.h"
#include "media/video/ui/VideoArea.h"
#include "media/video/ui/VideoPaintBox.h"
#include "transport/Udp.h"

namespace zov::video {
namespace {

// kHolder is the id both the watching link and the pattern sender start with; kViewer appears only
// in the relay's ticket map.
constexpr std::int32_t kHolder = 100, kViewer = 200;
// The relay maps each ticket to an id: the sending link presents 111111111 (kHolder) and the
// watching link 222222222 (kViewer).
const std::map<std::int32_t, std::int32_t> kTickets = {{111111111, kHolder}, {222222222, kViewer}};

TEST(VideoRelay, ABotsPatternThroughTheRelayBesideTheOwnPicture) {
    QtScheduler scheduler;
    zov::testing::OpenRelay relay(scheduler, scheduler, kTickets);
    std::string error;
    // Both links need the relay's BoundPort, so an open failure ends the test here with the
    // relay's error text.
    ASSERT_TRUE(relay.Open(&error)) << error;

    QWidget window;
    window.setWindowTitle(QStringLiteral("视频"));
    auto* layout = new QHBoxLayout(&window);
    auto* remote = new VideoArea(scheduler);
    auto* own = new VideoArea(scheduler);
    for (VideoArea* area : {remote, own}) {
        area->setFixedSize(176, 144);  // unscaled: the painted bytes are the decoded ones
        layout->addWidget(area);
    }
    window.show();
    // The areas are started only once the shown window has laid them out at their fixed 176-pixel
    // width.
    ASSERT_TRUE(uitest::WaitFor([&] { return remote->width() == 176 && own->width() == 176; }));
    remote->Start();
    own->Start();

    // The receiving link hands over every audio/video pack; only the video channel is fed into the
    // remote area's picture.
    media::TzovRecvUDP watch(scheduler);
    watch.SetOnAVPack(
        [remote](media::TzovRecvUDP&, std::uint8_t channel, const std::uint8_t* d, int n) {
            if (channel == media::kVideoChannel) {
                remote->Picture().AddPacket(d, n);  // the link's receive thread
            }
        });
    media::TzovSendUDP link(scheduler);
    link.Start(0, std::string(), LoopbackIpv4(), relay.BoundPort(), 111111111);
    ASSERT_TRUE(uitest::WaitFor([&] { return link.State() == media::LinkState::Connected; }));
    // This link asks for kHolder's stream and is started only after the sending link reports
    // Connected.
    watch.Start(kHolder, std::string(), LoopbackIpv4(), relay.BoundPort(), true, true, 222222222);

    const auto pattern = bot::ParseVideoSource(QStringLiteral("pattern"));
    ASSERT_TRUE(pattern);
    // Each frame the pattern source yields goes out on the sending link's video channel, and from
    // there through the relay.
    bot::BotVideoSend send(*pattern, [&link](const std::uint8_t* f, int n) {
        link.SendPack(media::kVideoChannel, f, n);
    });
    // The own area gets frames directly from the sender, not through the relay.
    send.Sender().AddLocalView(
        own, [own](const std::uint8_t* f, int n) { own->Picture().ShowLocalFrame(f, n); });
    ASSERT_TRUE(send.Start(kHolder));

    // Both areas paint pictures of the pattern at full quality.
    double remotePsnr = 0;
    double ownPsnr = 0;
    // Each poll grabs both painted areas and keeps the best PSNR seen, so one early or partial
    // frame cannot fail the check; for example grabs of 28 then 33 dB keep 33. Polling stops once
    // both reach 32 dB or after 20000.
    EXPECT_TRUE(uitest::WaitFor(
        [&] {
            if (remote->PaintBox()->Painted() > 0) {
                remotePsnr =
                    std::max(remotePsnr, uitest::PatternPsnr(remote->PaintBox()->grab().toImage()));
            }
            if (own->PaintBox()->Painted() > 0) {
                ownPsnr = std::max(ownPsnr, uitest::PatternPsnr(own->PaintBox()->grab().toImage()));
            }
            return remotePsnr >= 32.0 && ownPsnr >= 32.0;
        },
        20000))
        << remotePsnr << " dB received, " << ownPsnr << " dB own";
    // at(0) throws if the relay holds no stream; a non-zero forwarded count shows the pictures
    // really passed the relay.
    EXPECT_GT(relay.relay().Streams().at(0).forwarded, 0u);
    EXPECT_TRUE(uitest::SaveArtifact(window, QStringLiteral("video"),
                                     QStringLiteral("video-relay-areas.png")));
    std::printf("screenshot: %s (%.1f dB received, %.1f dB own)\n",
                qPrintable(uitest::ArtifactDir(QStringLiteral("video")) + "/video-relay-areas.png"),
                remotePsnr, ownPsnr);

    // The sender stops first, then the links that carry its frames, then the areas they paint
    // into, and the relay last.
    send.Stop();
    link.Stop();
    watch.Stop();
    remote->Stop();
    own->Stop();
    relay.Close();
}

}  // namespace
}  // namespace zov::video

int main(int argc, char** argv) {
    return zov::uitest::RunUiTests(argc, argv, {});
}
