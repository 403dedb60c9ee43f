// physics/SolverRadixSort.h
// The solver's stable sort by 64-bit unsigned keys (an island's runs of rows by their first keys): a byte
// of the key per counting pass, least significant first, skipping the bytes in which all keys agree.
// Items of equal keys keep their order. The runs of a pyramid are a few hundred items in near random
// order, which a comparison sort takes with a mispredicted branch for about every other compare; their
// keys differ in five or six bytes (two entity handles), and each pass reads and writes every item once.
// Cost: O(n) per differing byte (up to 24 items, an insertion sort), no allocation; scratch holds count
// items. Threads: any, on distinct arrays.
#pragma once
#include <cstdint>
#include <cstring>
#include <utility>

// Up to this many items the sort inserts them one by one.
constexpr int solverInsertionSortLimit = 24;

// Sorts items[0 .. count) by keyOf(item), ascending; equal keys keep their order. scratch is overwritten.
template <class T, class KeyOf>
void solverRadixSort(T* items, T* scratch, int count, KeyOf keyOf)
{
    if (count < 2)
        return;
    // A few items (a debris island's two or three pairs) cost less to insert in turn than to count into
    // 256 digits a pass; the insertion keeps equal keys in order too.
    if (count <= solverInsertionSortLimit) {
        for (int i = 1; i < count; i++) {
            const T item = items[i];
            const uint64_t key = keyOf(item);
            int j = i;
            for (; j > 0 && key < keyOf(items[j - 1]); j--)
                items[j] = items[j - 1];
            items[j] = item;
        }
        return;
    }
    uint64_t differing = 0;
    const uint64_t firstKey = keyOf(items[0]);
    for (int i = 1; i < count; i++)
        differing |= keyOf(items[i]) ^ firstKey;
    T* from = items;
    T* to = scratch;
    for (int shift = 0; shift < 64; shift += 8) {
        if (((differing >> shift) & 0xff) == 0)
            continue;
        int starts[256] = {};
        for (int i = 0; i < count; i++)
            starts[(keyOf(from[i]) >> shift) & 0xff]++;
        int start = 0;
        for (int digit = 0; digit < 256; digit++) {
            const int n = starts[digit];
            starts[digit] = start;
            start += n;
        }
        for (int i = 0; i < count; i++)
            to[starts[(keyOf(from[i]) >> shift) & 0xff]++] = from[i];
        std::swap(from, to);
    }
    if (from != items)
        std::memcpy(static_cast<void*>(items), from, sizeof(T) * static_cast<size_t>(count));
}
