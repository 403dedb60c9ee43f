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
    buffer.zero();
}

TEST(TByteBuffer, constructedWithASize)
{
    TByteBuffer buffer(5);
    EXPECT_NE(buffer.data, nullptr);
    EXPECT_EQ(buffer.size, 5);
}
