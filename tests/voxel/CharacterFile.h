// tests/voxel/CharacterFile.h
// Writes ".chr" character files for the tests (and the fuzz target's seeds): the inflated content built
// field by field, and its zlib or gzip compression.
#pragma once
#include "core/math/TQuat.h"

#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct CharacterFileBone
{
    std::string name;
    TVec3 position;
    TQuat rotation;
    int32_t parent;
};

struct CharacterFileInfluence
{
    int32_t bone;
    float weight;
};

struct CharacterFileVertex
{
    float values[11]; // position, normal, tangent, uv
    int32_t declaredInfluences;
    std::vector<CharacterFileInfluence> influences; // as stored: at most 4
};

class CharacterContent
{
public:
    void int32(int32_t v) { bytes.append(reinterpret_cast<const char*>(&v), 4); }
    void float32(float v) { bytes.append(reinterpret_cast<const char*>(&v), 4); }

    void vertices(const std::vector<CharacterFileVertex>& list)
    {
        int32(int32_t(list.size()));
        for (const CharacterFileVertex& v : list) {
            for (float f : v.values)
                float32(f);
            int32(v.declaredInfluences);
            for (const CharacterFileInfluence& i : v.influences) {
                int32(i.bone);
                float32(i.weight);
            }
        }
    }
    void triangles(const std::vector<int32_t>& indices)
    {
        int32(int32_t(indices.size() / 3));
        for (int32_t i : indices)
            int32(i);
    }
    void skeleton(const std::vector<CharacterFileBone>& list)
    {
        int32(int32_t(list.size()));
        for (const CharacterFileBone& b : list) {
            bytes.append(b.name);
            bytes.push_back('\0');
            float32(b.position.x);
            float32(b.position.y);
            float32(b.position.z);
            float32(b.rotation.x);
            float32(b.rotation.y);
            float32(b.rotation.z);
            float32(b.rotation.w);
            int32(b.parent);
        }
    }

    std::string bytes;
};

inline TQuat characterAxisAngle(const TVec3& axis, float radians)
{
    TQuat q;
    quatFromAxisAngle(q, axis, radians);
    return q;
}

// A 17-bone humanoid standing along +Z (the root's quarter turn about X stands it up along +Y): every
// bone the pose needs, with a few turned rest rotations so that products in the wrong order show.
inline std::vector<CharacterFileBone> humanoidBones()
{
    const TQuat none;
    const TQuat tilt = characterAxisAngle(TVec3(0, 0, 1), 0.2f);
    const TQuat bend = characterAxisAngle(TVec3(1, 0, 0), -0.3f);
    return {
        {"pelvis", {0, 0, 1.0f}, characterAxisAngle(TVec3(0, 1, 0), 0.4f), -1},
        {"spine_01", {0, 0, 0.1f}, tilt, 0},
        {"spine_02", {0, 0, 0.15f}, none, 1},
        {"spine_03", {0, 0, 0.15f}, none, 2},
        {"head", {0, 0, 0.25f}, none, 3},
        {"upperarm_l", {0.2f, 0, 0.1f}, bend, 3},
        {"lowerarm_l", {0.3f, 0, 0}, none, 5},
        {"hand_l", {0.25f, 0, 0}, none, 6},
        {"upperarm_r", {-0.2f, 0, 0.1f}, bend, 3},
        {"lowerarm_r", {-0.3f, 0, 0}, none, 8},
        {"hand_r", {-0.25f, 0, 0}, none, 9},
        {"thigh_l", {0.1f, 0, -0.1f}, none, 0},
        {"calf_l", {0, 0, -0.45f}, tilt, 11},
        {"foot_l", {0, 0, -0.45f}, none, 12},
        {"thigh_r", {-0.1f, 0, -0.1f}, none, 0},
        {"calf_r", {0, 0, -0.45f}, none, 14},
        {"foot_r", {0, 0, -0.45f}, none, 15},
    };
}

// Three vertices: two influences with weight 0.5 (bone 300 keeps its low byte), one vertex declaring six
// influences (four stored), one with none.
inline std::vector<CharacterFileVertex> triangleVertices()
{
    return {
        {{0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}, 2, {{4, 0.5f}, {300, 0.5f}}},
        {{1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0}, 6, {{1, 0.25f}, {2, 1.5f}, {3, -1.0f}, {4, 1.0f}}},
        {{0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1}, 0, {}},
    };
}

// The humanoid fixture's content; the second triangle names vertex 3, which does not exist.
inline std::string humanoidContent(const std::vector<CharacterFileBone>& bones = humanoidBones())
{
    CharacterContent content;
    content.vertices(triangleVertices());
    content.triangles({0, 1, 2, 0, 2, 3});
    content.skeleton(bones);
    return content.bytes;
}

// content compressed with a zlib header, or a gzip one.
inline std::string compressCharacter(const std::string& content, bool gzip)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, uLong(content.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = uInt(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}
