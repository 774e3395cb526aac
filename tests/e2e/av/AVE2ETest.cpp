// The audio/video panels end to end: a zovserver process and zovbots whose
// rooms run the real media glue (RoomMedia) with headless panels. A bot on
// a public microphone sends the test pattern and a tone; a watching bot's
// panel shows the pattern (PSNR) and plays the tone once the holder's
// send-audio switch is on; the panel's switches pause and resume its link
// (the relay's subscriptions go and come back); camera index -1 sends sound
// only; a private microphone is watched in a floating panel; leaving stops
// the links and the sending.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include "Store.h"
#include "ZovserverProcessFixture.h"
#include "media/audio/VirtualAudio.h"

namespace {

using Match = std::function<bool(const QJsonObject&)>;

// Returns a matcher that holds only when the report's value under key equals value exactly; the
// key pointer is captured, so it must outlive the matcher, which string literals do.
Match Field(const char* key, const QJsonValue& value) {
    return [key, value](const QJsonObject& o) { return o.value(QString::fromUtf8(key)) == value; };
}
// Both matchers must hold; b is not tried when a already fails.
Match Both(Match a, Match b) {
    return [a, b](const QJsonObject& o) { return a(o) && b(o); };
}
// A missing or non-numeric key reads as 0, so it matches only when value is 0 or below.
Match AtLeast(const char* key, double value) {
    return [key, value](const QJsonObject& o) {
        return o.value(QString::fromUtf8(key)).toDouble() >= value;
    };
}

// The strongest of a few frequencies in the middle of what a recording heard
// (Goertzel; the recording keeps silent gaps where nothing played).
double StrongestHz(const std::vector<std::int16_t>& pcm, std::initializer_list<double> candidates) {
    // Samples quieter than 1000 count as silence, so the gaps at the recording's ends are trimmed
    // before measuring.
    const auto loud = [](std::int16_t s) { return std::abs(static_cast<int>(s)) > 1000; };
    const auto first = std::find_if(pcm.begin(), pcm.end(), loud);
    // base() of the reverse iterator points one past the last loud sample, which makes [first,
    // last) the loud span.
    const auto last = std::find_if(pcm.rbegin(), pcm.rend(), loud).base();
    // An empty or entirely quiet recording has no strongest frequency and gives 0.
    if (first >= last) {
        return 0;
    }
    const auto span = static_cast<std::size_t>(last - first);
    // Starts a quarter into the loud span and reads at most half of it, capped at one second: a
    // 64000-sample span gives from = first + 16000 and n = min(32000, 16000) = 16000.
    const std::size_t from = static_cast<std::size_t>(first - pcm.begin()) + span / 4;
    const std::size_t n = std::min<std::size_t>(span / 2, 16000);
    double best = 0;
    double bestPower = -1;
    for (const double hz : candidates) {
        // The Goertzel coefficient assumes 16 kHz samples, the rate LoadWavAs16kMono returns.
        const double k = 2 * std::cos(2 * M_PI * hz / 16000);
        double s1 = 0;
        double s2 = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double s = pcm[from + i] + k * s1 - s2;
            s2 = s1;
            s1 = s;
        }
        // The squared magnitude of that frequency's bin; on a tie, the earlier candidate stays
        // best.
        const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            best = hz;
        }
    }
    return best;
}

class AVE2E : public zov::testing::ZovserverProcessFixture {
protected:
    // Runs once for the whole suite, before any test's SetUp.
    static void SetUpTestSuite() { EnsureCoreApplication("av_e2e_test"); }

    void SetUp() override {
        consolePath_ = work_.filePath(QStringLiteral("console.sock"));
        // Each test gets a fresh server whose database has mic_request_interval_ms set to 0 before
        // it starts, and whose console socket StreamsShow queries.
        StartZovserver(
            QStringLiteral("av.db"),
            [](zov::server::Store& store) { store.PutSetting("mic_request_interval_ms", "0"); }, 0,
            {QStringLiteral("--console-socket"), consolePath_});
    }

    // The bot's number out-parameter is not used. EXPECT rather than ASSERT is used because a
    // reference must be returned, so a failed room entry is logged and the test goes on with the
    // bot.
    BotProcess& InRoom(int user, const char* password) {
        int number = 0;
        BotProcess& bot = LoggedInBot(user, password, &number);
        bot.Command(QStringLiteral("enter 1001"));
        EXPECT_TRUE(bot.Wait(QStringLiteral("room-entered"), Field("room", 1001))) << bot.Log();
        return bot;
    }

