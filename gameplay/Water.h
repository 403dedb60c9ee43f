// gameplay/Water.h
// A body of water: an entity of kind 5, a flat surface over a polygon outline (x, z in its own frame)
// with a depth. So far it holds the fields the level builder sets and the scene file stores; its mesh,
// waves and splashes come with the gameplay subsystem.
// Threads: main thread.
#pragma once
#include "core/containers/TArray.h"
#include "core/math/TTransform.h"
#include "core/math/TVec2.h"
#include "game/Entity.h"
#include "graphics/TIndexBuffer.h"
#include "graphics/TVertexBuffer.h"
#include "graphics/TVertexFormat.h"

// A ring on the surface: its world x and z, its strength (also its life in seconds) and its age.
struct WaterRipple
{
    float x = 0.0f;
    float z = 0.0f;
    float strength = 0.0f;
    float age = 0.0f;
};

class Water : public Entity
{
public:
    static constexpr uint8_t referenceType = EntityWater;
    // Most outline points a scene file may give one water.
    static constexpr int32_t maxOutlinePoints = 4096;

    explicit Water(Entity* parent) : Entity(EntityWater, parent) {}
    ~Water() override { leaveScene(); }

    // The surface and side mesh and the world bounds from the outline.
    void buildMesh() {}
    // Waves and floating bodies for one fixed step.
    void update(float dt) { (void)dt; }
    // The nearest crossing of the surface by the ray within maxDistance; outDistance is written on a hit.
    bool raycast(const TVec3& origin, const TVec3& direction, float maxDistance, float* outDistance) const
    {
        (void)origin, (void)direction, (void)maxDistance, (void)outDistance;
        return false;
    }
    // Whether point lies in the water; outDepth, written when it does, is its depth below the surface.
    bool getDepth(const TVec3& point, float* outDepth) const
    {
        (void)point, (void)outDepth;
        return false;
    }
    // Ripples and spray at point.
    void splash(const TVec3& point, float strength) { (void)point, (void)strength; }

    // The scene-file payload: flags byte, transform, depth, outline (count, then the points). read
    // rebuilds the mesh; an outline count beyond maxOutlinePoints fails the read.
    void writeState(BinaryWriter& writer) override;
    void readState(BinaryReader& reader) override;

    TTransform transform;
    float depth = 0.0f;
    float wave = 0.0f;
    float ripple = 0.0f;
    float motion = 0.0f;
    float foam = 0.0f;
    TArray<TVec2> outline;  // metres, the water's own x and z

    // What the renderer draws: the surface ("aPosition", world space; filled by buildMesh with the
    // gameplay subsystem, empty until then) and the live ripples, at most maxRipples.
    static constexpr int maxRipples = 64;
    TVertexFormat format;
    TVertexBuffer vertices;
    TIndexBuffer indices;
    TArray<WaterRipple> ripples;
};
