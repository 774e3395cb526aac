#pragma once
// Slow password hashing off the main loop. A PBKDF2 check costs a large
// fraction of a second by design, so the services hand it to a worker and get
// the result back on the main thread.
//
// Work is queued per source (the requester's IPv4 address) and the workers
// serve the sources in turn, so a burst from one address delays another
// address's check by at most one hash per worker. Each source may have a few
// jobs queued or running and the whole queue is bounded; a job beyond either
// bound is refused at once (the call returns false and its completion never
// runs), and the service answers "too many" instead of waiting.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zov::server {

class IPasswordWorker {
public:
    virtual ~IPasswordWorker() = default;
    // done(true) when digest matches the stored hash. Runs on the main thread.
    // False (and done never runs) when the queue for source or in total is full.
    virtual bool Verify(std::uint32_t source, std::string stored, std::string digest,
                        std::function<void(bool)> done) = 0;
    // done(stored hash of digest). Runs on the main thread. False as above.
    virtual bool Hash(std::uint32_t source, std::string digest,
                      std::function<void(std::string)> done) = 0;
};

// Runs the work at once on the caller's thread (tools, admin commands, tests).
class InlinePasswordWorker final : public IPasswordWorker {
public:
    explicit InlinePasswordWorker(int iterations) : iterations_(iterations) {}
    bool Verify(std::uint32_t source, std::string stored, std::string digest,
                std::function<void(bool)> done) override;
    bool Hash(std::uint32_t source, std::string digest,
              std::function<void(std::string)> done) override;

private:
    int iterations_;
};

struct PasswordQueueLimits {
    int perSource = 2;  // jobs queued or running for one address
    int total = 64;     // jobs queued or running in all
};

// Worker threads; completions are handed to `post`, which must run them on
// the main thread (the server posts them into its Qt event loop).
class ThreadPasswordWorker final : public IPasswordWorker {
public:
    using Post = std::function<void(std::function<void()>)>;
    ThreadPasswordWorker(int iterations, int threads, Post post, PasswordQueueLimits limits = {});
    // Drops the jobs not yet started (their completions never run), lets the
    // running ones finish and hands their completions to post, then joins.
    ~ThreadPasswordWorker() override;
    bool Verify(std::uint32_t source, std::string stored, std::string digest,
                std::function<void(bool)> done) override;
    bool Hash(std::uint32_t source, std::string digest,
              std::function<void(std::string)> done) override;

private:
    using Job = std::function<std::function<void()>()>;
    bool Enqueue(std::uint32_t source, Job job);
    void Run();
    int RunningFor(std::uint32_t source) const;            // under lock_
    std::uint64_t LastServed(std::uint32_t source) const;  // under lock_

    int iterations_;
    Post post_;
    PasswordQueueLimits limits_;
    std::mutex lock_;  // guards everything below
    std::condition_variable wake_;
    std::map<std::uint32_t, std::deque<Job>> queued_;  // by source
    std::map<std::uint32_t, int> held_;                // queued or running, by source
    std::deque<std::uint32_t> turns_;                  // sources with queued jobs, next first
    // When each source holding jobs was last served (0: not yet), so a source
    // that refilled its queue while its check ran does not pass one that waited.
    std::map<std::uint32_t, std::uint64_t> lastServed_;
    std::uint64_t served_ = 0;
    int total_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace zov::server
