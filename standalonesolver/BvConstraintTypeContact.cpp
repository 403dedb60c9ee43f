// standalonesolver/BvConstraintTypeContact.cpp
#include "standalonesolver/BvConstraintTypeContact.h"

#include "collision/PerpendicularHint.h"
#include "standalonesolver/BvWorld.h"

#include <algorithm>
#include <cmath>

namespace {

// Solves contacts as velocity rows in the bodies' own frames. Preparing turns each input into
// arms, masses and bias; iterating corrects the body states and accumulates clamped impulses in
// the row; finishing hands the result to the anchor and the bodies. An anchor lives across steps:
// finishing arms it, the next prepare captures the contact's centroid, and later prepares turn
// drift from it into tangent and twist bias. Both contact types share this code and differ in
// whether body b's velocity and mass count.
TVec3 scaled(const TVec3& a, const TVec3& b) { return TVec3(a.x * b.x, a.y * b.y, a.z * b.z); }

// m⁻¹ + (r × d) · invI ∘ (r × d).
float effectiveMass(const BvBodyState& s, const TVec3& arm, const TVec3& direction)
{
    const TVec3 c = cross(arm, direction);
    return s.inverseMass + dot(c, scaled(s.inverseInertia, c));
}

// Velocity of a body-frame point along a body-frame direction.
float pointVelocity(const BvBodyState& s, const TVec3& arm, const TVec3& direction)
{
    return dot(s.linear + cross(s.angular, arm), direction);
}

void applyImpulse(BvBodyState& s, const TVec3& arm, const TVec3& direction, float lambda)
{
    s.linear += direction * (lambda * s.inverseMass);
    s.angular += scaled(s.inverseInertia, cross(arm, direction)) * lambda;
}

// withB false: body b stands still (the static variant); only a's terms count.
void prepareContact(BvWorld& world, const BvParameters& p, const bvConstraintContactBB& in, BvConstraintContact& row,
                    bool withB)
{
    // The reset clears the impulses of an earlier solve. It also leaves a at -1 and count at 0
    // when a body is not in the world, which is how the later passes know to skip the row.
    row = BvConstraintContact();
    const int a = world.slotOf(in.a), b = world.slotOf(in.b);
    if (a < 0 || b < 0)
        return;
    row.a = a;
    row.b = b;
    row.anchor = in.anchor;
    const BvBodyState& sa = world.states[a];
    const BvBodyState& sb = world.states[b];
    const ConvexTransformDesc bInA = bvRelativePose(world.bodies[a], world.bodies[b]);
    const TVec3 n = in.normal;
    const TVec3 t[2] = {perpendicularHint(n), cross(n, perpendicularHint(n))};
    // Directions on a are negated and those on b are not, so the sum of both point velocities is
    // the speed at which the bodies part. A positive impulse pushes a along -n and b along n.
    row.normalA = -n;
    row.normalB = bInA.inverseRotate(n);
    for (int i = 0; i < 2; i++) {
        row.tangentA[i] = -t[i];
        row.tangentB[i] = bInA.inverseRotate(t[i]);
    }
    row.count = std::clamp(in.count, 0, 4);
    // Turns a position error into a speed: a factor of 0.8 and a dt of 0.016 give a rate of 50.
    const float rate = world.correctionFactor / world.dt;
    for (int k = 0; k < row.count; k++) {
        BvContactPoint& point = row.points[k];
        point.pointA = in.pointsA[k];
        point.pointB = in.pointsB[k];
        const float separation = dot(bInA.apply(point.pointB) - point.pointA, n);
        point.armA = cross(point.pointA, row.normalA);
        point.armB = cross(point.pointB, row.normalB);
        point.angularA = scaled(sa.inverseInertia, point.armA);
        point.angularB = scaled(sb.inverseInertia, point.armB);
        point.massA = sa.inverseMass + dot(point.armA, point.angularA);
        point.massB = withB ? sb.inverseMass + dot(point.armB, point.angularB) : 0.0f;
        // Negative while the bodies close in. It is read before the first iteration, since later
        // passes would have removed the speed that restitution needs.
        const float approach = pointVelocity(sa, point.pointA, row.normalA) +
                               (withB ? pointVelocity(sb, point.pointB, row.normalB) : 0.0f);
        // The iteration drives the parting speed towards -bias. With rate 50, slop 0.01 and
        // separation -0.03 the first part is -2, so the bodies part at 2; the clamp keeps this
        // correction within 5 either way. An approach of -3 with restitution 0.5 adds -1.5, a
        // rebound of 1.5.
        point.bias = std::clamp(rate * (separation - p.values[bvSlop]), -5.0f, 5.0f) + p.values[bvRestitution] * approach;
        row.centroidA += point.pointA * (1.0f / float(row.count));
        row.centroidB += point.pointB * (1.0f / float(row.count));
    }
    // Friction acts once per contact, at the centroid of the points, so its masses use the
    // centroid as the arm.
    for (int i = 0; i < 2; i++)
        row.tangentMass[i] = effectiveMass(sa, row.centroidA, row.tangentA[i]) +
                             (withB ? effectiveMass(sb, row.centroidB, row.tangentB[i]) : 0.0f);
    // The twist is a pure rotation about the normal, so no inverse mass enters.
    row.twistMass = dot(row.normalA, scaled(sa.inverseInertia, row.normalA)) +
                    (withB ? dot(row.normalB, scaled(sb.inverseInertia, row.normalB)) : 0.0f);

    BvContactAnchor* anchor = in.anchor;
    // Without points the centroid is zero and must not be captured as an anchor.
    if (!anchor || row.count == 0)
        return;
    if (anchor->state == 1) {
        anchor->anchorA = row.centroidA;
        // The same place seen from b, so the drift is zero at capture and grows only as the bodies
        // move against each other.
        anchor->anchorB = bInA.inverseApply(row.centroidA);
        anchor->tangentA = t[0];
        anchor->tangentB = bInA.inverseRotate(t[0]);
        anchor->normalA = n;
        anchor->normalB = -bInA.inverseRotate(n);
        anchor->state = 2;
    } else if (anchor->state == 2) {
        // Turned more than about 8 degrees against each other: the anchor no longer holds.
        if (dot(anchor->normalA, bInA.rotate(anchor->normalB)) >= -0.99f) {
            // The biases stay 0 for this solve. Unless the contact slides, finishing sets state 1
            // and the following prepare captures a new anchor.
            anchor->state = 0;
            return;
        }
        // How far b's stored point has moved from a's, in a's frame. A drift of 0.02 along a
        // tangent at rate 50 gives a bias of 1, which pulls b back at that speed. With a
        // correction factor of 0 the rate is 0 and the anchor does not pull.
        const TVec3 drift = bInA.apply(anchor->anchorB) - anchor->anchorA;
        for (int i = 0; i < 2; i++)
            row.tangentBias[i] = dot(drift, t[i]) * rate;
        const TVec3 turned = bInA.rotate(anchor->tangentB);
        // The signed angle about the normal from the stored tangent of a to that of b, from its
        // sine and cosine parts.
        row.twistBias = std::atan2(dot(cross(anchor->tangentA, turned), n), dot(anchor->tangentA, turned)) * rate;
    }
}

void iterateContact(BvWorld& world, const BvParameters& p, BvConstraintContact& row, bool withB, bool friction)
{
    if (row.count == 0)
        return;
    BvBodyState& sa = world.states[row.a];
    BvBodyState& sb = world.states[row.b];
    const bool pull = p.flags[bvFlagPull];
    const float lower = pull ? p.values[bvMinImpulse] : 0.0f;
    // Cleared on each pass, so finishing sees whether the last pass slid, not an earlier one.
    row.sliding = false;
    float normalSum = 0.0f;
    for (int k = 0; k < row.count; k++) {
        BvContactPoint& point = row.points[k];
        const float mass = point.massA + point.massB;
        // A point between bodies without mass or inertia has nothing to push: λ would be infinite.
        if (!(mass > 0.0f)) {
            normalSum += point.impulse;
            continue;
        }
        const float jv = pointVelocity(sa, point.pointA, row.normalA) +
                         (withB ? pointVelocity(sb, point.pointB, row.normalB) : 0.0f);
        const float old = point.impulse;
        // The total is clamped, not the step, so a later pass can take back what an earlier one
        // pushed too much. With a total of 3, a step of -5 and a lower bound of 0, the total
        // becomes 0 and only -3 is applied.
        point.impulse = std::clamp(old + (-jv - point.bias) / mass, lower, p.values[bvMaxImpulse]);
        const float lambda = point.impulse - old;
        // Each share lies between 1 and 1.5 and scales the velocity change, not the stored
        // impulse, so friction bound and reported impulses stay unscaled. With gravity 10 along
        // the normal and a point moving 0.05 that way, the factors are 1 and 0.5 and the share is
        // 1.25.
        float shareA = 1.0f, shareB = 1.0f;
        if (world.correctionFactor == 0.0f) {
            // Without position correction, a body resting on the other along gravity gets a firmer push.
            shareA += 0.5f * std::clamp(dot(sa.gravity, row.normalA), 0.0f, 1.0f) *
                      std::clamp(dot(sa.linear + cross(sa.angular, point.pointA), sa.gravity), 0.0f, 1.0f);
            shareB += 0.5f * std::clamp(dot(sb.gravity, row.normalB), 0.0f, 1.0f) *
                      std::clamp(dot(sb.linear + cross(sb.angular, point.pointB), sb.gravity), 0.0f, 1.0f);
        }
        sa.linear += row.normalA * (lambda * shareA * sa.inverseMass);
        sa.angular += point.angularA * (lambda * shareA);
        if (withB) {
            sb.linear += row.normalB * (lambda * shareB * sb.inverseMass);
            sb.angular += point.angularB * (lambda * shareB);
        }
        normalSum += point.impulse;
    }
    if (!friction)
        return;
    const float lowerFriction = pull ? p.values[bvMinImpulse] : 0.0f;
    // Uses the normal impulses just updated: a sum of 10 with friction 0.5 allows 5. With pull, a
    // minimum impulse of -2 raises that to 7, and the sum may be negative, hence the absolute
    // value. The floor at 0 keeps the clamp range -bound to bound in order.
    const float bound = std::max(0.0f, std::fabs(normalSum) * p.values[bvFriction] - lowerFriction);
    for (int i = 0; i < 2; i++) {
        if (!(row.tangentMass[i] > 0.0f))
            continue;
        const float jv = pointVelocity(sa, row.centroidA, row.tangentA[i]) +
                         (withB ? pointVelocity(sb, row.centroidB, row.tangentB[i]) : 0.0f);
        const float old = row.tangentImpulse[i];
        const float wanted = old + (-jv - row.tangentBias[i]) / row.tangentMass[i];
        row.tangentImpulse[i] = std::clamp(wanted, -bound, bound);
        // The impulse was cut at the bound, so friction could not hold the contact and its anchor
        // will be dropped.
        row.sliding |= row.tangentImpulse[i] != wanted;
        const float lambda = row.tangentImpulse[i] - old;
        applyImpulse(sa, row.centroidA, row.tangentA[i], lambda);
        if (withB)
            applyImpulse(sb, row.centroidB, row.tangentB[i], lambda);
    }
    // A single point has no extent with which to resist turning about the normal.
    if (row.count > 1 && row.twistMass > 0.0f) {
        const float jv = dot(sa.angular, row.normalA) + (withB ? dot(sb.angular, row.normalB) : 0.0f);
        const float old = row.twistImpulse;
        row.twistImpulse = std::clamp(old + (-jv - row.twistBias) / row.twistMass, -bound, bound);
        const float lambda = row.twistImpulse - old;
        sa.angular += scaled(sa.inverseInertia, row.normalA) * lambda;
        if (withB)
            sb.angular += scaled(sb.inverseInertia, row.normalB) * lambda;
    }
}

void finishContact(BvWorld& world, const BvConstraintContact& row, bool withB)
{
    if (row.a < 0)
        return;
    if (BvContactAnchor* anchor = row.anchor) {
        // Sliding drops the anchor; a contact that held without one asks for capture at the next
        // prepare; states 1 and 2 otherwise stay as they are.
        if (row.sliding)
            anchor->state = 0;
        else if (anchor->state == 0)
            anchor->state = 1;
        anchor->count = row.count;
        // Slots past the count are written as 0, or impulses of an earlier, larger contact would
        // remain.
        for (int k = 0; k < 4; k++)
            anchor->normalImpulses[k] = k < row.count ? row.points[k].impulse : 0.0f;
        anchor->tangentImpulses[0] = row.tangentImpulse[0];
        anchor->tangentImpulses[1] = row.tangentImpulse[1];
        anchor->twistImpulse = row.twistImpulse;
    }
    for (int k = 0; k < row.count; k++) {
        world.bodies[row.a]->contactImpulse += row.points[k].impulse;
        if (withB)
            world.bodies[row.b]->contactImpulse += row.points[k].impulse;
    }
}

} // namespace

