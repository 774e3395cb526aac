#pragma once
// The play-out thread: a thread with its own event loop and scheduler on
// which the receiving audio components live (their caches' 10 ms timers,
// decoding, writing to the output, their level timers), so that a busy
// window cannot starve the speaker. Components that live here are created,
// started, stopped and destroyed through Invoke.
//
// Threads: Start, Stop and Invoke are called from the owner's thread (the
// main thread); Scheduler() is for code already running on the audio thread.

#include <functional>
#include <memory>

#include "common/Clock.h"

namespace zov::audio {

class AudioThread {
public:
    AudioThread();
    ~AudioThread();
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    // Starts the thread and waits until its scheduler exists.
    void Start();
    // Ends the event loop and joins; components living there must be gone.
    void Stop();
    bool Running() const;
    // Runs fn on the audio thread and waits for it (nothing before Start).
    void Invoke(const std::function<void()>& fn);
    IScheduler& Scheduler();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zov::audio
