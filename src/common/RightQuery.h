#pragma once
// Rights tests of rights words and microphone-rights words. Exact integer bit
// tests: every bit of a 32-bit word (and of a 64-bit mask) answers exactly,
// including the sign bit; positions outside the word never pass.

#include <cstdint>

namespace zov {

class TRightQuery {
public:
    // Bit n (from 0) of the rights word is set; n outside 0..31 is false.
    static bool HasRight(std::int32_t rights, int n);
    // Flag k (from 1, bit k - 1) is set; k outside 1..32 is false.
    static bool HasFlag(std::int32_t flags, int k);
    // Flag k (from 1) of a 64-bit mask: a mask of 0 or less never passes;
    // otherwise k of 0 or less always passes; k above 64 is false.
    static bool HasFlag64(std::int64_t mask, int k);
};

}  // namespace zov
