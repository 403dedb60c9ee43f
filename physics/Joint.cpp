/*
 * Connects two shapes' bodies by turning their relative pose into solver rows. Creation finds or
 * takes the shapes, stores the attachment points and axes in each body's frame, records the rest
 * rotation and links the joint into the shapes' chains. In a step, addConstraints passes a
 * connected joint with two bodies on to the rows of its kind, where a pose error divided by the
 * step time becomes a target speed, held within strength bounds. The movement queries measure the
 * same errors with the same signs. Chain links are chosen by comparing a shape with shapeA, so a
 * joint must leave its chains before its shape pointers change.
 */
#include "physics/Joint.h"

#include "core/data/StateStream.h"
#include "core/system/Print.h"
#include "core/text/TString.h"
#include "voxel/QueryFilter.h"
#include "collision/PerpendicularUnit.h"
#include "physics/PhysicsWorld.h"
#include "physics/Rope.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "voxel/VoxelWorld.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace {

// The sound sets of the squeak loops: metal when either shape sounds like metal, else wood.
constexpr int WoodSoundSet = 0;
constexpr int MetalSoundSet = 2;

// Rotation errors are corrected by this share per step, so stiff rows do not overshoot.
constexpr float CorrectionShare = 0.8f;
// A ball joint's rest pose follows a twist beyond this angle (radians).
constexpr float TwistFollowAngle = 0.3f;
// A prismatic limit row starts this far (metres) before the limit.
constexpr float SlideLimitLeadIn = 0.02f;

// The row bound of a rotational spring: stiff (K) near rest, softer the springier, growing with the error.
float springBound(float angle, float strength, float spring)
{
    // With strength 0.5 and spring 0.5, k is 500: the bound is 250 at rest and 275 at an error of
    // 0.1 rad. With spring 0 it stays at k whatever the error.
    const float k = strength * 1000.0f;
    return std::fabs(angle) * k * spring + (1.0f - spring) * k;
}

// A possible partner in findShapes. A null shape marks an empty slot, and the FLT_MAX distance
// lets the first real distance win the comparison.
struct Candidate
{
    Shape* shape = nullptr;
    Body* body = nullptr;
    float distance = FLT_MAX;
};

} // namespace

Joint::Joint(EntityPlace place) : Entity(EntityJoint, place)
{
}

Body* Joint::bodyOf(const Shape* shape)
{
    return shape ? shape->body() : nullptr;
}

TVec3 Joint::toWorld(const Body* body, const TVec3& localPoint)
{
    TVec3 out;
    body->transform.rotation.rotate(out, localPoint);
    return out + body->transform.position;
}

TVec3 Joint::toBodyFrame(const Body* body, const TVec3& worldPoint)
{
    TVec3 out;
    // Undoes toWorld in reverse order: the position comes off first, then the rotation.
    body->transform.rotation.inverseRotate(out, worldPoint - body->transform.position);
    return out;
}

Joint::~Joint()
{
    leaveScene();
    delete rope;
}

void Joint::initBall(const TVec3& worldPoint, float searchSize, float strength, float spring, bool collides,
                     int64_t* searchWork)
{
    size = searchSize;
    rotStrength = strength;
    rotSpring = spring;
    collide = collides;
    kind = JointBall;
    shapeA = nullptr;
    shapeB = nullptr;
    Shape* a = nullptr;
    Shape* b = nullptr;
    if (findShapes(worldPoint, searchSize, a, b, searchWork)) {
        shapeA = a;
        shapeB = b;
        // Kept in each body's frame, the two points coincide in the world now and their later
        // separation is the error to correct.
        pointA = toBodyFrame(bodyOf(a), worldPoint);
        pointB = toBodyFrame(bodyOf(b), worldPoint);
    } else {
        // Connected means in both shapes' chains: a joint that found none joins nothing, and says so to
        // scripts (IsJointBroken) and to the scene file.
        connected = false;
    }
    storeRestRotation();
    linkShapes();
}