    // Polls the console's relay streams until `part` shows (or not).
    bool StreamsShow(const QString& part, bool shown = true) {
        QElapsedTimer clock;
        clock.start();
        // Waits up to 15 s, one console query every 200 ms.
        while (clock.elapsed() < 15000) {
            const auto reply = ConsoleReply(consolePath_, QStringLiteral("streams"));
            // A missing reply counts as no match and polling continues; with shown false, this
            // waits for part to disappear.
            if (reply && QString::fromUtf8(*reply).contains(part) == shown) {
                return true;
            }
            QThread::msleep(200);
        }
        return false;
    }

    // The panel report once its pictures have been coming for a while.
    std::optional<QJsonObject> Watch(BotProcess& bot, const Match& match) {
        // Gives up after 30 s and returns an empty optional, which the callers assert on.
        return bot.Wait(QStringLiteral("av-watch"), match, 30000);
    }

    QString consolePath_;
};

TEST_F(AVE2E, APublicHolderIsSeenAndHeardOnlyAfterHisSendAudioSwitch) {
    BotProcess& holder = InRoom(10004, "member123");
    BotProcess& watcher = InRoom(10005, "user123");
    const QString frames = work_.filePath(QStringLiteral("frames"));
    const QString heard = work_.filePath(QStringLiteral("heard.wav"));
    watcher.Command(QStringLiteral("av 1001 watch --frames %1 --audio-out %2").arg(frames, heard));
    holder.Command(QStringLiteral("av 1001 send --audio tone:440 --video pattern"));
    holder.Command(QStringLiteral("mic 1001 1"));
    const auto sending = holder.Wait(QStringLiteral("av-sending"));
    ASSERT_TRUE(sending) << holder.Log();
    // Camera 0 is what the pattern source reports; the sound-only test expects -1.
    EXPECT_EQ(sending->value(QStringLiteral("camera")).toInt(), 0);
    ASSERT_TRUE(
        watcher.Wait(QStringLiteral("av-watching"), Both(Field("panel", 0), Field("user", 10004))))
        << watcher.Log();

    // Pictures, but no sound while the holder's switch is off.
    const auto silent = Watch(watcher, AtLeast("shown", 24));
    // At least 24 pictures are shown before the sound is checked, so heardMs 0 is measured over a
    // running link and not an idle one.
    ASSERT_TRUE(silent) << watcher.Log();
    EXPECT_EQ(silent->value(QStringLiteral("heardMs")).toInt(), 0);
    // Every shown picture must match the pattern at 32 dB PSNR or better, and none may fall below
    // it.
    EXPECT_GE(silent->value(QStringLiteral("minPsnr")).toDouble(), 32.0);
    EXPECT_EQ(silent->value(QStringLiteral("below32")).toInt(), 0);
    EXPECT_TRUE(silent->value(QStringLiteral("link")).toBool());
    EXPECT_TRUE(StreamsShow(QStringLiteral("viewer 10005")));

    holder.Command(QStringLiteral("av 1001 audio on"));
    // Turning the send-audio switch on must bring at least 3 s of heard sound to the watcher.
    const auto loud = Watch(watcher, AtLeast("heardMs", 3000));
    ASSERT_TRUE(loud) << watcher.Log();
    EXPECT_GT(loud->value(QStringLiteral("level")).toInt(), 10);

    // The picture switch pauses the panel: the subscription goes and comes back.
    watcher.Command(QStringLiteral("av 1001 switches 0 0 1"));
    ASSERT_TRUE(Watch(watcher, Field("link", false))) << watcher.Log();
    EXPECT_TRUE(StreamsShow(QStringLiteral("viewer 10005"), false));
    watcher.Command(QStringLiteral("av 1001 switches 0 1 1"));
    ASSERT_TRUE(Watch(watcher, Field("link", true))) << watcher.Log();
    EXPECT_TRUE(StreamsShow(QStringLiteral("viewer 10005")));
    // The first report after resuming is the baseline, and eight more pictures must follow it to
    // prove frames really flow again.
    const auto resumed = Watch(watcher, Field("link", true));
    ASSERT_TRUE(resumed);
    EXPECT_TRUE(
        Watch(watcher, AtLeast("shown", resumed->value(QStringLiteral("shown")).toDouble() + 8)))
        << "pictures come again";

    // Leaving the microphone stops the holder's sending and the watcher's panel.
    holder.Command(QStringLiteral("mic 1001 0"));
    EXPECT_TRUE(holder.Wait(QStringLiteral("av-stopped"), Field("what", QStringLiteral("send"))))
        << holder.Log();
    const auto stopped =
        watcher.Wait(QStringLiteral("av-stopped"),
                     Both(Field("what", QStringLiteral("watch")), Field("panel", 0)));
    ASSERT_TRUE(stopped) << watcher.Log();
    // The recording's path comes from the stop report, so the WAV is read only after the panel has
    // closed it.
    const QString wav = stopped->value(QStringLiteral("wav")).toString();
    std::string error;
    const auto pcm = zov::audio::LoadWavAs16kMono(wav.toStdString(), &error);
    // More than two seconds of 16 kHz sound is required.
    ASSERT_GT(pcm.size(), 16000u * 2) << error;
    // The candidates include the octaves 220 and 880 Hz, so a halved or doubled pitch fails the
    // check.
    EXPECT_EQ(StrongestHz(pcm, {220, 330, 440, 550, 880}), 440);
    // Panel 0 saves its pictures as PNGs prefixed p0-, and at least one must match the pattern.
    EXPECT_FALSE(QDir(frames).entryList({QStringLiteral("p0-*pattern*.png")}).isEmpty());
    EXPECT_TRUE(StreamsShow(QStringLiteral("viewer 10005"), false));
}

