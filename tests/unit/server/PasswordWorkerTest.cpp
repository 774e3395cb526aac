// The password worker threads: checks come back through post with the right
// result, sources take turns, the per-source and total bounds refuse extra
// work at once, and shutting down drops what has not started.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "PasswordHash.h"
#include "PasswordWorker.h"

namespace zov::server {
namespace {

// Collects completions (run on the worker thread here: no event loop).
struct Completions {
    void Post(std::function<void()> done) {
        done();
        std::lock_guard guard(lock);
        ++count;
        wake.notify_all();
    }
    void Note(std::string what) {
        std::lock_guard guard(lock);
        order.push_back(std::move(what));
    }
    bool WaitFor(int n) {
        std::unique_lock guard(lock);
        return wake.wait_for(guard, std::chrono::seconds(30), [&] { return count >= n; });
    }
    std::mutex lock;
    std::condition_variable wake;
    int count = 0;
    std::vector<std::string> order;
};

const std::string kDigest = "0123456789abcdef0123456789abcdef";

TEST(PasswordWorkerTest, VerifiesAndHashesOffTheCaller) {
    Completions c;
    const std::string stored = HashPasswordDigest(kDigest, 1000);
    {
        ThreadPasswordWorker worker(1000, 2, [&](auto done) { c.Post(std::move(done)); });
        EXPECT_TRUE(worker.Verify(1, stored, kDigest, [&](bool ok) { c.Note(ok ? "yes" : "no"); }));
        EXPECT_TRUE(worker.Verify(2, stored, "ffffffffffffffffffffffffffffffff",
                                  [&](bool ok) { c.Note(ok ? "yes" : "no"); }));
        EXPECT_TRUE(worker.Hash(3, kDigest, [&](std::string h) {
            c.Note(VerifyPasswordDigest(kDigest, h) ? "hashed" : "bad hash");
        }));
        ASSERT_TRUE(c.WaitFor(3));
    }
    std::sort(c.order.begin(), c.order.end());
    EXPECT_EQ(c.order, (std::vector<std::string>{"hashed", "no", "yes"}));
}

TEST(PasswordWorkerTest, BoundsPerSourceAndInTotal) {
    Completions c;
    ThreadPasswordWorker worker(
        1000, 1, [&](auto done) { c.Post(std::move(done)); }, PasswordQueueLimits{2, 3});
    // A check of this hash takes long enough that none finishes during the calls.
    const std::string stored = HashPasswordDigest(kDigest, 600000);
    auto verify = [&](std::uint32_t source) {
        return worker.Verify(source, stored, kDigest, [](bool) {});
    };
    EXPECT_TRUE(verify(1));
    EXPECT_TRUE(verify(1));
    EXPECT_FALSE(verify(1));  // the source's share is held
    EXPECT_TRUE(verify(2));
    EXPECT_FALSE(verify(3));  // the whole queue is full
    ASSERT_TRUE(c.WaitFor(3));
    EXPECT_TRUE(verify(1));  // room again once the checks finished
    EXPECT_TRUE(verify(3));
    ASSERT_TRUE(c.WaitFor(5));
}

TEST(PasswordWorkerTest, ASecondSourceWaitsAtMostOneCheckPerThread) {
    // One worker thread. The first source sends three checks, then the second
    // source one. Checks of this hash take tens of milliseconds.
    const std::string stored = HashPasswordDigest(kDigest, 100000);
    struct Case {
        const char* what;
        bool firstDoneBeforeTheRest;
        std::ptrdiff_t latestB;
    };
    const Case cases[] = {
        // a0 is queued or running when the rest arrive: the first source
        // holds the worker, so b goes next.
        {"all at once", false, 1},
        // a0 finished before the rest arrived: b waits behind a1 at most.
        {"after the first finished", true, 2},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        Completions c;
        ThreadPasswordWorker worker(
            1000, 1, [&](auto done) { c.Post(std::move(done)); }, PasswordQueueLimits{3, 10});
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(worker.Verify(1, stored, kDigest,
                                      [&, i](bool) { c.Note("a" + std::to_string(i)); }));
            if (i == 0 && t.firstDoneBeforeTheRest) {
                ASSERT_TRUE(c.WaitFor(1));
            }
        }
        ASSERT_TRUE(worker.Verify(2, stored, kDigest, [&](bool) { c.Note("b"); }));
        ASSERT_TRUE(c.WaitFor(4));
        const auto b = std::find(c.order.begin(), c.order.end(), "b") - c.order.begin();
        EXPECT_LE(b, t.latestB) << "b came after " << b << " checks of the other source";
    }
}

// Shutting down drops the checks that have not started: their completions
// never run. A check already running finishes and its completion is still
// handed to post (the server's post then finds its service gone and does
// nothing). The destructor returns once the running checks are done.
TEST(PasswordWorkerTest, ShutdownDropsQueuedChecks) {
    Completions c;
    const std::string stored = HashPasswordDigest(kDigest, 100000);
    {
        ThreadPasswordWorker worker(
            1000, 1, [&](auto done) { c.Post(std::move(done)); }, PasswordQueueLimits{10, 10});
        for (int i = 0; i < 8; ++i)
            ASSERT_TRUE(worker.Verify(1, stored, kDigest, [](bool) {}));
    }
    EXPECT_LE(c.count, 1);
}

}  // namespace
}  // namespace zov::server
