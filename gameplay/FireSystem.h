// gameplay/FireSystem.h
// The burning spots of the level, owned by the Scene. A fire is lit on a wood or plastic voxel and burns
// for ten seconds attached to its shape: it blackens the surface at 30 % of its life, burns a hole at
// 60 %, spreads to nearby wood and plastic between 50 % and 70 %, gives off flames, sparks and smoke,
// lights its surroundings through point lights shared by nearby fires and asks for the fire loop. It
// dies when it burns out, when the extinguisher's particles cover it, when it lies in water, or when its
// shape leaves the Scene.
// Cost: update is linear in the fires times the lights' clusters; per call at most 2 charrings, 1 hole,
// 4 spreads (none past 200 fires), 24 flame emitters and 4 smoke puffs, so a large blaze stays cheap.
// Threads: main thread. Made by the Scene with the level's world, which ignite and update reach.
#pragma once
#include "core/containers/TArray.h"
#include "core/math/TVec3.h"

#include <cstdint>

class BinaryReader;
class BinaryWriter;
class GameplayWorld;
class StateStream;
class Shape;

// One fire, burning on a shape.
struct Fire
{
    Shape* shape = nullptr;  // not owned; the fire leaves with it
    TVec3 localPosition;     // in the shape's frame
    float lifetime = 10.0f;  // seconds
    float age = 0.0f;        // seconds burnt so far
    bool charred = false;    // the blackening paint has been applied
    bool holeBurnt = false;  // the burn hole has been made
    int32_t spreadCount = 0; // fires this one has started, at most maxSpreadCount
};

// Nearby fires gathered into one light and one loop request during an update.
struct FireLightCluster
{
    TVec3 position;
    float weight = 0.0f;
    float radius = 0.0f;
};

class FireSystem
{
public:
    // Most fires a scene file may hold: far above what the spreading cap and the ten-second life leave.
    static constexpr int32_t maxFires = 65536;
    static constexpr float fireLifetime = 10.0f;
    static constexpr int32_t maxSpreadCount = 2;
    // Largest lifetime and age a scene file may give a fire, in seconds: far above the ten seconds of
    // every fire, and small enough that a frame's time still adds to a float age.
    static constexpr float maxFileLifetime = 1000.0f;
    // Spreading stops while the list holds this many fires.
    static constexpr int maxSpreadingFires = 200;

    // The fires of world's level, which owns the system for its whole life.
    explicit FireSystem(GameplayWorld& world) : mWorld(world) {}

    // Puts out every fire; the Scene calls it as it clears.
    void clear() { fires.clear(); }
    // Lights a fire at p when no fire is within 0.5 m and the nearest surface within 0.5 m is a wood or
    // plastic voxel of a shape that neither it nor its body marks "unbreakable". Otherwise nothing.
    void ignite(const TVec3& p);
    // Burns, spreads and puts out the fires for one drawn frame of dt seconds.
    void update(float dt);
    // The distance from p to the nearest fire; sqrt(FLT_MAX) without fires.
    float distanceToNearest(const TVec3& p) const;
    // Some fire lies strictly closer to p than radius.
    bool anyWithin(const TVec3& p, float radius) const;
    // Puts out the fires on shape, which is leaving the Scene: the last fire moves into each gap.
    void removeShape(const Shape* shape);
    // The fire's position in the world: its shape's world transform applied to localPosition (the local
    // position alone for a fire without a shape).
    TVec3 worldPosition(const Fire& fire) const;

    // The fires block of a scene file's header: int32 count, then 30 bytes per fire (shape reference,
    // local position, lifetime, age, the charred and hole flags, the spread count). read replaces the
    // fires; the shape references are filled once the whole file is read, after which
    // removeUnattached drops the fires whose shape is missing. A count outside 0..maxFires, a position
    // or lifetime that is not finite, a lifetime above maxFileLifetime or an age outside
    // 0..maxFileLifetime fails the read (the list is left empty); a spread count is held to
    // 0..maxSpreadCount.
    void write(BinaryWriter& writer) const;
    void read(BinaryReader& reader);
    // The stored fields in file order, for both directions of the block.
    void visitState(StateStream& stream);
    // Drops the fires without a shape (a reference the file could not resolve); the order of the
    // others stays.
    void removeUnattached();

    TArray<Fire> fires;

    // Used by the tools
    // Puts out every fire strictly closer to center than radius: each is at the end of its life, so it
    // makes no more smoke, light or spreading and the next update removes it.
    void douse(const TVec3& center, float radius);

private:
    GameplayWorld& mWorld;
};
