// tests/render/ParticleGridTest.cpp
// The interaction grid's pairs against independent searches, its cell layout and edges, the pair solver's
// caps and momentum, and the nearest-particle query.
#include "core/threads/TThreadPool.h"
#include "render/ParticleGrid.h"
#include "render/ParticleSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

// A ball's place in its vector is its identity: the same number goes to the grid as id and appears
// in the expected pairs.
struct Ball
{
    TVec3 position;
    float radius;
};

using PairList = std::vector<std::pair<int, int>>;

// Empties the grid, inserts each ball under its vector index and copies the pairs out in the
// grid's own order. They are left unsorted so that callers can compare the order of two runs as
// well as the content.
PairList gridPairs(ParticleGrid& grid, const std::vector<Ball>& balls, TThreadPool* pool = nullptr)
{
    grid.reset();
    for (size_t i = 0; i < balls.size(); i++)
        grid.insert(balls[i].position, balls[i].radius, int(i));
    grid.build(pool);
    PairList pairs;
    for (const ParticlePair& p : grid.pairs)
        pairs.emplace_back(p.first, p.second);
    return pairs;
}

bool overlaps(const Ball& a, const Ball& b)
{
    // Squared lengths avoid a square root. The comparison is strict: two balls of radius 0.5
    // exactly 1 apart give 1 < 1 and do not overlap.
    const float reach = a.radius + b.radius;
    return lengthSquared(b.position - a.position) < reach * reach;
}

bool inside(const TVec3& p, const TVec3& min, const TVec3& max)
{
    // The box is half-open: a point on the min face is in, one on the max face is out. A NaN
    // coordinate fails its comparison and counts as outside.
    return p.x >= min.x && p.y >= min.y && p.z >= min.z && p.x < max.x && p.y < max.y && p.z < max.z;
}

