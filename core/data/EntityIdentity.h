// core/data/EntityIdentity.h
// What save data needs of an entity: its kind number and its handle. The scene's Entity derives from
// EntityIdentity and adds the rest (flags, the entity tree, tags, the state operations); the game names
// the kinds. Each kind sets referenceType, the kind a reference field of that class accepts, so that a
// reference read from a damaged or edited file can never put an entity of another kind into a field.
#pragma once
#include <cstdint>

// As a kind a reference field accepts: every kind. No live entity has kind 0.
inline constexpr uint8_t AnyEntityKind = 0;

class EntityIdentity
{
public:
    // A field of this class (or of a kind that does not narrow it) accepts every kind.
    static constexpr uint8_t referenceType = AnyEntityKind;

    uint8_t type = 0;     // the kind number, given by the game
    uint32_t handle = 0;  // unique within a level; 0 is never a live handle
};
