#include "PasswordWorker.h"

#include "PasswordHash.h"

namespace zov::server {

void InlinePasswordWorker::Verify(std::string stored, std::string digest,
                                  std::function<void(bool)> done) {
    done(VerifyPasswordDigest(digest, stored));
}

void InlinePasswordWorker::Hash(std::string digest, std::function<void(std::string)> done) {
    done(HashPasswordDigest(digest, iterations_));
}

ThreadPasswordWorker::ThreadPasswordWorker(int iterations, int threads, Post post)
    : iterations_(iterations), post_(std::move(post)) {
    for (int i = 0; i < std::max(1, threads); ++i) {
        threads_.emplace_back([this] { Run(); });
    }
}

ThreadPasswordWorker::~ThreadPasswordWorker() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    for (auto& t : threads_) {
        t.join();
    }
}

void ThreadPasswordWorker::Enqueue(std::function<std::function<void()>()> job) {
    {
        std::lock_guard guard(lock_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void ThreadPasswordWorker::Run() {
    for (;;) {
        std::function<std::function<void()>()> job;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        auto completion = job();
        post_(std::move(completion));
    }
}

void ThreadPasswordWorker::Verify(std::string stored, std::string digest,
                                  std::function<void(bool)> done) {
    Enqueue([stored = std::move(stored), digest = std::move(digest), done = std::move(done)] {
        const bool ok = VerifyPasswordDigest(digest, stored);
        return std::function<void()>([done, ok] { done(ok); });
    });
}

void ThreadPasswordWorker::Hash(std::string digest, std::function<void(std::string)> done) {
    const int iterations = iterations_;
    Enqueue([digest = std::move(digest), done = std::move(done), iterations] {
        std::string stored = HashPasswordDigest(digest, iterations);
        return std::function<void()>([done, stored = std::move(stored)] { done(stored); });
    });
}

}  // namespace zov::server
