#pragma once
// The play-out thread: a thread with its own scheduler (LoopScheduler) on
// which the receiving audio components live (their caches' 10 ms timers,
// decoding, writing to the output, their level timers), so that a busy
// window cannot starve the speaker. Components that live here are created,
// started, stopped and destroyed through Invoke.
//
// The hand-over is our own (a task queue under a std::mutex, completion
// under another), not a Qt queued call, so ThreadSanitizer sees it. The
// thread runs no Qt event loop: what lives here must not need one (the Qt
// output is fed by Write from the cache's ticks, see QtAudioDevices.h).
//
// Threads: Start, Stop and Invoke are called from the owner's thread (the
// main thread); Scheduler() is for code already running on the audio thread.

#include <functional>
#include <memory>
#include <thread>

#include "common/LoopScheduler.h"

namespace zov::audio {

class AudioThread {
public:
    AudioThread() = default;
    ~AudioThread();
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    // Starts the thread.
    void Start();
    // Ends the loop and joins; components living there must be gone.
    void Stop();
    bool Running() const { return thread_.joinable(); }
    // Runs fn on the audio thread and waits for it (nothing before Start);
    // an exception fn throws comes back here.
    void Invoke(const std::function<void()>& fn);
    IScheduler& Scheduler() { return *loop_; }

private:
    std::unique_ptr<LoopScheduler> loop_;
    std::thread thread_;
};

}  // namespace zov::audio
