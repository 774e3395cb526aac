/*
 * Connects the room's microphone media glue (RoomMedia) to headless panels for a bot, and records
 * what each started panel shows and plays. WatchGate sits in front of RoomMedia: sending passes
 * straight through, but panel calls are held back and replayed once the room is watched. The panel
 * factory's draw sink feeds a PanelPictures per panel name, which counts frames, scores them
 * against the test pattern and may write PNGs. RoomMedia's start and stop callbacks reset those
 * pictures and create or tear down a Recording whose audio hook runs off the main thread. A
 * one-second timer, started by Watch, emits per-recording totals.
 */
#include "BotAV.h"

#include <QDir>
#include <QJsonArray>
#include <algorithm>
#include <atomic>
#include <mutex>

#include "media/audio/AudioDevices.h"
#include "media/audio/VirtualAudio.h"
#include "media/av/AVRecv.h"
#include "media/av/MediaService.h"
#include "media/av/PanelRules.h"
#include "media/video/VideoPanelPicture.h"
#include "media/video/VideoPng.h"
#include "media/video/VideoSource.h"
#include "room/HeadlessPanels.h"
#include "room/RoomMedia.h"

namespace zov::bot {

using video::Dib;

// What one panel drew while watched: pictures, their PSNR against the test
// pattern, PNG files. Written where the picture was drawn (main or capture
// thread), read by the reports.
class PanelPictures {
public:
    // Counters since the last Restart. minPsnr starts at 99.0, so a panel with no indexed frame
    // reports 99. below32 counts indexed frames under 32 dB. unindexed counts frames whose pattern
    // index could not be read.
    struct Stats {
        std::int64_t shown = 0;
        double minPsnr = 99.0;
        std::int64_t below32 = 0;
        std::int64_t unindexed = 0;
    };
    // name_ is the panel name the factory asked for; it becomes the PNG file prefix.
    explicit PanelPictures(QString name) : name_(std::move(name)) {}

    // Called when a panel starts for a new user, under the lock because draws can arrive
    // concurrently. Resetting sequence_ restarts the file numbering at 000000, and userId_ goes
    // into later file names.
    void Restart(const QString& framesDir, std::int32_t userId) {
        std::lock_guard guard(lock_);
        stats_ = {};
        sequence_ = 0;
        framesDir_ = framesDir;
        userId_ = userId;
    }
    // Returns a copy taken under the lock, so a report sees one consistent set of counters.
    Stats GetStats() const {
        std::lock_guard guard(lock_);
        return stats_;
    }
    // Reads the pattern index embedded in the picture. When one is found, it redraws that same
    // pattern at the same size and compares the two by PSNR. That work is done before taking the
    // lock, so a concurrent GetStats is not held up by it.
    void OnDrawn(const Dib& dib) {
        const int pattern = video::ReadPatternIndex(dib.bytes.data(), dib.width, dib.height);
        double psnr = 0;
        if (pattern >= 0) {
            // Reference buffer sized like the drawn bytes, so Psnr compares equal lengths.
            std::vector<std::uint8_t> sent(dib.bytes.size());
            video::DrawTestPattern(sent.data(), dib.width, dib.height,
                                   static_cast<std::uint32_t>(pattern));
            psnr = video::Psnr(dib.bytes.data(), sent.data(), sent.size());
        }
        std::lock_guard guard(lock_);
        ++stats_.shown;
        // A negative index means the frame carried no readable pattern; it is counted separately
        // and leaves minPsnr untouched.
        if (pattern >= 0) {
            stats_.minPsnr = std::min(stats_.minPsnr, psnr);
            stats_.below32 += psnr < 32.0 ? 1 : 0;
        } else {
            ++stats_.unindexed;
        }
        // PNGs are written only when Watch was given a frames directory. Example: dir "out", panel
        // "p0", sequence 7, user 42, pattern 3 gives "out/p0-000007-user42-pattern3.png". An
        // unindexed frame gets "pattern-1".
        if (!framesDir_.isEmpty()) {
            const QString file = QStringLiteral("%1/%2-%3-user%4-pattern%5.png")
                                     .arg(framesDir_, name_)
                                     .arg(sequence_, 6, 10, QLatin1Char('0'))
                                     .arg(userId_)
                                     .arg(pattern);
            video::WritePng(file.toStdString(), dib.bytes.data(), dib.width, dib.height);
        }
        // Advances even when no file is written, so numbering counts every shown frame.
        ++sequence_;
    }

private:
    const QString name_;
    // mutable so the const GetStats can lock it.
    mutable std::mutex lock_;  // guards everything below
    Stats stats_;
    std::int64_t sequence_ = 0;
    QString framesDir_;
    std::int32_t userId_ = 0;
};

// Between the microphones and RoomMedia: the sending always goes through;
// panels start receiving only once the room is watched, and those shown
// before are started then.
class WatchGate final : public IMicrophoneMedia {
public:
    // next_ receives every forwarded call and must outlive the gate.
    explicit WatchGate(IMicrophoneMedia& next) : next_(next) {}

