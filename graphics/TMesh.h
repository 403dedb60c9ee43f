// graphics/TMesh.h
// A vertex format with a vertex buffer over it and an index buffer: the unit most geometry is kept and
// drawn in (the render context draws a mesh through its indices, so a mesh without indices draws
// nothing). Also the two ready-made meshes: the full-screen quad of the post passes and a coloured box.
// Threads: main thread for the ready-made meshes (they upload); see the buffers for the rest.
#pragma once
#include "graphics/TIndexBuffer.h"
#include "graphics/TVertexBuffer.h"
#include "graphics/TVertexFormat.h"

struct TColor;
struct TVec3;

class TMesh
{
public:
    // An empty format and empty buffers.
    TMesh() = default;
    // The index buffer goes first, then the vertex buffer, then the format they point into.
    ~TMesh() = default;
    TMesh(const TMesh&) = delete;
    TMesh& operator=(const TMesh&) = delete;

    // The quad covering clip space: aPosition (2 floats) at (-1, -1), (1, -1), (1, 1), (-1, 1), and with
    // texCoords aTexCoord (2 floats) = position × 0.5 + 0.5; two triangles; uploaded as static data.
    void initQuad(bool texCoords);
    // A box of the given half size around the origin: aPosition (3 floats), aNormal (3 floats, pointing
    // outward), aColor (4 normalised unsigned bytes); four vertices of its own per face; uploaded static.
    void initBox(const TVec3& halfSize, const TColor& color);

    // Declared in this order so that destruction runs indices, vertices, format.
    TVertexFormat format;
    TVertexBuffer vertices;
    TIndexBuffer indices;
};
