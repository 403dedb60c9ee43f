#include "core/memory/Memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

TEST(Memory, reallocKeepsTheCommonBytes)
{
    char* block = static_cast<char*>(memAlloc(8));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "abcdefg", 8);

    block = static_cast<char*>(memRealloc(block, 8, 32));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "abcdefg");

    block = static_cast<char*>(memRealloc(block, 32, 3));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block, "abc", 3), 0);
    memFree(block);

    void* fromNothing = memRealloc(nullptr, 0, 4);
    EXPECT_NE(fromNothing, nullptr);
    memFree(fromNothing);
    memFree(nullptr);
}

TEST(Memory, reportGroupsLiveTrackedBlocksByLocation)
{
    static const char fileA[] = "a.cpp";
    static const char fileB[] = "b.cpp";
    void* b = memAllocTracked(8, fileB, 20);
    void* a1 = memAllocTracked(16, fileA, 10);
    void* a2 = memAllocTracked(32, fileA, 10);
    void* freed = memAllocTracked(100, fileA, 11);
    ASSERT_TRUE(b && a1 && a2 && freed);
    memFreeTracked(freed);
    memFreeTracked(nullptr);

    testing::internal::CaptureStdout();
    memReport();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Count\tBytes\tLocation\n"
                                                      "2\t48\ta.cpp:10\n"
                                                      "1\t8\tb.cpp:20\n");

    // Freeing the newest block of a location moves that location behind the others.
    void* b2 = memAllocTracked(1, fileB, 20);
    memFreeTracked(a2);
    testing::internal::CaptureStdout();
    memReport();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Count\tBytes\tLocation\n"
                                                      "2\t9\tb.cpp:20\n"
                                                      "1\t16\ta.cpp:10\n");

    memFreeTracked(b);
    memFreeTracked(a1);
    memFreeTracked(b2);
    testing::internal::CaptureStdout();
    memReport();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Count\tBytes\tLocation\n");
}

// An internal allocation that cannot be had ends the process with a message, whatever the build.
TEST(Memory, anInternalAllocationThatFailsEndsTheProcess)
{
    void* block = memAllocInternal(64);
    ASSERT_NE(block, nullptr);
    memFree(block);

    // The address sanitizer reports a request this large itself unless its allocator may return null;
    // the death test's child process starts again and reads the options.
    const char* old = std::getenv("ASAN_OPTIONS");
    const std::string saved = old ? old : "";
    setenv("ASAN_OPTIONS", (saved + ":allocator_may_return_null=1").c_str(), 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The message goes to standard output; the death test reads standard error.
    EXPECT_DEATH(
        {
            dup2(2, 1);
            // Stored where the compiler must write it: an unused request may be dropped by an optimising
            // build that sees through memAllocInternal (Release links with interprocedural optimisation).
            void* volatile kept = memAllocInternal(uint64_t(1) << 62);
            (void)kept;
        },
        "Out of memory");
    if (old)
        setenv("ASAN_OPTIONS", saved.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
}

TEST(Memory, reallocGrowsALargeBlockKeepingEveryByte)
{
    // Large blocks may be grown by the runtime in place; every byte written before must be kept, and a
    // cut to nothing still gives a block.
    int size = 1 << 10;
    char* block = static_cast<char*>(memRealloc(nullptr, 0, size));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < size; ++i)
        block[i] = char(i * 13);
    for (int next = size * 4; next <= (1 << 22); next *= 4) {
        block = static_cast<char*>(memRealloc(block, size, next));
        ASSERT_NE(block, nullptr);
        for (int i = size; i < next; ++i)
            block[i] = char(i * 13);
        size = next;
    }
    bool kept = true;
    for (int i = 0; i < size; ++i)
        kept = kept && block[i] == char(i * 13);
    EXPECT_TRUE(kept);
    void* nothing = memRealloc(block, size, 0);
    EXPECT_NE(nothing, nullptr);
    memFree(nothing);
}

// What the process holds follows a large block as it is written and as it goes back to the system: the
// memory net reads this. Other threads of the test program may take or give a few megabytes meanwhile.
TEST(Memory, theProcessBytesFollowALargeBlockWrittenAndGivenBack)
{
    constexpr int64_t MB = int64_t(1) << 20, size = 64 * MB;
    memReturnFreed();
    const int64_t before = memProcessBytes();
    ASSERT_GT(before, 0);
    char* block = static_cast<char*>(memAlloc(uint64_t(size)));
    ASSERT_NE(block, nullptr);
    // A byte a page, through a pointer the compiler must write through.
    volatile char* pages = block;
    for (int64_t i = 0; i < size; i += 4096)
        pages[i] = 1;
    const int64_t written = memProcessBytes();
    EXPECT_GT(written - before, size - 8 * MB) << before << " " << written;
    memFree(block);
    memReturnFreed();
    EXPECT_LT(memProcessBytes() - before, 8 * MB);
}
