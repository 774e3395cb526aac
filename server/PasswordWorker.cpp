/*
 * Runs password checks and hashing either at once on the caller's thread or on worker threads that
 * take jobs from per-source queues. Enqueue counts each job against its source and against the
 * total before queuing it. Run picks the next source, runs the job outside the lock, releases the
 * counts and hands the completion to post_. queued_, held_, turns_ and lastServed_ change together
 * under lock_, and a source is in turns_ exactly while it has queued jobs.
 */
#include "PasswordWorker.h"

#include "PasswordHash.h"

namespace zov::server {

// Source and limits play no part here: done runs before Verify returns, and the call never
// refuses.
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
    // Starts at least one thread, even for a zero or negative count.
    for (int i = 0; i < std::max(1, threads); ++i) {
        threads_.emplace_back([this] { Run(); });
    }
}

ThreadPasswordWorker::~ThreadPasswordWorker() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        // Jobs not yet started are dropped here. Running ones finish and post their completions
        // before join returns.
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
        // operator[] inserts a zero count for a new source; a refused call erases it again, so
        // held_ keeps only sources that hold jobs.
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
        // A source joins turns_ only when its queue was empty, so it appears there at most once.
        if (queue.empty()) {
            turns_.push_back(source);
        }
        queue.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

// Held minus queued gives the jobs the workers are running for this source now; for example, held
// 2 with 1 queued gives 1.
int ThreadPasswordWorker::RunningFor(std::uint32_t source) const {
    const auto held = held_.find(source);
    const auto queue = queued_.find(source);
    return (held == held_.end() ? 0 : held->second) -
           (queue == queued_.end() ? 0 : static_cast<int>(queue->second.size()));
}

std::uint64_t ThreadPasswordWorker::LastServed(std::uint32_t source) const {
    const auto last = lastServed_.find(source);
    return last == lastServed_.end() ? 0 : last->second;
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
            // The source with the fewest checks running goes first; among
            // those, the one served longest ago (then turn order). So a source
            // whose job is running, or has just run, waits behind one whose
            // job has not.
            auto pick = turns_.begin();
            int fewest = RunningFor(*pick);
            std::uint64_t oldest = LastServed(*pick);
            // Example: A queued two jobs and its first is running, and B queued one. A comes first
            // in turns_, but A has 1 running and B has 0, so B is served next.
            for (auto it = std::next(turns_.begin()); it != turns_.end(); ++it) {
                const int running = RunningFor(*it);
                const std::uint64_t last = LastServed(*it);
                if (running < fewest || (running == fewest && last < oldest)) {
                    pick = it;
                    fewest = running;
                    oldest = last;
                }
            }
            source = *pick;
            // served_ only grows, so a larger stamp means the source was served more recently.
            lastServed_[source] = ++served_;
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
        // The job runs without lock_, so other workers and Enqueue can continue meanwhile.
        auto completion = job();
        {
            std::lock_guard guard(lock_);
            --total_;
            // Once the source holds nothing, its stamp is forgotten and its next burst counts as
            // never served.
            if (--held_[source] == 0) {
                held_.erase(source);
                lastServed_.erase(source);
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
    // The count is copied into the job, so the worker thread does not read this object's member.
    const int iterations = iterations_;
    return Enqueue(source, [digest = std::move(digest), done = std::move(done), iterations] {
        std::string stored = HashPasswordDigest(digest, iterations);
        return std::function<void()>([done, stored = std::move(stored)] { done(stored); });
    });
}

}  // namespace zov::server
