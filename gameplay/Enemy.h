// gameplay/Enemy.h
// An enemy, an entity of kind 6: a hovering eight-legged robot. Its dynamic body of two spheres and two
// eyes hovers half a metre over the ground, drives toward a point near the player while it sees the
// player, turns to look at the player and walks its three-segment legs procedurally over the ground.
// Nothing in the game builds an enemy's body yet: one read from a scene file has none, and then update
// and addConstraints do nothing. The scene-file payload is the entity's flags byte alone.
// Threads: main thread; addConstraints runs in the physics step on the main thread.
#pragma once
#include "core/math/TTransform.h"
#include "entity/Entity.h"
#include "physics/PhysicsStepListener.h"

class Body;
class GameplayWorld;
class Shape;
class PhysicsWorld;
class TSolver;
class Enemy;

struct EnemyLeg
{
    TVec3 hip;        // attachment point in the enemy's frame
    TVec3 rest;       // rest position of the foot in the enemy's frame
    TVec3 stepFrom;   // world position where the current step began
    TVec3 stepTo;     // world position where it ends
    TVec3 foot;       // world position of the foot now
    TVec3 footPose;   // where the leg is posed to: the foot, or a front leg's reach
    float stepProgress = 0.0f;
    float nextStep = 0.0f;   // the gait clock at which the next step starts
    float stepSpeed = 0.0f;  // progress per step
    Shape* segments[3] = {};  // hip to foot
};

struct EnemyPerception
{
    Enemy* owner = nullptr;
    TVec3 lastSeen;               // the player's eye point where it was last seen
    float approach = 10.0f;       // wanted distance to the player, 1..10
    float previousDistance = 0.0f;
    bool seesPlayer = false;
    float stuckTime = 0.0f;
    float detourTime = 0.0f;
    TVec3 detourTarget;
    TVec3 goal;                   // where the enemy drives
    TVec3 lookTarget;             // the player's eye point
    float aggression = 0.0f;      // 0..1
};

class Enemy : public Entity, public PhysicsStepListener
{
public:
    static constexpr uint8_t referenceType = EntityEnemy;
    // Legs: two segments of this length make up each bone pair, three segments a leg.
    static constexpr float segmentLength = 0.8f;

    // A root of world's level, or a child of parent (an entity of that level); the enemy reaches the
    // level and the game through world for its whole life. Joins the level's physics step as a listener
    // of its enemy group as it enters the scene (so the enemies' rows follow the scene's enemy list), and
    // leaves it as it leaves.
    explicit Enemy(GameplayWorld& world, Entity* parent = nullptr);
    ~Enemy() override;

    // Builds the body (dynamic, unbreakable), its spheres, eyes and leg segments at transform t.
    void buildBody(const TTransform& t);
    // One fixed step: gait, steps, foot poses, the legs' segments, the hover probe and the hover sound.
    // Nothing without a body.
    void update();
    // What the enemy knows of the player; called by update.
    void perceive();
    // Hover, drive and turning rows between the ground's body and the enemy's, on thread row 0, before
    // the solve; nothing without a ground shape under a body.
    void addConstraints(TSolver* solver);
    void addConstraints(TSolver& solver) { addConstraints(&solver); }
    void addStepRows(TSolver& solver) override { addConstraints(&solver); }

    TTransform transform;
    EnemyLeg legs[8];
    Body* body = nullptr;
    float groundDistance = 0.0f;  // of the hover probe; 1 when it found nothing
    Shape* groundShape = nullptr;
    float gaitClock = 0.0f;
    float animTime = 0.0f;
    EnemyPerception perception;

private:
    GameplayWorld& mGameplay;            // the level and the game, for the enemy's life
    PhysicsWorld* mStepWorld = nullptr;  // the world this enemy listens to, left in the destructor
};
