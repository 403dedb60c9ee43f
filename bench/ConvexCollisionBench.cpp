// The convex collision queries beside libccd (GJK, EPA and MPR) and Bullet (btGjkPairDetector with
// btGjkEpaPenetrationDepthSolver) on the same pairs: random boxes, spheres and hulls of 16 to 64 points,
// each kind in separated and in overlapping poses. B is placed in A's frame (A sits at the world origin),
// so every library sees the same geometry. Before any timing, every pair's answers are compared: distance
// and depth against Bullet's, depth against libccd's EPA, overlap against libccd's GJK and MPR tests; a
// set whose answers disagree is reported as an error instead of timed.
#include "collision/CollisionContext.h"
#include "collision/ConvexPairQuery.h"
#include "collision/ConvexQueryResult.h"
#include "collision/ConvexShapeDesc.h"
#include "collision/ConvexTransformDesc.h"

#include "core/math/TQuat.h"
#include "core/text/TString.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <benchmark/benchmark.h>
#include <ccd/ccd.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace
{

// Each benchmark function passes one query to run(), which fetches the pair set named by the two
// benchmark arguments and cycles through its pairs. The set comes from pairSet(), which has
// makeSet() build it on first use and then keeps it for later benchmarks. makeSet() draws shapes
// and poses from a seeded generator, keeps those whose answer has the wanted sign, compares the
// libraries and leaves the verdict in PairSet::agreed, which run() reads before its timed loop. A
// Shape holds the same geometry once per library, so no conversion happens while timing.
enum class Kind { box, sphere, hull };
// The order matters: the value indexes pairNames and the kinds table in makeSet(), and the first
// benchmark argument is cast to it.
enum class PairKind { boxBox, sphereHull, hullHull, boxHull };
const char* const pairNames[] = {"BoxBox", "SphereHull", "HullHull", "BoxHull"};
const int pairsPerSet = 256;
const float agreement = 2e-3f; // metres, on shapes of about 1 m

// One geometry in three forms: desc for our queries, bullet for Bullet, and the raw half, radius
// or points that ccdSupport() reads. Which raw field is filled depends on kind.
struct Shape
{
    Kind kind = Kind::box;
    TVec3 half;
    float radius = 0.0f;
    std::vector<float> points; // 6 floats per point: the 24-byte stride of convex shapes
    ConvexShapeDesc desc;
    std::unique_ptr<btConvexShape> bullet;
    // Set for hulls only, as the mean of their points; boxes and spheres keep the
    // default-constructed value.
    TVec3 centroid;
};

struct Pose
{
    TVec3 position;
    TQuat rotation;
};

// What libccd's callbacks see: a shape at a pose in the world.
struct CcdObject
{
    const Shape* shape;
    ConvexTransformDesc pose;
};

struct Pair
{
    std::unique_ptr<Shape> a, b;
    ConvexPairQuery query;
    btTransform bulletA, bulletB;
    CcdObject ccdA, ccdB;
};

// problem holds the comparison summary even when the set agreed; run() shows it as the error text
// only when agreed is false.
struct PairSet
{
    std::vector<Pair> pairs;
    bool agreed = false;
    TString problem;
};

std::unique_ptr<Shape> makeShape(Kind kind, std::mt19937& random)
{
    std::uniform_real_distribution<float> size(0.3f, 1.0f), unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> count(16, 64);
    auto shape = std::make_unique<Shape>();
    shape->kind = kind;
    if (kind == Kind::box) {
        shape->half = TVec3(size(random), size(random), size(random));
        shape->desc.initBox(shape->half);
        shape->bullet = std::make_unique<btBoxShape>(btVector3(shape->half.x, shape->half.y, shape->half.z));
        // A margin of zero makes Bullet work on the exact box, without a collision margin that
        // would shift distances. The sphere branch needs no such call, because Bullet treats a
        // sphere's radius as its margin.
        shape->bullet->setMargin(0.0f);
    } else if (kind == Kind::sphere) {
        shape->radius = size(random);
        shape->desc.initSphere(shape->radius);
        shape->bullet = std::make_unique<btSphereShape>(shape->radius);
    } else {
        // Hull points lie on an ellipsoid: a random unit direction is scaled per axis. Direction
        // (0.6, 0, 0.8) with axes (0.5, 1, 1) gives the point (0.3, 0, 0.8).
        const TVec3 axes(size(random), size(random), size(random));
        const int n = count(random);
        auto hull = std::make_unique<btConvexHullShape>();
        double sx = 0, sy = 0, sz = 0;
        for (int i = 0; i < n; ++i) {
            const TVec3 p = normalize(TVec3(unit(random), unit(random), unit(random)));
            const TVec3 q(p.x * axes.x, p.y * axes.y, p.z * axes.z);
            // Each record is the position followed by the unit direction it was scaled from; code
            // that walks the points steps by 6 and reads the first three.
            shape->points.insert(shape->points.end(), {q.x, q.y, q.z, p.x, p.y, p.z});
            // Passing false puts off the bounding box update, which would otherwise run for every
            // point; recalcLocalAabb() after the loop does it once.
            hull->addPoint(btVector3(q.x, q.y, q.z), false);
            sx += q.x;
            sy += q.y;
            sz += q.z;
        }
        hull->recalcLocalAabb();
        hull->setMargin(0.0f);
        // The mean of the points lies within their hull, while the local origin need not, since
        // the directions are random. ccdCentre() relies on this.
        shape->centroid = TVec3(float(sx / n), float(sy / n), float(sz / n));
        shape->desc.initHull(n, 24, shape->points.data());
        shape->bullet = std::move(hull);
    }
    return shape;
}

// Radius of a sphere around the local origin that encloses the shape, which for a box is the
// distance to a corner. Two shapes whose origins are further apart than the sum of their radii
// cannot touch.
float boundingRadius(const Shape& s)
{
    if (s.kind == Kind::box)
        return length(s.half);
    if (s.kind == Kind::sphere)
        return s.radius;
    float r = 0.0f;
    for (size_t i = 0; i < s.points.size(); i += 6)
        r = std::max(r, length(TVec3(s.points[i], s.points[i + 1], s.points[i + 2])));
    return r;
}

// Support function: the point of the shape farthest along a world direction. The direction is
// turned into the shape's frame, the point is chosen there, and the pose carries it back to the
// world.
void ccdSupport(const void* object, const ccd_vec3_t* direction, ccd_vec3_t* out)
{
    const CcdObject& o = *static_cast<const CcdObject*>(object);
    const TVec3 d = o.pose.inverseRotate(TVec3(float(direction->v[0]), float(direction->v[1]), float(direction->v[2])));
    const Shape& s = *o.shape;
    TVec3 local;
    if (s.kind == Kind::box) {
        // Picks the corner by the signs of d, a zero component taking the positive side: d = (-1,
        // 2, 0) gives (-half.x, half.y, half.z).
        local = TVec3(d.x < 0 ? -s.half.x : s.half.x, d.y < 0 ? -s.half.y : s.half.y, d.z < 0 ? -s.half.z : s.half.z);
    } else if (s.kind == Kind::sphere) {
        local = normalize(d) * s.radius;
    } else {
        // Starting at minus infinity lets the first point win even when its projection is
        // negative; the strict comparison keeps the earlier of two equal points.
        float best = -INFINITY;
        for (size_t i = 0; i < s.points.size(); i += 6) {
            const float v = s.points[i] * d.x + s.points[i + 1] * d.y + s.points[i + 2] * d.z;
            if (v > best) {
                best = v;
                local = TVec3(s.points[i], s.points[i + 1], s.points[i + 2]);
            }
        }
    }
    const TVec3 world = o.pose.apply(local);
    ccdVec3Set(out, world.x, world.y, world.z);
}

// MPR starts from a point inside each shape, so this must return an interior point.
void ccdCentre(const void* object, ccd_vec3_t* out)
{
    const CcdObject& o = *static_cast<const CcdObject*>(object);
    const TVec3 c = o.pose.apply(o.shape->centroid);
    ccdVec3Set(out, c.x, c.y, c.z);
}

ccd_t makeCcd()
{
    ccd_t ccd;
    // Must come first, because it writes defaults over the fields, callbacks included.
    CCD_INIT(&ccd);
    ccd.support1 = ccdSupport;
    ccd.support2 = ccdSupport;
    ccd.center1 = ccdCentre;
    ccd.center2 = ccdCentre;
    // Bounds the iterative searches, which libccd by default leaves practically unlimited.
    ccd.max_iterations = 100;
    ccd.epa_tolerance = 1e-4; // libccd's defaults, the same tolerance as ours
    ccd.mpr_tolerance = 1e-4;
    return ccd;
}

const CollisionContext& context()
{
    static CollisionContext* instance = CollisionContext::create();
    return *instance;
}

// Signed distance from Bullet, negative as a depth when the shapes overlap, or NAN when the
// detector reports nothing. The solvers and the detector are built anew on each call, so their
// setup is part of the time measured.
float bulletDistance(const Pair& p)
{
    btVoronoiSimplexSolver simplex;
    btGjkEpaPenetrationDepthSolver epa;
    btGjkPairDetector detector(p.a->bullet.get(), p.b->bullet.get(), &simplex, &epa);
    btDiscreteCollisionDetectorInterface::ClosestPointInput input;
    input.m_transformA = p.bulletA;
    input.m_transformB = p.bulletB;
    btPointCollector out;
    detector.getClosestPoints(input, out, nullptr);
    return out.m_hasResult ? float(out.m_distance) : NAN;
}

// Builds pairsPerSet pairs of the kind whose answer (ours, checked against the peers below) has the
// wanted sign.
PairSet makeSet(PairKind kind, bool overlapping, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f), fraction(0.0f, 1.0f);
    PairSet set;
    const Kind kinds[4][2] = {{Kind::box, Kind::box}, {Kind::sphere, Kind::hull}, {Kind::hull, Kind::hull},
                              {Kind::box, Kind::hull}};
    // Rejection sampling: candidates of the wrong sign are dropped, and the loop runs until
    // pairsPerSet are accepted.
    while (int(set.pairs.size()) < pairsPerSet) {
        Pair p;
        p.a = makeShape(kinds[int(kind)][0], random);
        p.b = makeShape(kinds[int(kind)][1], random);
        TQuat q(unit(random), unit(random), unit(random), unit(random));
        q = q * (1.0f / std::sqrt(dot(q, q)));
        const float reach = boundingRadius(*p.a) + boundingRadius(*p.b);
        // With a reach of 2 m, overlapping candidates sit 0 to 1.6 m apart and separated ones 1.2
        // to 2.4 m. The ranges share a band because bounding spheres can overlap while the shapes
        // do not.
        const float d = overlapping ? fraction(random) * reach * 0.8f : reach * (0.6f + fraction(random) * 0.6f);
        const TVec3 position = normalize(TVec3(unit(random), unit(random), unit(random))) * d;
        p.query.flags = ConvexQueryFlags::wantPoints | ConvexQueryFlags::wantPenetration;
        p.query.bInA.initPose(position, q);
        p.bulletA.setIdentity();
        p.bulletB = btTransform(btQuaternion(q.x, q.y, q.z, q.w), btVector3(position.x, position.y, position.z));
        p.ccdA.pose.initTranslation(TVec3());
        p.ccdB.pose = p.query.bInA;
        ConvexQueryResult r;
        p.query.a = &p.a->desc;
        p.query.b = &p.b->desc;
        context().distance(p.query, r);
        // Leaves out a band of 1 cm either side of touching, where rounding could flip the sign
        // between libraries. A distance of -0.005 fails the first sign test when overlap is
        // wanted; 0.005 passes it when separation is wanted and is dropped by the second.
        if (!(r.flags & ConvexResultFlags::distanceValid) || (r.distance < -0.01f) != overlapping ||
            (!overlapping && r.distance < 0.01f))
            continue;
        set.pairs.push_back(std::move(p));
    }
    for (Pair& p : set.pairs) { // the vector has stopped moving: point the callbacks at their shapes
        p.query.a = &p.a->desc;
        p.query.b = &p.b->desc;
        p.ccdA.shape = p.a.get();
        p.ccdB.shape = p.b.get();
    }

    // Agreement, pair by pair, before anything is timed. Bullet's answer must match ours within 2 mm where
    // ours is exact, within 10 % where ours says it is inexact (a deep overlap that filled the polytope
    // store). libccd's EPA depth comes from the last inner polytope, so it may only fall short of ours.
    const ccd_t ccd = makeCcd();
    int bulletOff = 0, inexactCount = 0, ccdOff = 0, ccdClose = 0, overlapOff = 0;
    for (const Pair& p : set.pairs) {
        ConvexQueryResult r;
        context().distance(p.query, r);
        int ours = 0;
        context().intersects(p.query, ours);
        const float bullet = bulletDistance(p);
        if (r.flags & ConvexResultFlags::inexact) {
            ++inexactCount;
            // The negated form also counts a NAN from bulletDistance() as a difference. For -0.50
            // against Bullet's -0.54, the gap of 0.04 is within 0.054 and passes.
            if (!(std::fabs(r.distance - bullet) <= 0.1f * std::fabs(bullet)))
                ++bulletOff;
        } else if (!(std::fabs(r.distance - bullet) <= agreement)) {
            ++bulletOff;
        }
        // A pair counts once here, however many of the three tests disagree with the wanted state.
        if ((ours == ConvexResultFlags::overlapping) != overlapping ||
            (ccdGJKIntersect(&p.ccdA, &p.ccdB, &ccd) != 0) != overlapping ||
            (ccdMPRIntersect(&p.ccdA, &p.ccdB, &ccd) != 0) != overlapping)
            ++overlapOff;
        if (overlapping) {
            ccd_real_t depth;
            ccd_vec3_t direction, position;
            // libccd gives depth as a positive number, so ours is -r.distance. For r.distance =
            // -0.30, a depth of 0.29 is accepted but not close, 0.301 is close, and 0.303 counts
            // as off. The depth is read only after a return of 0, which means a penetration was
            // found.
            if (ccdGJKPenetration(&p.ccdA, &p.ccdB, &ccd, &depth, &direction, &position) != 0 ||
                !(float(depth) <= -r.distance + agreement))
                ++ccdOff;
            else if (std::fabs(float(depth) + r.distance) <= agreement)
                ++ccdClose;
        }
    }
    char text[300];
    std::snprintf(text, sizeof(text),
                  "%s %s: %d of %d pairs differ from Bullet (%d inexact), %d from libccd's overlap tests; "
                  "libccd's EPA depth: %d deeper than ours, %d within 2 mm",
                  pairNames[int(kind)], overlapping ? "overlapping" : "separated", bulletOff, pairsPerSet,
                  inexactCount, overlapOff, ccdOff, ccdClose);
    std::printf("%s\n", text);
    // ccdClose and inexactCount are reported but do not affect the verdict.
    set.agreed = bulletOff == 0 && ccdOff == 0 && overlapOff == 0;
    set.problem = text;
    return set;
}

