#pragma once
// A private PulseAudio server for the Qt Multimedia device tests and the
// audio benchmark: a null sink "nul" (the default output; its monitor shows
// what reached it) and a pipe source "mic" (16 kHz mono s16le, the default
// capture device) fed from a FIFO. Start sets PULSE_SERVER for this process,
// so create the QCoreApplication after it.
//
// MonitorRecorder records a source of the server ("nul.monitor": what
// reached the null sink; "mic": what the pipe source hands its recorders)
// through the server's own client (parec, 10 ms fragments) on a thread of
// its own and dates the
// recording on the monotonic clock: sample 0 is placed at the earliest
// (readTime - samples before the read's end), the read that came back most
// promptly, so a late read does not shift the time base.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zov::testing {

class PrivateSoundServer {
public:
    PrivateSoundServer() = default;
    ~PrivateSoundServer();
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // False when pulseaudio is missing or does not come up.
    bool Start();

    // Fills samples [first, first + count) of the fed signal.
    using Fill = std::function<void(std::int16_t* out, std::size_t count, std::int64_t first)>;
    // Writes the signal into the pipe source in 10 ms pieces, each once its
    // last sample is due (`aheadMs` earlier), never blocking (a full pipe
    // drops the piece). Sample 0 is due at the returned monotonic ms.
    std::int64_t Feed(Fill fill, int aheadMs = 0);
    // A 1 kHz tone at -6 dBFS, 100 ms ahead.
    void FeedTone();
    void StopFeed();

private:
    QTemporaryDir dir_;
    QString fifo_, socket_;
    QProcess server_;
    std::thread feeder_;
    std::atomic<bool> stopFeed_{false};
};

class MonitorRecorder {
public:
    MonitorRecorder() = default;
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // Starts parec on that source; false when it cannot start.
    bool Start(const char* source = "nul.monitor");
    void Stop();
    // The recording so far and the monotonic ms of its sample 0 (0 before
    // the first read).
    std::vector<std::int16_t> Recording(std::int64_t* startMs) const;

private:
    void Read(int fd);

    int pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    mutable std::mutex lock_;  // guards samples_ and startMs_
    std::vector<std::int16_t> samples_;
    double startMs_ = 0;
    bool dated_ = false;
};

// The monotonic clock of zovchat's media timestamps, in ms with a fraction.
double MonotonicMs();

// Runs the server's own client (pactl) with `args` (reaching the server that
// PULSE_SERVER names); its output and errors.
std::string Pactl(const std::string& args);
// The raw volume (PA_VOLUME_NORM = 65536 is 100%) of the first channel of a
// "sink" or "source" by name; -1 when pactl shows none.
long PactlVolume(const std::string& what, const std::string& name);

}  // namespace zov::testing
