// One cipher object serves the main thread and every receive thread at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "transport/Encrypt.h"

namespace zov {
namespace {

TEST(EnvelopeThreadsTest, ConcurrentCallsKeepEveryRecordIntact) {
    TEncrypt shared;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // Sizes differ per thread so a mixed-up shared buffer shows.
                Bytes record(static_cast<std::size_t>(t * 97 + i % 50),
                             static_cast<std::uint8_t>(t * 31 + i));
                Bytes buffer = record;
                shared.EncryptData(buffer);
                shared.DecryptData(buffer);
                if (buffer != record) {
                    ++failures;
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace zov
