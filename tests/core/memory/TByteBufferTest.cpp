/*
 * Checks a byte buffer whose reserve only ever grows it: a smaller request leaves block and size
 * alone, a larger one carries the old bytes over. It shrinks through release or resetZeroed, and
 * size 0 goes with a null data pointer.
 */
#include "core/memory/TByteBuffer.h"

#include <gtest/gtest.h>

TEST(TByteBuffer, onlyGrowsAndKeepsItsBytes)
{
    TByteBuffer buffer;
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.size, 0);

    EXPECT_TRUE(buffer.reserve(8));
    ASSERT_NE(buffer.data, nullptr);
    ASSERT_EQ(buffer.size, 8);
    for (int i = 0; i < 8; i++) {
        buffer.data[i] = static_cast<uint8_t>(i + 1);
    }

    const uint8_t* before = buffer.data;
    EXPECT_TRUE(buffer.reserve(4));
    EXPECT_EQ(buffer.data, before);
    EXPECT_EQ(buffer.size, 8);

    EXPECT_TRUE(buffer.reserve(20));
    ASSERT_EQ(buffer.size, 20);
    // Only the 8 old bytes are checked; the 12 new ones have no promised value until zero() writes
    // them.
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(buffer.data[i], i + 1);
    }

    buffer.zero();
    for (int i = 0; i < 20; i++) {
        EXPECT_EQ(buffer.data[i], 0);
    }

    buffer.release();
    EXPECT_EQ(buffer.data, nullptr);
    EXPECT_EQ(buffer.size, 0);
    // With data null and size 0 this call must do nothing.
    buffer.zero();
}

TEST(TByteBuffer, constructedWithASize)
{
    TByteBuffer buffer(5);
    EXPECT_NE(buffer.data, nullptr);
    EXPECT_EQ(buffer.size, 5);
}

TEST(TByteBuffer, resetZeroedTakesNewBytesAllZeroOfAnySize)
{
    TByteBuffer buffer(16);
    ASSERT_EQ(buffer.size, 16);
    for (int i = 0; i < 16; i++)
        buffer.data[i] = 0xAB;
    // Smaller, larger than the C runtime's heap serves (fresh pages), and empty.
    for (int size : {8, 4 << 20, 0}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(buffer.resetZeroed(size));
        EXPECT_EQ(buffer.size, size);
        EXPECT_EQ(buffer.data == nullptr, size == 0);
        int nonZero = 0;
        for (int i = 0; i < size; i++)
            nonZero += buffer.data[i] != 0 ? 1 : 0;
        EXPECT_EQ(nonZero, 0);
        // Dirties the last byte, so that zeros in the next round cannot be left over from this
        // one.
        if (size > 0)
            buffer.data[size - 1] = 0xAB;
    }
}
