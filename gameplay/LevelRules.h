// gameplay/LevelRules.h
// The rules a level gets from the tags its designer puts on entities, without a script: the use key enters
// vehicles and operates screens; shapes tagged "bomb" count down and explode; bodies and shapes tagged
// "explosive" explode when they break, hit something after a throw ("impactexplode") or sit in a fire;
// lights tagged "cctv" are security cameras that raise "level.alarm". One belongs to the Scene.
// Tag values are text that levels and scripts set: a value that is not a finite number reads as 0, and an
// explosion size ("explosive", "bombstrength") of 0 means 1.
// At most one bomb, one explosive and one broken screen go off per frame, so a chain reaction spreads over
// frames. A frame's work is bounded whatever the level holds: past maxTaggedPerFrame bombs or explosives,
// or maxCamerasPerFrame cameras, a rule takes that many a frame in turns (one line a level), and each
// counts down the time of a whole round. Nothing of the rules is saved: timers, hits and camera alerts
// start afresh after a load.
// The Scene makes the rules with the level's world, which they reach for the rest.
// Threads: main thread.
#pragma once
#include "core/containers/TArray.h"
#include "core/containers/THashMap.h"

#include <cstdint>

class BinaryReader;
class BinaryWriter;
class Entity;
class GameplayWorld;
class Shape;
class TString;

class LevelRules
{
public:
    // The rules of world's level, which owns them for its whole life.
    explicit LevelRules(GameplayWorld& world) : mWorld(world) {}

    // Back to the state of a level that has just started (hits 0, no fire timers, no used shape); the
    // Scene calls it as it clears.
    void reset();
    // After an XML level is built; nothing to collect, the rules search the tags every frame.
    void load() {}
    // Drops e, which is leaving the Scene: its fire timer, and the used shape when it is e.
    void forgetEntity(Entity* e);
    // The level-rules block of a scene file's header, which holds nothing.
    void write(BinaryWriter& writer) const { (void)writer; }
    void read(BinaryReader& reader) { (void)reader; }
    // The use key, on the player's interaction target of the previous frame's picking: enters its vehicle
    // (unless "nodrive"), else operates its first screen that is not "disabled" (an interactive one takes
    // the view, another is switched on or off). Records the target in usedShape unless a vehicle was entered.
    void use();
    // Once per drawn frame: the path recorder, security cameras, explosives, bombs, then the screens' hints
    // and the first broken screen.
    void update(float dt);
    // The fixed-step hook; nothing of the rules runs per fixed step.
    void step(float dt) { (void)dt; }

    // The parts of update, public for the tests.
    void updateSecurityCameras();
    void updateExplosives(float dt);
    void updateBombs(float dt);

    // The number a tag value stands for: its leading number as atof reads it, 0 when there is none or when
    // it is not finite (so no NaN or infinity reaches an explosion).
    static float tagNumber(const TString& value);

    // The most bombs, and the most explosives, the rules handle in a frame (each costs a few tag look-ups
    // and writes), and the most security cameras (each casts up to 66 rays). Far above what a level
    // places by hand; a level with more has them taken in turns.
    static constexpr int maxTaggedPerFrame = 1024;
    static constexpr int maxCamerasPerFrame = 64;
    // The bombs, explosives and cameras handled since the last update began, for the tests.
    int32_t taggedHandled = 0;

    int32_t cctvHits = 0;                 // this frame's highest camera sighting score, 0..10
    THashMap<Shape*, float> fireTimers;   // seconds of fire exposure of "explosive" shapes, only above 0
    // The shape the use key last operated (not when it entered a vehicle); the scripts read it, the Scene
    // clears it after the level scripts' tick of the frame and as the shape leaves.
    Shape* usedShape = nullptr;

private:
    // The slice a rule's turn takes next when it has more entities than a frame handles, and whether its
    // line was printed for the level.
    struct Turns
    {
        int32_t next = 0;
        bool printed = false;
    };
    // Leaves in found the entities the rule handles this frame, in found's order: all of them up to
    // limit; past it, found is cut into the fewest slices of at most limit (a round of frames) and the
    // rule's turn takes the next slice. Returns the frames a round takes: 1 when all are handled.
    int takeTurn(TArray<Entity*>& found, int limit, Turns& turns, const char* what);

    GameplayWorld& mWorld;
    // The tagged entities of the current search, and of a turn, kept for their room so that a frame
    // allocates nothing.
    TArray<Entity*> mTagged;
    TArray<Entity*> mTurn;
    Turns mBombTurns, mExplosiveTurns, mCameraTurns;
};
