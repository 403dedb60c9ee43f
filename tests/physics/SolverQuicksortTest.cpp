#include "physics/SolverQuicksort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// The orders that break naive quicksorts: already sorted, reversed, all equal (each takes quadratic time
// with a first-element pivot that stops on equal keys), an organ pipe and random keys with many repeats.
// 100k keys also check that the 300-pair stack of pending ranges never overflows.
TEST(SolverQuicksort, sortsAnyOrder)
{
    const int count = 100000;
    std::mt19937 engine(3);
    std::vector<std::pair<const char*, std::vector<uint32_t>>> inputs;
    std::vector<uint32_t> keys(count);
    for (int i = 0; i < count; i++)
        keys[i] = static_cast<uint32_t>(i);
    inputs.emplace_back("sorted", keys);
    std::reverse(keys.begin(), keys.end());
    inputs.emplace_back("reversed", keys);
    inputs.emplace_back("all equal", std::vector<uint32_t>(count, 7));
    for (int i = 0; i < count; i++)
        keys[i] = static_cast<uint32_t>(i < count / 2 ? i : count - i);
    inputs.emplace_back("organ pipe", keys);
    for (int i = 0; i < count; i++)
        keys[i] = engine() % 1000 + (engine() % 2 ? 0x80000000u : 0u); // high bit: keys compare unsigned
    inputs.emplace_back("random with repeats", keys);
    inputs.emplace_back("two", std::vector<uint32_t>{5, 2});
    inputs.emplace_back("one", std::vector<uint32_t>{5});
    inputs.emplace_back("none", std::vector<uint32_t>{});

    for (auto& [name, input] : inputs) {
        SCOPED_TRACE(name);
        std::vector<uint32_t> sorted = input;
        solverQuicksort(sorted.data(), static_cast<int>(sorted.size()), [](uint32_t a, uint32_t b) { return a < b; });
        std::vector<uint32_t> expected = input;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected);
    }
}

// Items sorted by a key they carry, as the islands are sorted by their constraint count, descending.
TEST(SolverQuicksort, sortsByKeyDescending)
{
    struct Item
    {
        int key, id;
    };
    std::vector<Item> items;
    for (int i = 0; i < 50; i++)
        items.push_back({(i * 37) % 11, i});
    solverQuicksort(items.data(), static_cast<int>(items.size()), [](const Item& a, const Item& b) { return a.key > b.key; });
    std::vector<bool> seen(items.size(), false);
    for (size_t i = 0; i < items.size(); i++) {
        if (i > 0) {
            EXPECT_GE(items[i - 1].key, items[i].key);
        }
        seen[items[i].id] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 50);
}

} // namespace
