/*
 * Builds a vertex layout by appending attributes. Each add places the new attribute after the last
 * stored one and recomputes the stride, so offsets depend on the order of the calls. Nothing
 * rejects a repeated name; lookup then yields the earliest.
 */
#include "graphics/TVertexFormat.h"

#include "core/system/Assert.h"

namespace {

// Integer division drops the remainder: 5 to a multiple of 4 gives 8 / 4 * 4 = 8. The multiple
// must not be 0.
int roundUp(int value, int multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

} // namespace

int vertexTypeSize(TVertexType type)
{
    switch (type) {
    case TVertexType::Float:
        return 4;
    case TVertexType::Short:
    case TVertexType::UnsignedShort:
        return 2;
    case TVertexType::Byte:
    case TVertexType::UnsignedByte:
        return 1;
    }
    return 0;
}

int TVertexFormat::add(const TString& name, TVertexType type, int components)
{
    const int typeSize = vertexTypeSize(type);
    // There are 16 places; the GL guarantees no more attribute locations either.
    if (mCount >= MaxAttributes || typeSize == 0 || components < 1 || components > 4)
        return mCount;
    MeshAttribute& attribute = mAttributes[mCount];
    attribute.name = name;
    attribute.type = type;
    attribute.components = components;
    // Must run before mCount grows, since getAttributeSize asserts an index below it. Three Bytes
    // then a Float: the end, 3, becomes offset 4, and the stride 8.
    attribute.offset = mCount == 0 ? 0 : roundUp(mAttributes[mCount - 1].offset + getAttributeSize(mCount - 1), typeSize);
    mStride = roundUp(attribute.offset + typeSize * components, 4);
    mCount++;
    return mCount;
}

int TVertexFormat::find(const TString& name) const
{
    for (int i = 0; i < mCount; i++) {
        if (mAttributes[i].name.compare(name, true) == 0)
            return i;
    }
    return -1;
}

void TVertexFormat::clear()
{
    for (int i = 0; i < mCount; i++)
        mAttributes[i] = MeshAttribute();
    mCount = 0;
    mStride = 0;
}

const MeshAttribute& TVertexFormat::getAttribute(int index) const
{
    TASSERT(index >= 0 && index < mCount);
    return mAttributes[index];
}

int TVertexFormat::getAttributeSize(int index) const
{
    const MeshAttribute& attribute = getAttribute(index);
    return vertexTypeSize(attribute.type) * attribute.components;
}
