// zovbot's audio through its link commands and zovserver's relay in this
// process: the tone's capture thread sends, the relay forwards on its
// receive thread, the watcher's link takes packets on its media thread into
// the cache, and play-out and reports run on the main thread. Built for
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "BotLinks.h"
#include "OpenRelay.h"
#include "PollingScheduler.h"
#include "media/audio/VirtualAudio.h"
#include "transport/EnvelopeKeys.h"
#include "transport/Udp.h"

namespace {

using namespace zov;

TEST(AudioBotThreads, BotLinksSendAToneThroughTheRelayToARecordingWatcher) {
    constexpr std::int32_t kHolder = 100;
    // Each entry maps a ticket to its holder; the sender uses the first ticket and the watcher the
    // second, with kHolder as the holder being watched.
    const std::map<std::int32_t, std::int32_t> tickets = {{111111111, kHolder}, {222222222, 200}};
    zov::testing::PollingScheduler scheduler;
    zov::testing::OpenRelay relay(scheduler, scheduler, tickets);
    std::string error;
    ASSERT_TRUE(relay.Open(&error)) << error;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString wav = dir.filePath(QStringLiteral("heard.wav"));

    std::vector<std::pair<QString, QJsonObject>> events;  // main thread only
    // Returns the most recent event of that name, since link-state and report events repeat.
    const auto last = [&](const QString& name) -> std::optional<QJsonObject> {
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (it->first == name)
                return it->second;
        }
        return std::nullopt;
    };
    zov::bot::BotLinks links(scheduler, [&](const QString& name, QJsonObject fields) {
        events.emplace_back(name, std::move(fields));
    });
    zov::bot::BotLinks::SendMedia send;
    send.audio = QStringLiteral("tone:440:-6");
    // The watcher is started only after the sender reports connected, and a timeout fails the test
    // at this point.
    links.Send(LoopbackIpv4(), relay.BoundPort(), 111111111, 10, 200, send);
    ASSERT_TRUE(scheduler.RunUntil(
        [&] {
            const auto state = last(QStringLiteral("link-state"));
            return state && state->value(QStringLiteral("state")) == QLatin1String("connected");
        },
        10'000));
    zov::bot::BotLinks::WatchMedia watch;
    watch.audioOut = wav;
    links.Watch(LoopbackIpv4(), relay.BoundPort(), kHolder, 222222222, watch);
    // Five played packets show sustained play-out, not a single packet getting through.
    const bool played = scheduler.RunUntil(
        [&] {
            const auto report = last(QStringLiteral("audio-watch"));
            return report && report->value(QStringLiteral("played")).toInteger() >= 5;
        },
        20'000);
    // Links and relay stop before the assertion, so their threads end even when the assertion
    // returns early.
    links.StopAll();
    relay.Close();
    ASSERT_TRUE(played) << events.size() << " events";
    EXPECT_EQ(last(QStringLiteral("link-send"))->value(QStringLiteral("audio")),
              QLatin1String("sending"));
    EXPECT_TRUE(last(QStringLiteral("audio-saved")));
    // A channel 2 stats event with received packets would mean probe traffic on the audio channel.
    const auto probes = std::count_if(events.begin(), events.end(), [](const auto& e) {
        return e.first == QLatin1String("link-stats") &&
               e.second.value(QStringLiteral("channel")).toInt() == 2 &&
               e.second.value(QStringLiteral("totalReceived")).toInteger() > 0;
    });
    EXPECT_EQ(probes, 0) << "channel 2 carries the audio, not probes";

    // The file is read back after StopAll, which ensures the watcher has finished writing it
    // (audio-saved).
    const auto heard = audio::LoadWavAs16kMono(wav.toStdString(), &error);
    ASSERT_FALSE(heard.empty()) << error;
    int peak = 0;
    for (std::int16_t s : heard)
        peak = std::max(peak, std::abs(int(s)));
    // A peak above 8000, about half the expected peak, allows for codec and resampling loss.
    EXPECT_GT(peak, 8000) << "the -6 dBFS tone (peak about 16400) was recorded";
}

}  // namespace
