// gameplay/Trigger.h
// A volume of the level that scripts ask about and that may play a sound while the player is near: an
// entity of kind 11, a sphere, a box or an extruded polygon. So far it holds the fields the level builder
// sets and the scene file stores; its tests and sound come with the gameplay subsystem.
// Threads: main thread.
#pragma once
#include "core/containers/TArray.h"
#include "core/math/TTransform.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"
#include "core/text/TString.h"
#include "game/Entity.h"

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

    explicit Trigger(Entity* parent) : Entity(EntityTrigger, parent) {}
    ~Trigger() override { leaveScene(); }

    // Called once the builder has set the fields.
    void onLoaded() {}
    // The trigger's sound for this frame, by how far inside the player is.
    void updateSound() {}

    // The scene-file payload: flags byte and the fields below in order. A sound name that could leave the
    // data folder reads as none; an outline count beyond maxPolygonPoints fails the read.
    void writeState(BinaryWriter& writer) override;
    void readState(BinaryReader& reader) override;

    TTransform transform;
    int32_t shape = TriggerNone;
    float radius = 0.0f;        // sphere
    TVec3 halfExtents;          // box
    TArray<TVec2> polygon;      // outline in the trigger's x, z
    float height = 0.0f;        // polygon
    TString soundPath;          // "" for none
    float soundRamp = 0.0f;     // distance over which the sound fades in
    bool outdoor = false;       // the sound is an outdoor one
    float soundVolume = 1.0f;
};
