/*
 * Exercises a vertex buffer that is filled attribute by attribute in memory and then copied to
 * OpenGL. The usual path is a format built with add, a buffer made on it, beginVertex before the
 * puts of each vertex, and upload at the end. The checks read raw bytes back at offsets worked out
 * by hand, so a change in layout or growth shows as a wrong number.
 */
#include "graphics/TVertexBuffer.h"

#include "core/math/TColor.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"
#include "core/math/TVec4.h"
#include "support/CapturedOutput.h"
#include "support/GlTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Copies the value out with memcpy because the byte address need not be aligned for T. vertex and
// offset are not range-checked, so callers pass a written vertex and an offset inside the stride.
template <class T>
T readAt(const TVertexBuffer& buffer, int vertex, int offset)
{
    T value;
    std::memcpy(&value, buffer.getData() + vertex * buffer.getStride() + offset, sizeof value);
    return value;
}

} // namespace

TEST(TVertexBuffer, writesEachKindOfAttribute)
{
    TVertexFormat format;
    format.add("aPosition", TVertexType::Float, 3);
    format.add("aTexCoord", TVertexType::Float, 2);
    format.add("aMaterial", TVertexType::Float, 4);
    format.add("aColor", TVertexType::UnsignedByte, 4);
    format.add("aPacked", TVertexType::UnsignedByte, 4);
    format.add("aBone", TVertexType::UnsignedByte, 2);
    // The attributes take 12 + 8 + 16 + 4 + 4 + 2 = 46 bytes and start at 0, 12, 20, 36, 40 and
    // 44; rounding up to a multiple of 4 gives 48 and leaves bytes 46 and 47 as padding.
    ASSERT_EQ(format.getStride(), 48);

    TVertexBuffer buffer(format, 1);
    for (int i = 0; i < 2; i++) {
        buffer.beginVertex();
        buffer.put(TVec3(1.0f, 2.0f, float(i)));
        buffer.put(TVec2(0.25f, 0.75f));
        buffer.put(TVec4(0.1f, 0.2f, 0.3f, 0.4f));
        buffer.put(TColor(1.0f, 0.5f, 0.0f, 1.0f));
        buffer.putPacked(0x04030201u);
        buffer.putBytes(7, 255);
    }
    ASSERT_EQ(buffer.getCount(), 2);
    EXPECT_EQ(readAt<float>(buffer, 1, 8), 1.0f);
    EXPECT_EQ(readAt<float>(buffer, 1, 16), 0.75f);
    EXPECT_EQ(readAt<float>(buffer, 1, 32), 0.4f);
    const uint8_t* vertex = buffer.getData() + buffer.getStride();
    // The packed colour keeps red in the first byte, as the shader reads R, G, B, A.
    EXPECT_EQ(vertex[36], 255);
    // 0.5 * 255 is 127.5, and the fraction is dropped rather than rounded up.
    EXPECT_EQ(vertex[37], 127);
    EXPECT_EQ(vertex[38], 0);
    EXPECT_EQ(vertex[39], 255);
    EXPECT_EQ(vertex[40], 1);
    EXPECT_EQ(vertex[43], 4);
    EXPECT_EQ(vertex[44], 7);
    EXPECT_EQ(vertex[45], 255);
    // The padding after the last attribute is zero, not whatever the memory held.
    EXPECT_EQ(vertex[46], 0);
    EXPECT_EQ(vertex[47], 0);
}

TEST(TVertexBuffer, growthAndReserve)
{
    TVertexFormat format;
    format.add("aPosition", TVertexType::Float, 2);
    TVertexBuffer buffer(format, 0);
    buffer.beginVertex();
    buffer.put(TVec2(3.0f, 4.0f));
    EXPECT_EQ(buffer.getCapacity(), 128);
    for (int i = 1; i < 129; i++) {
        buffer.beginVertex();
        buffer.put(TVec2(float(i), 0.0f));
    }
    // The first 128 places are full after 128 vertices; the 129th adds 256 more, and 128 + 256 =
    // 384.
    EXPECT_EQ(buffer.getCapacity(), 384);

    EXPECT_EQ(readAt<float>(buffer, 0, 4), 4.0f);

    // Asked for fewer places than it holds, a buffer keeps them all.
    buffer.reserve(1000);
    EXPECT_EQ(buffer.getCapacity(), 1000);
    buffer.reserve(100);
    EXPECT_EQ(buffer.getCapacity(), 129);
    EXPECT_EQ(buffer.getCount(), 129);
    EXPECT_EQ(readAt<float>(buffer, 0, 4), 4.0f);
    EXPECT_EQ(readAt<float>(buffer, 128, 0), 128.0f);
}

TEST(TVertexBuffer, reserveKeepsStorageWithin256BelowTheCapacity)
{
    TVertexFormat format;
    format.add("aPosition", TVertexType::Float, 2);
    TVertexBuffer buffer(format, 384);
    // 200 is 184 below 384, inside the allowance of 256, so nothing changes; 100 is 284 below, and
    // the storage shrinks to exactly that. The request for 101 then exceeds the capacity and grows
    // it by one.
    buffer.reserve(200);
    EXPECT_EQ(buffer.getCapacity(), 384);
    buffer.reserve(100);
    EXPECT_EQ(buffer.getCapacity(), 100);
    buffer.reserve(101);
    EXPECT_EQ(buffer.getCapacity(), 101);
}