// Sets are built on demand, outside the timed loops, and shared by the benchmarks with the same
// arguments, so rival queries see identical pairs. The seed differs per set: kind 2 overlapping
// gets 1234 + 20 + 1 = 1255.
PairSet& pairSet(int kind, int overlapping)
{
    static std::unique_ptr<PairSet> sets[4][2];
    if (!sets[kind][overlapping])
        sets[kind][overlapping] = std::make_unique<PairSet>(makeSet(PairKind(kind), overlapping != 0, 1234u + kind * 10 + overlapping));
    return *sets[kind][overlapping];
}

template <typename Query>
void run(benchmark::State& state, Query query)
{
    PairSet& set = pairSet(int(state.range(0)), int(state.range(1)));
    if (!set.agreed) {
        state.SkipWithError(set.problem.c_str());
        return;
    }
    // Walking round the set makes the reported time an average over many shapes and poses, not the
    // cost of one pair.
    size_t i = 0;
    for (auto _ : state) {
        query(set.pairs[i]);
        i = (i + 1) % set.pairs.size();
    }
    state.SetLabel((TString(pairNames[state.range(0)]) + (state.range(1) ? " overlapping" : " separated")).c_str());
}

// DoNotOptimize keeps the compiler from dropping a query whose result is otherwise unused.
void ours_distance(benchmark::State& state)
{
    run(state, [](const Pair& p) {
        ConvexQueryResult r;
        context().distance(p.query, r);
        benchmark::DoNotOptimize(r);
    });
}

