// gameplay/Light.h
// A light of the level, or the player's flashlight: an entity of kind 3. So far it holds the fields the
// level builder sets and the scene file stores, and the two the renderer's culling reads (emissiveScale and
// volumeBounds); its volume, glare and behaviour come with the gameplay subsystem.
// Threads: main thread.
#pragma once
#include "core/geometry/TAabb.h"
#include "core/math/TColor.h"
#include "core/math/TTransform.h"
#include "core/math/TVec2.h"
#include "core/text/TString.h"
#include "core/math/TVec3.h"
#include "game/Entity.h"
#include "graphics/TMesh.h"

#include <cstdint>

enum LightKind : int
{
    LightNone = 0,
    LightSphere = 1,
    LightCone = 2,
    LightArea = 3,
};

class Light : public Entity
{
public:
    static constexpr uint8_t referenceType = EntityLight;

    explicit Light(Entity* parent) : Entity(EntityLight, parent) {}
    // Leaves the Scene while the whole light is there for the Scene to look at.
    ~Light() override { leaveScene(); }

    // Flicker, hum and breaking for one drawn frame.
    void update(float dt) { (void)dt; }
    // Attaches the light to the emissive voxel of its shape nearest to it, whose brightness it then
    // follows; nothing for a light without such a voxel.
    void findEmissiveAttachment() {}
    // The transform in the world: the light's own under the pose of the shape or body it sits on; its own
    // under any other parent or none.
    void getWorldTransform(TTransform& out) const;
    // How much of the light reaches point, 0 to 1; a light without a cone reaches every way.
    float getDirectionFactor(const TVec3& point) const { (void)point; return 1.0f; }

    // The distance at which a light of the colour at that intensity fades out:
    // sqrt(20 × brightest scaled channel − 0.1), and 0 for a light too dark to reach anywhere.
    static float computeRange(const TColor& color, float intensity);

    // The scene-file payload, without the flags byte: enabled, kind, transform, colour, reach, size,
    // unshadowed, the two cone cosines, fog iterations and scale, area half extents, glare, hum sound and
    // its volume. A hum sound name that could leave the data folder reads as none.
    void writeState(BinaryWriter& writer) override;
    void readState(BinaryReader& reader) override;

    bool enabled = true;
    int32_t kind = LightNone;
    TTransform transform;
    TColor color{1.0f, 1.0f, 1.0f, 1.0f};  // linear, times the intensity
    float reach = 1.0f;                    // metres
    float size = 0.0f;                     // radius of the emitting sphere or cone tip, metres
    float unshadowed = 0.0f;               // 0 casts full shadows, 1 none
    float cosOuter = 0.4f;                 // cosine of the cone's outer half-angle
    float cosInner = 0.5f;                 // cosine of the half-angle inside the penumbra
    int32_t fogIterations = 1;
    float fogScale = 1.0f;
    TVec2 areaHalfExtents;                 // half width and height of an area light
    float glare = 0.0f;                    // how strongly the light glares when seen; 0 never
    float glareVisibility = 0.0f;          // the glare shown now, eased toward its target every frame
    float brightnessFactor = 1.0f;         // the current flicker or fade, 0 to 1
    TString humSound;                      // sound name below the data folder, "" for none
    float humVolume = 1.0f;
    float emissiveScale = 1.0f;  // brightness 0 .. 1 of what the light is attached to; 0 switches it off
    TAabb volumeBounds = TAabb(TVec3(), TVec3());  // light-local box of the lit volume
    TVec3 attachPosition;     // body-local centre of the emissive voxel the light is attached to
    uint8_t attachIndex = 0;  // palette index of that voxel; 0 means no voxel attachment

    // --- What the lighting passes read besides the fields above
    bool alert = false;  // a security camera ("cctv") that has seen the player draws its beam
    TMesh volumeMesh;    // light-local lit volume of a cone or area light; empty until it is built
};
