// gameplay/Location.h
// A named point of the level (a vehicle's seat, a rope's end, a script's marker): an entity of kind 4
// with one transform, found through its tags.
// Threads: main thread.
#pragma once
#include "core/math/TTransform.h"
#include "entity/Entity.h"

class Location : public Entity
{
public:
    static constexpr uint8_t referenceType = EntityLocation;

    explicit Location(EntityPlace place) : Entity(EntityLocation, place) {}
    ~Location() override { leaveScene(); }

    // The scene-file payload: flags byte, transform.
    void visitState(StateStream& stream) override;

    TTransform transform;
};
