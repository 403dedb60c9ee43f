/*
 * Checks an allocator that serves small requests from banks of equally sized blocks and leaves the
 * rest to malloc. Size 0, sizes above the largest bank and requests to a full bank count as system
 * allocations, and free accepts blocks of either kind. The tests observe this through returned
 * addresses, counters and printed statistics. Most use scriptMachine(), whose banks hold 128
 * blocks of 16 bytes, 512 of 32, 256 of 48 and 64 of 64.
 */
#include "core/memory/TPoolAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// printStats writes to standard output. Only one capture can be open at a time, so each start is
// paired with its read here.
std::string stats(const TPoolAllocator& pool)
{
    testing::internal::CaptureStdout();
    pool.printStats();
    return testing::internal::GetCapturedStdout();
}

} // namespace

TEST(TPoolAllocator, requestsGoToTheSmallestBankThatHoldsThem)
{
    TPoolAllocator pool(TPoolAllocatorConfig::scriptMachine());
    // 16 fits the first bank exactly, 17 moves up to 32, and 1 joins the first bank, which then
    // holds two blocks. Percentages are cut, not rounded: 2 of 128 is 1.56 and prints as 1.
    void* a = pool.alloc(16);
    void* b = pool.alloc(17);
    void* c = pool.alloc(1);
    void* d = pool.alloc(64);
    EXPECT_EQ(stats(pool), "Bank 16b:\t2/128  (1% of 2048b)\n"
                           "Bank 32b:\t1/512  (0% of 16384b)\n"
                           "Bank 48b:\t0/256  (0% of 12288b)\n"
                           "Bank 64b:\t1/64  (1% of 4096b)\n"
                           "System allocations: 0\n");
    for (void* p : {a, b, c, d}) {
        pool.free(p);
    }
    EXPECT_EQ(stats(pool), "Bank 16b:\t0/128  (0% of 2048b)\n"
                           "Bank 32b:\t0/512  (0% of 16384b)\n"
                           "Bank 48b:\t0/256  (0% of 12288b)\n"
                           "Bank 64b:\t0/64  (0% of 4096b)\n"
                           "System allocations: 0\n");
}

TEST(TPoolAllocator, sizesNoBankServesGoToMalloc)
{
    TPoolAllocator pool(TPoolAllocatorConfig::scriptMachine());
    // A request for 0 bytes suits no bank, yet it is counted like the two large ones and must be
    // freed like them to bring the counter back to 0.
    void* empty = pool.alloc(0);
    void* large = pool.alloc(65);
    void* huge = pool.alloc(1000);
    EXPECT_EQ(pool.systemAllocations(), 3);
    std::memset(huge, 7, 1000);
    pool.free(empty);
    pool.free(large);
    pool.free(huge);
    pool.free(nullptr);
    EXPECT_EQ(pool.systemAllocations(), 0);
}

TEST(TPoolAllocator, exhaustedBankOverflowsToMallocNotToALargerBank)
{
    TPoolAllocator pool(TPoolAllocatorConfig::scriptMachine());
    std::vector<void*> blocks;
    // 60 bytes belong in bank 3, and 64 such requests fill it to the last block without an
    // overflow.
    for (int i = 0; i < 64; i++) {
        blocks.push_back(pool.alloc(60));
    }
    EXPECT_EQ(pool.bankOverflows(3), 0);
    EXPECT_EQ(pool.systemAllocations(), 0);

    // One request too many: the overflow is charged to bank 3, which would have served it, while
    // the block itself is counted as a system allocation.
    void* extra = pool.alloc(64);
    EXPECT_EQ(pool.bankOverflows(3), 1);
    EXPECT_EQ(pool.bankOverflows(2), 0);
    EXPECT_EQ(pool.systemAllocations(), 1);
    EXPECT_EQ(stats(pool), "Bank 16b:\t0/128  (0% of 2048b)\n"
                           "Bank 32b:\t0/512  (0% of 16384b)\n"
                           "Bank 48b:\t0/256  (0% of 12288b)\n"
                           "Bank 64b:\t64/64  (100% of 4096b)\n"
                           "System allocations: 1\n");

    // Freeing one pool block makes the bank serve again.
    pool.free(blocks.back());
    // The bank was full, so the block just freed is the only one it can hand out.
    EXPECT_EQ(pool.alloc(50), blocks.back());
    pool.free(extra);
    for (void* p : blocks) {
        pool.free(p);
    }
    EXPECT_EQ(pool.systemAllocations(), 0);
}

TEST(TPoolAllocator, blocksOfABankAreDistinctAndHoldTheirWholeSize)
{
    TPoolAllocator pool(TPoolAllocatorConfig::scriptMachine());
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 256; i++) {
        // 33 + i % 16 runs from 33 to 48, all sizes of the 48-byte bank, and 256 requests use it
        // up exactly. Each block is filled over its full 48 bytes with its own value, so an
        // overlap would destroy the pattern of another block and show up in the check below.
        blocks.push_back(static_cast<unsigned char*>(pool.alloc(33 + i % 16)));
        std::memset(blocks.back(), i, 48);
    }
    EXPECT_EQ(std::set<unsigned char*>(blocks.begin(), blocks.end()).size(), 256u);
    for (int i = 0; i < 256; i++) {
        for (int byte = 0; byte < 48; byte++) {
            ASSERT_EQ(blocks[i][byte], static_cast<unsigned char>(i));
        }
    }
    EXPECT_EQ(pool.systemAllocations(), 0);
    for (unsigned char* p : blocks) {
        pool.free(p);
    }
}

