// The rope record and the rope joint's operations: creation, the point chain's simulation, the taut row
// and the ribbon mesh.
#include "physics/Rope.h"

#include "core/data/StateStream.h"
#include "core/math/TColor.h"
#include "core/system/Assert.h"
#include "core/system/Print.h"
#include "core/text/TString.h"
#include "voxel/QueryFilter.h"
#include "graphics/TMesh.h"
#include "physics/Joint.h"
#include "physics/PhysicsWorld.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "voxel/VoxelWorld.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Verlet damping per step, and the extra fall per step times the step length (the chain's own gravity).
constexpr float PointDamping = 0.997f;
constexpr float PointFall = 0.2f;
// A point that moved farther than 0.01 m in a step keeps the rope awake (the test compares squares).
constexpr float MovedSquared = 0.0001f;
// Points keep this far from static scenery, looking this far for it.
constexpr float ClearanceFromWorld = 0.2f;
constexpr float WorldSearch = 0.3f;
// A taut rope's pull toward the straight line, per unit of relative stretch.
constexpr float TautPull = 0.2f;
constexpr int DistancePasses = 4;
// The velocity kept per step by the bodies of a taut rope.
constexpr float TautBodyDamping = 0.995f;
// A release this far beyond the rest length snaps audibly.
constexpr float SnapRatio = 1.1f;
constexpr int RelaxSteps = 200;
// Points per metre of rope, and the ribbon's half width.
constexpr float PointsPerMetre = 2.5f;
constexpr int MinPoints = 10;
constexpr float RibbonHalfWidth = 0.03f;

float fixedStep(const Joint& joint)
{
    const PhysicsWorld* world = joint.voxelWorld().physics();
    TASSERT(world);
    return world->gameStep();
}

bool dampedByRope(const Body* body)
{
    // A vehicle's parts answer to the vehicle's own damping.
    return body && body->dynamic && !body->findAncestor(EntityVehicle);
}

} // namespace

void Rope::visitState(StateStream& stream)
{
    stream.field(color);
    stream.field(reserved);
    stream.field(strength);
    stream.field(maxStretch);
    stream.field(restLength);
    stream.field(segmentLength);
    stream.field(settleCountdown);
}

void Rope::writeState(BinaryWriter& writer) const
{
    writeFields(*this, writer);
    const int count = std::clamp(pointCount, 0, maxPoints);
    writer.writeInt32(count);
    for (int i = 0; i < count; i++) {
        writer.writeVec3(points[i]);
        writer.writeVec3(previousPoints[i]);
    }
}

bool Rope::readState(BinaryReader& reader)
{
    Rope read;
    StateStream in(reader);
    read.visitState(in);
    int32_t count = 0;
    reader.readInt32(count);
    if (!reader.failed() && (count < 0 || count > maxPoints)) {
        // The record holds maxPoints; a larger count comes only from a damaged file.
        printText("Rope of " + TString() + int(count) + " points refused: a rope holds 0 to " + maxPoints + "\n");
        reader.fail();
        return false;
    }
    read.pointCount = count;
    for (int i = 0; i < count && !reader.failed(); i++) {
        reader.readVec3(read.points[i]);
        reader.readVec3(read.previousPoints[i]);
    }
    if (reader.failed()) {
        printText("Rope: the data ends inside its points\n");
        return false;
    }
    *this = read;
    return true;
}

void Joint::initRope(const TVec3& endA, const TVec3& endB, float searchSize, const TVec4& ropeColor, float slack,
                     float ropeStrength, float ropeMaxStretch, int64_t* searchWork, int64_t* relaxWork)
{
    kind = JointRope;
    size = searchSize;
    collide = true;
    delete rope;
    rope = new Rope;

    // The attachment is the end itself, held in the body found near it, not that body's surface point.
    QueryFilter everyShape;
    everyShape.work = searchWork;
    everyShape.workLimit = loadSearchWork;
    const auto spent = [&] { return searchWork && *searchWork >= loadSearchWork; };
    const TVec3* ends[2] = {&endA, &endB};
    Shape** sides[2] = {&shapeA, &shapeB};
    TVec3* points[2] = {&pointA, &pointB};
    for (int side = 0; side < 2; side++) {
        Shape* found = nullptr;
        *sides[side] = nullptr;
        const TVec3& end = *ends[side];
        if (!spent() && voxelWorld().closestPoint(end, searchSize, everyShape, nullptr, nullptr, &found, nullptr) &&
            bodyOf(found)) {
            *sides[side] = found;
            *points[side] = toBodyFrame(bodyOf(found), end);
        }
    }
    // A load's searches that ran out on the second end leave the rope holding nothing, as every later one.
    if (spent()) {
        shapeA = nullptr;
        shapeB = nullptr;
    }
    if (connected)
        linkShapes();
    layoutRope(ropeColor, slack, ropeStrength, ropeMaxStretch);
    for (int i = 0; i < RelaxSteps && !(relaxWork && *relaxWork >= loadRelaxWork); i++)
        stepRope(true, relaxWork, loadRelaxWork);
    for (int i = 0; i < rope->pointCount; i++)
        rope->previousPoints[i] = rope->points[i];
}

