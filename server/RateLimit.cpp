/*
 * Keeps credit in milliseconds: elapsed time refills it up to burst × interval, and each passing
 * event spends one interval.
 */
#include "RateLimit.h"

#include <algorithm>

namespace zov::server {

bool TokenBucket::Take(const RateLimit& limit, std::int64_t nowMs) {
    const std::int64_t interval = std::max<std::int64_t>(limit.intervalMs, 0);
    // Burst 3 with interval 1000 gives 3000, so three events pass at once and a fourth only after
    // another 1000 ms.
    const std::int64_t capacity = std::max(limit.burst, 1) * interval;
    if (creditMs_ < 0) {
        creditMs_ = capacity;
    } else {
        creditMs_ = std::min(capacity, creditMs_ + std::max<std::int64_t>(nowMs - lastMs_, 0));
    }
    lastMs_ = nowMs;
    if (creditMs_ < interval) {
        return false;
    }
    creditMs_ -= interval;
    return true;
}

}  // namespace zov::server