void bullet_closestPoints(benchmark::State& state)
{
    run(state, [](const Pair& p) { benchmark::DoNotOptimize(bulletDistance(p)); });
}

void ours_intersects(benchmark::State& state)
{
    run(state, [](const Pair& p) {
        int r = 0;
        context().intersects(p.query, r);
        benchmark::DoNotOptimize(r);
    });
}

void ccd_gjkIntersect(benchmark::State& state)
{
    // Configured once, outside the timed loop; the lambda borrows it by reference, which holds
    // because run() finishes before this function returns.
    const ccd_t ccd = makeCcd();
    run(state, [&](const Pair& p) { benchmark::DoNotOptimize(ccdGJKIntersect(&p.ccdA, &p.ccdB, &ccd)); });
}

void ccd_mprIntersect(benchmark::State& state)
{
    const ccd_t ccd = makeCcd();
    run(state, [&](const Pair& p) { benchmark::DoNotOptimize(ccdMPRIntersect(&p.ccdA, &p.ccdB, &ccd)); });
}

void ccd_gjkEpaPenetration(benchmark::State& state)
{
    const ccd_t ccd = makeCcd();
    run(state, [&](const Pair& p) {
        ccd_real_t depth;
        ccd_vec3_t direction, position;
        benchmark::DoNotOptimize(ccdGJKPenetration(&p.ccdA, &p.ccdB, &ccd, &depth, &direction, &position));
        benchmark::DoNotOptimize(depth);
    });
}