TEST(TVertexBuffer, initStartsOver)
{
    TVertexFormat small;
    small.add("aPosition", TVertexType::Float, 2);
    TVertexFormat large;
    large.add("aPosition", TVertexType::Float, 3);
    large.add("aNormal", TVertexType::Float, 3);
    TVertexBuffer buffer(small, 4);
    buffer.beginVertex();
    buffer.put(TVec2(1.0f, 1.0f));
    buffer.init(large, 2);
    EXPECT_EQ(buffer.getCount(), 0);
    EXPECT_EQ(buffer.getStride(), 24);
    EXPECT_EQ(buffer.getCapacity(), 2);
    // The buffer points at the caller's format and does not copy it, so a format has to outlive
    // the buffers made on it.
    EXPECT_EQ(buffer.getFormat(), &large);
}

// Growth past what int byte offsets reach is refused in every build, with one line, and what the buffer
// holds stays: the next vertex that fits is still written.
TEST(TVertexBuffer, growthPastItsLargestSizeIsRefusedWithOneLine)
{
    TVertexFormat format;
    format.add("aPosition", TVertexType::Float, 2);
    format.add("aColor", TVertexType::UnsignedByte, 4);
    TVertexBuffer buffer(format, 4);
    buffer.beginVertex();
    buffer.put(TVec2(1.0f, 2.0f));
    buffer.putPacked(7);
    const std::string printed = printedBy([&] {
        // With a 12-byte vertex, maxBytes / 12 is the most that can fit. One vertex is held
        // already, so this asks for a growth of maxBytes / 12, the number in the message. The
        // three refusals together print a single line.
        EXPECT_FALSE(buffer.reserve(int(TVertexBuffer::maxBytes / 12) + 1));
        EXPECT_FALSE(buffer.makeRoom(int(TVertexBuffer::maxBytes / 12)));
        EXPECT_FALSE(buffer.makeRoom(INT32_MAX));
    });
    EXPECT_EQ(printed, "A vertex buffer of 1 vertices cannot grow by " + std::to_string(TVertexBuffer::maxBytes / 12) +
                           "; what does not fit is not drawn\n");
    EXPECT_EQ(buffer.getCount(), 1);
    EXPECT_EQ(buffer.getCapacity(), 4);
    EXPECT_EQ(readAt<float>(buffer, 0, 4), 2.0f);
    EXPECT_TRUE(buffer.beginVertex());
    buffer.put(TVec2(3.0f, 4.0f));
    buffer.putPacked(8);
    EXPECT_EQ(buffer.getCount(), 2);
    EXPECT_EQ(readAt<uint32_t>(buffer, 1, 8), 8u);
}

#ifndef NDEBUG
TEST(TVertexBufferDeath, putThatDoesNotFitTheAttribute)
{
    TVertexFormat format;
    format.add("aTexCoord", TVertexType::Float, 2);
    TVertexBuffer buffer(format, 1);
    // EXPECT_DEATH runs its statement in a child process, so the failing puts leave this buffer
    // untouched and the valid put further down still starts at the vertex's first attribute.
    EXPECT_DEATH(buffer.put(TVec2(0.0f, 0.0f)), "fits"); // before beginVertex
    buffer.beginVertex();
    EXPECT_DEATH(buffer.put(TVec3(0.0f, 0.0f, 0.0f)), "fits"); // three floats into two
    buffer.put(TVec2(0.0f, 0.0f));
    EXPECT_DEATH(buffer.putBytes(1, 2), "fits"); // past the last attribute
}
#endif

namespace {

class GlVertexBuffer : public GlTest
{
};

// Reads the size of whatever is bound to GL_ARRAY_BUFFER, so it depends on upload leaving its
// buffer bound.
GLint bufferSize()
{
    GLint size = 0;
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    return size;
}

} // namespace

TEST_F(GlVertexBuffer, uploadGrowsTheGlBufferOnlyWhenNeeded)
{
    TVertexFormat format;
    format.add("aPosition", TVertexType::Float, 2);
    TVertexBuffer buffer(format, 0);
    EXPECT_EQ(buffer.getGlBuffer(), 0u); // made by the first upload
    // At 8 bytes a vertex, 10 vertices need 80 bytes; 6 need 48 and reuse the 80; 12 need 96 and
    // force a larger buffer.
    const int counts[] = {10, 6, 12};
    const int sizes[] = {80, 80, 96};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(counts[i]);
        buffer.clear();
        for (int v = 0; v < counts[i]; v++) {
            buffer.beginVertex();
            buffer.put(TVec2(float(v + 100 * i), 0.5f));
        }
        buffer.upload(false);
        EXPECT_NE(buffer.getGlBuffer(), 0u);
        EXPECT_EQ(bufferSize(), sizes[i]);
        // After the refill with 6 vertices this is still 10: it follows the size of the GL buffer,
        // not the latest vertex count.
        EXPECT_EQ(buffer.getUploadedCount(), sizes[i] / 8);
        float first[4] = {};
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, sizeof first, first);
        EXPECT_EQ(first[0], float(100 * i));
        EXPECT_EQ(first[2], float(100 * i + 1));
    }
    // After the smaller refill the rest of the GL buffer still holds the earlier vertices.
    buffer.clear();
    buffer.beginVertex();
    buffer.put(TVec2(-1.0f, -1.0f));
    buffer.upload(true);
    float last[2] = {};
    glGetBufferSubData(GL_ARRAY_BUFFER, 11 * 8, sizeof last, last);
    // Vertex 11 of the third round was written as 11 + 100 * 2 = 211, and uploading one vertex did
    // not disturb it.
    EXPECT_EQ(last[0], 211.0f);
}