    // Idempotent; the first call replays the remembered state. For each of the three public
    // positions, it re-shows the user if one is on, as local or remote, and then applies the
    // switches even for positions that are off. After that it reopens every remembered floating
    // panel.
    void StartWatching() {
        if (watching_) {
            return;
        }
        watching_ = true;
        for (int p = 0; p < static_cast<int>(shown_.size()); ++p) {
            const Shown& s = shown_[static_cast<std::size_t>(p)];
            if (s.on) {
                s.local ? next_.ShowLocalUser(p, s.user, s.rights)
                        : next_.ShowUser(p, s.user, s.rights);
            }
            // Sent for every position, so RoomMedia starts with the switch values last set, or
            // true/true by default.
            next_.ApplySwitches(p, s.picture, s.sound);
        }
        for (const Floating& f : floating_) {
            next_.OpenFloating(f.owner, f.type, f.local, f.rights);
        }
    }
    bool Watching() const { return watching_; }

    // The user is remembered even before watching, so StartWatching can replay it later.
    void ShowUser(int panel, const MicPanelUser& user, const MicPanelRights& rights) override {
        Remember(panel, user, rights, false);
        if (watching_) {
            next_.ShowUser(panel, user, rights);
        }
    }
    void ShowLocalUser(int panel, const MicPanelUser& self, const MicPanelRights& rights) override {
        Remember(panel, self, rights, true);
        if (watching_) {
            next_.ShowLocalUser(panel, self, rights);
        }
    }
    // Only the on flag is cleared; the switches stay for the next user shown at that position.
    void StopPanel(int panel) override {
        if (Valid(panel)) {
            shown_[static_cast<std::size_t>(panel)].on = false;
        }
        if (watching_) {
            next_.StopPanel(panel);
        }
    }
    void ApplySwitches(int panel, bool picture, bool sound) override {
        if (Valid(panel)) {
            shown_[static_cast<std::size_t>(panel)].picture = picture;
            shown_[static_cast<std::size_t>(panel)].sound = sound;
        }
        if (watching_) {
            next_.ApplySwitches(panel, picture, sound);
        }
    }
    // Not remembered: a value sent before watching is lost rather than replayed.
    void SetMicCanUser(int panel, std::int64_t remainingMs) override {
        if (watching_) {
            next_.SetMicCanUser(panel, remainingMs);
        }
    }
    // Sending calls never wait for watching.
    void StartSending(const MicSendSettings& settings) override { next_.StartSending(settings); }
    void StopSending() override { next_.StopSending(); }
    void SetSendAudio(bool on) override { next_.SetSendAudio(on); }
    // Keeps at most one floating entry per owner: a reopen replaces the earlier entry for that
    // userId.
    void OpenFloating(const MicPanelUser& owner, std::uint8_t micType, bool local,
                      const MicPanelRights& rights) override {
        std::erase_if(floating_, [&](const Floating& f) { return f.owner.userId == owner.userId; });
        floating_.push_back({owner, micType, local, rights});
        if (watching_) {
            next_.OpenFloating(owner, micType, local, rights);
        }
    }
    // Forgotten even before watching, so a panel closed early is not replayed.
    void CloseFloating(std::int32_t userId) override {
        std::erase_if(floating_, [&](const Floating& f) { return f.owner.userId == userId; });
        if (watching_) {
            next_.CloseFloating(userId);
        }
    }

private:
    struct Shown {
        bool on = false;
        MicPanelUser user;
        MicPanelRights rights;
        bool local = false;
        bool picture = true;
        bool sound = true;
    };
    struct Floating {
        MicPanelUser owner;
        std::uint8_t type = 0;
        bool local = false;
        MicPanelRights rights;
    };
    // Only positions 0 to 2 are remembered. Calls for other numbers are still forwarded once
    // watching.
    static bool Valid(int panel) { return panel >= 0 && panel < 3; }
    void Remember(int panel, const MicPanelUser& user, const MicPanelRights& rights, bool local) {
        if (Valid(panel)) {
            Shown& s = shown_[static_cast<std::size_t>(panel)];
            s.on = true;
            s.user = user;
            s.rights = rights;
            s.local = local;
        }
    }

