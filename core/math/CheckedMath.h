// core/math/CheckedMath.h
// Products and sums of sizes that come from outside data (an image's sides, a chunk's length): a header
// field may hold anything, and a signed product of two of them can overflow, which is undefined. These
// give the exact result, or the type's limit on the side the exact one lies, so that a size too large for
// any bound still compares as too large.
// Threads: any thread.
#pragma once
#include <cstdint>

// a * b, or INT64_MAX (INT64_MIN for a negative product) when it does not fit.
inline int64_t saturatedMul(int64_t a, int64_t b)
{
    int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return (a < 0) != (b < 0) ? INT64_MIN : INT64_MAX;
    return product;
}

// a + b, or INT64_MAX (INT64_MIN below) when it does not fit.
inline int64_t saturatedAdd(int64_t a, int64_t b)
{
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return a < 0 ? INT64_MIN : INT64_MAX;
    return sum;
}
