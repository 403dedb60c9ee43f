// graphics/TVertexFormat.h
// The layout of one vertex: up to 16 named attributes, each a component type and a count, at byte offsets
// computed as they are added. The render context feeds each attribute to the shader input of the same
// name. A format is a plain value; vertex buffers point at it, so it must outlive them.
// Threads: none of its own; a format is filled by one thread and then only read.
#pragma once
#include "core/text/TString.h"

// The component type of an attribute. Every type but Float is read by the shader normalised (to 0..1,
// or -1..1 for the signed ones).
enum class TVertexType : int
{
    Float = 0,
    Short = 1,
    Byte = 2,
    UnsignedShort = 3,
    UnsignedByte = 4,
};

// Bytes of one component; 0 for a value outside the enumeration.
int vertexTypeSize(TVertexType type);

struct MeshAttribute
{
    TString name;
    TVertexType type = TVertexType::Float;
    int components = 0; // 1 to 4
    int offset = 0;     // bytes from the start of the vertex
};

class TVertexFormat
{
public:
    static constexpr int MaxAttributes = 16;

    // Appends an attribute and returns the new count. Its offset is the previous attribute's end rounded
    // up to a multiple of the new type's size; the stride becomes the new end rounded up to 4. Refused,
    // returning the unchanged count, when the format is full, the type is unknown or components is not 1
    // to 4.
    int add(const TString& name, TVertexType type, int components);
    // Index of the attribute with exactly that name; -1 when absent.
    int find(const TString& name) const;
    // Empties the format (count and stride 0) so that it can be filled again.
    void clear();

    int getCount() const { return mCount; }
    int getStride() const { return mStride; }
    // Attribute index, 0 to getCount() - 1.
    const MeshAttribute& getAttribute(int index) const;
    // Bytes one value of the attribute takes: type size × components.
    int getAttributeSize(int index) const;

private:
    MeshAttribute mAttributes[MaxAttributes];
    int mCount = 0;
    int mStride = 0;
};
