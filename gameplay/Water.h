// gameplay/Water.h
// A body of water: an entity of kind 5, a vertical prism whose cross-section is a polygon outline in its
// own x-z plane, with the surface at its local height 0 and the bottom at -depth. Each fixed step it
// floats and slows the awake dynamic bodies in it (boats get a lift that follows their health), throws up
// a splash when a body falls in, lets bubbles rise from moving bodies and ages its ripples. The scene
// asks it for depths and surface hits (Scene::queryWaterDepth, Scene::raycastWater); the renderer draws
// its surface mesh with the four amounts and the ripple list.
// Cost: update visits every voxel of each awake dynamic body whose bounds centre lies over the outline;
// getDepth and raycast are one containment test over the outline.
// Threads: main thread.
#pragma once
#include "core/containers/TArray.h"
#include "core/geometry/TAabb.h"
#include "core/math/TTransform.h"
#include "core/math/TVec2.h"
#include "entity/Entity.h"
#include "graphics/TIndexBuffer.h"
#include "graphics/TVertexBuffer.h"
#include "graphics/TVertexFormat.h"

class Body;
class GameplayWorld;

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
    // Most outline points a scene file or a level may give one water: the surface's ear clipping of
    // this many takes milliseconds whatever the shape (core/geometry/Triangulator.h).
    static constexpr int32_t maxOutlinePoints = 4096;
    // Most live ripples; the renderer passes them as a list of this size.
    static constexpr int maxRipples = 64;

    // A root of world's level, or a child of parent (an entity of that level); the water reaches the
    // level and the game through world for its whole life.
    explicit Water(GameplayWorld& world, Entity* parent = nullptr);
    ~Water() override
    {
        leaveScene();
        holdMade(mHeldOutlineBytes, 0);
    }

    // The world bounds of the prism and the surface mesh (world-space vertices at the outline points, the
    // triangles of its ear clipping; fewer than 3 points give bounds but no triangles). The buffers are
    // uploaded only when the game has a render context. Every reader of an outline (the level XML, the
    // scene file) ends with it, so it also brings the level's account to what the outline and the mesh
    // hold, given back as the water goes.
    void buildMesh();
    // Whether point lies in the water: inside the bounds (faces included), over the outline and strictly
    // between the surface and the bottom. outDepth, when set, is then written with its depth below the
    // surface.
    bool getDepth(const TVec3& point, float* outDepth) const;
    // Whether the ray (origin and direction in the world) meets the surface plane over the outline ahead
    // of origin and closer than maxDistance; outDistance, when set, is written on a hit.
    bool raycast(const TVec3& origin, const TVec3& direction, float maxDistance, float* outDistance) const;
    // A new ripple at the world point; at maxRipples the weakest (the first of equals) makes way. A
    // strength or place that is not a finite number adds nothing.
    void addRipple(const TVec3& point, float strength);
    // Spray on the surface above the world point, a ripple of 4 × strength and the medium splash sound:
    // where a shot or a tool meets the water. A strength that is not a finite number does nothing.
    void splash(const TVec3& point, float strength);
    // One fixed step: lift and drag on the bodies in the water, their bubbles and entry splashes, then
    // the ripples age and die.
    void update(float dt);

    // The scene-file payload: flags byte, transform, depth, wave, ripple, motion, foam, then the outline
    // (an int32 count and the points). read rebuilds the mesh; an outline count below 0 or beyond
    // maxOutlinePoints fails the read, and no more points are read than the data holds. Ripples are not
    // saved.
    void visitState(StateStream& stream) override;
    void readState(BinaryReader& reader) override;

    TTransform transform;   // the water's frame in the world
    float depth = 10.0f;    // metres from the surface down to the bottom
    float wave = 0.0f;      // large wave amount (renderer)
    float ripple = 0.0f;    // small wave amount (renderer)
    float motion = 0.0f;    // sideways motion amount (renderer)
    float foam = 0.0f;      // foam amount (renderer)
    TArray<TVec2> outline;  // metres, the water's own x and z, in order
    TAabb bounds;           // world box of the prism, set by buildMesh

    // What the renderer draws: the surface ("aPosition", world space) and the live ripples.
    TVertexFormat format;
    TVertexBuffer vertices;
    TIndexBuffer indices;
    TArray<WaterRipple> ripples;

private:
    GameplayWorld& mGameplay;  // the level and the game, for the water's life
    int64_t mHeldOutlineBytes = 0;  // what the level's account holds for the outline and the mesh
    // Samples body's voxels against the surface and pushes it; index is its place in this step's list.
    void floatBody(Body& body, int index);
    // The splash and its sound when a body enters the water fast; C is its submerged centroid, F the
    // submerged fraction, m its mass.
    void splashOnEntry(Body& body, const TVec3& C, float F, float m, float speed);
    // Spray particles on the surface around (x, z) with base velocity u.
    void spawnSpray(const TVec3& around, const TVec3& u, int count) const;
};
