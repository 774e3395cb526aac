/*
 * Drives the bot's raw-link audio: one sender at a time and any number of per-user recorders,
 * reported once a second. StartSend captures a virtual source through TzovAudioSend and hands each
 * packet to the caller's sendPack. A click source also queues onset times on the host clock under
 * clickLock_. StartWatch builds a receiver per user that plays into a WAV sink. AddPacket, on the
 * media thread, tracks packet numbers and feeds that receiver under watchLock_. Report drains the
 * clicks and emits counters, and StopAll stops everything so the WAV files are written.
 */
#include "BotAudio.h"

#include "common/GetTick.h"
#include "media/audio/AudioDevices.h"
#include "media/audio/AudioPacket.h"
#include "media/audio/AudioReceiver.h"
#include "media/audio/AudioSender.h"

namespace zov::bot {

using audio::TzovAudioRecv;
using audio::TzovAudioSend;
using audio::VirtualAudioDevices;

namespace {

// The host's monotonic clock, so that click and play times compare between
// bots on one host.
class SystemClock final : public IClock {
public:
    std::int64_t NowMs() const override { return TGetTick::SystemTickMs(); }
};
const SystemClock kSystemClock;

}  // namespace

// One watched user's recorder; the receiver plays into devices, whose output is the WAV sink at
// path.
struct BotAudio::Watch {
    QString path;
    std::unique_ptr<VirtualAudioDevices> devices;
    std::unique_ptr<TzovAudioRecv> recv;
    std::atomic<std::int64_t> packets{0};  // media thread
    // Lowest and highest packet number taken (media thread, under watchLock_;
    // read by the report).
    bool numbered = false;
    // Atomic because Report reads these without taking watchLock_.
    std::atomic<std::int32_t> firstNumber{0};
    std::atomic<std::int32_t> lastNumber{0};
    std::int64_t lostGaps = 0;  // main thread (OnLost)
    std::int64_t lostPackets = 0;
};

BotAudio::BotAudio(IScheduler& scheduler, EmitFn emitEvent)
    : scheduler_(scheduler), emit_(std::move(emitEvent)) {}

BotAudio::~BotAudio() {
    StopAll();
}

// The timer is created once and lives until StopAll resets it; starting again afterwards recreates
// it.
void BotAudio::EnsureReporting() {
    if (!reportTimer_) {
        reportTimer_ = scheduler_.CreateTimer([this] { Report(); });
        reportTimer_->Start(1000);
    }
}

// Stops any earlier sending first, so there is never more than one sender.
QString BotAudio::StartSend(const QString& source, SendPackFn sendPack) {
    StopSend();
    auto devices = std::make_unique<VirtualAudioDevices>(kSystemClock, source.toStdString(),
                                                         std::string_view("null"), true);
    // Sending is already stopped at this point, so a refused source leaves nothing running.
    if (!devices->HasInput()) {
        return QString::fromStdString(devices->Error());
    }
    sendDevices_ = std::move(devices);
    // Only a click source is a ClickSignal; other sources produce no audio-click events.
    if (auto* clicks = dynamic_cast<audio::ClickSignal*>(sendDevices_->Signal())) {
        VirtualAudioDevices* devicesRaw = sendDevices_.get();
        clicks->OnClick = [this, devicesRaw](std::int64_t onset) {
            // Capture thread: sample 0 was captured at the input's start.
            const audio::VirtualAudioInput* input = devicesRaw->LastInput();
            // Example: input StartMs 1000 and an onset of kSampleRate/2 samples gives 1000 + 500 =
            // 1500 ms.
            const double ms = static_cast<double>(input ? input->StartMs() : 0) +
                              static_cast<double>(onset) * 1000.0 / audio::kSampleRate;
            std::lock_guard guard(clickLock_);
            clicks_.push_back(ms);
        };
    }
    send_ = std::make_unique<TzovAudioSend>(scheduler_, *sendDevices_);
    // sent_ counts only packets that sendPack reports as gone out.
    send_->OnAudioData = [this, sendPack = std::move(sendPack)](const std::uint8_t* packet,
                                                                std::size_t size) {
        if (sendPack(packet, size)) {
            ++sent_;
        }
    };
    // Reset before Start, so counts from the capture thread's first packets are not wiped.
    sent_ = 0;
    sending_ = true;
    send_->Start(0, "zovbot", 0, 0);
    send_->EnableCapture(true);
    EnsureReporting();
    // startMs is 0 when the devices report no input.
    const audio::VirtualAudioInput* input = sendDevices_->LastInput();
    emit_(QStringLiteral("audio-send"),
          {{QStringLiteral("source"), source},
           {QStringLiteral("startMs"), static_cast<qint64>(input ? input->StartMs() : 0)}});
    return {};
}

// The queued clicks belong to the stopped source and are dropped, so none is reported after a
// restart.
void BotAudio::StopSend() {
    sending_ = false;
    if (send_) {
        send_->Stop();  // the capture thread is out of OnAudioData after this
        send_.reset();
    }
    // Released only after the sender, which was built on these devices.
    sendDevices_.reset();
    std::lock_guard guard(clickLock_);
    clicks_.clear();
}

// The new Watch is fully started before it is published under the lock, so AddPacket never sees a
// half-built entry. An earlier watch of the same user is swapped out, then stopped outside the
// lock. It is destroyed at the end of this function without an audio-saved event.
void BotAudio::StartWatch(std::int32_t user, const QString& wavPath) {
    auto watch = std::make_unique<Watch>();
    watch->path = wavPath;
    watch->devices = std::make_unique<VirtualAudioDevices>(kSystemClock, std::string_view(),
                                                           "wav:" + wavPath.toStdString(), true);
    watch->recv = std::make_unique<TzovAudioRecv>(scheduler_, *watch->devices);
    Watch* raw = watch.get();
    // raw stays valid as long as the Watch owns this receiver.
    watch->recv->OnLost = [raw](std::int32_t, std::int32_t count) {
        ++raw->lostGaps;
        raw->lostPackets += count;
    };
    watch->recv->Start(user, "watched", false, 0, 0);
    std::unique_ptr<Watch> previous;
    {
        std::lock_guard guard(watchLock_);
        previous = std::exchange(watches_[user], std::move(watch));
    }
    if (previous) {
        previous->recv->Stop();
    }
    EnsureReporting();
}

// Takes the lock, so any thread may ask.
bool BotAudio::Watching(std::int32_t user) {
    std::lock_guard guard(watchLock_);
    return watches_.count(user) != 0;
}

// The lock is held for the whole call, including the receiver's AddPacket, so StartWatch or
// StopAll cannot remove the Watch in the middle. An unparsable packet is still counted and passed
// on, but leaves the number range alone.
void BotAudio::AddPacket(std::int32_t user, const std::uint8_t* packet, std::size_t size) {
    std::lock_guard guard(watchLock_);
    const auto it = watches_.find(user);
    if (it == watches_.end()) {
        return;
    }
    Watch& w = *it->second;
    if (const auto header = audio::ParseAudioPacket({packet, size})) {
        // Example: numbers 5, 3, 9 arriving in that order leave firstNumber 3 and lastNumber 9.
        if (!w.numbered || header->number < w.firstNumber.load())
            w.firstNumber = header->number;
        if (!w.numbered || header->number > w.lastNumber.load())
            w.lastNumber = header->number;
        w.numbered = true;
    }
    ++w.packets;
    w.recv->AddPacket(packet, size);
}

void BotAudio::Report() {
    if (send_) {
        std::vector<double> clicks;
        {
            std::lock_guard guard(clickLock_);
            clicks.swap(clicks_);
        }
        for (double ms : clicks) {
            emit_(QStringLiteral("audio-click"), {{QStringLiteral("ms"), ms}});
        }
        emit_(QStringLiteral("audio-sent"),
              {{QStringLiteral("packets"), static_cast<qint64>(sent_.load())}});
    }
    // Only the main thread changes the map, and this is the main thread.
    for (const auto& [user, w] : watches_) {
        audio::TAudioCache* cache = w->recv->Cache();
        // All-zero stats when the receiver has no cache yet.
        const audio::TAudioCache::Stats stats =
            cache ? cache->GetStats() : audio::TAudioCache::Stats{};
        // The first and last play times and the WAV start are all on kSystemClock, the same clock
        // as the click times.
        const audio::VirtualAudioOutput* out = w->devices->LastOutput();
        const auto played =
            out ? out->PlayedBlocks() : std::vector<audio::VirtualAudioOutput::Played>{};
        emit_(
            QStringLiteral("audio-watch"),
            {{QStringLiteral("user"), user},
             {QStringLiteral("packets"), static_cast<qint64>(w->packets.load())},
             {QStringLiteral("firstNumber"), w->firstNumber.load()},
             {QStringLiteral("lastNumber"), w->lastNumber.load()},
             {QStringLiteral("played"), static_cast<qint64>(stats.played)},
             {QStringLiteral("duplicates"), static_cast<qint64>(stats.duplicates)},
             {QStringLiteral("refused"), static_cast<qint64>(stats.refused + stats.refusedFull)},
             {QStringLiteral("restarts"), static_cast<qint64>(stats.restarts)},
             {QStringLiteral("lostGaps"), static_cast<qint64>(w->lostGaps)},
             {QStringLiteral("lostPackets"), static_cast<qint64>(w->lostPackets)},
             {QStringLiteral("outputDropped"), static_cast<qint64>(out ? out->DroppedBlocks() : 0)},
             {QStringLiteral("firstPlayMs"),
              static_cast<qint64>(played.empty() ? 0 : played.front().handOutMs)},
             {QStringLiteral("lastPlayMs"),
              static_cast<qint64>(played.empty() ? 0 : played.back().handOutMs)},
             {QStringLiteral("wavStartMs"), static_cast<qint64>(out ? out->OpenMs() : 0)}});
    }
}

// Swapping the map out under the lock means any later AddPacket finds no watch. The receivers are
// then stopped and reported outside the lock. Resetting the timer ends the reports.
void BotAudio::StopAll() {
    StopSend();
    std::map<std::int32_t, std::unique_ptr<Watch>> watches;
    {
        std::lock_guard guard(watchLock_);
        watches.swap(watches_);
    }
    for (auto& [user, w] : watches) {
        w->recv->Stop();  // closes the sink: the WAV file is written
        emit_(QStringLiteral("audio-saved"),
              {{QStringLiteral("user"), user}, {QStringLiteral("path"), w->path}});
    }
    reportTimer_.reset();
}

}  // namespace zov::bot
