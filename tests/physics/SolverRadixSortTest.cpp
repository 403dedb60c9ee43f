#include "physics/SolverRadixSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Item
{
    uint64_t key;
    int id; // the place in the input: equal keys must keep its order
};

// The order std::stable_sort gives, for keys that differ in no byte, in the lowest or the highest byte
// only (the top bit: keys compare unsigned), in scattered bytes as two entity handles make them, and
// in every byte, and a few keys (sorted by insertion); each with repeats, so that the order of equal keys is checked too.
TEST(SolverRadixSort, sortsAsAStableSort)
{
    std::mt19937_64 engine(5);
    std::vector<std::pair<const char*, std::vector<uint64_t>>> inputs;
    inputs.push_back({"all equal", std::vector<uint64_t>(40, 0x1234500000ull)});
    std::vector<uint64_t> keys;
    for (int i = 0; i < 300; i++)
        keys.push_back(0x7700000000000000ull | engine() % 7);
    inputs.push_back({"lowest byte", keys});
    keys.clear();
    for (int i = 0; i < 300; i++)
        keys.push_back((engine() % 2 ? 0x8000000000000000ull : 0x0100000000000000ull) | 0x55);
    inputs.push_back({"highest byte", keys});
    keys.clear();
    for (int i = 0; i < 1000; i++) {
        const uint64_t a = engine() % 300, b = engine() % 3000;
        keys.push_back(b << 42 | a << 20 | engine() % 2);
    }
    inputs.push_back({"two handles", keys});
    keys.clear();
    for (int i = 0; i < 1000; i++)
        keys.push_back(engine() >> (engine() % 64) | (i % 5 == 0 ? 0 : 0x8000000000000000ull));
    inputs.push_back({"every byte", keys});
    keys.clear();
    for (int i = 0; i < 20; i++)
        keys.push_back((engine() % 4) << 42 | (engine() % 3) << 20);
    inputs.push_back({"a few, inserted in turn", keys});
    inputs.push_back({"two, descending", {9, 2}});
    inputs.push_back({"one", {5}});
    inputs.push_back({"none", {}});

    for (const auto& [name, input] : inputs) {
        SCOPED_TRACE(name);
        std::vector<Item> items;
        for (size_t i = 0; i < input.size(); i++)
            items.push_back({input[i], static_cast<int>(i)});
        std::vector<Item> expected = items;
        std::stable_sort(expected.begin(), expected.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
        std::vector<Item> scratch(items.size());
        solverRadixSort(items.data(), scratch.data(), static_cast<int>(items.size()),
                        [](const Item& item) { return item.key; });
        ASSERT_EQ(items.size(), expected.size());
        for (size_t i = 0; i < items.size(); i++) {
            EXPECT_EQ(items[i].key, expected[i].key) << "at " << i;
            EXPECT_EQ(items[i].id, expected[i].id) << "at " << i;
        }
    }
}

} // namespace