    IMicrophoneMedia& next_;
    bool watching_ = false;
    std::array<Shown, 3> shown_{};
    std::vector<Floating> floating_;
};

// The sound one started panel played, recorded while the room is watched.
struct BotAV::Recording {
    // Obtained from media_ and not deleted here; its audio hook is cleared in PanelStopped before
    // this Recording goes.
    av::TzovAVRecv* recv = nullptr;
    std::unique_ptr<audio::VirtualAudioOutput> wav;  // null: counted only
    QString wavPath;
    // Atomic because the audio hook writes these off the main thread while Report and Totals read
    // them.
    std::atomic<std::int64_t> heardSamples{0};
    std::atomic<int> peak{0};
};

namespace {

// Report period, also the rhythm of the av-watch events.
constexpr int kReportMs = 1000;

// The virtual camera for the pattern, the file for file:PATH; device index -1
// for none.
video::TVideoCaptureForm::SourceFactory VideoSourceFor(const QString& choice) {
    // "file:/x.mp4" yields "/x.mp4"; "pattern" and "none" yield an empty path.
    const std::string file =
        choice.startsWith(QLatin1String("file:")) ? choice.mid(5).toStdString() : std::string();
    // The device name argument is ignored; the index passed in is handed on as is.
    return [file](int index, const std::string&) {
        return video::MakeCoreVideoSource(index, 0, true, file);
    };
}

}  // namespace

// Construction order matters. panels_ must exist before media_, which takes *panels_. gate_ wraps
// media_. SetSend runs last because it calls media_->SetSendSources.
BotAV::BotAV(av::TMediaService& service, IScheduler& scheduler, std::int32_t roomId,
             std::function<std::int32_t()> mediaTicket, EmitFn emitEvent)
    : service_(service), scheduler_(scheduler), roomId_(roomId), emit_(std::move(emitEvent)) {
    // Gives each panel a draw sink bound to the PanelPictures of its name. An existing entry is
    // reused, so a panel made again under the same name keeps the same stats object.
    panels_ = std::make_unique<HeadlessPanelFactory>(scheduler_, [this](const QString& name) {
        auto& pictures = pictures_[name];
        if (!pictures) {
            pictures = std::make_unique<PanelPictures>(name);
        }
        PanelPictures* p = pictures.get();
        return [p](const Dib& dib) { p->OnDrawn(dib); };
    });
    reportTimer_ = scheduler_.CreateTimer([this] { Report(); });
    media_ = std::make_unique<RoomMedia>(service_, *panels_, std::move(mediaTicket),
                                         [this] { return videoSource_ == "none" ? -1 : 0; });
    media_->OnPanelStarted = [this](int panel, std::int32_t user, bool local) {
        PanelStarted(panel, user, local);
    };
    media_->OnPanelStopped = [this](int panel, std::int32_t user) { PanelStopped(panel, user); };
    media_->OnSendingChanged = [this](bool sending) {
        QJsonObject fields{{QStringLiteral("room"), roomId_}};
        if (sending) {
            fields.insert(QStringLiteral("camera"), videoSource_ == "none" ? -1 : 0);
            fields.insert(QStringLiteral("video"), videoSource_);
            emit_(QStringLiteral("av-sending"), fields);
        } else {
            fields.insert(QStringLiteral("what"), QStringLiteral("send"));
            emit_(QStringLiteral("av-stopped"), fields);
        }
    };
    // From here on, Media() hands out the gate rather than media_ itself.
    gate_ = std::make_unique<WatchGate>(*media_);
    // Default sources are tone:440 and the test pattern. Q_ASSERT checks the result only in debug
    // builds.
    const QString error = SetSend(QStringLiteral("tone:440"), QStringLiteral("pattern"));
    Q_ASSERT(error.isEmpty());
}

BotAV::~BotAV() {
    Close();
}

IMicrophoneMedia& BotAV::Media() {
    return *gate_;
}

// Closes the room media before stopping the report timer. It is also called from the destructor,
// so it can run twice.
void BotAV::Close() {
    if (media_) {
        media_->Close();
    }
    reportTimer_->Stop();
}

// The video source is checked first. "file:" alone (size 5) is refused, while "file:a" passes. The
// audio devices are then built before anything changes, so a refused audio source leaves the
// previous sources in place.
QString BotAV::SetSend(const QString& audioSource, const QString& videoSource) {
    if (videoSource != QLatin1String("pattern") && videoSource != QLatin1String("none") &&
        !(videoSource.startsWith(QLatin1String("file:")) && videoSource.size() > 5)) {
        return QStringLiteral("video source must be pattern, none or file:PATH");
    }
    auto devices = std::make_unique<audio::VirtualAudioDevices>(
        av::HostClock(), audioSource.toStdString(), std::string_view("null"));
    if (!devices->Error().empty()) {
        return QString::fromStdString(devices->Error());
    }
    // Set before SetSendSources so the camera-index callback already answers for the new source.
    videoSource_ = videoSource;
    // The sender is made anew on the new sources before the old devices go.
    av::SendSources sources{devices.get(), VideoSourceFor(videoSource)};
    media_->SetSendSources(sources);
    // The move assignment destroys the previous devices here.
    sendAudio_ = std::move(devices);
    return {};
}

// May be called again; the new directory and WAV base apply to panels started afterwards.
// StartWatching replays only on the first call, and the timer is started only once.
void BotAV::Watch(const QString& framesDir, const QString& audioOut) {
    framesDir_ = framesDir;
    audioOut_ = audioOut;
    if (!framesDir_.isEmpty()) {
        // mkpath also creates missing parent directories.
        QDir().mkpath(framesDir_);
    }
    gate_->StartWatching();
    if (!reportTimer_->IsActive()) {
        reportTimer_->Start(kReportMs);
    }
}

bool BotAV::Watching() const {
    return gate_->Watching();
}

// A negative panel means a floating panel, looked up by user. Returns null when no such view
// exists or no draw sink was ever requested under its name.
PanelPictures* BotAV::PicturesOf(int panel, std::int32_t userId) {
    const HeadlessPanelView* view =
        panel >= 0 ? &panels_->Public(panel) : panels_->Floating(userId);
    if (!view) {
        return nullptr;
    }
    const auto it = pictures_.find(view->Name());
    return it == pictures_.end() ? nullptr : it->second.get();
}

// av-watching is emitted even when there is no receiver or picture record to attach to.
void BotAV::PanelStarted(int panel, std::int32_t userId, bool local) {
    emit_(QStringLiteral("av-watching"), {{QStringLiteral("room"), roomId_},
                                          {QStringLiteral("panel"), panel},
                                          {QStringLiteral("user"), userId},
                                          {QStringLiteral("local"), local}});
    av::TzovAVRecv* recv =
        panel >= 0 ? media_->PublicReceiver(panel) : media_->FloatingReceiver(userId);
    PanelPictures* pictures = PicturesOf(panel, userId);
    if (!recv || !pictures) {
        return;
    }
    // Counters and frame numbering restart for each new user at this panel.
    pictures->Restart(framesDir_, userId);
    auto rec = std::make_unique<Recording>();
    rec->recv = recv;
    // The own (local) panel is only counted, never written to WAV. Example: audioOut
    // "out/sound.wav", panel 1, user 42 gives "out/sound-p1-42.wav"; a floating panel (-1) gives
    // "out/sound-p-1-42.wav".
    if (!audioOut_.isEmpty() && !local) {
        QString base = audioOut_;
        if (base.endsWith(QLatin1String(".wav"))) {
            base.chop(4);
        }
        rec->wavPath = QStringLiteral("%1-p%2-%3.wav").arg(base).arg(panel).arg(userId);
        rec->wav = std::make_unique<audio::VirtualAudioOutput>(av::HostClock(),
                                                               rec->wavPath.toStdString());
        rec->wav->Open();
    }
    Recording* r = rec.get();
    // The peak is the largest absolute sample seen so far. heardSamples accumulates the sample
    // count, and samples go to the WAV when one is open.
    recv->SetOnAudioOut([r](const std::int16_t* pcm, std::size_t count) {
        int peak = 0;
        for (std::size_t i = 0; i < count; ++i) {
            peak = std::max(peak, std::abs(static_cast<int>(pcm[i])));
        }
        r->peak.store(std::max(r->peak.load(), peak));
        r->heardSamples.fetch_add(static_cast<std::int64_t>(count));
        if (r->wav) {
            r->wav->Write(pcm, count);
        }
    });
    // Keyed by (panel, user); a start for the same pair replaces the earlier Recording.
    recordings_[{panel, userId}] = std::move(rec);
}

// heardMs treats 16 samples as one millisecond: 32000 samples report 2000. Audio fields appear
// only when a Recording exists for the pair.
QJsonObject BotAV::Totals(int panel, std::int32_t userId, PanelPictures& pictures) {
    const PanelPictures::Stats s = pictures.GetStats();
    QJsonObject fields{{QStringLiteral("room"), roomId_},
                       {QStringLiteral("panel"), panel},
                       {QStringLiteral("user"), userId},
                       {QStringLiteral("shown"), static_cast<qint64>(s.shown)},
                       {QStringLiteral("minPsnr"), s.minPsnr},
                       {QStringLiteral("below32"), static_cast<qint64>(s.below32)},
                       {QStringLiteral("unindexed"), static_cast<qint64>(s.unindexed)}};
    const auto it = recordings_.find({panel, userId});
    if (it != recordings_.end()) {
        fields.insert(QStringLiteral("heardMs"),
                      static_cast<qint64>(it->second->heardSamples.load() / 16));
        fields.insert(QStringLiteral("peak"), it->second->peak.load());
    }
    return fields;
}

void BotAV::PanelStopped(int panel, std::int32_t userId) {
    PanelPictures* pictures = PicturesOf(panel, userId);
    const auto it = recordings_.find({panel, userId});
    QJsonObject fields{{QStringLiteral("room"), roomId_},
                       {QStringLiteral("what"), QStringLiteral("watch")},
                       {QStringLiteral("panel"), panel},
                       {QStringLiteral("user"), userId}};
    if (pictures) {
        // Totals builds a fresh object, so "what" is inserted again after it.
        fields = Totals(panel, userId, *pictures);
        fields.insert(QStringLiteral("what"), QStringLiteral("watch"));
    }
    if (it != recordings_.end()) {
        // Cleared before the erase below, so no further audio is written into the Recording being
        // destroyed.
        it->second->recv->SetOnAudioOut(nullptr);
        if (it->second->wav) {
            it->second->wav->Close();  // writes the file
            fields.insert(QStringLiteral("wav"), it->second->wavPath);
        }
        recordings_.erase(it);
    }
    emit_(QStringLiteral("av-stopped"), fields);
}

// Only panels with a Recording are reported, which means those started with both a receiver and a
// picture record. An entry whose view or pictures have gone is skipped for this round.
void BotAV::Report() {
    for (auto& [key, rec] : recordings_) {
        const auto [panel, userId] = key;
        PanelPictures* pictures = PicturesOf(panel, userId);
        const HeadlessPanelView* view =
            panel >= 0 ? &panels_->Public(panel) : panels_->Floating(userId);
        if (!pictures || !view) {
            continue;
        }
        QJsonObject fields = Totals(panel, userId, *pictures);
        fields.insert(QStringLiteral("link"), rec->recv->LinkRunning());
        fields.insert(QStringLiteral("picture"), rec->recv->Picture().PictureOn());
        fields.insert(QStringLiteral("sound"), view->SoundSwitch());
        fields.insert(QStringLiteral("level"), view->Level());
        emit_(QStringLiteral("av-watch"), fields);
    }
}

}  // namespace zov::bot