void Joint::layoutRope(const TVec4& ropeColor, float slack, float ropeStrength, float ropeMaxStretch)
{
    if (!rope)
        return;
    rope->strength = ropeStrength;
    rope->maxStretch = ropeMaxStretch;
    TVec3 a, b;
    if (!shapeA || !shapeB || !worldPoints(a, b))
        return;
    rope->color = ropeColor;
    rope->restLength = std::clamp(distance(a, b) + slack, FLT_MIN, FLT_MAX);
    rope->length = rope->restLength;
    // Clamped as a float: the integer part of a huge length would not fit an int.
    rope->pointCount = int(std::clamp(rope->restLength * PointsPerMetre, float(MinPoints), float(Rope::maxPoints)));
    rope->segmentLength = rope->restLength / float(rope->pointCount - 1);
    for (int i = 0; i < rope->pointCount; i++) {
        rope->points[i] = a + (b - a) * (float(i) / float(rope->pointCount - 1));
        rope->previousPoints[i] = rope->points[i];
    }
}

void Joint::updateRope()
{
    if (rope)
        stepRope(true);
}

void Joint::stepRope(bool collideWithWorld, int64_t* work, int64_t workLimit)
{
    if (!rope)
        return;
    Rope& r = *rope;
    Body* bodyA = bodyOf(shapeA);
    Body* bodyB = bodyOf(shapeB);
    if ((bodyA && bodyA->isAwake()) || (bodyB && bodyB->isAwake()))
        r.settleCountdown = Rope::settleSteps;
    if (r.settleCountdown == 0)
        return;
    r.settleCountdown--;

    // A rope read from a damaged file may carry no rest length: it then never counts as stretched.
    const float ratio = r.restLength > 0.0f ? r.length / r.restLength : 0.0f;
    if (r.maxStretch > 0.0f && ratio > 1.0f + r.maxStretch)
        detachShape(shapeB);
    const bool now = shapeA && shapeB;
    PhysicsWorld* world = voxelWorld().physics();
    if (r.attached && !now && ratio > SnapRatio && world) {
        PhysicsSoundEvent snap;
        snap.kind = PhysicsSoundKind::RopeSnap;
        snap.point = r.points[r.pointCount / 2];
        snap.volume = 1.0f;
        world->events.addSound(snap);
    }
    r.attached = now;
    if (r.pointCount <= 2)
        return;
    const int n = r.pointCount;
    const float step = fixedStep(*this);
    if (work)
        *work += n;

    for (int i = 0; i < n; i++) {
        TVec3& p = r.points[i];
        const TVec3 v = p - r.previousPoints[i];
        if (lengthSquared(v) > MovedSquared)
            r.settleCountdown = Rope::settleSteps;
        r.previousPoints[i] = p;
        p += v * PointDamping;
        p.y -= PointFall * step;
    }

    if (collideWithWorld) {
        QueryFilter staticOnly;
        staticOnly.anyMask = ShapeStatic;
        staticOnly.work = work;
        staticOnly.workLimit = workLimit;
        const int first = shapeA ? 1 : 0;
        const int last = shapeB ? n - 2 : n - 1;
        for (int i = first; i <= last; i++) {
            TVec3& p = r.points[i];
            TVec3 c, normal;
            if (!voxelWorld().closestPoint(p, WorldSearch, staticOnly, &c, &normal, nullptr, nullptr))
                continue;
            const float d = distance(p, c);
            if (d < ClearanceFromWorld) {
                p += normal * (ClearanceFromWorld - d);
                r.previousPoints[i] = p * 0.5f + r.previousPoints[i] * 0.5f;
            }
        }
    }

    TVec3 a, b;
    const bool both = shapeA && shapeB && worldPoints(a, b);
    const bool taut = both && distance(a, b) > r.restLength;
    if (taut) {
        const float f = (distance(a, b) - r.restLength) / r.restLength * TautPull;
        for (int i = 1; i <= n - 2; i++) {
            // The targets divide by the point count, so the pull leans slightly toward A.
            const TVec3 target = a + (b - a) * (float(i) / float(n));
            const TVec3 delta = target - r.points[i];
            r.points[i] += delta * std::min(0.5f * length(delta), f);
        }
    }

    for (int i = 0; i <= n - 3; i++) {
        const TVec3 v = r.points[i + 2] - r.points[i];
        const float len = length(v);
        const TVec3 u = v * (1.0f / (len + 0.001f));
        const float c = (2.0f * r.segmentLength - len) * 0.5f;
        r.points[i] -= u * c;
        r.points[i + 2] += u * c;
    }

    for (int pass = 0; pass < DistancePasses; pass++) {
        r.length = 0.0f;
        for (int i = 0; i <= n - 2; i++) {
            const TVec3 v = r.points[i + 1] - r.points[i];
            const float len = length(v);
            r.length += len;
            const TVec3 u = v * (1.0f / (len + 0.001f));
            const float c = (r.segmentLength - len) * 0.5f;
            r.points[i] -= u * c;
            r.points[i + 1] += u * c;
        }
    }

    if (bodyA)
        r.points[0] = toWorld(bodyA, pointA);
    if (bodyB)
        r.points[n - 1] = toWorld(bodyB, pointB);

    if (connected && taut) {
        for (Body* body : {bodyA, bodyB}) {
            if (dampedByRope(body)) {
                body->velocity *= TautBodyDamping;
                body->angularVelocity *= TautBodyDamping;
            }
        }
    }
}