void Joint::initHinge(const TTransform& worldPose, float searchSize, float strength, float spring, bool collides,
                      const TVec2& angleLimits, int64_t* searchWork)
{
    // This also stores the rest rotation and links the chains, neither of which depends on kind,
    // so kind can be replaced afterwards.
    initBall(worldPose.position, searchSize, strength, spring, collides, searchWork);
    kind = JointHinge;
    limits = angleLimits;
    if (shapeA && shapeB) {
        // One world axis is stored in both body frames, so the two copies agree at creation and
        // any later angle between them is tilt.
        TVec3 axis;
        worldPose.rotation.rotate(axis, g_axisZ);
        bodyOf(shapeA)->transform.rotation.inverseRotate(axisA, axis);
        bodyOf(shapeB)->transform.rotation.inverseRotate(axisB, axis);
    }
}

void Joint::initPrismatic(const TTransform& worldPose, float searchSize, bool collides, const TVec2& slideLimits,
                          int64_t* searchWork)
{
    initHinge(worldPose, searchSize, 0.0f, 0.0f, collides, slideLimits, searchWork);
    kind = JointPrismatic;
}

void Joint::attach(Shape* a, Shape* b, const TVec3& pointInA, const TVec3& pointInB)
{
    shapeA = a;
    shapeB = b;
    // The points arrive in the shape's frame, but the rows need the body's, so the shape's local
    // rotation and then its offset are applied. A null side keeps its old point.
    if (a) {
        a->localTransform.rotation.rotate(pointA, pointInA);
        pointA += a->localTransform.position;
    }
    if (b) {
        b->localTransform.rotation.rotate(pointB, pointInB);
        pointB += b->localTransform.position;
    }
    // Linking pushes without removing first, so the joint must not already sit in a chain when
    // attach is called.
    storeRestRotation();
    if (connected)
        linkShapes();
}

bool Joint::findShapes(const TVec3& point, float radius, Shape*& a, Shape*& b, int64_t* searchWork) const
{
    // Without a counter this is false throughout and the budget checks below have no effect.
    const auto spent = [&] { return searchWork && *searchWork >= loadSearchWork; };
    if (spent())
        return false;
    QueryFilter collideOnly;
    collideOnly.anyMask = ShapeCollide;
    collideOnly.work = searchWork;
    TArray<Shape*> found;
    // The box query is only a coarse filter: its corners lie farther away than radius, so
    // closestPoint below does the real distance test.
    const TVec3 reach(radius, radius, radius);
    voxelWorld().queryShapes(found, point - reach, point + reach, collideOnly);

    // The nearest shape, and the nearest of another body: the pair must join two bodies.
    QueryFilter everyShape;
    everyShape.work = searchWork;
    everyShape.workLimit = loadSearchWork;
    Candidate best, second;
    for (Shape* shape : found) {
        if (spent())
            return false;
        float d = 0.0f;
        if (!shape->closestPoint(point, radius, &d, nullptr, nullptr, &everyShape, nullptr))
            continue;
        Body* body = shape->body();
        if (d < best.distance && body != second.body) {
            if (!second.shape && best.shape && best.body != body)
                second = best;
            best = Candidate{shape, body, d};
        } else if (d < second.distance && body != best.body) {
            // A shape nearer than best but on second's body also lands here, which keeps the pair
            // on two bodies. With best on P at 0.05 and second on Q at 0.08, another shape of Q at
            // 0.02 replaces second and leaves best alone.
            second = Candidate{shape, body, d};
        }
    }
    // The budget is tested once more because the last closestPoint may have used it up, after the
    // check at the top of the loop.
    if (!best.shape || !second.shape || spent())
        return false;
    // Ordering by handle makes the sides independent of which slot each shape ended up in.
    const bool bestFirst = best.shape->handle > second.shape->handle;
    a = bestFirst ? best.shape : second.shape;
    b = bestFirst ? second.shape : best.shape;
    return true;
}

void Joint::storeRestRotation()
{
    const Body* a = bodyOf(shapeA);
    const Body* b = bodyOf(shapeB);
    // This is B's rotation seen from A, so turning both bodies together does not change it. With a
    // body missing, the old rest rotation stays.
    if (a && b)
        a->transform.rotation.conjugate().multiply(restRotation, b->transform.rotation);
}

void Joint::pushOnChain(Shape* shape)
{
    // The link is picked by side, so shapeA and shapeB must be set before the push. A shape on
    // both sides uses nextOfA, as the chain walk does.
    Joint*& next = shape == shapeA ? nextOfA : nextOfB;
    next = shape->firstJoint;
    shape->firstJoint = this;
}

