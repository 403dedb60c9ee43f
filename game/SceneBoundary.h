// game/SceneBoundary.h
// The level's boundary: a polygon in the horizontal plane (x, z) that the player may not leave, the wall
// mesh drawn along it, and the player's distance from its nearest edge.
// Cost: keepInside is one pass over the edges (two or three when the subject is outside); nothing is
// copied or allocated while the subject is inside.
// Threads: main thread; buildMesh uploads to the GL.
#pragma once
#include "core/containers/TArray.h"
#include "core/math/TVec2.h"
#include "graphics/TMesh.h"

class BinaryReader;
class BinaryWriter;
class StateStream;
struct TVec3;

class SceneBoundary
{
public:
    // Rebuilds and uploads the wall: per edge i -> (i + 1) mod n one quad of four vertices from y = -5 to
    // height + 5, "aPosition" (3 floats) and "aTexCoord" (2 floats: the running perimeter length and y,
    // so the texture repeats once per metre). No vertex gives an empty mesh.
    void buildMesh(float height);
    // The 2D box of the vertices; min and max stay untouched when there is none.
    void getBounds(TVec2& min, TVec2& max) const;
    // Keeps a subject (the player, or the driven vehicle's body) inside the polygon and 1 m from its
    // edges; nothing happens with fewer than 3 vertices or a non-finite position. Outside a polygon that
    // holds the world origin the point is pulled toward the origin (x 0.995 per pull) until inside;
    // outside one that does not (or one the pulls cannot reach) it goes 1 m inside the subject's own
    // nearest edge, and the velocity out through that edge is removed. Then distanceToEdge is measured,
    // and each edge nearer than 1 m pushes the point out to 1 m and adds to a push direction along which
    // the horizontal velocity is removed. The y of position and velocity are never changed. True when the
    // subject was moved.
    bool keepInside(TVec3& position, TVec3& velocity);
    // The boundary block of a scene file: an int32 count, then the (x, z) of each vertex. read empties the
    // vertices first; a count beyond maxFileVertices fails the read.
    void write(BinaryWriter& writer) const;
    void read(BinaryReader& reader);
    // The stored fields, for both directions of the block.
    void visitState(StateStream& stream);

    static constexpr int32_t maxFileVertices = 65536;

    float distanceToEdge = 0.0f;
    TMesh mesh;
    TArray<TVec2, 64> vertices;
};
