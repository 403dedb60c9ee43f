/*
 * Pins down the observable behaviour of an open-addressing hash map: where a key lands, when the
 * table grows, what removal leaves behind, and how moves and copies treat storage. Iteration order
 * serves as evidence of slot positions, and explicit rehash calls pick a capacity whose modulus,
 * one less, makes collisions predictable. Other tests count hash calls, compare buffer addresses
 * or capture printed warnings. The two random tests apply the same operations to a
 * std::unordered_map and compare the results as they go. Expected slots and capacities follow from
 * the exact growth rule, so a change to that rule means recomputing them.
 */
#include "core/containers/THashMap.h"
#include "core/text/TString.h"
#include "support/CapturedOutput.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace {

using IntMap = THashMap<uint32_t, int>;

// Iteration visits filled slots from index 0 upwards, so the order of the returned keys shows
// their relative positions. Empty and removed slots leave no gap in the result.
std::vector<uint32_t> keysInSlotOrder(const IntMap& map)
{
    std::vector<uint32_t> keys;
    for (const IntMap::Pair& pair : map)
        keys.push_back(pair.key);
    return keys;
}

} // namespace

TEST(THashMap, tableAppearsAtFirstInsertAndGrowsBySixTimesCountPlusFive)
{
    IntMap map;
    // With no table allocated there is no modulus to hash by, so find and remove must answer
    // before they compute a slot.
    EXPECT_EQ(map.find(1), nullptr);
    EXPECT_FALSE(map.remove(1));
    EXPECT_EQ(map.capacity(), 0);

    // Capacity seen after each insertion: 5, then 11, and so on, each rebuild at count * 3 + 3 >= capacity.
    std::vector<int> capacities;
    // Starts as true so that an insert which forgot to write the flag would fail the check below.
    bool existed = true;
    // The loop stops one key short of another growth: at count 63 the test 63 * 3 + 3 = 192 >= 191
    // would hold on the next insertion.
    for (uint32_t key = 0; key < 63; key++) {
        map.insert({key, static_cast<int>(key)}, existed);
        EXPECT_FALSE(existed);
        if (capacities.empty() || capacities.back() != map.capacity())
            capacities.push_back(map.capacity());
    }
    // Each size is 6 * count + 5 at the moment of the rebuild, with counts 0, 1, 3, 7, 15 and 31.
    // For example, 7 * 3 + 3 = 24 >= 23 triggers a rebuild to 6 * 7 + 5 = 47.
    EXPECT_EQ(capacities, (std::vector<int>{5, 11, 23, 47, 95, 191}));
    for (uint32_t key = 0; key < 63; key++) {
        ASSERT_NE(map.find(key), nullptr);
        EXPECT_EQ(map.find(key)->value, static_cast<int>(key));
    }
}

TEST(THashMap, homeSlotIsHashModCapacityMinusOneAndProbingWraps)
{
    IntMap map;
    // Five keys stay below the growth threshold of 21 slots (4 * 3 + 3 = 15 before the last
    // insertion), so the layout is never rebuilt during the test.
    ASSERT_TRUE(map.rehash(21)); // modulus 20: the last slot, 20, is reached only by probing
    bool existed;
    for (uint32_t key : {19u, 39u, 59u, 3u, 23u})
        map.insert({key, 0}, existed);
    // 19 at its home 19, 39 probes into the last slot 20, 59 wraps to slot 0, 23 follows 3.
    EXPECT_EQ(keysInSlotOrder(map), (std::vector<uint32_t>{59, 3, 23, 19, 39}));

    // The 7 put in beforehand shows that collectKeys appends to the array instead of replacing its
    // contents; the map's five keys follow it in slot order.
    TArray<uint32_t> keys;
    keys.append(7);
    map.collectKeys(keys);
    ASSERT_EQ(keys.count(), 6);
    EXPECT_EQ(keys[0], 7u);
    EXPECT_EQ(keys[1], 59u);
    EXPECT_EQ(keys[5], 39u);
}