void BvConstraintTypeContact::prepare(BvWorld& world, const BvParameters& p, int first, int end)
{
    for (int i = first; i < end; i++)
        prepareContact(world, p, inputs[i], rows[i], true);
}

void BvConstraintTypeContact::iterate(BvWorld& world, const BvParameters& p, int first, int end)
{
    // The position pass only pushes bodies apart along the normal, so friction is left out.
    for (int i = first; i < end; i++)
        iterateContact(world, p, rows[i], true, !world.positionPass);
}

void BvConstraintTypeContact::finish(BvWorld& world)
{
    for (const BvConstraintContact& row : rows)
        finishContact(world, row, true);
}

void BvConstraintTypeContactStatic::prepare(BvWorld& world, const BvParameters& p, int first, int end)
{
    // Body b must still resolve to a slot, because its pose places the points.
    for (int i = first; i < end; i++)
        prepareContact(world, p, inputs[i], rows[i], false);
}

void BvConstraintTypeContactStatic::iterate(BvWorld& world, const BvParameters& p, int first, int end)
{
    for (int i = first; i < end; i++)
        iterateContact(world, p, rows[i], false, true);
}

void BvConstraintTypeContactStatic::finish(BvWorld& world)
{
    for (const BvConstraintContact& row : rows)
        finishContact(world, row, false);
}
