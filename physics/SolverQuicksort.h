// physics/SolverQuicksort.h
// The solver's in-place quicksort (constraint slots by sort key, islands by size). No recursion: pending
// ranges sit on a fixed stack of 300 pairs, and the smaller part of each partition is sorted first, so
// the stack never holds more than log2(count) + 1 ranges. Not stable: equal items keep no particular
// order. The pivot is the median of the first, middle and last items, moved to the front, and items equal
// to it are spread over both parts, so sorted, reversed and all-equal input stay O(n log n).
// Cost: O(n log n) compares; no allocation. Threads: any, on distinct arrays.
#pragma once
#include "core/system/Assert.h"

#include <utility>

// Sorts items[0 .. count) so that no item is followed by one that before() puts ahead of it. before is a
// strict weak order: before(a, b) when a belongs ahead of b.
template <class T, class Before>
void solverQuicksort(T* items, int count, Before before)
{
    struct Range
    {
        int first, last; // inclusive
    };
    constexpr int stackSize = 300;
    Range stack[stackSize];
    if (count < 2)
        return;
    int top = 0;
    stack[top++] = {0, count - 1};
    while (top > 0) {
        const Range range = stack[--top];
        int lo = range.first, hi = range.last;
        if (hi - lo >= 2) {
            const int mid = lo + (hi - lo) / 2;
            if (before(items[mid], items[lo]))
                std::swap(items[mid], items[lo]);
            if (before(items[hi], items[lo]))
                std::swap(items[hi], items[lo]);
            if (before(items[hi], items[mid]))
                std::swap(items[hi], items[mid]);
            std::swap(items[lo], items[mid]);
        }
        // The pivot leaves a hole that moves alternately from the left end and the right end.
        const T pivot = items[lo];
        while (lo < hi) {
            while (lo < hi && before(pivot, items[hi]))
                hi--;
            if (lo < hi)
                items[lo++] = items[hi];
            while (lo < hi && before(items[lo], pivot))
                lo++;
            if (lo < hi)
                items[hi--] = items[lo];
        }
        items[lo] = pivot;
        Range left = {range.first, lo - 1}, right = {lo + 1, range.last};
        if (left.last - left.first > right.last - right.first)
            std::swap(left, right);
        // left is now the smaller part: pushed last, so popped and sorted first.
        TASSERT(top + 2 <= stackSize);
        if (right.last > right.first)
            stack[top++] = right;
        if (left.last > left.first)
            stack[top++] = left;
    }
}
