// voxel/ObjMesh.h
// Reads a Wavefront OBJ text file into flat arrays ready for a vertex and an index buffer: one position
// (and one normal when the file has any) per distinct corner, and three indices per triangle. Only the
// "v", "vn", "vt", "f" and "o" lines are read; every face becomes a fan. The numbers of a corner belong to
// the element kinds in the order the file first lists them, so "v", "vt", "vn" files read as v/vt/vn.
// Indices are 1-based and absolute: a corner index that is not a whole number in range (0, negative,
// beyond what was read) is reported and read as missing, which gives the `offset` position or a zero
// normal. Faces may have any number of corners.
// Cost: O(file) with one hash lookup per corner. Threads: one user at a time; no GL.
#pragma once
#include "core/containers/TArray.h"
#include "core/containers/THashMap.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"
#include "core/text/TString.h"

#include <cstdint>

class TInputStream;

// The indices of one corner, 0-based; -1 for a missing one.
struct ObjVertexKey
{
    int32_t v = -1;
    int32_t vn = -1;
    int32_t vt = -1;

    bool operator==(const ObjVertexKey& other) const = default;
    // v XOR (vn + vt) in unsigned arithmetic, so that missing (-1) indices never give a negative slot.
    uint64_t hash() const { return uint32_t(v) ^ (uint32_t(vn) + uint32_t(vt)); }
};

struct ObjVertex
{
    int32_t v = -1;
    int32_t vn = -1;
    int32_t vt = -1;
    int32_t index = 0;
};

class ObjMesh
{
public:
    // Reads the file at path (used as given) and builds the outputs. False, after a printed line, when
    // the file does not open (the outputs keep what they held) or when any line was damaged: such a line
    // is reported and read as far as it goes, and the outputs hold everything that could be read.
    bool load(const TString& path, float scale);
    // The same from a stream; name is used in the messages.
    bool read(TInputStream& in, const TString& name, float scale);
    // Rebuilds the output arrays from everything read so far and prints the numbers of positions,
    // normals and texture coordinates; nothing when no face was read.
    void build();

    float scale = 1.0f;
    TVec3 offset;
    TArray<TVec3> positions;
    TArray<TVec3> normals;
    TArray<TVec2> texCoords;
    THashMap<ObjVertexKey, int> vertexMap;
    TArray<ObjVertex> vertices;
    TArray<int> faceCorners; // each face's vertex indices, then -1
    TArray<TVec3> outPositions;
    TArray<TVec3> outNormals; // empty when the file has no "vn" line
    TArray<int> outIndices;
};
