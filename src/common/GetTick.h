#pragma once
// Strictly increasing millisecond tick for media timestamps: each call returns
// the system's monotonic millisecond tick, or the last value plus 1 when the
// tick has not moved past it. Safe to call from any thread; each object keeps
// its own sequence.

#include <atomic>
#include <cstdint>
#include <functional>

namespace zov {

class TGetTick {
public:
    using TickSource = std::function<std::int64_t()>;

    // The system's monotonic clock in milliseconds.
    TGetTick();
    // Another tick source (tests).
    explicit TGetTick(TickSource source);

    std::int64_t GetTick();
    // The low 32 bits, as media records carry them.
    std::int32_t GetTick32() { return static_cast<std::int32_t>(GetTick()); }

    static std::int64_t SystemTickMs();

private:
    TickSource source_;
    std::atomic<std::int64_t> last_{INT64_MIN};
};

}  // namespace zov