void Joint::linkShapes()
{
    if (!connected)
        return;
    // The links are cleared without looking at the chains, so the joint must be in none. Pushing a
    // joint that already heads a chain would make it its own successor, and a walk searching for
    // another joint would not end.
    nextOfA = nullptr;
    nextOfB = nullptr;
    if (shapeA)
        pushOnChain(shapeA);
    // One shape on both sides sits in its chain once.
    if (shapeB && shapeB != shapeA)
        pushOnChain(shapeB);
}

void Joint::removeFromChain(Shape* shape)
{
    // Holding the address of the link rather than the joint lets the head and a middle entry be
    // removed the same way.
    Joint** link = &shape->firstJoint;
    while (*link) {
        Joint* j = *link;
        // Neighbours in a chain may hold this shape on different sides, so the link to follow is
        // chosen anew for each joint.
        Joint** next = j->shapeA == shape ? &j->nextOfA : &j->nextOfB;
        if (j == this) {
            *link = *next;
            *next = nullptr;
            return;
        }
        link = next;
    }
}

void Joint::unlinkShapes()
{
    if (shapeA)
        removeFromChain(shapeA);
    if (shapeB && shapeB != shapeA)
        removeFromChain(shapeB);
    // Clearing this makes a later linkShapes or addConstraints return at once.
    connected = false;
}

void Joint::setShapes(Shape* a, Shape* b)
{
    // Removal comes before the new pointers are stored, because removeFromChain compares against
    // the old shapeA to find the right link.
    if (shapeA)
        removeFromChain(shapeA);
    if (shapeB && shapeB != shapeA)
        removeFromChain(shapeB);
    shapeA = a;
    shapeB = b;
    nextOfA = nullptr;
    nextOfB = nullptr;
    if (connected)
        linkShapes();
    restartRope();
}

void Joint::detachShape(const Shape* shape)
{
    // Unlinking needs both pointers intact, so it comes before either side is cleared.
    unlinkShapes();
    if (shape && shape == shapeA) {
        shapeA = nullptr;
        Body* other = bodyOf(shapeB);
        if (other && other->dynamic)
            other->wake();
    }
    // Not an else branch: a shape held on both sides is cleared from both.
    if (shape && shape == shapeB) {
        shapeB = nullptr;
        Body* other = bodyOf(shapeA);
        if (other && other->dynamic)
            other->wake();
    }
    restartRope();
}

void Joint::wakeBodies()
{
    for (Shape* shape : {shapeA, shapeB}) {
        Body* body = bodyOf(shape);
        if (body && body->dynamic && !body->isAwake())
            body->wake();
    }
}

void Joint::restartRope()
{
    if (rope)
        rope->settleCountdown = Rope::settleSteps;
}

bool Joint::worldPoints(TVec3& outA, TVec3& outB) const
{
    const Body* a = bodyOf(shapeA);
    const Body* b = bodyOf(shapeB);
    if (!a || !b)
        return false;
    outA = toWorld(a, pointA);
    outB = toWorld(b, pointB);
    return true;
}

TQuat Joint::rotationError(const Body* a, const Body* b, TVec3& outAxis, float& outAngle) const
{
    TQuat relative;
    a->transform.rotation.conjugate().multiply(relative, b->transform.rotation);
    TQuat back;
    // The result is the turn back to rest, not the turn away from it, so its sign follows A's
    // motion against B.
    relative.rotationTo(back, restRotation);
    TVec3 axis;
    back.toAxisAngle(axis, outAngle);
    // The relative rotations are expressed in A's frame, while the rows need a world axis.
    a->transform.rotation.rotate(outAxis, axis);
    return relative;
}

void Joint::addConstraints(PhysicsWorld* world)
{
    if (!connected)
        return;
    Body* a = bodyOf(shapeA);
    Body* b = bodyOf(shapeB);
    if (!a || !b)
        return;
    const float dt = world->gameStep();
    if (kind == JointRope)
        addRopeRow(world, a, b, dt);
    else if (kind == JointBall || kind == JointHinge || kind == JointPrismatic)
        addRigidRows(world, a, b, dt);
}

