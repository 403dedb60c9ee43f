// physics/SolverRecord.h
// The constraint records the solver packs into its per-thread lists: a common header, then a payload per
// kind. Records sit back to back in byte buffers at any 4-byte offset, so they are always copied in and
// out with memcpy, never read in place.
#pragma once
#include "core/math/TVec3.h"

#include <cstdint>

// Kind 1 is not used; no record of it is ever made.
enum class SolverConstraintKind : int32_t
{
    contact = 0, // a contact with friction
    point = 2,   // two body points held together in all three directions
    linear = 3,  // relative velocity of two body points along a direction, driven with a bounded impulse
    angular = 4, // relative angular velocity about an axis, driven with a bounded impulse
    wheel = 5,   // a linear row whose impulse bound grows with its velocity error
};

// The number of entries of the per-kind tables.
inline constexpr int solverConstraintKindCount = 6;

struct SolverRecordHeader
{
    SolverConstraintKind kind;
    int32_t bodyA, bodyB; // body indices from TSolver::addBody
    // Rows of an island are solved in ascending key order, rows of equal keys in the order they were
    // added. 64 bits, so that a key can name both shapes of a contact by their handles and still count
    // the pair's contacts.
    uint64_t sortKey;
    uint64_t user;        // stored for the caller, never read by the solver
};

struct SolverContactRecord
{
    SolverRecordHeader header;
    TVec3 point;  // world, midway between the two surfaces
    TVec3 normal; // world, unit, from body A to body B
    float separation; // along the normal, negative when the bodies overlap
    float maxNormalImpulse;
};

struct SolverPointRecord
{
    SolverRecordHeader header;
    TVec3 localPointA, localPointB; // in each body's own frame
};

struct SolverLinearRecord
{
    SolverRecordHeader header;
    TVec3 localPointA, localPointB;
    TVec3 direction; // world, unit
    float targetVelocity, minImpulse, maxImpulse;
};

struct SolverAngularRecord
{
    SolverRecordHeader header;
    TVec3 axis; // world, unit
    float targetVelocity, minImpulse, maxImpulse;
};

struct SolverWheelRecord
{
    SolverRecordHeader header;
    TVec3 localPointA, localPointB;
    TVec3 direction;
    float targetVelocity, slipFactor, minImpulse, maxImpulse;
};
