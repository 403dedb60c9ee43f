/*
 * Checks how an index buffer fills, grows and shrinks. The tests build a buffer from a starting
 * capacity and an exclusive index limit, append primitives, then compare the stored indices, the
 * count or the capacity. A quad is stored as two triangles sharing a diagonal, so it takes six
 * indices.
 */
#include "graphics/TIndexBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint32_t> contents(const TIndexBuffer& buffer)
{
    return std::vector<uint32_t>(buffer.getIndices(), buffer.getIndices() + buffer.getCount());
}

} // namespace

TEST(TIndexBuffer, primitivesAndTheLimit)
{
    TIndexBuffer buffer(16, 10);
    buffer.addQuad(4, 5, 6, 7);
    EXPECT_EQ(contents(buffer), (std::vector<uint32_t>{4, 5, 6, 6, 7, 4}));

    // A primitive with any index at or above the limit is dropped whole.
    buffer.clear();
    buffer.addTriangle(1, 2, 10);
    buffer.addLine(10, 0);
    buffer.addPoint(11);
    // 0xFFFFFFFF is the largest uint32_t, so a limit check that added to the index before
    // comparing would wrap to a small number.
    buffer.addQuad(0, 1, 2, 0xFFFFFFFFu);
    EXPECT_EQ(buffer.getCount(), 0);
    buffer.addTriangle(9, 8, 7);
    buffer.addLine(0, 9);
    buffer.addPoint(3);
    EXPECT_EQ(contents(buffer), (std::vector<uint32_t>{9, 8, 7, 0, 9, 3}));

    // Made without init, the buffer accepts nothing.
    TIndexBuffer empty;
    empty.addPoint(0);
    EXPECT_EQ(empty.getCount(), 0);
}

TEST(TIndexBuffer, growth)
{
    TIndexBuffer buffer(0, 1000);
    EXPECT_EQ(buffer.getCapacity(), 0);
    buffer.addTriangle(0, 1, 2);
    EXPECT_EQ(buffer.getCapacity(), 128);
    // Adds triangles 1 to 42, as 128 / 3 + 1 is 43. The first 42 triangles fill 126 of the 128
    // places, so the last one needs 129 and forces a second growth.
    for (uint32_t i = 1; i < 128 / 3 + 1; i++)
        buffer.addTriangle(i, i, i);
    EXPECT_EQ(buffer.getCapacity(), 384);
    EXPECT_EQ(buffer.getCount(), 129);
    // Growing kept the first triangle.
    EXPECT_EQ(buffer.getIndices()[0], 0u);
    EXPECT_EQ(buffer.getIndices()[2], 2u);
    EXPECT_EQ(buffer.getIndices()[128], 42u);
}

TEST(TIndexBuffer, resizeNeverLeavesTheCountPastTheStorage)
{
    TIndexBuffer buffer(8, 100);
    buffer.addQuad(0, 1, 2, 3);
    buffer.resize(20);
    EXPECT_EQ(buffer.getCapacity(), 20);
    EXPECT_EQ(contents(buffer), (std::vector<uint32_t>{0, 1, 2, 2, 3, 0}));
    buffer.resize(4);
    EXPECT_EQ(buffer.getCapacity(), 4);
    EXPECT_EQ(contents(buffer), (std::vector<uint32_t>{0, 1, 2, 2}));
    // The next append grows from there.
    buffer.addLine(5, 6);
    // The growths tested here fit twice the old capacity plus 128: 0 to 128, 128 to 384, and 4 to
    // 136.
    EXPECT_EQ(buffer.getCapacity(), 136);
    EXPECT_EQ(contents(buffer), (std::vector<uint32_t>{0, 1, 2, 2, 5, 6}));
}
