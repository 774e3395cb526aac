/*
 * Runs a LoopScheduler on its own std::thread. Invoke posts a task to that loop and blocks on a
 * condition variable until it has run, carrying any exception back to the caller.
 */
#include "media/audio/AudioThread.h"

#include <condition_variable>
#include <exception>
#include <mutex>

namespace zov::audio {

AudioThread::~AudioThread() {
    Stop();
}

void AudioThread::Start() {
    if (Running())
        return;
    loop_ = std::make_unique<LoopScheduler>();
    // The thread gets the raw loop pointer; Stop joins before resetting loop_, so the loop
    // outlives the thread.
    thread_ = std::thread([loop = loop_.get()] { loop->Run(); });
}

void AudioThread::Stop() {
    if (!Running())
        return;
    loop_->Quit();
    thread_.join();
    loop_.reset();
}

void AudioThread::Invoke(const std::function<void()>& fn) {
    if (!Running())
        return;
    // On the audio thread itself fn runs directly, because waiting for a task queued behind the
    // caller would never finish.
    if (std::this_thread::get_id() == thread_.get_id()) {
        fn();
        return;
    }
    std::mutex lock;  // guards done and error
    std::condition_variable finished;
    bool done = false;
    std::exception_ptr error;
    // The locals captured by reference stay alive because this frame waits for done before
    // returning.
    loop_->Post([&] {
        std::exception_ptr caught;
        try {
            fn();
        } catch (...) {
            caught = std::current_exception();
        }
        std::lock_guard guard(lock);
        error = caught;
        done = true;
        finished.notify_one();
    });
    std::unique_lock guard(lock);
    finished.wait(guard, [&] { return done; });
    if (error)
        std::rethrow_exception(error);
}

}  // namespace zov::audio