TEST(THashMap, removalKeepsProbeChainsAndFreesTheSlotForReuse)
{
    IntMap map;
    ASSERT_TRUE(map.rehash(101)); // modulus 100: k, k + 100, k + 200 share a home slot
    bool existed;
    // All three have home slot 5, so they occupy slots 5, 6 and 7 in this order.
    for (uint32_t key : {5u, 105u, 205u})
        map.insert({key, static_cast<int>(key)}, existed);
    EXPECT_TRUE(map.remove(105));
    EXPECT_FALSE(map.remove(105));
    EXPECT_EQ(map.count(), 2);
    // The search for 205 starts at slot 5 and has to pass the slot 105 left. If removal marked
    // that slot as empty, the search would stop there and lose 205.
    ASSERT_NE(map.find(205), nullptr);
    EXPECT_EQ(map.find(205)->value, 205);
    EXPECT_EQ(map.find(105), nullptr);

    map.insert({305, 305}, existed);
    EXPECT_FALSE(existed);
    // 305 also starts at slot 5 and takes the removed slot 6 rather than slot 8, which is why it
    // is listed between 5 and 205.
    EXPECT_EQ(keysInSlotOrder(map), (std::vector<uint32_t>{5, 305, 205}));

    // A key already present behind the removed slot is found, not inserted a second time.
    map.remove(305);
    // Insert may not settle for the free slot 6: it has to search on to slot 7 before it knows the
    // key is absent. On a duplicate it reports existed and leaves the stored value alone, whereas
    // set overwrites it.
    map.insert({205, -1}, existed);
    EXPECT_TRUE(existed);
    EXPECT_EQ(map.find(205)->value, 205);
    map.set({205, -1});
    EXPECT_EQ(map.find(205)->value, -1);
    EXPECT_EQ(map.count(), 2);
}

// A map that keeps adding new keys and removing old ones, as a script's tweens do, holds few keys at a
// time: the removed slots must bring rebuilds, or they fill the table and every search walks all of it.
TEST(THashMap, removedSlotsAreDroppedByTheNextRebuild)
{
    THashMap<TString, int> map;
    bool existed;
    const std::string printed = printedBy([&] {
        for (int key = 0; key < 200000; key++) {
            map.insert({TString("tween") + key, key}, existed);
            // Removal trails insertion by ten keys, so ten keys are live before each later
            // insertion, while the number of removed slots keeps rising until a rebuild.
            if (key >= 10)
                map.remove(TString("tween") + (key - 10));
        }
        EXPECT_EQ(map.find("tween5"), nullptr);
        ASSERT_NE(map.find("tween199995"), nullptr);
    });
    EXPECT_EQ(map.count(), 10);
    // Rebuilds must size the table by live keys: 6 * 10 + 5 = 65 slots. Counting removed ones as
    // well would let the capacity creep up with every rebuild.
    EXPECT_LT(map.capacity(), 100);
    EXPECT_EQ(printed, "");
}

TEST(THashMap, rehashRefusesTooFewSlots)
{
    IntMap map;
    EXPECT_FALSE(map.rehash(1)); // modulus 0
    EXPECT_FALSE(map.rehash(0));
    bool existed;
    for (uint32_t key = 0; key < 3; key++)
        map.insert({key, 1}, existed);
    const int capacity = map.capacity();
    // Two slots cannot hold three keys, so the request is refused and the existing table stays as
    // it was.
    EXPECT_FALSE(map.rehash(2));
    EXPECT_EQ(map.capacity(), capacity);
    EXPECT_EQ(map.count(), 3);
    // Modulus 2 sends keys 0 and 2 to slot 0, and 2 probes on to the last slot. With no empty slot
    // left to end a search, the lookup of 9 has to stop after one pass over the table.
    EXPECT_TRUE(map.rehash(3)); // a full table still finds every key
    for (uint32_t key = 0; key < 3; key++)
        EXPECT_NE(map.find(key), nullptr);
    EXPECT_EQ(map.find(9), nullptr);
}