TEST_F(AVE2E, CameraIndexMinusOneSendsSoundWithoutPictures) {
    BotProcess& holder = InRoom(10004, "member123");
    BotProcess& watcher = InRoom(10005, "user123");
    watcher.Command(QStringLiteral("av 1001 watch"));
    holder.Command(QStringLiteral("av 1001 send --video none"));
    holder.Command(QStringLiteral("av 1001 audio on"));
    holder.Command(QStringLiteral("mic 1001 1"));
    const auto sending = holder.Wait(QStringLiteral("av-sending"));
    ASSERT_TRUE(sending) << holder.Log();
    // With --video none the holder reports camera -1, and the watcher shows no pictures while
    // still hearing sound.
    EXPECT_EQ(sending->value(QStringLiteral("camera")).toInt(), -1);
    const auto heard = Watch(watcher, AtLeast("heardMs", 2000));
    ASSERT_TRUE(heard) << watcher.Log();
    EXPECT_EQ(heard->value(QStringLiteral("shown")).toInt(), 0);
}

TEST_F(AVE2E, APrivateMicrophoneIsWatchedInAFloatingPanelUntilTheViewerLeaves) {
    BotProcess& owner = InRoom(10004, "member123");
    BotProcess& viewer = InRoom(10005, "user123");
    viewer.Command(QStringLiteral("av 1001 watch"));
    owner.Command(QStringLiteral("av 1001 audio on"));
    // Microphone state 2 is the state the viewer must see before it can open the floating panel.
    owner.Command(QStringLiteral("mic 1001 2"));
    ASSERT_TRUE(owner.Wait(QStringLiteral("av-sending"))) << owner.Log();
    ASSERT_TRUE(
        viewer.Wait(QStringLiteral("mic-state"), Both(Field("user", 10004), Field("state", 2))))
        << viewer.Log();
    // Opening video for user 10004 puts the watch in panel -1 instead of a room panel.
    viewer.Command(QStringLiteral("video 1001 10004"));
    ASSERT_TRUE(
        viewer.Wait(QStringLiteral("av-watching"), Both(Field("panel", -1), Field("user", 10004))))
        << viewer.Log();
    const auto seen = Watch(viewer, Both(AtLeast("shown", 16), AtLeast("heardMs", 1000)));
    ASSERT_TRUE(seen) << viewer.Log();
    EXPECT_EQ(seen->value(QStringLiteral("panel")).toInt(), -1);
    EXPECT_GE(seen->value(QStringLiteral("minPsnr")).toDouble(), 32.0);

    // The viewer's leaving closes only its own panel and relay subscription; the owner's stream is
    // checked separately at 215 after the owner leaves.
    viewer.Command(QStringLiteral("leave 1001"));
    EXPECT_TRUE(viewer.Wait(QStringLiteral("av-stopped"), Field("panel", -1))) << viewer.Log();
    EXPECT_TRUE(StreamsShow(QStringLiteral("viewer 10005"), false));
    owner.Command(QStringLiteral("leave 1001"));
    EXPECT_TRUE(owner.Wait(QStringLiteral("av-stopped"), Field("what", QStringLiteral("send"))))
        << owner.Log();
    EXPECT_TRUE(StreamsShow(QStringLiteral("stream 10004"), false));
}

}  // namespace
