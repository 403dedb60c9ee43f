// gameplay/Trigger.h
// A volume of the level that scripts ask about and that may play a sound while the player is near: an
// entity of kind 11, a sphere, a box or a polygon outline in its local x, z raised from y = 0 to height.
// It keeps no list of what is inside and raises no events: scripts ask, and its ambience sound fades in
// over soundRamp metres outside and plays at soundVolume inside.
// Threads: main thread.
#pragma once
#include "core/containers/TArray.h"
#include "core/geometry/TAabb.h"
#include "core/math/TTransform.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"
#include "core/text/TString.h"
#include "entity/Entity.h"

class GameplayWorld;

enum TriggerShape : int
{
    TriggerNone = 0,
    TriggerSphere = 1,
    TriggerBox = 2,
    TriggerPolygon = 3,
};

class Trigger : public Entity
{
public:
    static constexpr uint8_t referenceType = EntityTrigger;
    // Most outline points a scene file may give one trigger.
    static constexpr int32_t maxPolygonPoints = 4096;

    explicit Trigger(EntityPlace place) : Entity(EntityTrigger, place) {}
    ~Trigger() override
    {
        leaveScene();
        holdMade(mHeldOutlineBytes, 0);
    }

    // Called once the builder has set the fields: brings the level's account to what the outline holds
    // (as made), given back as the trigger goes. The scene file's reader does the same.
    void onLoaded();

    // A sphere holds points strictly nearer than its radius; a box holds its faces too; a polygon holds
    // the points of negative signedDistance, so neither its floor nor its top. Kind none holds nothing.
    bool isPointInside(const TVec3& p) const;
    // Distance from p to the region's surface, negative inside; FLT_MAX for kind none.
    float signedDistance(const TVec3& p) const;
    // The world box of the region; the box (0, 0, 0)..(0, 0, 0) for kind none and for a polygon of fewer
    // than three points, which holds nothing.
    void getBounds(TAabb& out) const;

    // The sound's volume for a listener at p: clamp(1 - d / soundRamp, 0, 1)^2 x soundVolume with d the
    // signed distance; 0 without a sound. A ramp of 0 or less gives soundVolume inside and 0 outside.
    float soundVolumeAt(const TVec3& p) const;
    // Requests the ambience sound for this frame at the volume for the world's camera, when that is above 0.
    void updateSound(const GameplayWorld& world);

    // The scene-file payload: flags byte, transform, kind, radius, half extents, height, outline (count and
    // points), sound, ramp, outdoor, volume. A sound name that could leave the
    // data folder reads as none; an outline count beyond maxPolygonPoints fails the read.
    void visitState(StateStream& stream) override;
    void readState(BinaryReader& reader) override;

    TTransform transform;
    int32_t shape = TriggerNone;
    float radius = 0.0f;        // sphere
    TVec3 halfExtents;          // box
    TArray<TVec2> polygon;      // outline in the trigger's x, z
    float height = 10.0f;       // polygon
    TString soundPath;          // "" for none, below the ambience folder
    float soundRamp = 2.0f;     // distance over which the sound fades in
    bool outdoor = false;       // the sound is an outdoor one
    float soundVolume = 1.0f;

private:
    int64_t mHeldOutlineBytes = 0;  // what the level's account holds for the outline
};
