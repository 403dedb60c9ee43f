// standalonesolver/BvBody.h
// The records the caller owns and the solver reads and writes in place: rigid bodies and particles, and
// the body functions (mass, impulse, poses). A body's index is its slot in the world, set when it is
// added for a step. Threads: none of its own; one world and its records belong to one thread.
#pragma once
#include "core/math/TQuat.h"
#include "collision/ConvexTransformDesc.h"

#include <cstdint>

enum : uint32_t
{
    bvBodyFixed = 1, // no velocity integration; a contact between two fixed bodies is not added
};

struct BvBody
{
    uint32_t flags = 0;
    float inverseMass = 0.0f;  // 0 for static
    TVec3 inverseInertia;      // the diagonal, in the body's own frame
    TVec3 position;
    TQuat rotation;
    TVec3 linearVelocity;      // world axes
    TVec3 angularVelocity;     // world axes
    int32_t index = -1;        // slot in the world, set when added
    float contactImpulse = 0.0f; // normal impulses of the contacts touching the body, summed by the solve
};

struct BvParticle
{
    float value = 0.0f; // copied into the particle's state, not otherwise used
    TVec3 position;
    TVec3 velocity;
    int32_t index = -1;
};

// Inverse mass 1/m, no inverse inertia; a mass of 0 or less clears both.
void bvBodySetMassPoint(BvBody* body, float mass);
// A solid box of the half extents: 1/m and 12 / ((y² + z²) m) and so on, with full extents x, y, z; a
// mass of 0 or less clears all four values.
void bvBodySetMassBox(BvBody* body, float mass, const TVec3& halfExtents);
void bvBodySetMassCube(BvBody* body, float mass, float halfExtent);
// An impulse at a world point: v += J/m, ω += R(I⁻¹ (Rᵀ(p - position) × RᵀJ)).
void bvBodyApplyImpulse(BvBody* body, const TVec3& worldPoint, const TVec3& worldImpulse);
// The body's pose, or the identity for null.
ConvexTransformDesc bvBodyPose(const BvBody* body);
// Body b's pose in body a's frame (null is the identity).
ConvexTransformDesc bvRelativePose(const BvBody* a, const BvBody* b);
// The quaternion divided by its length; the identity for a zero quaternion.
TQuat bvQuatNormalize(const TQuat& q);
// A rotation-and-translation pose from a column-major 4x4 matrix.
ConvexTransformDesc bvTransformFromMatrix(const float m[16]);