// Every overlapping pair of balls inside the box, first-inserted first, by testing all of them.
PairList allPairs(const std::vector<Ball>& balls, const TVec3& min, const TVec3& max)
{
    PairList pairs;
    for (size_t i = 0; i < balls.size(); i++) {
        // A ball whose centre is outside takes no part, even when it reaches into the box.
        if (!inside(balls[i].position, min, max))
            continue;
        for (size_t j = i + 1; j < balls.size(); j++) {
            if (inside(balls[j].position, min, max) && overlaps(balls[i], balls[j]))
                pairs.emplace_back(int(i), int(j));
        }
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// The same by a sweep along x, for sets too large to test every pair.
PairList sweptPairs(const std::vector<Ball>& balls, float maxRadius)
{
    // Indices are sorted instead of the balls, so the pairs still name insertion order. There is
    // no box test here, so the caller must keep all centres inside the grid's box.
    std::vector<int> order(balls.size());
    for (size_t i = 0; i < order.size(); i++)
        order[i] = int(i);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return balls[size_t(a)].position.x < balls[size_t(b)].position.x; });
    PairList pairs;
    for (size_t i = 0; i < order.size(); i++) {
        const Ball& a = balls[size_t(order[i])];
        for (size_t j = i + 1; j < order.size(); j++) {
            const Ball& b = balls[size_t(order[j])];
            // Sorted by x, later balls are only farther away, and no pair reaches beyond twice the
            // largest radius. With 0.5 the scan stops past 1 m; a maxRadius below the true largest
            // would lose pairs.
            if (b.position.x - a.position.x > 2.0f * maxRadius)
                break;
            // The order along x says nothing about insertion order, so min and max put the lower
            // index first again.
            if (overlaps(a, b))
                pairs.emplace_back(std::min(order[i], order[j]), std::max(order[i], order[j]));
        }
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// Grid pairs are each reported once with the lower index first; sorted, they equal the expected list.
void expectSamePairs(PairList found, const PairList& expected)
{
    for (const auto& p : found)
        EXPECT_LT(p.first, p.second) << "the first-inserted particle comes first";
    // Sorting works on the by-value copy. It brings duplicates side by side for adjacent_find and
    // matches the order of the expected list, which both searches return sorted.
    std::sort(found.begin(), found.end());
    EXPECT_TRUE(std::adjacent_find(found.begin(), found.end()) == found.end()) << "a pair reported twice";
    ASSERT_EQ(found.size(), expected.size());
    EXPECT_TRUE(found == expected);
}

// x runs fastest, so ball (x, y, z) has index x + nx * (y + ny * z) and the last index is the far
// corner.
std::vector<Ball> lattice(int nx, int ny, int nz, float spacing, const TVec3& start, float radius)
{
    std::vector<Ball> balls;
    for (int z = 0; z < nz; z++)
        for (int y = 0; y < ny; y++)
            for (int x = 0; x < nx; x++)
                balls.push_back({start + TVec3(float(x), float(y), float(z)) * spacing, radius});
    return balls;
}

// Spawns with a lifetime of 100, far beyond the steps taken here, then writes the radius into the
// newest particle, which spawn appends at the end. The tests thus know the exact radius that the
// pair search starts from.
void addParticle(ParticleSystem& system, const TVec3& position, const TVec3& velocity, float radius)
{
    Particle request;
    request.radiusStart = request.radiusEnd = radius;
    system.spawn(request, position, velocity, 100.0f, 0);
    system.particles[system.particles.count() - 1].radius = radius;
}

// The caller owns the system and deletes it. The interact flag has to be set before setupGrid,
// which leaves a system without that flag with no grid.
ParticleSystem* interactingSystem(const TVec3& min, const TVec3& max)
{
    ParticleSystem* system = new ParticleSystem;
    system->interact = 1;
    system->setupGrid(TAabb(min, max));
    return system;
}

} // namespace

TEST(ParticleGrid, cellsCoverTheBoxAndNeverVanish)
{
    struct Case
    {
        const char* name;
        TVec3 min, max;
        int x, y, z;
    };
    // Cells are 4 wide and a partial cell rounds up: a height of 25 gives 6.25, so 7 cells. Empty,
    // inverted and non-finite extents still give one cell, so there is a cell to index on each
    // axis.
    const Case cases[] = {
        {"a level box", TVec3(-50, 0, -50), TVec3(50, 25, 50), 25, 7, 25},
        {"an exact fit", TVec3(0, 0, 0), TVec3(8, 4, 12), 2, 1, 3},
        {"an empty box", TVec3(1, 1, 1), TVec3(1, 1, 1), 1, 1, 1},
        {"an inverted box", TVec3(5, 5, 5), TVec3(-5, -5, -5), 1, 1, 1},
        {"not finite", TVec3(0, 0, 0), TVec3(NAN, INFINITY, 4), 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleGrid grid(c.min, c.max, 1.0f);
        EXPECT_EQ(grid.cellSize, 4.0f);
        EXPECT_EQ(grid.cellsX, c.x);
        EXPECT_EQ(grid.cellsY, c.y);
        EXPECT_EQ(grid.cellsZ, c.z);
        EXPECT_EQ(grid.cells.count(), c.x * c.y * c.z);
        // Cells lie in x, then y, then z order. In the level box one step in y skips 25 cells and
        // one in z skips 175.
        EXPECT_EQ(grid.strideY, c.x);
        EXPECT_EQ(grid.strideZ, c.x * c.y);
    }
}

TEST(ParticleGrid, pairAtTheOverlapEdgeAndItsWeight)
{
    ParticleSystem* system = interactingSystem(TVec3(0, 0, 0), TVec3(20, 20, 20));
    addParticle(*system, TVec3(5, 5, 5), TVec3(), 0.5f);
    addParticle(*system, TVec3(5.9f, 5, 5), TVec3(), 0.5f);
    // A step of zero time still finds pairs and computes weights, but leaves the particles where
    // the test put them.
    system->simulate(0.0f, ParticleStep());
    ASSERT_EQ(system->grid->pairs.count(), 1);
    ASSERT_EQ(system->particles[0].neighbourCount, 1);
    // The distance over the summed radii: 0.9 / (0.5 + 0.5). The weight is (1 - 0.81) cubed, or
    // 0.19 cubed, which is 0.006859.
    const float q = 0.9f;
    EXPECT_NEAR(system->particles[0].neighbours[0].weight, std::pow(1.0f - q * q, 3.0f), 1e-5f);
    EXPECT_NEAR(system->particles[0].neighbours[0].weight, 0.006859f, 1e-5f);
    EXPECT_NEAR(system->particles[0].density, 1.006859f, 1e-5f) << "the first of the pair gains density";
    EXPECT_EQ(system->particles[1].density, 1.0f) << "the second does not";
    EXPECT_NEAR(system->particles[1].gradient.x, 0.006859f, 1e-5f);

    // Now exactly 1 apart, equal to the summed radii. These coordinates are exact in float, so
    // rounding cannot decide the result.
    system->particles[1].position = TVec3(6, 5, 5);
    system->simulate(0.0f, ParticleStep());
    EXPECT_EQ(system->grid->pairs.count(), 0) << "touching is not overlapping";
    delete system;
}

TEST(ParticleGrid, pairsEqualEveryPairTestedForClustersAtCellFaces)
{
    const TVec3 min(-8, 0, -8), max(8, 12, 8);
    // A fixed seed repeats the same balls on each run.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> face(-2, 2);
    std::uniform_real_distribution<float> jitter(-1.2f, 1.2f), radius(0.05f, 1.0f);
    std::vector<Ball> balls;
    for (int i = 0; i < 4000; i++) {
        // Near the faces, edges and corners of the 4 m cells, where copies matter; some outside the box.
        const TVec3 corner(4.0f * float(face(rng)), 4.0f + 4.0f * float(face(rng)), 4.0f * float(face(rng)));
        balls.push_back({corner + TVec3(jitter(rng), jitter(rng), jitter(rng)), radius(rng)});
    }
    // The largest radius drawn above must not exceed the 1.0 given here, the radius the grid is
    // built for.
    ParticleGrid grid(min, max, 1.0f);
    const PairList alone = gridPairs(grid, balls);
    expectSamePairs(alone, allPairs(balls, min, max));
    // A second step over the same storage, and the pair tests on workers, give the same list in the same
    // order.
    EXPECT_TRUE(gridPairs(grid, balls) == alone);
    // These comparisons are unsorted, so a build whose pair order depended on thread timing would
    // fail here.
    for (int workers : {1, 3}) {
        TThreadPool pool(workers);
        EXPECT_TRUE(gridPairs(grid, balls, &pool) == alone) << workers << " workers";
    }
}

TEST(ParticleGrid, moreThan65535EntriesKeepTheirCells)
{
    // 27,000 particles of radius 0.5 on a 0.8 m lattice: most lie within reach of a cell face, so the
    // entries of one step go far past what 16-bit cell starts could address.
    const std::vector<Ball> balls = lattice(30, 30, 30, 0.8f, TVec3(0.3f, 0.3f, 0.3f), 0.5f);
    // The lattice ends at 0.3 + 29 * 0.8 = 23.5, inside the box, so the grid drops no ball and the
    // sweep, which ignores the box, expects the same pairs.
    ParticleGrid grid(TVec3(0, 0, 0), TVec3(25, 25, 25), 1.0f);
    TThreadPool pool(3);
    const PairList pairs = gridPairs(grid, balls, &pool);
    // Guards the premise: with fewer entries the test would pass without passing the 16-bit limit.
    EXPECT_GT(grid.entries.count(), 65535);
    expectSamePairs(pairs, sweptPairs(balls, 0.5f));
}

TEST(ParticleGrid, edgesOfTheGrid)
{
    ParticleGrid grid(TVec3(0, 0, 0), TVec3(40, 40, 40), 1.0f);
    // The ball pokes out of the box on three sides, where there are no cells to copy into.
    grid.insert(TVec3(0.1f, 0.1f, 0.1f), 0.5f, 0);
    EXPECT_EQ(grid.touched.count(), 1) << "no copy toward the outside from the first cell";
    grid.insert(TVec3(39.9f, 39.9f, 39.9f), 0.5f, 1);
    EXPECT_EQ(grid.touched.count(), 2) << "nor from the last";
    // Home is cell (1, 1, 1), and 0.1 from three of its faces the ball also reaches the other
    // cells with indices 0 or 1. Of these eight, (0, 0, 0) was touched by the first ball, so 2 + 7
    // = 9.
    grid.insert(TVec3(4.1f, 4.1f, 4.1f), 0.5f, 2);
    EXPECT_EQ(grid.touched.count(), 9) << "a corner inside reaches the seven cells around it, one already touched";
    for (const TVec3& p : {TVec3(-0.01f, 1, 1), TVec3(40, 1, 1), TVec3(NAN, 1, 1), TVec3(1e30f, 1, 1),
                           TVec3(1, -INFINITY, 1)})
        grid.insert(p, 0.5f, 3);
    // Records count particles and not their copies, so the ball in eight cells adds just one.
    EXPECT_EQ(grid.records.count(), 3) << "outside and non-finite positions are not registered";
    grid.build();
    TArray<int> listed;
    grid.collect(TVec3(41, 1, 1), listed);
    grid.collect(TVec3(NAN, 1, 1), listed);
    EXPECT_EQ(listed.count(), 0);
    // The query lists what is registered in the point's cell without testing distance: neither
    // ball covers (1, 1, 1). Callers have to check the reach themselves.
    grid.collect(TVec3(1, 1, 1), listed);
    ASSERT_EQ(listed.count(), 2) << "the particle at home and the copy of the one at the corner";
    EXPECT_EQ(listed[0], 0);
    EXPECT_EQ(listed[1], 2);
}

TEST(ParticleGrid, solverCapsOutsidersAndMomentum)
{
    // 70 particles on one spot: everyone overlaps everyone, but no list grows past 64.
    ParticleSystem* crowd = interactingSystem(TVec3(0, 0, 0), TVec3(20, 20, 20));
    // The row is only 69 mm long against a reach of 1 m, so each particle has 69 possible
    // partners, more than the cap. The small offsets keep the distances above zero.
    for (int i = 0; i < 70; i++)
        addParticle(*crowd, TVec3(5.0f + 0.001f * float(i), 5, 5), TVec3(), 0.5f);
    // These two overlap each other, 0.2 apart, so their empty lists come from being outside the
    // box and not from distance.
    addParticle(*crowd, TVec3(30, 5, 5), TVec3(), 0.5f);
    addParticle(*crowd, TVec3(30.2f, 5, 5), TVec3(), 0.5f);
    crowd->simulate(0.0f, ParticleStep());
    for (const Particle& p : crowd->particles)
        EXPECT_LE(p.neighbourCount, 64);
    EXPECT_EQ(crowd->particles[0].neighbourCount, 64);
    const Particle& outsider = crowd->particles[70];
    EXPECT_EQ(outsider.neighbourCount, 0) << "outside the box: no interaction";
    EXPECT_EQ(outsider.density, 1.0f);
    EXPECT_EQ(outsider.gradient.x, 0.0f);
    delete crowd;

    // A symmetric pair without viscosity exchanges velocity but keeps the total.
    ParticleSystem* pair = interactingSystem(TVec3(0, 0, 0), TVec3(20, 20, 20));
    addParticle(*pair, TVec3(5, 5, 5), TVec3(1.0f, 0.2f, 0.0f), 0.5f);
    addParticle(*pair, TVec3(5.4f, 5.1f, 5.0f), TVec3(-0.5f, 0.0f, 0.3f), 0.5f);
    const TVec3 before = pair->particles[0].velocity + pair->particles[1].velocity;
    pair->simulate(0.0f, ParticleStep());
    const TVec3 after = pair->particles[0].velocity + pair->particles[1].velocity;
    // Without this check the sums below would also match if the pair had not interacted at all.
    EXPECT_NE(pair->particles[0].velocity.x, 1.0f) << "the pair did exchange velocity";
    EXPECT_NEAR(after.x, before.x, 1e-5f);
    EXPECT_NEAR(after.y, before.y, 1e-5f);
    EXPECT_NEAR(after.z, before.z, 1e-5f);
    delete pair;
}

TEST(ParticleGrid, partnerIndicesAbove32767StayInRange)
{
    // 40,000 particles about six partners each: indices past the signed 16-bit range have partners.
    ParticleSystem* system = interactingSystem(TVec3(0, 0, 0), TVec3(40, 40, 40));
    for (const Ball& b : lattice(40, 40, 25, 0.8f, TVec3(0.5f, 0.5f, 0.5f), 0.5f))
        addParticle(*system, b.position, TVec3(), b.radius);
    system->simulate(1.0f / 60.0f, ParticleStep());
    int highPartners = 0;
    for (int i = 0; i < system->particles.count(); i++) {
        const Particle& p = system->particles[i];
        for (int k = 0; k < p.neighbourCount; k++) {
            // An upper bound alone is not enough: 32768 kept in a signed 16-bit field would read
            // as -32768 and pass. It would never count as a high partner, though, so the check
            // after the loop catches that case.
            ASSERT_LT(int(p.neighbours[k].index), system->particles.count());
            highPartners += p.neighbours[k].index > 32767 ? 1 : 0;
        }
    }
    EXPECT_GT(highPartners, 0);
    // The last index is the far corner, with one neighbour along each axis at 0.8. Diagonal
    // neighbours are about 1.13 away, beyond the reach of 1. All three partners have lower
    // indices, so the second of a pair lists its partner too.
    EXPECT_EQ(system->particles[39999].neighbourCount, 3) << "a corner of the lattice";
    delete system;
}

TEST(ParticleGrid, findNearest)
{
    ParticleSystem* system = interactingSystem(TVec3(0, 0, 0), TVec3(20, 20, 20));
    addParticle(*system, TVec3(5, 5, 5), TVec3(), 0.8f);
    addParticle(*system, TVec3(5.6f, 5, 5), TVec3(), 0.8f);
    // The query searches the grid, so a step has to fill it first.
    system->simulate(0.0f, ParticleStep());
    float d = -1.0f;
    int index = -1;
    // Both particles cover the point, at distances 0.4 and 0.2 with radius 0.8, so the nearer one
    // must win over the first inserted.
    ASSERT_TRUE(system->findNearest(TVec3(5.4f, 5, 5), &d, &index));
    EXPECT_EQ(index, 1);
    EXPECT_FLOAT_EQ(d, distance(system->particles[1].position, TVec3(5.4f, 5, 5)));
    EXPECT_TRUE(system->findNearest(TVec3(5.2f, 5, 5), nullptr, nullptr)) << "outputs may be null";
    // Sentinel values show that a failed query leaves its outputs untouched.
    d = -1.0f;
    index = -1;
    EXPECT_FALSE(system->findNearest(TVec3(8, 5, 5), &d, &index)) << "no particle covers the point";
    EXPECT_FALSE(system->findNearest(TVec3(-3, 5, 5), &d, &index)) << "outside the grid";
    EXPECT_EQ(d, -1.0f);
    EXPECT_EQ(index, -1);

    // Clearing must also invalidate what the last step registered, or the query would return an
    // index into an empty particle array.
    system->clear();
    EXPECT_FALSE(system->findNearest(TVec3(5.4f, 5, 5), &d, &index)) << "the grid's particles are gone";
    delete system;

    ParticleSystem plain;
    addParticle(plain, TVec3(5, 5, 5), TVec3(), 0.8f);
    EXPECT_FALSE(plain.findNearest(TVec3(5, 5, 5), &d, &index)) << "a system without a grid";
    plain.setupGrid(TAabb(TVec3(0, 0, 0), TVec3(20, 20, 20)));
    EXPECT_EQ(plain.grid, nullptr) << "only interacting systems get a grid";
}
