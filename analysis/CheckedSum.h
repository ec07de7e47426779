#pragma once

#include "core/Exception.h"

#include <cstdint>

// Counts and their totals are 64-bit and never wrap: a sum that would pass
// 2^64 - 1 is refused, so a count read back is always the count made.
class ECountsOverflow : public Exception {
public:
    ECountsOverflow() : Exception("counts overflow 64 bits") {}
};

// a + b, or ECountsOverflow when it does not fit.
inline std::uint64_t CheckedSum(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        throw ECountsOverflow();
    return sum;
}
