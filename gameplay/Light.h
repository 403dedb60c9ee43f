// gameplay/Light.h
// A light of the level, or the player's flashlight: an entity of kind 3. Its colour, cone and behaviour
// come with the gameplay subsystem.
// Threads: main thread.
#pragma once
#include "core/math/TColor.h"
#include "core/math/TTransform.h"
#include "core/math/TVec3.h"
#include "game/Entity.h"

#include <cstdint>

class Light : public Entity
{
public:
    static constexpr uint8_t referenceType = EntityLight;

    explicit Light(Entity* parent) : Entity(EntityLight, parent) {}
    // Leaves the Scene while the whole light is there for the Scene to look at.
    ~Light() override { leaveScene(); }

    // Flicker, hum and breaking for one drawn frame.
    void update(float dt) { (void)dt; }
    // The transform in the world: the light's own under its parents' poses; its own without a parent.
    void getWorldTransform(TTransform& out) const { out = transform; }
    // How much of the light reaches point, 0 to 1; a light without a cone reaches every way.
    float getDirectionFactor(const TVec3& point) const { (void)point; return 1.0f; }

    bool enabled = true;
    TTransform transform;                   // relative to the parent
    TColor color{1.0f, 1.0f, 1.0f, 1.0f};
    float glare = 0.0f;                     // how strongly the light glares when seen; 0 never
    float glareVisibility = 0.0f;           // the glare shown now, eased toward its target every frame
    float brightnessFactor = 1.0f;          // the current flicker or fade, 0 to 1
    TVec3 attachPosition;     // body-local centre of the emissive voxel the light is attached to
    uint8_t attachIndex = 0;  // palette index of that voxel; 0 means no voxel attachment
};
