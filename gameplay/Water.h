// gameplay/Water.h
// A body of water: an entity of kind 5 whose surface is a horizontal outline with a depth. Its waves,
// splashes and buoyancy come with the gameplay subsystem; until then it holds no water.
// Threads: main thread.
#pragma once
#include "game/Entity.h"

struct TVec3;

class Water : public Entity
{
public:
    static constexpr uint8_t referenceType = EntityWater;

    explicit Water(Entity* parent) : Entity(EntityWater, parent) {}
    ~Water() override { leaveScene(); }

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
};