void Joint::addRigidRows(PhysicsWorld* world, Body* a, Body* b, float dt)
{
    world->wakeBody(a);
    world->wakeBody(b);
    TSolver& solver = world->solver;
    const int iA = a->solverIndex;
    const int iB = b->solverIndex;
    // Any per-joint value that falls by one per row orders this joint's rows the same way every step; one
    // from the joint's handle also places them among the island's other rows the same way in every run.
    uint64_t key = PhysicsWorld::pairSortKey(this, this) + 0xfffff;

    // A prismatic joint goes without this row, since pinning the points together would stop the
    // slide; it gets two linear rows across the axis instead.
    if (kind == JointBall || kind == JointHinge)
        solver.addPointConstraint(0, iA, iB, pointA, pointB, key--, 0);

    // Each step moves the average 30% of the way to the current spin. From zero, a steady
    // difference of 2 gives 0.6, then 1.02, which smooths out jumps in the squeak's volume.
    smoothedRelativeSpin = smoothedRelativeSpin * 0.7f + (a->angularVelocity - b->angularVelocity) * 0.3f;
    if (sound && rotStrength > 0.0f) {
        // Neither shape can be null here, because addConstraints returns unless both have bodies.
        const bool metal = shapeA->soundMaterial() == MetalSoundSet || shapeB->soundMaterial() == MetalSoundSet;
        PhysicsSoundEvent squeak;
        squeak.kind = PhysicsSoundKind::JointSqueak;
        squeak.soundSet = metal ? MetalSoundSet : WoodSoundSet;
        squeak.point = toWorld(a, pointA);
        // Silent up to a spin of 1 rad/s, 0.5 at 6 and full from 11.
        squeak.volume = std::clamp(length(smoothedRelativeSpin) * 0.1f - 0.1f, 0.0f, 1.0f);
        world->events.addSound(squeak);
    }

    TVec3 errorAxis;
    float angle = 0.0f;

    if (kind == JointBall) {
        const TQuat relative = rotationError(a, b, errorAxis, angle);
        // Past the angle the current pose becomes the rest pose, so the joint stays where it was
        // twisted instead of springing all the way back. This step's rows still use the old error;
        // the next step measures from the new rest.
        if (std::fabs(angle) > TwistFollowAngle)
            restRotation = relative;
        if (rotStrength > 0.0f) {
            const float bound = springBound(angle, rotStrength, rotSpring);
            for (const TVec3& e : {g_axisX, g_axisY, g_axisZ}) {
                // An error of 0.1 rad with spring 0.5 and a step of 1/60 s asks for 3 rad/s, split
                // over the world axes. With spring 0 the target is zero and the rows merely damp
                // the spin.
                const float target = dot(errorAxis, e) * angle / dt * rotSpring;
                solver.addAngularRow(0, iA, iB, e, target, -bound, bound, key--, 0);
            }
        }
        return;
    }

    TVec3 axisOfA, axisOfB;
    a->transform.rotation.rotate(axisOfA, axisA);
    b->transform.rotation.rotate(axisOfB, axisB);
    const bool limited = limits.x != 0.0f || limits.y != 0.0f;

    if (kind == JointHinge) {
        // Rounding can push the dot product of two unit vectors just past 1, where acos would
        // return NaN.
        const float c = std::clamp(dot(axisOfA, axisOfB), -1.0f, 1.0f);
        const float phi = std::acos(c);
        // Parallel axes have a zero cross product that cannot be normalized. A's own axis stands
        // in: it is perpendicular to p1 and p2, so both targets come out as zero.
        const TVec3 n = std::fabs(phi) > 1.1920929e-7f ? normalize(cross(axisOfB, axisOfA)) : axisOfA;
        const TVec3 p1 = perpendicularUnit(axisOfA);
        const TVec3 p2 = normalize(cross(axisOfA, p1));
        // Two rows across the axis remove tilt and leave the turn about it free. A tilt of 0.01
        // rad along p1 at 1/60 s gives a target of 0.48 rad/s, which corrects 80% of it in one
        // step.
        for (const TVec3& p : {p1, p2})
            solver.addAngularRow(0, iA, iB, p, dot(n, p) * phi / dt * CorrectionShare, -FLT_MAX, FLT_MAX, key--, 0);

        if (limited || rotStrength > 0.0f) {
            rotationError(a, b, errorAxis, angle);
            // Unlike the ball joint, the hinge keeps its rest rotation, so a spring above 0 pulls
            // towards the original angle however far it has turned.
            if (rotStrength > 0.0f) {
                const float bound = springBound(angle, rotStrength, rotSpring);
                solver.addAngularRow(0, iA, iB, errorAxis, angle / dt * rotSpring, -bound, bound, key--, 0);
            }
            if (limited) {
                // The signed angle about A's axis, as hingeAngle returns it.
                const float h = dot(errorAxis, axisOfA) * angle;
                if (h < limits.x)
                    solver.addAngularRow(0, iA, iB, axisOfA, (h - limits.x) / dt * CorrectionShare, -FLT_MAX, 0.0f,
                                         key--, 0);
                // The bounds let the row push in one direction, so it drives the hinge back into
                // range but does not hold it at the limit. With an upper limit of 1 and h at 1.05,
                // the target at 1/60 s is 2.4 rad/s.
                if (h > limits.y)
                    solver.addAngularRow(0, iA, iB, axisOfA, (h - limits.y) / dt * CorrectionShare, 0.0f, FLT_MAX,
                                         key--, 0);
            }
        }
        // The strength bounds how hard the motor works to reach its speed, so a speed of 0 with
        // some strength acts as a brake.
        if (motorStrength != 0.0f)
            solver.addAngularRow(0, iA, iB, axisOfA, motorSpeed, -motorStrength, motorStrength, key--, 0);
        return;
    }

    // Prismatic: the relative rotation is locked, the points may part only along the axis.
    rotationError(a, b, errorAxis, angle);
    for (const TVec3& e : {g_axisX, g_axisY, g_axisZ})
        solver.addAngularRow(0, iA, iB, e, dot(errorAxis, e) * angle / dt * CorrectionShare, -FLT_MAX, FLT_MAX,
                             key--, 0);
    // Points from B's attachment point to A's. The part across the axis is error; the part along
    // it is the slide.
    const TVec3 d = toWorld(a, pointA) - toWorld(b, pointB);
    const TVec3 p1 = perpendicularUnit(axisOfA);
    const TVec3 p2 = cross(axisOfA, p1);
    for (const TVec3& p : {p1, p2})
        solver.addLinearRow(0, iA, iB, pointA, pointB, p, dot(d, p) / dt * CorrectionShare, -FLT_MAX, FLT_MAX,
                            key--, 0);
    if (limited) {
        const float x = dot(axisOfA, d);
        // Starting early brakes a fast slide before it passes the limit. With a limit of 0, x at
        // 0.01 and 1/60 s, the target is 0.48 m/s, so the remaining gap may close by at most 80%
        // in this step; beyond the limit the target changes sign and pushes back.
        if (x < limits.x + SlideLimitLeadIn)
            solver.addLinearRow(0, iA, iB, pointA, pointB, axisOfA, (x - limits.x) / dt * CorrectionShare, -FLT_MAX,
                                0.0f, key--, 0);
        // The upper limit pushes along B's axis (as the lower one does along A's).
        if (x > limits.y - SlideLimitLeadIn)
            solver.addLinearRow(0, iA, iB, pointA, pointB, axisOfB, (x - limits.y) / dt * CorrectionShare, 0.0f,
                                FLT_MAX, key--, 0);
    }
    if (motorStrength != 0.0f)
        solver.addLinearRow(0, iA, iB, pointA, pointB, axisOfA, motorSpeed, -motorStrength, motorStrength, key--, 0);
}

