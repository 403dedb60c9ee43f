// core/data/EntityIdentity.h
// What save data needs of an entity: its kind and its handle. The scene's Entity derives from
// EntityIdentity and adds the rest (flags, the entity tree, tags, the state operations); each kind sets
// referenceType, the kind a reference field of that class accepts, so that a reference read from a
// damaged or edited file can never put an entity of another kind into a field.
#pragma once
#include <cstdint>

enum class EntityType : uint8_t
{
    None = 0,  // no live entity has it; as a referenceType it accepts every kind
    Body = 1,
    Shape = 2,
    Light = 3,
    Location = 4,
    Water = 5,
    Enemy = 6,
    Joint = 7,
    Vehicle = 8,
    Wheel = 9,
    Screen = 10,
    Trigger = 11,
    Script = 12,
};

class EntityIdentity
{
public:
    // A field of this class (or of a kind that does not narrow it) accepts every kind.
    static constexpr EntityType referenceType = EntityType::None;

    EntityType type = EntityType::None;
    uint32_t handle = 0;  // unique within a level; 0 is never a live handle
};
