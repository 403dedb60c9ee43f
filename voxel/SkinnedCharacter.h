// voxel/SkinnedCharacter.h
// A skinned humanoid mesh with a bone hierarchy, read from a compressed ".chr" file with a colour and a
// normal map, and posed each frame by a procedural walk cycle, a lean, a head that turns toward a target
// rotation and two hands that reach for points or turn toward rotations. Drawing it (one matrix per bone)
// is the renderer's business.
// Counts, parents and triangle indices from the file are checked: a count the data cannot hold fails the
// read, a parent that is not an earlier bone makes a root, a triangle naming a vertex past the vertex count
// is dropped, and a bone name longer than 1024 bytes fails the read. A compressed file is inflated only as
// far as its counts need, so data beyond the model never reaches memory. Every pose step whose bone the
// skeleton lacks is skipped.
// Cost: update is a few hundred quaternion products per bone chain. Threads: main thread (load uploads
// buffers and textures; readFile and everything else touch no GL).
#pragma once
#include "core/containers/TArray.h"
#include "core/math/TTransform.h"
#include "core/text/TString.h"
#include "graphics/TIndexBuffer.h"
#include "graphics/TTexture.h"
#include "graphics/TVertexBuffer.h"
#include "graphics/TVertexFormat.h"

#include <cstdint>

class TInputStream;
class TMemoryStream;

struct CharacterBone
{
    TString name;
    TTransform pose;      // current pose relative to the parent
    TTransform bindLocal; // rest pose relative to the parent, from the file
    TTransform world;     // current pose in model space
    TTransform bindWorld; // rest pose in model space
    float weight = 0.0f;  // how strongly a look or reach holds the bone this frame
    int32_t parent = -1;  // an earlier bone, or -1 for a root
};

class SkinnedCharacter
{
public:
    // No bones, the vertex format, empty buffers, unset textures, all inputs 0.
    SkinnedCharacter();
    // Releases the textures, buffers, format and bones (GL objects only when they were made).
    ~SkinnedCharacter() = default;
    SkinnedCharacter(const SkinnedCharacter&) = delete;
    SkinnedCharacter& operator=(const SkinnedCharacter&) = delete;

    // Reads data/characters/<name>.chr (through dataPath with levelId), uploads both buffers and loads
    // the textures "<name>c.png" and "<name>n.png" beside it. False, after a printed line, when readFile
    // fails; a missing texture leaves that texture unset.
    bool load(const TString& name, const TString& levelId = TString());
    // Reads the file at path with readCompressed. A file that does not open prints "Could not open
    // character file <path>" and gives false.
    bool readFile(const TString& path);
    // Reads a model from size compressed bytes of in, inflating them only as far as the counts read so
    // far need (readModel's checks and messages apply). Damaged compressed data prints "Could not
    // decompress character file <path>" and the read goes on with what was inflated; data beyond the
    // model is not inflated, and a line says it is not read.
    bool readCompressed(TInputStream& in, int64_t size, const TString& path);
    // Reads the inflated content from its read position: the vertices and triangles into the buffers (not
    // uploaded) and the skeleton with its rest poses, then poses it at rest. False, after a printed line
    // and with no bones and empty buffers, when a count is negative or larger than the rest of the data
    // can hold, or the data ends early.
    bool readModel(TMemoryStream& content, const TString& path);

    // Poses the skeleton for this frame from the inputs below.
    void update(float dt);
    // The walk-cycle step of update on its own: the leg, arm and spine rotations and the pelvis height
    // for walkSpeed and the crouch inputs, then computeWorldPoses.
    void walkCycle(float dt);

    // The first bone with exactly that name, or -1.
    int findBone(const char* name) const;
    // The bone's pose rotation = its bindLocal rotation × q; nothing when there is no such bone.
    void setBoneRotation(const char* name, const TQuat& q);
    // pose = bindLocal for every bone.
    void resetPose();
    // world = pose for a root, else the parent's world × pose, in bone order.
    void computeWorldPoses();
    // "head"'s world position plus its world rotation of (0.15, -0.15, 0); (0, 0, 0) without a head.
    void headPosition(TVec3& out) const;
    // "head"'s world rotation × the quarter turn about X; identity without a head.
    void headRotation(TQuat& out) const;
    // The world position or rotation of "hand_l" (right false) or "hand_r"; zero or identity without it.
    void handPosition(TVec3& out, bool right) const;
    void handRotation(TQuat& out, bool right) const;

    TArray<CharacterBone> bones;
    TVertexFormat format;
    TVertexBuffer vertexBuffer;
    TIndexBuffer indexBuffer;
    TTexture albedoTexture;
    TTexture normalTexture;
    float walkPhase = 0.0f; // cycles
    float time = 0.0f;      // seconds accumulated by the walk cycle
    float walkSpeed = 0.0f;
    TVec3 lean;             // tilts the head's target about (-lean.y, lean.x, 0) by that axis's length
    float crouchA = 0.0f;
    float crouchB = 0.0f;
    TVec3 handTarget[2];            // model space; left, right
    float reachWeight[2] = {};      // 0 switches reaching off
    TQuat handTargetRotation[2];
    float orientWeight[2] = {};     // 0 switches hand turning off

private:
    class ContentSource;

    bool readContent(ContentSource& source, const TString& path);
    void clearModel();
    void spread();
    void turnToward(const char* name, const TQuat& target, float strength);
    void reach(const char* name, const TVec3& target, float strength);
};