bool Joint::bodiesAndAxis(const Body*& outA, const Body*& outB, TVec3& outAxis) const
{
    // On a false return either pointer may be null and the axis is not written, so callers test
    // the result first.
    outA = bodyOf(shapeA);
    outB = bodyOf(shapeB);
    if (!outA || !outB)
        return false;
    outA->transform.rotation.rotate(outAxis, axisA);
    return true;
}

float Joint::hingeAngle() const
{
    const Body *a, *b;
    TVec3 axis;
    if (!bodiesAndAxis(a, b, axis))
        return 0.0f;
    TVec3 errorAxis;
    float angle = 0.0f;
    rotationError(a, b, errorAxis, angle);
    // If A has turned 0.2 rad about the axis since rest and B has not, the relative rotation is
    // -0.2 and the way back +0.2, so this gives 0.2.
    return dot(errorAxis, axis) * angle;
}

float Joint::hingeVelocity() const
{
    const Body *a, *b;
    TVec3 axis;
    return bodiesAndAxis(a, b, axis) ? dot(a->angularVelocity - b->angularVelocity, axis) : 0.0f;
}

float Joint::sliderPosition() const
{
    const Body *a, *b;
    TVec3 axis;
    // initPrismatic derives both points from one world point, so the slide reads 0 at creation.
    return bodiesAndAxis(a, b, axis) ? dot(toWorld(a, pointA) - toWorld(b, pointB), axis) : 0.0f;
}

