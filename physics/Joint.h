// physics/Joint.h
// A joint: the entity of kind 7 that connects two shapes of different bodies. A ball joint holds two body
// points together, a hinge also keeps two axes aligned, a prismatic joint lets the bodies slide along one
// axis only, and a rope keeps two points within a length (its point chain and ribbon are in Rope.h; the
// rope's operations below are defined in Rope.cpp).
// A joint sits in both its shapes' joint chains exactly while it is connected: a shape's firstJoint starts
// its chain, and the joint after J in the chain of shape S is J->nextOfA when S is J->shapeA, else
// J->nextOfB. The Scene unlinks a joint before it goes and detaches every joint of a shape that goes, so a
// chain never holds a dead joint and a joint never holds a dead shape.
// Cost: the rows of one step are a handful of solver adds; unlinking walks the shapes' chains.
// Threads: main thread only; addConstraints runs after the near phase and adds on thread row 0.
#pragma once
#include "core/math/TQuat.h"
#include "core/math/TTransform.h"
#include "core/math/TVec2.h"
#include "core/math/TVec3.h"
#include "core/math/TVec4.h"
#include "entity/Entity.h"

#include <cstdint>

class Body;
class PhysicsWorld;
class Rope;
class Shape;
class TMesh;
class TSolver;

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

    // A joint of kind 0 with the defaults of the fields below; it acts once an init or attach
    // gives it shapes.
    explicit Joint(EntityPlace place);
    // Leaves the Scene (which unlinks the joint from its shapes' chains), then frees the rope.
    ~Joint() override;

    // The work (QueryFilter::work: cells walked, shapeWork a candidate shape) the shape searches of all the
    // joints of one level load may take together; a level's size attribute has no bound, so without it
    // joints of a huge size over a dense spot would hold the load for minutes.
    static constexpr int64_t loadSearchWork = int64_t(1) << 25;
    // The work the ropes of one level load may take together relaxing at their creation: a step of each
    // point counts one, its search of the static world what it walks (QueryFilter::work). Their number
    // and length are the level's, so without it a level of long ropes would hold the load for seconds; a
    // rope past it keeps the shape it reached (laid out straight, at worst) and settles in play. The whole
    // budget is 0.2-0.3 s of a release build's load.
    static constexpr int64_t loadRelaxWork = int64_t(1) << 25;

    // Level-load creation: the settings are stored, the shapes searched within size of the point
    // (findShapes) and the attachment points (and, for hinge and prismatic, the pose's Z axis) stored in
    // each body's frame; then the rest rotation and the chains. When the search fails the joint keeps null
    // shapes, is not connected (it sits in no chain) and never acts. searchWork, when given, is the load's
    // count of search work, added to; once it reaches loadSearchWork the searches find nothing.
    void initBall(const TVec3& worldPoint, float size, float rotStrength, float rotSpring, bool collide,
                  int64_t* searchWork = nullptr);
    void initHinge(const TTransform& worldPose, float size, float rotStrength, float rotSpring, bool collide,
                   const TVec2& limits, int64_t* searchWork = nullptr);
    // As the hinge with no rotational strength; the limits are distances along the axis.
    void initPrismatic(const TTransform& worldPose, float size, bool collide, const TVec2& limits,
                       int64_t* searchWork = nullptr);
    // A rope between the shapes nearest each end within size (either side may stay empty), laid out and
    // relaxed by 200 steps. A rope whose searches leave searchWork at loadSearchWork holds neither end.
    // relaxWork, when given, is the load's count of relaxing work, added to: the steps stop once it
    // reaches loadRelaxWork. Defined in Rope.cpp.
    void initRope(const TVec3& endA, const TVec3& endB, float size, const TVec4& color, float slack,
                  float strength, float maxStretch, int64_t* searchWork = nullptr, int64_t* relaxWork = nullptr);
    // Sets the shapes with points given in each shape's own frame; the caller sets kind and settings.
    void attach(Shape* a, Shape* b, const TVec3& pointInA, const TVec3& pointInB);

    // The two collide shapes of different bodies nearest the point within radius: a gets the one with the
    // higher handle. False (a and b untouched) when no two bodies are that near, or when searchWork is given
    // and the search leaves it at loadSearchWork or past it (the search stops there).
    bool findShapes(const TVec3& point, float radius, Shape*& a, Shape*& b, int64_t* searchWork = nullptr) const;
    // restRotation = conjugate(rotation A) × rotation B, when both shapes have bodies.
    void storeRestRotation();
    // When connected: pushes the joint at the head of each set shape's chain.
    void linkShapes();
    // Takes the joint out of both shapes' chains and clears connected.
    void unlinkShapes();
    // Moves the joint to new shapes (a piece of a split shape); points and axes stay. A connected joint is
    // re-chained; a detached one stays out of every chain, as a detached joint must.
    void setShapes(Shape* a, Shape* b);
    // Unlinks the joint, clears the side that holds shape and wakes the other side's dynamic body. A shape
    // the joint does not hold still unlinks it.
    void detachShape(const Shape* shape);
    // Wakes each set shape's body that is dynamic and asleep.
    void wakeBodies();

    // This step's solver rows (nothing when not connected or a shape has no body).
    void addConstraints(PhysicsWorld* world);

    // Movement queries; each is 0 when a shape is missing. The angle and the velocities share one sign:
    // body A turning (or moving) positively against B along A's axis.
    float hingeAngle() const;
    float hingeVelocity() const;
    float sliderPosition() const;
    float sliderVelocity() const;

    // The scene-file payload: 106 bytes, then the rope block for a rope. There is no flags byte. The
    // shapes are references resolved later (a handle naming anything but a shape reads as null); the Scene
    // calls linkShapes once they are. readState leaves the joint unchanged when the data runs out or the
    // rope block is damaged, and then the reader's error flag is set.
    void writeState(BinaryWriter& writer) override;
    void readState(BinaryReader& reader) override;
    // The fields before the rope block.
    void visitState(StateStream& stream) override;
    // The list itself: plain values and references only, so that a failed read can put them back.
    void visitFields(FieldStream& stream);

    // Rope operations (Rope.cpp). layoutRope stores strength and maxStretch, and lays the points out
    // between the attachment points when both shapes are set. updateRope is stepRope with collision, for
    // the scene's fixed step; stepRope is one simulation step of the point chain. buildRopeMesh appends the
    // ribbon seen from eye to mesh (nothing for fewer than two points).
    void layoutRope(const TVec4& color, float slack, float strength, float maxStretch);
    void updateRope();
    // work, when given, counts the step (a point one, the world's searches what they walk) and bounds
    // those searches at workLimit.
    void stepRope(bool collideWithWorld, int64_t* work = nullptr, int64_t workLimit = INT64_MAX);
    void buildRopeMesh(const TVec3& eye, TMesh& out) const;

    Shape* shapeA = nullptr;
    Shape* shapeB = nullptr;
    Joint* nextOfA = nullptr;
    Joint* nextOfB = nullptr;
    int kind = 0;                  // JointKind; any other value adds no rows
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
    TVec2 limits = TVec2(0.0f, 0.0f);  // hinge angle (radians) or slide (metres); (0, 0) = no limits
    float motorSpeed = 0.0f;
    float motorStrength = 0.0f;    // 0 = no motor
    Rope* rope = nullptr;          // the rope record of a rope joint, owned
    bool sound = false;            // squeak loop while turning

