/*
 * Provides the real Qt audio devices, or virtual ones when the settings name a virtual device.
 * QtAudioInput runs a QAudioSource on its own QThread, collects what it reads into fixed-size
 * chunks and calls the chunk handler on that thread. QtAudioOutput keeps PCM blocks in a queue in
 * front of a QAudioSink, pumps them in as the sink frees space, and drops the oldest queued blocks
 * once sink plus queue exceed kMaxQueuedMs. QtAudioDevices chooses the device by its description
 * and falls back to the system default.
 */
#include "media/audio/QtAudioDevices.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>
#include <deque>
#include <mutex>

#include "media/audio/AudioLog.h"

namespace zov::audio {

namespace {

// Both directions use 16 kHz mono signed 16-bit PCM; a device that does not support it is refused
// rather than converted.
QAudioFormat PcmFormat() {
    QAudioFormat format;
    format.setSampleRate(kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    return format;
}

QAudioDevice FindDevice(const QList<QAudioDevice>& devices, const QAudioDevice& fallback,
                        const std::string& name) {
    // An empty name means the default device; an unknown name logs and falls back too. A null
    // fallback makes CreateInput or CreateOutput return nullptr.
    if (name.empty())
        return fallback;
    for (const auto& device : devices)
        if (device.description().toStdString() == name)
            return device;
    qCWarning(lcMedia) << "audio device" << name.c_str() << "not found; the default one is used";
    return fallback;
}

class QtAudioInput final : public IAudioInput {
public:
    explicit QtAudioInput(QAudioDevice device) : device_(std::move(device)) {
        thread_.setObjectName("zov-audio-in");
    }
    ~QtAudioInput() override { Close(); }

    bool Open(int chunkSamples, ChunkHandler onChunk) override {
        // Close first, so reopening restarts the thread and drops any leftover samples.
        Close();
        chunk_ = static_cast<std::size_t>(chunkSamples);
        onChunk_ = std::move(onChunk);
        context_ = std::make_unique<QObject>();
        // Moved to thread_, so lambdas queued to context_ and the readyRead connection run on that
        // thread.
        context_->moveToThread(&thread_);
        thread_.start(QThread::TimeCriticalPriority);
        bool ok = false;
        // The blocking call waits for StartOnThread, so capturing ok by reference is valid.
        QMetaObject::invokeMethod(
            context_.get(), [&] { ok = StartOnThread(); }, Qt::BlockingQueuedConnection);
        if (!ok)
            Close();
        return ok;
    }

    void Close() override {
        // A closed or never-opened input makes Close a no-op.
        if (!thread_.isRunning())
            return;
        QMetaObject::invokeMethod(
            context_.get(),
            [this] {
                if (source_)
                    source_->stop();
                source_.reset();
                // Detached from thread_ before it quits, so context_ can be deleted from the
                // caller's thread after wait.
                context_->moveToThread(nullptr);
            },
            Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
        context_.reset();
        // Cleared only after the thread stopped, so Read no longer touches pending_.
        pending_.clear();
    }

    bool IsOpen() const override { return thread_.isRunning(); }

private:
    bool StartOnThread() {
        if (!device_.isFormatSupported(PcmFormat())) {
            qCWarning(lcMedia) << "capture device does not take 16 kHz mono 16-bit PCM";
            return false;
        }
        source_ = std::make_unique<QAudioSource>(device_, PcmFormat());
        // The buffer holds one chunk in bytes: 1600 samples need 3200 bytes.
        source_->setBufferSize(static_cast<qsizetype>(chunk_ * sizeof(std::int16_t)));
        QIODevice* io = source_->start();
        if (!io || source_->error() != QAudio::NoError) {
            qCWarning(lcMedia) << "capture device did not start:" << source_->error();
            source_.reset();
            return false;
        }
        // context_ is the receiver, so Read runs on thread_ rather than where readyRead is
        // emitted.
        QObject::connect(io, &QIODevice::readyRead, context_.get(), [this, io] { Read(io); });
        return true;
    }

    void Read(QIODevice* io) {
        const QByteArray bytes = io->readAll();
        const auto* samples = reinterpret_cast<const std::int16_t*>(bytes.constData());
        // Halved into samples; an odd trailing byte is discarded.
        pending_.insert(pending_.end(), samples, samples + bytes.size() / 2);
        std::size_t used = 0;
        // Example: 1000 samples left over plus 2500 read gives 3500; with 1600-sample chunks two
        // are delivered and 300 remain.
        while (pending_.size() - used >= chunk_) {
            if (onChunk_)
                onChunk_(pending_.data() + used, chunk_);
            used += chunk_;
        }
        // Erased once after the loop; the pointer given to onChunk_ is valid only during that
        // call.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    }

    QAudioDevice device_;
    QThread thread_;
    std::unique_ptr<QObject> context_;      // lives on thread_
    std::unique_ptr<QAudioSource> source_;  // audio thread only
    std::vector<std::int16_t> pending_;     // audio thread only
    std::size_t chunk_ = 1600;
    ChunkHandler onChunk_;
};

class QtAudioOutput final : public IAudioOutput {
public:
    explicit QtAudioOutput(QAudioDevice device) : device_(std::move(device)) {}
    ~QtAudioOutput() override { Close(); }

    bool Open() override {
        // Opening an open output succeeds without change.
        if (sink_)
            return true;
        if (!device_.isFormatSupported(PcmFormat())) {
            qCWarning(lcMedia) << "output device does not take 16 kHz mono 16-bit PCM";
            return false;
        }
        sink_ = std::make_unique<QAudioSink>(device_, PcmFormat());
        // 16000 * 2 / 5 = 6400 bytes, i.e. 3200 samples of 200 ms.
        sink_->setBufferSize(kSinkBufferBytes);
        io_ = sink_->start();
        if (!io_ || sink_->error() != QAudio::NoError) {
            qCWarning(lcMedia) << "output device did not start:" << sink_->error();
            sink_.reset();
            io_ = nullptr;
            return false;
        }
        return true;
    }

    void Close() override {
        if (sink_)
            sink_->stop();
        sink_.reset();
        io_ = nullptr;
        queue_.clear();
        offset_ = 0;
        queuedSamples_ = 0;
    }

    bool IsOpen() const override { return sink_ != nullptr; }

    void Write(const std::int16_t* samples, std::size_t count) override {
        if (!sink_ || count == 0)
            return;
        // Each write is copied into its own queue block, so the caller's buffer may be reused at
        // once.
        queue_.emplace_back(samples, samples + count);
        queuedSamples_ += count;
        Pump();
        // The limit covers sink and queue together: with 300 ms it is 4800 samples.
        constexpr std::size_t kLimitSamples = kMaxQueuedMs * kSampleRate / 1000;
        // Only queued samples are dropped, whole oldest blocks first, each counted in dropped_; a
        // block larger than the limit is dropped at once.
        while (!queue_.empty() && InSinkSamples() + queuedSamples_ > kLimitSamples) {
            // The front may be partly in the sink already: the rest of it goes.
            queuedSamples_ -= queue_.front().size() - offset_;
            queue_.pop_front();
            offset_ = 0;
            ++dropped_;
        }
    }

    int QueuedMs() const override {
        if (!sink_)
            return 0;
        // Latency as heard: samples already in the sink plus those still queued.
        return SamplesToMs(static_cast<std::int64_t>(InSinkSamples() + queuedSamples_));
    }

    std::int64_t DroppedBlocks() const override { return dropped_; }

    int MinQueuedMs() const override {
        // bufferSize() / 2 turns the sink's byte size into samples, 3200 for a 6400-byte buffer.
        return sink_ ? SamplesToMs(static_cast<std::int64_t>(sink_->bufferSize() / 2)) : 0;
    }

private:
    static constexpr int kSinkBufferBytes = kSampleRate * 2 / 5;  // 200 ms

    std::size_t InSinkSamples() const {
        // Bytes the sink still holds: buffer size minus free bytes, clamped at 0.
        const auto used = sink_->bufferSize() - sink_->bytesFree();
        return used > 0 ? static_cast<std::size_t>(used) / 2 : 0;
    }

    void Pump() {
        if (!io_)
            return;
        while (!queue_.empty()) {
            auto& front = queue_.front();
            // Rounded down to an even count, so half a sample is never written.
            const qsizetype free = sink_->bytesFree() / 2 * 2;
            if (free <= 0)
                return;
            const qsizetype want = static_cast<qsizetype>((front.size() - offset_) * 2);
            const qsizetype written = io_->write(
                reinterpret_cast<const char*>(front.data() + offset_), std::min(free, want));
            // A write of nothing or an error stops pumping; the rest waits for the next Write.
            if (written <= 0)
                return;
            const auto samples = static_cast<std::size_t>(written) / 2;
            offset_ += samples;
            queuedSamples_ -= samples;
            // A partly written front means the sink is full, so pumping stops.
            if (offset_ >= front.size()) {
                queue_.pop_front();
                offset_ = 0;
            } else {
                return;
            }
        }
    }

    QAudioDevice device_;
    std::unique_ptr<QAudioSink> sink_;
    QIODevice* io_ = nullptr;
    std::deque<std::vector<std::int16_t>> queue_;
    std::size_t offset_ = 0;         // samples of queue_.front() already in the sink
    std::size_t queuedSamples_ = 0;  // samples in queue_ not yet in the sink
    std::int64_t dropped_ = 0;
};

}  // namespace

QtAudioDevices::QtAudioDevices(const IClock& clock, AudioDeviceSettings settings)
    : settings_(std::move(settings)) {
    if (IsVirtualDevice(settings_.audioIn))
        virtualIn_ = std::make_unique<VirtualAudioDevices>(clock, settings_.audioIn, "null");
    if (IsVirtualDevice(settings_.audioOut))
        virtualOut_ = std::make_unique<VirtualAudioDevices>(clock, "", settings_.audioOut);
    // Errors of the virtual devices are only logged; the devices are still kept.
    for (const auto* v : {virtualIn_.get(), virtualOut_.get()})
        if (v && !v->Error().empty())
            qCWarning(lcMedia) << v->Error().c_str();
}

QtAudioDevices::~QtAudioDevices() = default;

std::unique_ptr<IAudioInput> QtAudioDevices::CreateInput() {
    if (virtualIn_)
        return virtualIn_->CreateInput();
    const auto device = FindDevice(QMediaDevices::audioInputs(), QMediaDevices::defaultAudioInput(),
                                   settings_.audioIn);
    // No device at all gives nullptr, so OpenCapture or OpenPlayback fails.
    if (device.isNull())
        return nullptr;
    return std::make_unique<QtAudioInput>(device);
}

std::unique_ptr<IAudioOutput> QtAudioDevices::CreateOutput() {
    if (virtualOut_)
        return virtualOut_->CreateOutput();
    const auto device = FindDevice(QMediaDevices::audioOutputs(),
                                   QMediaDevices::defaultAudioOutput(), settings_.audioOut);
    if (device.isNull())
        return nullptr;
    return std::make_unique<QtAudioOutput>(device);
}

bool QtAudioDevices::HasInput() const {
    if (virtualIn_)
        return virtualIn_->HasInput();
    // Counts any real input, not the one the settings name.
    return !QMediaDevices::audioInputs().isEmpty();
}

std::vector<std::string> QtAudioDevices::InputNames() const {
    std::vector<std::string> names;
    for (const auto& device : QMediaDevices::audioInputs())
        names.push_back(device.description().toStdString());
    // Virtual names follow the real ones, and only when virtual devices are enabled.
    if (settings_.virtualDevices)
        for (auto& name : VirtualInputNames())
            names.push_back(name);
    return names;
}

std::vector<std::string> QtAudioDevices::OutputNames() const {
    std::vector<std::string> names;
    for (const auto& device : QMediaDevices::audioOutputs())
        names.push_back(device.description().toStdString());
    if (settings_.virtualDevices)
        for (auto& name : VirtualOutputNames())
            names.push_back(name);
    return names;
}

}  // namespace zov::audio