void Joint::addRopeRow(PhysicsWorld* world, Body* a, Body* b, float dt)
{
    if (!rope || (!a->dynamic && !b->dynamic))
        return;
    const TVec3 wA = toWorld(a, pointA);
    const TVec3 wB = toWorld(b, pointB);
    const float d = distance(wA, wB);
    if (!(d > rope->restLength))
        return;
    const TVec3 n = (wA - wB) * (1.0f / d);
    const float stretch = d - rope->restLength;
    const float bound = rope->strength > 0.0f ? rope->strength * stretch * 50.0f : FLT_MAX;
    world->wakeBody(a);
    world->wakeBody(b);
    world->solver.addLinearRow(0, a->solverIndex, b->solverIndex, pointA, pointB, n, stretch / dt * 0.1f, 0.0f, bound,
                               0, 0);
}

void Joint::buildRopeMesh(const TVec3& eye, TMesh& out) const
{
    if (kind != JointRope || !rope || rope->pointCount < 2)
        return;
    const Rope& r = *rope;
    const int n = std::min(r.pointCount, Rope::maxPoints);
    TVec3 side[Rope::maxPoints];
    TVec3 up[Rope::maxPoints];
    for (int i = 0; i <= n - 2; i++) {
        const TVec3 d = r.points[i + 1] - r.points[i];
        side[i] = normalize(cross(d, eye - r.points[i]));
        up[i] = normalize(cross(side[i], normalize(d)));
    }
    // The last point has no segment of its own: it takes the last segment's frame, also while smoothing.
    side[n - 1] = side[n - 2];
    up[n - 1] = up[n - 2];
    for (int i = 1; i <= n - 2; i++) {
        side[i] = (side[i - 1] + side[i] + side[i + 1]) * 0.333f;
        up[i] = normalize(up[i - 1] + up[i] + up[i + 1]);
    }
    side[n - 1] = side[n - 2];
    up[n - 1] = up[n - 2];

    const uint32_t material = TColor(0.0f, 0.5f, 0.0f, 0.0f).toPacked();
    const uint32_t colour = TColor(r.color.x, r.color.y, r.color.z, r.color.w).toPacked();
    TVertexBuffer& vertices = out.vertices;
    auto vertex = [&](int i, float sign) {
        const TVec3 offset = side[i] * (RibbonHalfWidth * sign);
        vertices.beginVertex();
        vertices.put(r.points[i] + offset);
        vertices.put(r.previousPoints[i] + offset);
        vertices.put(normalize(up[i] + side[i] * sign));
        vertices.putPacked(material);
        vertices.putPacked(colour);
    };
    for (int i = 0; i <= n - 2; i++) {
        const uint32_t base = uint32_t(vertices.getCount());
        vertex(i, -1.0f);
        vertex(i, 1.0f);
        vertex(i + 1, 1.0f);
        vertex(i + 1, -1.0f);
        out.indices.addQuad(base, base + 1, base + 2, base + 3);
    }
}
