#include "core/memory/Memory.h"

#include <gtest/gtest.h>

#include <cstring>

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
