// physics/Joint.h
// A joint: the entity of kind 7 that connects two shapes of different bodies (ball, hinge, prismatic or
// rope). A joint sits in both its shapes' joint chains while it is connected: a shape's firstJoint starts
// its chain, and the joint after J in the chain of shape S is J->nextOfA when S is J->shapeA, else
// J->nextOfB. So far this holds the fields the physics world's filing, broad phase and joint-graph
// queries read; the creation, rows, motors, payload and ropes come with the joints code.
// Threads: main thread.
#pragma once
#include "core/math/TQuat.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"
#include "game/Entity.h"

class PhysicsWorld;
class Rope;
class Shape;

enum JointKind : int
{
    JointBall = 1,
    JointHinge = 2,
    JointPrismatic = 3,
    JointRope = 4,
};

class Joint : public Entity
{
public:
    static constexpr uint8_t referenceType = EntityJoint;

    explicit Joint(Entity* parent) : Entity(EntityJoint, parent) {}
    ~Joint() override { leaveScene(); }

    // Adds this step's solver rows on thread row 0. The physics step calls it for joints with both
    // shapes set and at least one awake body.
    void addConstraints(PhysicsWorld*) {}

    Shape* shapeA = nullptr;
    Shape* shapeB = nullptr;
    Joint* nextOfA = nullptr;
    Joint* nextOfB = nullptr;
    int kind = 0;
    float size = 0.1f;             // search radius of the shapes at creation, metres
    bool collide = false;          // the two shapes still collide with each other
    bool connected = true;         // linked into its shapes' chains and acting
    float rotStrength = 0.5f;      // 0 lets a ball or hinge turn freely
    float rotSpring = 0.5f;        // springiness of the rotational rows, 0 = pure damper
    TVec3 smoothedRelativeSpin;    // low-pass filtered spin of body A minus body B, world
    TVec3 pointA;                  // attachment point in body A's frame
    TVec3 pointB;
    TVec3 axisA;                   // joint axis in body A's frame (hinge, prismatic)
    TVec3 axisB;
    TQuat restRotation;            // conjugate(rotation A) x rotation B at rest
    TVec2 limits;                  // hinge angle (radians) or slide (metres); (0, 0) = no limits
    float motorSpeed = 0.0f;
    float motorStrength = 0.0f;    // 0 = no motor
    Rope* rope = nullptr;          // the rope record of a rope joint, owned
    bool sound = false;            // squeak loop while turning
};