float Joint::sliderVelocity() const
{
    const Body *a, *b;
    TVec3 axis;
    // Uses the bodies' linear velocities alone; movement of the attachment points caused by spin
    // is not included.
    return bodiesAndAxis(a, b, axis) ? dot(a->velocity - b->velocity, axis) : 0.0f;
}

void Joint::visitState(StateStream& stream)
{
    visitFields(stream);
}

void Joint::visitFields(FieldStream& stream)
{
    // No flags byte: a joint's payload begins with its kind.
    stream.field(kind);
    // Writing and reading share this list, so its order is the payload layout: moving, adding or
    // removing a field changes how existing data is read.
    stream.entity(shapeA);
    stream.entity(shapeB);
    stream.field(pointA);
    stream.field(pointB);
    stream.field(axisA);
    stream.field(axisB);
    stream.field(connected);
    stream.field(collide);
    stream.field(rotStrength);
    stream.field(rotSpring);
    stream.field(restRotation);
    stream.field(limits);
    stream.field(motorSpeed);
    stream.field(motorStrength);
    stream.field(size);
}

void Joint::writeState(BinaryWriter& writer)
{
    StateStream out(writer);
    visitState(out);
    if (kind == JointRope) {
        // A rope joint without its record stores a fresh one, so that the reader finds its block.
        const Rope fresh;
        (rope ? *rope : fresh).writeState(writer);
    }
}

void Joint::readState(BinaryReader& reader)
{
    // The fields are read in place and put back when the read fails. The two references are read as
    // fix-ups that fill them once the whole scene exists; a failed read never resolves its fix-ups, so
    // the fields' old pointers are simply put back with the rest.
    KeptState before(*this);
    StateStream in(reader);
    visitState(in);
    if (reader.failed()) {
        printText("Joint " + TString() + int(handle) + ": the data ends inside its fields\n");
        before.restore(*this);
        return;
    }
    // The rope is read into a new record, so the old one survives until nothing more can fail.
    Rope* readRope = nullptr;
    if (kind == JointRope) {
        readRope = new Rope;
        if (!readRope->readState(reader)) {
            delete readRope;
            before.restore(*this);
            return;
        }
    }

    // These values are not in the payload and restart from their defaults. The chain links are
    // dropped without a walk, so the joint must be in no chain when it is read; linkShapes builds
    // them once the references are resolved.
    smoothedRelativeSpin = TVec3();
    sound = false;
    nextOfA = nullptr;
    nextOfB = nullptr;
    delete rope;
    rope = readRope;

    // A non-finite value would reach both bodies through the joint's rows: such a joint stays out of its
    // shapes' chains and never acts.
    const float values[] = {pointA.x, pointA.y, pointA.z, pointB.x, pointB.y, pointB.z, axisA.x, axisA.y, axisA.z,
                            axisB.x, axisB.y, axisB.z, rotStrength, rotSpring, restRotation.x, restRotation.y,
                            restRotation.z, restRotation.w, limits.x, limits.y, motorSpeed, motorStrength, size};
    for (float value : values) {
        if (!std::isfinite(value)) {
            printText("Joint " + TString() + int(handle) + ": a point, axis or setting is not a finite number; "
                      "the joint is left disconnected\n");
            // The bad values stay in the fields; it is the cleared flag that keeps them from the
            // solver.
            connected = false;
            break;
        }
    }
}
