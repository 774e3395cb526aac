/*
 * Bit tests on rights words. Each test casts to an unsigned type before shifting, so the sign bit
 * reads like any other bit.
 */
#include "common/RightQuery.h"

namespace zov {

bool TRightQuery::HasRight(std::int32_t rights, int n) {
    if (n < 0 || n > 31) {
        return false;
    }
    return ((static_cast<std::uint32_t>(rights) >> n) & 1U) != 0;
}

bool TRightQuery::HasFlag(std::int32_t flags, int k) {
    // k of 1 reads bit 0; k of 0 becomes n of -1, which HasRight rejects.
    return HasRight(flags, k - 1);
}

bool TRightQuery::HasFlag64(std::int64_t mask, int k) {
    if (mask <= 0) {
        return false;
    }
    if (k <= 0) {
        return true;
    }
    if (k > 64) {
        return false;
    }
    return ((static_cast<std::uint64_t>(mask) >> (k - 1)) & 1U) != 0;
}

}  // namespace zov
