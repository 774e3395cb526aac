#include "PasswordWorker.h"

#include "PasswordHash.h"

namespace zov::server {

bool InlinePasswordWorker::Verify(std::uint32_t, std::string stored, std::string digest,
                                  std::function<void(bool)> done) {
    done(VerifyPasswordDigest(digest, stored));
    return true;
}

bool InlinePasswordWorker::Hash(std::uint32_t, std::string digest,
                                std::function<void(std::string)> done) {
    done(HashPasswordDigest(digest, iterations_));
    return true;
}

ThreadPasswordWorker::ThreadPasswordWorker(int iterations, int threads, Post post,
                                           PasswordQueueLimits limits)
    : iterations_(iterations), post_(std::move(post)), limits_(limits) {
    for (int i = 0; i < std::max(1, threads); ++i) {
        threads_.emplace_back([this] { Run(); });
    }
}

ThreadPasswordWorker::~ThreadPasswordWorker() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        queued_.clear();
        turns_.clear();
    }
    wake_.notify_all();
    for (auto& t : threads_) {
        t.join();
    }
}

bool ThreadPasswordWorker::Enqueue(std::uint32_t source, Job job) {
    {
        std::lock_guard guard(lock_);
        int& held = held_[source];
        if (stopping_ || held >= limits_.perSource || total_ >= limits_.total) {
            if (held == 0) {
                held_.erase(source);
            }
            return false;
        }
        ++held;
        ++total_;
        auto& queue = queued_[source];
        if (queue.empty()) {
            turns_.push_back(source);
        }
        queue.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

int ThreadPasswordWorker::RunningFor(std::uint32_t source) const {
    const auto held = held_.find(source);
    const auto queue = queued_.find(source);
    return (held == held_.end() ? 0 : held->second) -
           (queue == queued_.end() ? 0 : static_cast<int>(queue->second.size()));
}

void ThreadPasswordWorker::Run() {
    for (;;) {
        Job job;
        std::uint32_t source = 0;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [this] { return stopping_ || !turns_.empty(); });
            if (stopping_) {
                return;
            }
            // The source with the fewest checks running goes first (ties in
            // turn order), so a source whose job is running waits behind one
            // whose job is not.
            auto pick = turns_.begin();
            int fewest = RunningFor(*pick);
            for (auto it = std::next(turns_.begin()); it != turns_.end() && fewest > 0; ++it) {
                if (const int running = RunningFor(*it); running < fewest) {
                    pick = it;
                    fewest = running;
                }
            }
            source = *pick;
            turns_.erase(pick);
            auto queue = queued_.find(source);
            job = std::move(queue->second.front());
            queue->second.pop_front();
            if (queue->second.empty()) {
                queued_.erase(queue);
            } else {
                turns_.push_back(source);  // its next job waits for the others' turns
            }
        }
        auto completion = job();
        {
            std::lock_guard guard(lock_);
            --total_;
            if (--held_[source] == 0) {
                held_.erase(source);
            }
        }
        post_(std::move(completion));
    }
}

bool ThreadPasswordWorker::Verify(std::uint32_t source, std::string stored, std::string digest,
                                  std::function<void(bool)> done) {
    return Enqueue(
        source, [stored = std::move(stored), digest = std::move(digest), done = std::move(done)] {
            const bool ok = VerifyPasswordDigest(digest, stored);
            return std::function<void()>([done, ok] { done(ok); });
        });
}

bool ThreadPasswordWorker::Hash(std::uint32_t source, std::string digest,
                                std::function<void(std::string)> done) {
    const int iterations = iterations_;
    return Enqueue(source, [digest = std::move(digest), done = std::move(done), iterations] {
        std::string stored = HashPasswordDigest(digest, iterations);
        return std::function<void()>([done, stored = std::move(stored)] { done(stored); });
    });
}

}  // namespace zov::server
