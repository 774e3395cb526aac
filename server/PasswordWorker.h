#pragma once
// Slow password hashing off the main loop. A PBKDF2 check costs a large
// fraction of a second by design, so the services hand it to a worker and get
// the result back on the main thread.

#include <condition_variable>
#include <deque>
#include <functional>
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
    virtual void Verify(std::string stored, std::string digest, std::function<void(bool)> done) = 0;
    // done(stored hash of digest). Runs on the main thread.
    virtual void Hash(std::string digest, std::function<void(std::string)> done) = 0;
};

// Runs the work at once on the caller's thread (tools, admin commands, tests).
class InlinePasswordWorker final : public IPasswordWorker {
public:
    explicit InlinePasswordWorker(int iterations) : iterations_(iterations) {}
    void Verify(std::string stored, std::string digest, std::function<void(bool)> done) override;
    void Hash(std::string digest, std::function<void(std::string)> done) override;

private:
    int iterations_;
};

// Worker threads; completions are handed to `post`, which must run them on
// the main thread (the server posts them into its Qt event loop).
class ThreadPasswordWorker final : public IPasswordWorker {
public:
    using Post = std::function<void(std::function<void()>)>;
    ThreadPasswordWorker(int iterations, int threads, Post post);
    ~ThreadPasswordWorker() override;  // finishes queued work, drops completions
    void Verify(std::string stored, std::string digest, std::function<void(bool)> done) override;
    void Hash(std::string digest, std::function<void(std::string)> done) override;

private:
    void Enqueue(std::function<std::function<void()>()> job);
    void Run();

    int iterations_;
    Post post_;
    std::mutex lock_;  // guards jobs_ and stopping_
    std::condition_variable wake_;
    std::deque<std::function<std::function<void()>()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace zov::server