TEST(TPoolAllocator, freedBlocksAreReusedLastInFirstOut)
{
    TPoolAllocator pool(TPoolAllocatorConfig::scriptMachine());
    void* a = pool.alloc(20);
    void* b = pool.alloc(20);
    void* c = pool.alloc(20);
    // b stays in use. c is freed last and so comes back first, followed by a; the sizes 32 and 17
    // differ from the original 20 but belong to the same bank.
    pool.free(a);
    pool.free(c);
    EXPECT_EQ(pool.alloc(32), c);
    EXPECT_EQ(pool.alloc(17), a);
    pool.free(a);
    pool.free(b);
    pool.free(c);
}

TEST(TPoolAllocator, reallocMovesOnlyWhenTheBlockIsTooSmall)
{
    TPoolAllocator pool(TPoolAllocatorConfig::scriptMachine());
    // With a null pointer realloc acts as alloc. 10 and 16 bytes both fit a 16-byte block, so the
    // second call must return the same address.
    char* p = static_cast<char*>(pool.realloc(nullptr, 10));
    std::strcpy(p, "payload");
    EXPECT_EQ(pool.realloc(p, 16), p);

    char* moved = static_cast<char*>(pool.realloc(p, 40));
    EXPECT_NE(moved, p);
    EXPECT_STREQ(moved, "payload");
    // Getting p again shows that the move gave the old block back to its bank. This makes p a live
    // block once more, so it is freed at the end.
    EXPECT_EQ(pool.alloc(16), p);

    // 200 bytes exceed the largest bank, so the text moves on to malloc. Growing to 400 stays
    // there, and the final count of 0 shows that no second block remained counted.
    char* outside = static_cast<char*>(pool.realloc(moved, 200));
    EXPECT_STREQ(outside, "payload");
    EXPECT_EQ(pool.systemAllocations(), 1);
    outside = static_cast<char*>(pool.realloc(outside, 400));
    EXPECT_STREQ(outside, "payload");
    pool.free(outside);
    pool.free(p);
    EXPECT_EQ(pool.systemAllocations(), 0);
}

TEST(TPoolAllocator, oddBlockSizesKeepTheirFreeLists)
{
    // With blocks of 5 and 7 bytes a free-list index inside a block may sit at an unaligned
    // address, such as offset 5 for the second block. Banks lie back to back: three blocks of 5
    // bytes put the start of the next bank at offset 15.
    TPoolAllocatorConfig config;
    config.bankCount = 2;
    config.blockSize[0] = 5;
    config.blockCount[0] = 3;
    config.blockSize[1] = 7;
    config.blockCount[1] = 2;
    TPoolAllocator pool(config);
    void* first = pool.alloc(5);
    void* second = pool.alloc(1);
    void* third = pool.alloc(4);
    EXPECT_EQ(static_cast<char*>(second) - static_cast<char*>(first), 5);
    EXPECT_EQ(static_cast<char*>(third) - static_cast<char*>(first), 10);
    void* larger = pool.alloc(6);
    EXPECT_EQ(static_cast<char*>(larger) - static_cast<char*>(first), 15);
    pool.free(second);
    EXPECT_EQ(pool.alloc(3), second);
    for (void* p : {first, second, third, larger}) {
        pool.free(p);
    }
    EXPECT_EQ(pool.systemAllocations(), 0);
}

#ifndef NDEBUG
// The checks are assertions, which NDEBUG removes, so this test exists only without it.
// EXPECT_DEATH builds the pool in a child process, so the abort does not end the test program.
TEST(TPoolAllocator, brokenConfigurationsAreCaught)
{
    struct BadCase
    {
        const char* name;
        void (*spoil)(TPoolAllocatorConfig&);
    };
    // Each entry spoils one value of a valid configuration. Setting the third size to 32 makes it
    // equal to the second, so equal sizes are refused as well as falling ones.
    const BadCase cases[] = {
        {"more than 8 banks", [](TPoolAllocatorConfig& c) { c.bankCount = 9; }},
        {"block too small for the free-list index", [](TPoolAllocatorConfig& c) { c.blockSize[0] = 3; }},
        {"block above 128 bytes", [](TPoolAllocatorConfig& c) { c.blockSize[3] = 129; }},
        {"sizes not ascending", [](TPoolAllocatorConfig& c) { c.blockSize[2] = 32; }},
        {"bank without blocks", [](TPoolAllocatorConfig& c) { c.blockCount[1] = 0; }},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TPoolAllocatorConfig config = TPoolAllocatorConfig::scriptMachine();
        c.spoil(config);
        EXPECT_DEATH(TPoolAllocator pool(config), "Assertion failed");
    }
}
#endif
