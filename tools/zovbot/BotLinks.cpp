/*
 * Drives the bot's probe links on a scheduler. Send replaces the single sending link and starts a
 * timer that writes numbered, time-stamped probes on channels 1 and 2, unless video or audio takes
 * a channel. Watch adds one receiving link per user, and its media callback counts probes into
 * per-channel window and total counters. A second timer runs Report once a second: it emits send
 * counts, watcher state changes, video reports, per-channel statistics and repair deltas, then
 * clears the windows. Counters are shared between each media thread and Report under the watcher's
 * mutex. Because callbacks hold raw pointers to the sending link and to watchers, StopAll takes
 * down data sources before the links they use, and stops links before their watchers are freed.
 */
#include "BotLinks.h"

#include <QJsonArray>
#include <algorithm>
#include <cstring>

#include "common/GetTick.h"
#include "transport/Udp.h"

namespace zov::bot {

using namespace zov::media;

namespace {

// The return after the switch covers values outside the listed enumerators.
const char* StateName(LinkState s) {
    switch (s) {
        case LinkState::Idle:
            return "idle";
        case LinkState::LoggingIn:
            return "logging-in";
        case LinkState::Connected:
            return "connected";
        case LinkState::Refused:
            return "refused";
        case LinkState::NoAnswer:
            return "no-answer";
    }
    return "idle";
}

// Leading bytes of every probe. OnProbe drops anything on a probe channel that lacks them.
constexpr std::uint8_t kProbeMagic[4] = {'Z', 'P', 'R', 'B'};
// Probe numbers a watcher remembers (duplicate detection).
constexpr std::int32_t kMaxProbes = 4'000'000;

}  // namespace

// Both timers are created stopped; Send and Watch start them. audio_ is declared last, so emit_ is
// already initialized when it is handed to it.
BotLinks::BotLinks(IScheduler& scheduler, EmitFn emitEvent)
    : scheduler_(scheduler), emit_(std::move(emitEvent)), audio_(scheduler, emit_) {
    sendTimer_ = scheduler_.CreateTimer([this] { SendTick(); });
    reportTimer_ = scheduler_.CreateTimer([this] { Report(); });
}

// StopAll runs while the members that timer and link callbacks use still exist.
BotLinks::~BotLinks() {
    StopAll();
}

void BotLinks::Send(std::uint32_t address, std::uint16_t port, std::int32_t ticket, int rate,
                    int size, const SendMedia& media) {
    // The old video and audio senders hold a raw pointer to the old sender_, so they are stopped
    // before sender_ is replaced.
    sendTimer_->Stop();
    videoSend_.reset();  // no fragment goes to the old link after this
    audio_.StopSend();   // nor an audio packet
    if (sender_) {
        sender_->Stop();
    }
    sender_ = std::make_unique<TzovSendUDP>(scheduler_);
    // The size lies between the 16-byte header and what fits in one buffer slot after the channel
    // header; a requested 4 becomes 16.
    probeSize_ = std::clamp(size, kProbeHeader, TBufferUDP::kDefaultSlotSize - kChannelHeaderSize);
    rate = std::clamp(rate, 1, 20000);
    // At most one timer tick per 10 ms; several probes per tick above 100/s.
    const int intervalMs = std::max(10, 1000 / rate);
    perTick_ = std::max(1, rate * intervalMs / 1000);
    // The filler is written once; each tick overwrites only the number (bytes 4-7) and tick (bytes
    // 8-15).
    probe_.assign(static_cast<std::size_t>(probeSize_), 0xA5);
    std::memcpy(probe_.data(), kProbeMagic, 4);
    nextProbe_ = 0;
    sender_->Start(0, std::string(), address, port, ticket);  // the room passes user 0
    // Idle here makes SendTick emit link-state on the first tick that sees any other state.
    lastSendState_ = LinkState::Idle;
    bool videoStarted = false;
    if (media.video) {
        // Fragments before the link is connected are not sent: watchers wait
        // for the next key frame anyway.
        TzovSendUDP* link = sender_.get();
        videoSend_ = std::make_unique<BotVideoSend>(
            *media.video,
            [link](const std::uint8_t* f, int n) { link->SendPack(kVideoChannel, f, n); });
        // If the source fails to start, the video sender is dropped and channel 1 carries probes
        // again.
        videoStarted = videoSend_->Start(0);
        if (!videoStarted) {
            videoSend_.reset();
        }
    }
    QString audioState = QStringLiteral("off");
    if (!media.audio.isEmpty()) {
        // Packets before the link is connected are not sent.
        TzovSendUDP* link = sender_.get();
        const QString refused =
            audio_.StartSend(media.audio, [link](const std::uint8_t* p, std::size_t n) {
                return link->SendPack(kAudioChannel, p, static_cast<int>(n));
            });
        // An empty string from StartSend means the source was accepted. Any other text is its
        // refusal, forwarded as an error event.
        audioState = refused.isEmpty() ? QStringLiteral("sending") : QStringLiteral("no-source");
        if (!refused.isEmpty()) {
            emit_(QStringLiteral("error"), {{QStringLiteral("text"), refused}});
        }
    }
    sendTimer_->Start(intervalMs);
    reportTimer_->Start(1000);
    emit_(QStringLiteral("link-send"),
          {{QStringLiteral("relay"),
            QString::fromStdString(FormatIpv4(address)) + u':' + QString::number(port)},
           {QStringLiteral("rate"), rate},
           {QStringLiteral("size"), probeSize_},
           {QStringLiteral("video"),
            media.video ? (videoStarted ? QStringLiteral("sending") : QStringLiteral("no-source"))
                        : QStringLiteral("off")},
           {QStringLiteral("audio"), audioState}});
}

void BotLinks::SendTick() {
    if (!sender_) {
        return;
    }
    // State is polled only at the tick interval, so a state that lasts less than one interval is
    // never reported.
    const LinkState state = sender_->State();
    if (state != lastSendState_) {
        lastSendState_ = state;
        emit_(QStringLiteral("link-state"),
              {{QStringLiteral("link"), QStringLiteral("send")},
               {QStringLiteral("state"), QString::fromLatin1(StateName(state))}});
    }
    // Until Connected, nothing is sent and probe numbers do not advance.
    if (state != LinkState::Connected) {
        return;
    }
    for (int i = 0; i < perTick_; ++i) {
        // One number and tick go out on both probe channels, so watchers see the same numbers on
        // each. When video and audio take both channels, the number still advances although
        // nothing is sent.
        const std::int32_t number = nextProbe_++;
        const std::int64_t tick = TGetTick::SystemTickMs();
        std::memcpy(probe_.data() + 4, &number, 4);
        std::memcpy(probe_.data() + 8, &tick, 8);
        for (int channel : {kVideoChannel, kAudioChannel}) {
            if (channel == kVideoChannel && videoSend_) {
                continue;  // channel 1 carries the video
            }
            if (channel == kAudioChannel && audio_.Sending()) {
                continue;  // channel 2 carries the audio
            }
            // Only datagrams that SendPack accepted are counted; Report emits the count and clears
            // it.
            if (sender_->SendPack(channel, probe_.data(), probeSize_)) {
                ++sentWindow_;
            }
        }
    }
}

void BotLinks::Watch(std::uint32_t address, std::uint16_t port, std::int32_t user,
                     std::int32_t ticket, const WatchMedia& media) {
    auto w = std::make_unique<Watcher>();
    w->user = user;
    if (media.frames) {
        // The video watcher is created and started before the link starts, so the media thread
        // never meets a half-built Watcher.
        w->video = std::make_unique<BotVideoWatch>(scheduler_, *media.frames);
        w->video->SetOnShown([this, user](const BotVideoWatch::Shown& f) {
            emit_(QStringLiteral("link-frame"),
                  {{QStringLiteral("user"), user},
                   {QStringLiteral("number"), f.number},
                   {QStringLiteral("pattern"), f.pattern},
                   {QStringLiteral("psnr"), f.psnr},
                   {QStringLiteral("key"), f.key},
                   {QStringLiteral("stamp"), static_cast<qint64>(f.stamp)},
                   {QStringLiteral("file"), f.file}});
        });
        w->video->Start();
    }
    if (!media.audioOut.isEmpty()) {
        // The audio watch is keyed by user, which decides whether OnProbe diverts channel 2 for
        // this watcher.
        audio_.StartWatch(user, media.audioOut);  // before the first packet can arrive
    }
    w->link = std::make_unique<TzovRecvUDP>(scheduler_);
    // The Watcher lives on the heap under watchers_, so this pointer stays valid as the vector
    // grows. StopAll stops the link before freeing it.
    Watcher* raw = w.get();
    w->link->SetOnAVPack([this, raw](TzovRecvUDP&, std::uint8_t channel, const std::uint8_t* d,
                                     int n) { OnProbe(*raw, channel, d, n); });
    w->link->Start(user, std::string(), address, port, true, true, ticket);
    watchers_.push_back(std::move(w));
    // Started by both Send and Watch, so reports run whenever either kind of link exists.
    reportTimer_->Start(1000);
    emit_(QStringLiteral("link-watch"),
          {{QStringLiteral("user"), user},
           {QStringLiteral("relay"),
            QString::fromStdString(FormatIpv4(address)) + u':' + QString::number(port)}});
}

// Runs on the receiving link's media thread. Channels taken by video or audio are handed off
// before any probe parsing.
void BotLinks::OnProbe(Watcher& w, int channel, const std::uint8_t* data, int size) {
    if (channel == kVideoChannel && w.video) {
        w.video->Add(data, size);  // the cache takes its own copy under its lock
        return;
    }
    if (channel == kAudioChannel && audio_.Watching(w.user)) {
        audio_.AddPacket(w.user, data, static_cast<std::size_t>(size));  // copied into the cache
        return;
    }
    // Short packets and packets with the wrong magic are dropped without being counted at all.
    if (size < kProbeHeader || std::memcmp(data, kProbeMagic, 4) != 0) {
        return;
    }
    std::int32_t number = 0;
    std::int64_t tick = 0;
    std::memcpy(&number, data + 4, 4);
    std::memcpy(&tick, data + 8, 8);
    // Numbers outside 0..kMaxProbes-1 are dropped, which bounds how far seen can grow.
    if (number < 0 || number >= kMaxProbes) {
        return;
    }
    // Latency is only meaningful when sender and watcher read the same clock. A negative
    // difference counts as 0.
    const std::int64_t latency = std::max<std::int64_t>(0, TGetTick::SystemTickMs() - tick);
    // The filler is checked outside the lock. A damaged probe counts only as corrupt in totals,
    // and its number is not marked seen.
    const bool intact =
        std::all_of(data + kProbeHeader, data + size, [](std::uint8_t b) { return b == 0xA5; });
    std::lock_guard lock(w.lock);
    if (!intact) {
        ++w.totals[channel].corrupt;
        return;
    }
    ChannelCount& total = w.totals[channel];
    ChannelCount& window = w.counts[channel];
    if (total.seen.size() <= static_cast<std::size_t>(number)) {
        // Grows with 1024 spare entries: a probe numbered 5000 arriving first makes seen 6024
        // long, so numbers up to 6023 need no resize.
        total.seen.resize(static_cast<std::size_t>(number) + 1024, false);
    }
    // Duplicates are counted in both window and total, but change neither latency nor highest.
    if (total.seen[static_cast<std::size_t>(number)]) {
        ++total.duplicates;
        ++window.duplicates;
        return;
    }
    total.seen[static_cast<std::size_t>(number)] = true;
    for (ChannelCount* c : {&total, &window}) {
        ++c->received;
        // Compared against the highest number before this probe: with highest 10, probe 7 counts
        // as late in both window and total. highest is raised only after the loop.
        if (number < total.highest) {
            ++c->late;  // arrived after a later probe: a repair (or reordering)
        }
        c->latencySum += latency;
        c->latencyMax = std::max(c->latencyMax, latency);
    }
    total.highest = std::max(total.highest, number);
}

void BotLinks::Report() {
    if (sender_) {
        emit_(QStringLiteral("link-sent"),
              {{QStringLiteral("datagrams"), static_cast<qint64>(sentWindow_)},
               {QStringLiteral("probes"), nextProbe_},
               {QStringLiteral("videoFrames"),
                static_cast<qint64>(videoSend_ ? videoSend_->FramesSent() : 0)}});
        sentWindow_ = 0;
    }
    for (const auto& w : watchers_) {
        const LinkState state = w->link->State();
        if (state != w->lastState) {
            w->lastState = state;
            emit_(QStringLiteral("link-state"),
                  {{QStringLiteral("link"), QStringLiteral("watch")},
                   {QStringLiteral("user"), w->user},
                   {QStringLiteral("state"), QString::fromLatin1(StateName(state))}});
        }
        if (w->video) {
            const BotVideoWatch::Report v = w->video->GetReport();
            emit_(QStringLiteral("link-video"),
                  {{QStringLiteral("user"), w->user},
                   {QStringLiteral("shown"), static_cast<qint64>(v.shown)},
                   {QStringLiteral("skipped"), static_cast<qint64>(v.skipped)},
                   {QStringLiteral("keyWaits"), static_cast<qint64>(v.keyWaits)},
                   {QStringLiteral("lost"), static_cast<qint64>(v.lost)},
                   {QStringLiteral("minPsnr"), v.minPsnr},
                   {QStringLiteral("below32"), static_cast<qint64>(v.belowGoal)},
                   {QStringLiteral("unindexed"), static_cast<qint64>(v.unindexed)}});
        }
        TBufferUDP::Counters endpoint;
        // Endpoint counters are read before the watcher lock is taken. With no client they stay
        // default-constructed.
        if (TRecvClient* client = w->link->Client()) {
            endpoint = client->Media().Stats();
        }
        std::lock_guard lock(w->lock);
        // operator[] creates an empty entry on first use, so a channel without probes reports
        // zeros and highest -1.
        for (int channel : {kVideoChannel, kAudioChannel}) {
            ChannelCount& window = w->counts[channel];
            const ChannelCount& total = w->totals[channel];
            std::int64_t missing = 0;
            // Counts unseen numbers from 0 to highest. If 0..9 arrived except 3 and 6, highest 9
            // gives missing 2. The scan covers every number so far, once per report.
            for (std::int32_t i = 0; i <= total.highest; ++i) {
                missing += total.seen[static_cast<std::size_t>(i)] ? 0 : 1;
            }
            emit_(QStringLiteral("link-stats"),
                  {{QStringLiteral("user"), w->user},
                   {QStringLiteral("channel"), channel},
                   {QStringLiteral("received"), static_cast<qint64>(window.received)},
                   {QStringLiteral("duplicates"), static_cast<qint64>(window.duplicates)},
                   {QStringLiteral("repaired"), static_cast<qint64>(window.late)},
                   {QStringLiteral("latencyAvgMs"), window.received
                                                        ? static_cast<double>(window.latencySum) /
                                                              static_cast<double>(window.received)
                                                        : 0.0},
                   {QStringLiteral("latencyMaxMs"), static_cast<qint64>(window.latencyMax)},
                   {QStringLiteral("totalReceived"), static_cast<qint64>(total.received)},
                   {QStringLiteral("totalRepaired"), static_cast<qint64>(total.late)},
                   {QStringLiteral("totalDuplicates"), static_cast<qint64>(total.duplicates)},
                   {QStringLiteral("corrupt"), static_cast<qint64>(total.corrupt)},
                   {QStringLiteral("highest"), total.highest},
                   {QStringLiteral("missing"), static_cast<qint64>(missing)}});
            // Only the window is cleared; totals and seen last until StopAll frees the watcher.
            window = ChannelCount{};
        }
        // Requests and give-ups are counted by the endpoint for all channels.
        emit_(QStringLiteral("link-repair"),
              {{QStringLiteral("user"), w->user},
               {QStringLiteral("requests"),
                static_cast<qint64>(endpoint.requestsSent - w->lastEndpoint.requestsSent)},
               {QStringLiteral("givenUp"),
                static_cast<qint64>(endpoint.givenUp - w->lastEndpoint.givenUp)},
               {QStringLiteral("totalRequests"), static_cast<qint64>(endpoint.requestsSent)},
               {QStringLiteral("totalGivenUp"), static_cast<qint64>(endpoint.givenUp)}});
        // Stored so the next report shows per-second deltas of requests and give-ups.
        w->lastEndpoint = endpoint;
    }
}

void BotLinks::StopAll() {
    audio_.StopAll();  // before the links it sends on and is fed by
    // Timers stop before sender_ and the watchers go, so SendTick and Report cannot touch them
    // afterwards.
    sendTimer_->Stop();
    reportTimer_->Stop();
    videoSend_.reset();  // its source thread has ended once this returns
    if (sender_) {
        sender_->Stop();
        sender_.reset();
    }
    for (auto& w : watchers_) {
        w->link->Stop();  // no probe is counted after this
        if (w->video) {
            w->video->Stop();
        }
    }
    // Freed only after every link has stopped, since each link's callback holds a raw pointer to
    // its Watcher.
    watchers_.clear();
}

}  // namespace zov::bot
