// render/RenderWorld.h
// What the renderer reads of the level it draws, and nothing more: the voxel world (shapes and bodies, the
// physics world's debug contacts), the joints whose ropes it draws, and per frame the lights, screens and
// water surfaces as plain descriptions, the environment's sky, sun, fog and exposure values, the driven
// vehicle, the boundary wall and the particle systems. The level's Scene implements it; the renderer and
// its particle systems take it as an argument, so nothing in render/ knows the game's own types.
// Threads: main thread.
#pragma once
#include "core/containers/TArray.h"
#include "core/geometry/TAabb.h"
#include "core/math/TColor.h"
#include "core/math/TMat3.h"
#include "core/math/TMat4.h"
#include "core/math/TTransform.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"
#include "core/math/TVec4.h"
#include "physics/PhysicsScene.h"

#include <cstdint>

class CubeMap;
class Entity;
class ParticleSystem;
class TFrameBuffer;
class TIndexBuffer;
class TMesh;
class TString;
class TVertexBuffer;
struct Material;

// The kinds of light the light programs draw.
enum LightKind : int
{
    LightNone = 0,
    LightSphere = 1,
    LightCone = 2,
    LightArea = 3,
};

// The level's sky, sun, fog and exposure values the passes read; the level's Environment is one.
struct RenderEnvironment
{
    TVec3 sunColor;                             // derived
    TVec3 sunDir;
    float sunSpread = 0.1f;
    float sunLength = 16.0f;
    float sunFogScale = 1.0f;
    float ambient = 1.0f;                       // how much the sky lights the scene
    TVec2 exposure{0.0f, 0.0f};                 // minimum and maximum of automatic exposure
    float brightness = 1.0f;                    // desired scene brightness
    TColor fogColor{1.0f, 1.0f, 1.0f, 1.0f};
    TVec4 fogParams{0.0f, 0.0f, 0.0f, 0.0f};    // start, range, amount, exponent
    float wetness = 0.0f;
    float puddleAmount = 0.0f;
    float puddleSize = 0.0f;                    // 0.01 / the level's puddle size
    CubeMap* sky = nullptr;                     // owned by the Environment
    // Columns: direction with weight 0.2, unit tangent, unit bitangent, sampled colour times ambient.
    TArray<TMat4> skySamples;
    TMat3 skyRotation;                          // rotation of the sky about y
    TColor skyAmbient{1.0f, 1.0f, 1.0f, 1.0f};  // average colour of the sky samples
};

// A light of the level as the lighting and fog passes draw it this frame.
struct RenderLight
{
    bool enabled = true;
    int32_t kind = LightNone;
    TTransform world;                      // the light's pose in the world
    TColor color{1.0f, 1.0f, 1.0f, 1.0f};  // linear, times the intensity
    float reach = 1.0f;
    float size = 0.0f;
    float unshadowed = 0.0f;
    float cosOuter = 0.4f;
    float cosInner = 0.5f;
    float fogIterations = 1.0f;
    float fogScale = 1.0f;
    TVec2 areaHalfExtents;
    float emissiveScale = 1.0f;            // 0 switches it off
    TAabb volumeBounds = TAabb(TVec3(), TVec3());  // light-local box of the lit volume
    const TMesh* volumeMesh = nullptr;     // light-local lit volume of a cone or area light
    bool alert = false;                    // a security camera that has seen the player draws its beam
    // A light that sits on a screen lights with the screen's picture, and not at all while it is off.
    bool onScreen = false;
    bool screenEnabled = false;
    uint32_t screenPicture = 0;            // the picture's texture; 0 before the screen's first picture
};

// An in-world screen as the G-buffer draws it this frame.
struct RenderScreen
{
    TTransform world;                  // the surface's pose in the world
    TAabb bounds;                      // of the surface in the world, for the drawing budget
    const TFrameBuffer* target = nullptr;  // the picture
    const TMesh* mesh = nullptr;       // the display surface
    int32_t resolution[2] = {0, 0};
    bool enabled = true;
    bool hidden = false;               // tagged "disabled": not drawn, its fade kept
    bool focused = false;              // the screen that takes the view
    float emissive = 1.0f;
    float fxRaster = 0.0f;
    float fxCa = 0.0f;
    float fxNoise = 0.0f;
    float* onFade = nullptr;           // the screen's own switch-on fade, which each drawn frame advances
};

// A water surface as the G-buffer and the underwater pass draw it this frame.
struct RenderWater
{
    static constexpr int maxRings = 64;  // the programs' "uRings" array
    const TVertexBuffer* vertices = nullptr;  // the surface, world space
    const TIndexBuffer* indices = nullptr;
    TAabb bounds;                       // of the surface and the water under it, world space
    int ringCount = 0;
    TVec4 rings[maxRings];              // x, z, strength, age of each live ripple
    float wave = 0.0f;
    float ripple = 0.0f;
    float motion = 0.0f;
    float foam = 0.0f;
};

// The vehicle the player drives; no entity when none.
struct RenderVehicle
{
    const Entity* entity = nullptr;
    TVec3 position;
};

class RenderWorld : public PhysicsScene
{
public:
    // Every shape of the level, in the order they joined it (the joints are the physics scene's).
    virtual const TArray<Entity*>& shapeEntities() const = 0;
    // Drops the body (out-of-view debris) at the level's next removal point.
    virtual void queueBodyRemoval(Body* body) = 0;

    // Appends every light of the level, in the level's order.
    virtual void collectLights(TArray<RenderLight>& out) const = 0;
    // Appends every light among the entities tagged key, in tag order.
    virtual void collectLightsWithTag(const TString& key, TArray<RenderLight>& out) const = 0;
    // Appends every screen of the level, in the level's order.
    virtual void collectScreens(TArray<RenderScreen>& out) const = 0;
    // The screen that takes the view: false when none does.
    virtual bool focusedScreenView(RenderScreen& out) const = 0;
    // The number of water surfaces, and each of them appended in the level's order.
    virtual int waterCount() const = 0;
    virtual void collectWaters(TArray<RenderWater>& out) const = 0;

    // Null before the level has its environment.
    virtual const RenderEnvironment* environmentView() const = 0;
    virtual RenderVehicle drivenVehicleView() const = 0;
    // The boundary wall with the player's distance to its nearest edge; null while the level has none.
    virtual const TMesh* boundaryWall(float& distanceToEdge) const = 0;
    virtual const TArray<ParticleSystem*, 8>& particleSystemList() const = 0;

    // For the particles: a ripple on the water that holds point (nothing outside water).
    virtual void rippleWaterAt(const TVec3& point, float strength) = 0;

protected:
    ~RenderWorld() = default;
};
