/*
 * Pins down where a vertex format places its attributes and what it refuses. A table drives add
 * with lists of types and component counts and compares the offsets and the stride; further tests
 * cover the attribute limit, invalid arguments, lookup by name and reuse after clear. The numbers
 * show two rules: an attribute starts at a multiple of its component size, and the stride is
 * rounded up to a multiple of 4.
 */
#include "graphics/TVertexFormat.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct AttributeKind
{
    TVertexType type;
    int components;
};

// offsets has one entry per attribute, in the same order; the test compares its length with the
// format's count before it reads any of them.
struct LayoutCase
{
    const char* name;
    std::vector<AttributeKind> attributes;
    std::vector<int> offsets;
    int stride;
};

} // namespace

TEST(TVertexFormat, layout)
{
    const LayoutCase cases[] = {
        {"position, normal, colour",
         {{TVertexType::Float, 3}, {TVertexType::Float, 3}, {TVertexType::UnsignedByte, 4}},
         {0, 12, 24},
         28},
        {"stride rounds up to 4", {{TVertexType::Float, 2}, {TVertexType::UnsignedByte, 1}}, {0, 8}, 12},
        {"a short after a byte is aligned", {{TVertexType::Byte, 1}, {TVertexType::Short, 2}}, {0, 2}, 8},
        {"a float after three shorts is aligned",
         {{TVertexType::UnsignedShort, 3}, {TVertexType::Float, 1}},
         {0, 8},
         12},
        {"bytes pack without gaps",
         {{TVertexType::UnsignedByte, 2}, {TVertexType::UnsignedByte, 2}, {TVertexType::Byte, 3}},
         {0, 2, 4},
         8},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        TVertexFormat format;
        // add returns the number of attributes held afterwards, so the attribute at index i gives
        // i + 1.
        for (size_t i = 0; i < c.attributes.size(); i++)
            EXPECT_EQ(format.add("a" + TString(char('0' + i)), c.attributes[i].type, c.attributes[i].components),
                      int(i) + 1);
        ASSERT_EQ(format.getCount(), int(c.offsets.size()));
        for (size_t i = 0; i < c.offsets.size(); i++)
            EXPECT_EQ(format.getAttribute(int(i)).offset, c.offsets[i]) << "attribute " << i;
        EXPECT_EQ(format.getStride(), c.stride);
    }
}

TEST(TVertexFormat, refusesWhatCannotBeLaidOut)
{
    TVertexFormat format;
    for (int i = 0; i < TVertexFormat::MaxAttributes; i++)
        format.add("a" + TString(char('a' + i)), TVertexType::Float, 1);
    // Sixteen single floats of 4 bytes fill all the places: 16 * 4 = 64.
    EXPECT_EQ(format.getStride(), 64);
    // A seventeenth attribute has no place.
    EXPECT_EQ(format.add("aExtra", TVertexType::Float, 1), 16);
    EXPECT_EQ(format.getStride(), 64);
    EXPECT_EQ(format.find("aExtra"), -1);

    // A refused add returns the count as it was, here 0, and reserves no bytes.
    TVertexFormat other;
    EXPECT_EQ(other.add("aNone", TVertexType::Float, 0), 0);
    EXPECT_EQ(other.add("aFive", TVertexType::Float, 5), 0);
    EXPECT_EQ(other.add("aOdd", static_cast<TVertexType>(7), 2), 0);
    EXPECT_EQ(other.getStride(), 0);
}

TEST(TVertexFormat, findAndClear)
{
    TVertexFormat format;
    format.add("aPosition", TVertexType::Float, 3);
    format.add("aColor", TVertexType::UnsignedByte, 4);
    EXPECT_EQ(format.find("aColor"), 1);
    EXPECT_EQ(format.find("acolor"), -1); // exact case
    EXPECT_EQ(format.find("aColour"), -1);

    // An emptied format is filled again from offset 0.
    format.clear();
    EXPECT_EQ(format.getCount(), 0);
    EXPECT_EQ(format.getStride(), 0);
    EXPECT_EQ(format.find("aPosition"), -1);
    format.add("aTexCoord", TVertexType::Float, 2);
    EXPECT_EQ(format.getAttribute(0).offset, 0);
    EXPECT_EQ(format.getStride(), 8);
}