// makeSet() compares MPR's overlap answer only, not this depth, which MPR merely estimates and
// which need not be the minimum.
void ccd_mprPenetration(benchmark::State& state)
{
    const ccd_t ccd = makeCcd();
    run(state, [&](const Pair& p) {
        ccd_real_t depth;
        ccd_vec3_t direction, position;
        benchmark::DoNotOptimize(ccdMPRPenetration(&p.ccdA, &p.ccdB, &ccd, &depth, &direction, &position));
        benchmark::DoNotOptimize(depth);
    });
}

// Registers 4 × 2 = 8 runs; the bound on kind must match the number of PairKind values, since the
// arguments index the tables directly.
void everyPair(benchmark::internal::Benchmark* b)
{
    for (int kind = 0; kind < 4; ++kind)
        for (int overlapping = 0; overlapping < 2; ++overlapping)
            b->Args({kind, overlapping});
}

// Fixes the second argument at 1, as a penetration depth has meaning only for pairs that overlap.
void overlappingPairs(benchmark::internal::Benchmark* b)
{
    for (int kind = 0; kind < 4; ++kind)
        b->Args({kind, 1});
}

} // namespace

// Distance with witness points, or depth with normal and points when overlapping.
BENCHMARK(ours_distance)->Apply(everyPair);
BENCHMARK(bullet_closestPoints)->Apply(everyPair);
// Boolean overlap.
BENCHMARK(ours_intersects)->Apply(everyPair);
BENCHMARK(ccd_gjkIntersect)->Apply(everyPair);
BENCHMARK(ccd_mprIntersect)->Apply(everyPair);
// Penetration depth of overlapping pairs (libccd has no separation distance).
BENCHMARK(ccd_gjkEpaPenetration)->Apply(overlappingPairs);
BENCHMARK(ccd_mprPenetration)->Apply(overlappingPairs);