TEST(THashMap, longProbeChainWarnsOncePerSearch)
{
    IntMap map;
    ASSERT_TRUE(map.rehash(1000)); // modulus 999
    bool existed;
    // Every key has home slot 7, so key number i sits i slots further on and is the (i + 1)th slot
    // a search visits. 150 keys are too few to make 1000 slots grow.
    for (uint32_t i = 0; i < 150; i++)
        map.insert({7 + 999 * i, static_cast<int>(i)}, existed);

    struct Case
    {
        const char* name;
        uint32_t key;
        bool found;
        const char* printed;
    };
    const Case cases[] = {
        {"100th slot of the chain", 7 + 999 * 99, true, ""},
        {"101st slot of the chain", 7 + 999 * 100, true, "Warning: more than 100 jumps\n"},
        {"far down the chain", 7 + 999 * 149, true, "Warning: more than 100 jumps\n"},
        {"missing key after the chain", 7 + 999 * 150, false, "Warning: more than 100 jumps\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Capturing around a single find ties the output to that case. The whole text is compared,
        // so a warning repeated for each further jump would fail too.
        testing::internal::CaptureStdout();
        const IntMap::Pair* pair = map.find(c.key);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(pair != nullptr, c.found);
    }

    testing::internal::CaptureStdout();
    // Insertion walks the same 150 occupied slots as the missing-key search but prints nothing;
    // only lookups warn.
    map.insert({7 + 999 * 150, 0}, existed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(THashMap, stringKeysAreExactCase)
{
    THashMap<TString, TString> map;
    bool existed;
    map.insert({"Key", "upper"}, existed);
    map.insert({"key", "lower"}, existed);
    EXPECT_FALSE(existed);
    EXPECT_EQ(map.count(), 2);
    EXPECT_STREQ(map.find("key")->value.c_str(), "lower");
    EXPECT_STREQ(map.find("Key")->value.c_str(), "upper");
    EXPECT_EQ(map.find("KEY"), nullptr);

    // TString hashes a as 97, so a rebuilt 98-slot table (modulus 97) puts it in slot 0.
    map.insert({"a", ""}, existed);
    ASSERT_TRUE(map.rehash(98));
    EXPECT_STREQ(map.begin()->key.c_str(), "a");
}

TEST(THashMap, pointerKeysHashToTheirAddress)
{
    // The array is never filled: keys are compared and hashed as addresses, so the characters they
    // point to are not read.
    alignas(16) char objects[4 * 16];
    THashMap<const char*, int> map;
    bool existed;
    for (int i = 0; i < 4; i++)
        map.insert({objects + 16 * i, i}, existed);
    for (int i = 0; i < 4; i++) {
        ASSERT_NE(map.find(objects + 16 * i), nullptr);
        EXPECT_EQ(map.find(objects + 16 * i)->value, i);
    }
    EXPECT_EQ(map.find(objects + 1), nullptr);
    const uint64_t modulus = static_cast<uint64_t>(map.capacity() - 1);
    // Only the remainders are compared, because the remainder is what selects the home slot.
    EXPECT_EQ(hashMapKeyHash(objects + 16) % modulus, reinterpret_cast<uintptr_t>(objects + 16) % modulus);
}

TEST(THashMap, theModulusWithoutDivisionAgreesWithTheRemainder)
{
    std::mt19937_64 engine(3);
    // 4, 10, 22, 46 and 196606 are one less than capacities the growth rule yields (5, 11, 23, 47,
    // 196607). The others cover the trivial divisor 1, powers of two and values near the 31 and 32
    // bit limits.
    const uint32_t divisors[] = {1, 2, 3, 4, 10, 22, 46, 65535, 196606, 2147483646u, 4294967295u};
    const uint64_t edges[] = {0, 1, UINT32_MAX, UINT64_MAX, UINT64_MAX - 1, uint64_t(1) << 63};
    for (uint32_t divisor : divisors) {
        const THashMapModulus modulus(divisor);
        for (uint64_t hash : edges)
            ASSERT_EQ(modulus.of(hash), hash % divisor) << hash << " mod " << divisor;
        for (int i = 0; i < 10000; i++) {
            const uint64_t hash = engine();
            ASSERT_EQ(modulus.of(hash), hash % divisor) << hash << " mod " << divisor;
        }
    }
}

// A key whose hash is costly: each key is hashed once, when it is inserted, however often the table grows.
struct CountedKey
{
    int id;
    // Shared by all keys, so a test has to reset it before counting.
    static int hashes;
    uint64_t hash() const
    {
        hashes++;
        return uint64_t(id) * 2654435761u;
    }
    bool operator==(const CountedKey& other) const { return id == other.id; }
};
int CountedKey::hashes = 0;

TEST(THashMap, computedHashesAreKeptThroughGrowth)
{
    THashMap<CountedKey, int> map;
    CountedKey::hashes = 0;
    const int count = 1000; // nine growths
    for (int i = 0; i < count; i++) {
        bool existed;
        map.insert({CountedKey{i}, i}, existed);
    }
    // Taken before any lookup, since each find hashes its argument and would add to the count.
    EXPECT_EQ(CountedKey::hashes, count);
    for (int i = 0; i < count; i++)
        ASSERT_EQ(map.find(CountedKey{i})->value, i);
    EXPECT_EQ(map.find(CountedKey{count}), nullptr);
    EXPECT_TRUE(map.rehash(5000));
    // 1000 insertions, 1000 successful finds and one failed find make 2001; the rehash to 5000
    // slots must add nothing, so it has to reuse stored hashes.
    EXPECT_EQ(CountedKey::hashes, 2 * count + 1) << "a rebuild hashes nothing again";
    EXPECT_TRUE(map.remove(CountedKey{7}));
    EXPECT_EQ(map.find(CountedKey{7}), nullptr);
}

TEST(THashMap, stringKeysMoveInAndStayPutThroughGrowth)
{
    THashMap<TString, int> map;
    TString key(std::string(40, 'k').c_str());
    // A moved string hands over its heap buffer, so an unchanged address at the end proves that no
    // step copied the key. The pointer is only compared.
    const char* characters = key.c_str();
    bool existed;
    map.insert({std::move(key), 1}, existed);
    EXPECT_FALSE(existed);
    for (int i = 0; i < 500; i++)
        map.insert({TString(("data/model/key_number_" + std::to_string(i)).c_str()), i}, existed);
    const auto* pair = map.find(TString(std::string(40, 'k').c_str()));
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->key.c_str(), characters) << "inserted and rebuilt by moves, never copied";
    EXPECT_EQ(map.find(TString("data/model/key_number_499"))->value, 499);
}

TEST(THashMap, movesTakeTheTableAndLeaveTheSourceEmpty)
{
    THashMap<TString, int> source;
    bool existed;
    for (int i = 0; i < 20; i++)
        source.insert({TString(std::to_string(i).c_str()), i}, existed);
    THashMap<TString, int> moved(std::move(source));
    EXPECT_EQ(moved.count(), 20);
    EXPECT_EQ(source.count(), 0);
    // Capacity 0 means the source gave up its table and is back in the state of a new map, so
    // later calls on it are valid.
    EXPECT_EQ(source.capacity(), 0);
    EXPECT_EQ(source.find(TString("3")), nullptr);
    EXPECT_EQ(moved.find(TString("3"))->value, 3);

    THashMap<TString, int> target;
    target.insert({TString("old"), -1}, existed);
    target = std::move(moved);
    EXPECT_EQ(target.count(), 20);
    EXPECT_EQ(target.find(TString("old")), nullptr);
    EXPECT_EQ(moved.count(), 0);
    moved.insert({TString("again"), 1}, existed);
    EXPECT_EQ(moved.count(), 1);
    // Containers such as std::vector move elements on reallocation only if the move cannot throw;
    // otherwise they copy them.
    static_assert(std::is_nothrow_move_constructible_v<THashMap<TString, int>>);
}

TEST(THashMap, copyKeepsSlotsAndOwnsItsPairs)
{
    THashMap<TString, TString> map;
    bool existed;
    for (int i = 0; i < 10; i++)
        map.insert({TString("key number ") + i, TString("a value long enough for the heap ") + i}, existed);
    // Leaves a removed slot in the table before it is copied, so the copy has to handle one as
    // well.
    map.remove("key number 3");
    THashMap<TString, TString> copy(map);
    // Destroys the original's pairs; the copy's strings must survive because they are its own.
    map.clear();
    EXPECT_EQ(map.count(), 0);
    EXPECT_EQ(copy.count(), 9);
    EXPECT_EQ(copy.find("key number 3"), nullptr);
    ASSERT_NE(copy.find("key number 7"), nullptr);
    EXPECT_STREQ(copy.find("key number 7")->value.c_str(), "a value long enough for the heap 7");
    map = copy;
    const THashMap<TString, TString>& same = map;
    // A self-assignment through a reference: releasing the old pairs before reading the source
    // would destroy the data being copied.
    map = same;
    EXPECT_EQ(map.count(), 9);
    EXPECT_NE(map.find("key number 9"), nullptr);
}

// Random operations against std::unordered_map. Keys come from a small range so that chains, removals,
// slot reuse and rebuilds happen all the time; string values let the sanitizers check every copy and
// destruction.
TEST(THashMap, randomOperationsMatchUnorderedMap)
{
    std::mt19937 random(12345);
    THashMap<uint32_t, TString> map;
    std::unordered_map<uint32_t, std::string> model;
    // Gives 97 possible keys, the multiples of 11 from 0 to 1056.
    auto randomKey = [&] { return static_cast<uint32_t>(random() % 97) * 11; };
    auto randomValue = [&] { return std::string(random() % 3 == 0 ? 20 : 3, static_cast<char>('a' + random() % 26)); };

    for (int step = 0; step < 20000; step++) {
        const uint32_t key = randomKey();
        const int op = static_cast<int>(random() % 100);
        if (op < 30) {
            const std::string value = randomValue();
            bool existed;
            THashMap<uint32_t, TString>::Pair* pair = map.insert({key, value.c_str()}, existed);
            ASSERT_EQ(existed, model.count(key) == 1);
            if (!existed)
                model[key] = value;
            // The model is updated only for a new key, so for an existing one this checks that
            // insert returned the pair with its old value.
            ASSERT_STREQ(pair->value.c_str(), model[key].c_str());
        } else if (op < 45) {
            const std::string value = randomValue();
            map.set({key, value.c_str()});
            model[key] = value;
        } else if (op < 70) {
            ASSERT_EQ(map.remove(key), model.erase(key) == 1);
        } else if (op < 97) {
            const THashMap<uint32_t, TString>::Pair* pair = map.find(key);
            ASSERT_EQ(pair != nullptr, model.count(key) == 1);
            if (pair != nullptr) {
                ASSERT_STREQ(pair->value.c_str(), model[key].c_str());
            }
        } else if (op < 99) {
            // The request runs from five below the count to 34 above it, so refusals, completely
            // full tables and roomy ones all occur.
            const int n = map.count() + static_cast<int>(random() % 40) - 5;
            ASSERT_EQ(map.rehash(n), n >= map.count() && n >= 2);
        } else {
            map.clear();
            model.clear();
        }
        ASSERT_EQ(map.count(), static_cast<int>(model.size()));
        // Equality is allowed, because rehash may shrink the table to exactly as many slots as
        // there are keys.
        ASSERT_LT(map.count(), map.capacity() + 1);

        if (step % 500 == 0) {
            std::map<uint32_t, std::string> seen;
            // The emplace fails if iteration yields a key twice; the sorted maps then compare
            // contents regardless of slot order.
            for (const auto& pair : map)
                ASSERT_TRUE(seen.emplace(pair.key, pair.value.c_str()).second);
            ASSERT_EQ(seen, (std::map<uint32_t, std::string>(model.begin(), model.end())));
            TArray<uint32_t> keys;
            map.collectKeys(keys);
            ASSERT_EQ(keys.count(), map.count());
        }
    }
}

TEST(THashMap, randomStringKeysMatchUnorderedMap)
{
    std::mt19937 random(777);
    THashMap<TString, int> map;
    std::unordered_map<std::string, int> model;
    for (int step = 0; step < 5000; step++) {
        // 300 numbers with or without the tail give up to 600 keys, mixing short and long strings
        // in one table.
        std::string key = std::to_string(random() % 300);
        if (random() % 2)
            key += " with a tail that makes it a heap string";
        const int op = static_cast<int>(random() % 3);
        if (op == 0) {
            map.set({key.c_str(), step});
            model[key] = step;
        } else if (op == 1) {
            ASSERT_EQ(map.remove(key.c_str()), model.erase(key) == 1);
        } else {
            const THashMap<TString, int>::Pair* pair = map.find(key.c_str());
            ASSERT_EQ(pair != nullptr, model.count(key) == 1);
            if (pair != nullptr) {
                // Guarded by the null check because operator[] on the model would create a missing
                // key and upset later counts.
                ASSERT_EQ(pair->value, model[key]);
            }
        }
        ASSERT_EQ(map.count(), static_cast<int>(model.size()));
    }
}
