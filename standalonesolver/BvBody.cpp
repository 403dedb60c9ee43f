// standalonesolver/BvBody.cpp
#include "standalonesolver/BvBody.h"

#include <cmath>

namespace {

// Sets a body's mass, applies impulses to it and turns position and rotation into pose matrices.
// Mass and inertia are kept inverted, so 0 means that nothing can move the body. The inertia is a
// diagonal only in the body's own frame, so impulses are rotated into that frame and the resulting
// spin back out.
ConvexTransformDesc poseDesc(const TVec3& position, const TQuat& rotation)
{
    float m[16] = {};
    for (int column = 0; column < 3; column++) {
        TVec3 axis;
        rotation.axis(axis, column);
        m[column * 4 + 0] = axis.x;
        m[column * 4 + 1] = axis.y;
        m[column * 4 + 2] = axis.z;
    }
    m[12] = position.x;
    m[13] = position.y;
    m[14] = position.z;
    m[15] = 1.0f;
    return bvTransformFromMatrix(m);
}

} // namespace

void bvBodySetMassPoint(BvBody* body, float mass)
{
    body->inverseMass = mass > 0.0f ? 1.0f / mass : 0.0f;
    body->inverseInertia = TVec3();
}

void bvBodySetMassBox(BvBody* body, float mass, const TVec3& halfExtents)
{
    // Written as a negation so that a NaN mass also ends up with zero inverse mass and inertia.
    if (!(mass > 0.0f)) {
        bvBodySetMassPoint(body, 0.0f);
        return;
    }
    const float x = 2.0f * halfExtents.x, y = 2.0f * halfExtents.y, z = 2.0f * halfExtents.z;
    body->inverseMass = 1.0f / mass;
    // A box of mass 3 with half extents 1 has sides of 2, so each value is 12 / ((4 + 4) · 3) =
    // 0.5.
    body->inverseInertia = TVec3(12.0f / ((y * y + z * z) * mass), 12.0f / ((x * x + z * z) * mass),
                                 12.0f / ((x * x + y * y) * mass));
}

void bvBodySetMassCube(BvBody* body, float mass, float halfExtent)
{
    bvBodySetMassBox(body, mass, TVec3(halfExtent, halfExtent, halfExtent));
}

void bvBodyApplyImpulse(BvBody* body, const TVec3& worldPoint, const TVec3& worldImpulse)
{
    body->linearVelocity += worldImpulse * body->inverseMass;
    TVec3 arm, impulse;
    body->rotation.inverseRotate(arm, worldPoint - body->position);
    body->rotation.inverseRotate(impulse, worldImpulse);
    const TVec3 torque = cross(arm, impulse);
    const TVec3 local(torque.x * body->inverseInertia.x, torque.y * body->inverseInertia.y, torque.z * body->inverseInertia.z);
    TVec3 world;
    body->rotation.rotate(world, local);
    body->angularVelocity += world;
}

ConvexTransformDesc bvBodyPose(const BvBody* body)
{
    return body ? poseDesc(body->position, body->rotation) : poseDesc(TVec3(), TQuat());
}

ConvexTransformDesc bvRelativePose(const BvBody* a, const BvBody* b)
{
    const TVec3 pa = a ? a->position : TVec3(), pb = b ? b->position : TVec3();
    const TQuat qa = a ? a->rotation : TQuat(), qb = b ? b->rotation : TQuat();
    TQuat rotation;
    // For a unit quaternion the conjugate is the inverse, so this goes from b's frame to the world
    // and on into a's frame.
    qa.conjugate().multiply(rotation, qb);
    TVec3 position;
    qa.inverseRotate(position, pb - pa);
    return poseDesc(position, rotation);
}

TQuat bvQuatNormalize(const TQuat& q)
{
    // A zero quaternion has no direction to keep, and dividing by its length would give NaN.
    const float length = std::sqrt(dot(q, q));
    return length > 0.0f ? q * (1.0f / length) : TQuat();
}

ConvexTransformDesc bvTransformFromMatrix(const float m[16])
{
    ConvexTransformDesc desc;
    desc.kind = ConvexTransformKind::pose;
    for (int i = 0; i < 16; i++)
        desc.m[i] = m[i];
    return desc;
}
