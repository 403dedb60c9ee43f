// gameplay/Light.h
// A light of the level, or the player's flashlight: an entity of kind 3, a sphere, cone or area light.
// Most lights sit under a voxel shape whose emissive voxels are the visible lamp: the light follows the
// shape's emissive scale, and goes out for good when the lamp breaks (with a spark) or, for a vehicle lamp
// attached to one emissive voxel, when that voxel is gone or repainted (silently). A light may hum: its
// loop plays within 16 m of the camera. The lit volume (a hull, light-local) is what the lighting and fog
// passes draw and the visibility lists cull by. The level's world is given to each call that needs its
// sounds, palettes or window.
// Threads: main thread.
#pragma once
#include "core/geometry/TAabb.h"
#include "core/math/TColor.h"
#include "core/math/TTransform.h"
#include "core/math/TVec2.h"
#include "core/text/TString.h"
#include "core/math/TVec3.h"
#include "core/containers/TArray.h"
#include "entity/Entity.h"
#include "graphics/TMesh.h"
#include "render/RenderWorld.h"

#include <cstdint>

class GameplayWorld;
class Shape;
class TAudioLoop;

class Light : public Entity
{
public:
    static constexpr uint8_t referenceType = EntityLight;

    explicit Light(EntityPlace place) : Entity(EntityLight, place) {}
    // Leaves the Scene while the whole light is there for the Scene to look at.
    ~Light() override { leaveScene(); }

    // Once per drawn frame: follows the lamp (goes out when it broke or its voxel changed, else takes its
    // emissive scale) and requests the hum. A disabled light does nothing.
    void update(const GameplayWorld& world);
    // After an XML level is built (world poses): makes transform relative to the body of the shape the
    // light sits on and, under a vehicle, attaches it to the nearest emissive voxel of the 27 cells around
    // it; then buildVolume. Prints "Could not find emissive voxel attachment for light on vehicle" for a
    // vehicle light whose shape has no voxels.
    void findEmissiveAttachment(const GameplayWorld& world);
    // Rebuilds volumeVertices, volumeIndices, volumeBounds and the mesh (uploaded when the game has a
    // window), then fetches the hum loop. A sphere keeps its arrays and mesh and gets the cube of half
    // side reach + size.
    void buildVolume(const GameplayWorld& world);

    // The nearest Shape ancestor, or null.
    Shape* getShape() const;
    // The transform in the world: the pose of the body that owns the nearest Shape ancestor times the
    // light's own; without a Shape ancestor the light's own, which is then its world pose.
    void getWorldTransform(TTransform& out) const;
    // Whether p lies in the lit region: a sphere and an area light hold points strictly nearer than reach
    // (an area light only in front, local z > 0), a cone also those at reach, within its angle.
    bool isPointAffected(const TVec3& p) const;
    // How much of the light points toward p, 0 to 1: 1 for a sphere, the cosine off the axis for a cone,
    // the front share for an area light, 1 at the light itself, 0 for kind none.
    float getDirectionFactor(const TVec3& p) const;
    // The hum's volume for a listener at listener, with the light's world position in outPosition:
    // humVolume x emissiveScale x the ambience factor, and 0 when the light is disabled, has no loop (or
    // the world's sounds no longer hold it) or lies 16 m or more away.
    float humVolumeAt(const GameplayWorld& world, const TVec3& listener, TVec3& outPosition) const;

    // The distance at which a light of the colour at that intensity fades out:
    // sqrt(20 × brightest scaled channel − 0.1), and 0 for a light too dark to reach anywhere.
    static float computeRange(const TColor& color, float intensity);

    // The scene-file payload, without the flags byte: enabled, kind (a byte), transform, colour, reach,
    // size, unshadowed, the two cone cosines, fog iterations and scale, area half extents, the attachment
    // (position, index), emissive scale, hum sound and its volume, glare. A hum sound name that could
    // leave the data folder reads as none. The Scene builds the volume once the light is read.
    void visitState(StateStream& stream) override;
    void readState(BinaryReader& reader) override;

    bool enabled = true;
    int32_t kind = LightNone;              // a LightKind
    TTransform transform;  // relative to the body of the nearest shape; the world pose without a shape
    TColor color{1.0f, 1.0f, 1.0f, 1.0f};  // linear, times the intensity
    float reach = 1.0f;                    // metres
    float size = 0.0f;                     // radius of the emitting sphere or cone tip, metres
    float unshadowed = 0.0f;               // 0 casts full shadows, 1 none
    float cosOuter = 0.4f;                 // cosine of the cone's outer half-angle
    float cosInner = 0.5f;                 // cosine of the half-angle inside the penumbra
    float fogIterations = 1.0f;            // fog samples along a ray through the volume; fractions allowed
    float fogScale = 1.0f;
    TVec2 areaHalfExtents{0.0f, 0.0f};     // half width and height of an area light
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

    // --- The built volume and the hum
    TArray<TVec3, 256> volumeVertices;  // light-local hull vertices of a cone or area light
    TArray<int, 256> volumeIndices;     // three per hull triangle
    TAudioLoop* humLoop = nullptr;      // owned by the SoundManager's cache
    int32_t humGeneration = 0;          // the cache's generation humLoop was fetched at
    float humRange = 2.0f;              // range handed to the loop
};
