#include "common/GetTick.h"

#include <chrono>
#include <utility>

namespace zov {

TGetTick::TGetTick() : source_(&TGetTick::SystemTickMs) {}

TGetTick::TGetTick(TickSource source) : source_(std::move(source)) {}

std::int64_t TGetTick::SystemTickMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t TGetTick::GetTick() {
    const std::int64_t now = source_();
    std::int64_t last = last_.load(std::memory_order_relaxed);
    for (;;) {
        const std::int64_t next = now > last ? now : last + 1;
        // Another thread may have taken a value meanwhile; retry against it
        // so two callers never get the same tick.
        if (last_.compare_exchange_weak(last, next, std::memory_order_relaxed)) {
            return next;
        }
    }
}

}  // namespace zov