private:
    // The shape's body, or null for a null shape or one outside a body.
    static Body* bodyOf(const Shape* shape);
    static TVec3 toWorld(const Body* body, const TVec3& localPoint);
    static TVec3 toBodyFrame(const Body* body, const TVec3& worldPoint);
    // Both shapes' bodies and A's axis in world axes; false when a body is missing.
    bool bodiesAndAxis(const Body*& outA, const Body*& outB, TVec3& outAxis) const;
    // The rows of kinds 1 to 3 (Joint.cpp) and of a rope (Rope.cpp).
    void addRigidRows(PhysicsWorld* world, Body* a, Body* b, float dt);
    void addRopeRow(PhysicsWorld* world, Body* a, Body* b, float dt);
    // The rotation of B relative to A away from the rest pose: the world axis E and the angle of the
    // rotation that takes the current relative rotation back to rest. Returns the current relative
    // rotation.
    TQuat rotationError(const Body* a, const Body* b, TVec3& outAxis, float& outAngle) const;
    // Takes the joint out of shape's chain (searching from its start); nothing when it is not there.
    void removeFromChain(Shape* shape);
    void pushOnChain(Shape* shape);
    // The world attachment points; false when a shape has no body.
    bool worldPoints(TVec3& outA, TVec3& outB) const;
    // Re-arms a rope's settle countdown.
    void restartRope();
};
