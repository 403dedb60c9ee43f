// TAabbTree beside Bullet's btDbvt on the broad-phase workload: 10,000 boxes in a 50 m cube, inserted,
// moved by a random walk of up to 5 cm a step (3 m/s at 60 Hz), queried by box, segment and pairs. Both
// trees use the margin 0.02: ours grows the parents of exact leaves by it, btDbvt fattens its leaves by it,
// so btDbvt's candidates are tested against the exact boxes in its callbacks, as a broad phase would.
// Every query benchmark checks its hit count against a brute-force count over the same boxes before its
// time counts ("hits" is that count), so both trees are seen to do the same work.
#include "core/geometry/TAabbTree.h"
#include "core/geometry/TRay.h"

#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <random>
#include <vector>

namespace {

// Times the two trees on identical random scenes and collects their results in a form that can be
// counted. A Scene makes the bodies and queries from a seed; Ours and Bullet each own a Scene and
// a tree, and advance the bodies before passing the new boxes to the tree. Leaves in those trees
// carry the address of their Body, from which the Bullet callbacks recover the exact box. Query
// benchmarks build this state before timing, keep the count of the last iteration and hand it to
// sameWork() with a brute-force count taken after the loop. The scene must therefore not move
// between the last query and that count.
const int boxCount = 10000;
const float worldSize = 50.0f;
const float margin = 0.02f;
const int queryCount = 1000;

struct Body
{
    // position is the centre and half the half-extents, so a box spans position - half to position
    // + half; velocity is the displacement per step, not per second.
    TVec3 position, velocity, half;
};

struct Scene
{
    // The trees store addresses of these elements and boxOf() subtracts data() from them, so the
    // vector must not grow or be replaced once a tree has been filled.
    std::vector<Body> bodies;
    std::vector<TAabb> queries;
    std::vector<std::pair<TVec3, TVec3>> segments;

    explicit Scene(unsigned seed)
    {
        std::mt19937 engine(seed);
        // The half-extents of 0.25 to 0.75 give boxes with edges of 0.5 to 1.5 m. Only the centres
        // are confined to the cube, so faces can stick out of it.
        std::uniform_real_distribution<float> place(0.0f, worldSize), size(0.25f, 0.75f), speed(-0.05f, 0.05f);
        for (int i = 0; i < boxCount; i++)
            bodies.push_back({TVec3(place(engine), place(engine), place(engine)), TVec3(speed(engine), speed(engine), speed(engine)),
                              TVec3(size(engine), size(engine), size(engine))});
        for (int i = 0; i < queryCount; i++) {
            const TVec3 corner(place(engine), place(engine), place(engine));
            queries.emplace_back(corner, corner + TVec3(2, 2, 2));
            // speed yields up to 0.05 either way, so the factor 200 makes segments that reach up
            // to 10 m along each axis.
            const TVec3 to = corner + TVec3(speed(engine), speed(engine), speed(engine)) * 200.0f;
            segments.emplace_back(corner, to);
        }
    }

    // One step of the random walk; boxes bounce off the walls of the world.
    void step()
    {
        for (Body& b : bodies) {
            b.position += b.velocity;
            // Indexing from x treats the vector as an array, which relies on TVec3 holding x, y
            // and z as consecutive floats.
            float* p = &b.position.x;
            float* v = &b.velocity.x;
            // The position is not clamped, only the velocity flipped, and the next step carries
            // the body back. For example, 49.98 with velocity 0.05 goes to 50.03, the velocity
            // becomes -0.05, and the next step returns to 49.98.
            for (int k = 0; k < 3; k++)
                if (p[k] < 0.0f || p[k] > worldSize)
                    v[k] = -v[k];
        }
    }

    // Computed from the current position on each call, so after step() it differs from what a tree
    // holds until that leaf is updated.
    TAabb box(int i) const { return TAabb(bodies[i].position - bodies[i].half, bodies[i].position + bodies[i].half); }
    // Turns a leaf's user pointer back into an index by its distance from the first body; the
    // pointer must come from this very Scene, not from another one with the same seed.
    TAabb boxOf(const void* user) const { return box(int(static_cast<const Body*>(user) - bodies.data())); }
};

// Boxes that merely touch do not count: with x ranges 0..1 and 1..2, a.max.x > b.min.x is 1 > 1,
// which is false. The brute-force counts and the Bullet callbacks share this rule, so their counts
// can be compared exactly.
bool overlapsStrictly(const TAabb& a, const TAabb& b)
{
    return a.min.x < b.max.x && a.max.x > b.min.x && a.min.y < b.max.y && a.max.y > b.min.y && a.min.z < b.max.z &&
           a.max.z > b.min.z;
}

// Brute-force hit counts over every box: the reference both trees' results are checked against.
int64_t bruteBoxHits(const Scene& scene)
{
    int64_t hits = 0;
    for (const TAabb& q : scene.queries)
        for (int i = 0; i < boxCount; i++)
            hits += overlapsStrictly(scene.box(i), q);
    return hits;
}

// Uses the same segmentOverlapsBox() test as BulletSegmentLeaves, so a difference in counts comes
// from the tree's choice of candidates and not from the arithmetic of the test.
int64_t bruteSegmentHits(const Scene& scene)
{
    int64_t hits = 0;
    for (const auto& segment : scene.segments) {
        const TRay ray(segment.first, segment.second);
        for (int i = 0; i < boxCount; i++)
            hits += ray.segmentOverlapsBox(scene.box(i), nullptr);
    }
    return hits;
}

// Sweep along x over boxes sorted by their lower x bound.
int64_t brutePairs(std::vector<TAabb> a, std::vector<TAabb> b, bool self)
{
    // The arrays are taken by value because they are reordered here.
    auto byMinX = [](const TAabb& p, const TAabb& q) { return p.min.x < q.min.x; };
    std::sort(a.begin(), a.end(), byMinX);
    std::sort(b.begin(), b.end(), byMinX);
    int64_t pairs = 0;
    for (size_t i = 0; i < a.size(); i++) {
        // Once a lower bound reaches a[i].max.x, no later box can overlap, as b is sorted. With x
        // ranges 0..1, 0.5..2 and 1..3, box 0 is tested against box 1 and stops at box 2, since 1
        // < 1 fails. In the self case a and b must be equal, and starting at i + 1 counts each
        // pair once and no box with itself; with two sets an earlier b may still reach into a[i],
        // so j starts at 0.
        for (size_t j = self ? i + 1 : 0; j < b.size() && b[j].min.x < a[i].max.x; j++)
            pairs += overlapsStrictly(a[i], b[j]);
    }
    return pairs;
}

int64_t brutePairs(const Scene& scene)
{
    std::vector<TAabb> boxes;
    for (int i = 0; i < boxCount; i++)
        boxes.push_back(scene.box(i));
    return brutePairs(boxes, boxes, true);
}

// Skips the benchmark when its result differs from the reference: then its time measured other work.
bool sameWork(benchmark::State& state, int64_t found, int64_t reference)
{
    // Set before the comparison; the return value lets callers leave out the item rate when the
    // counts differ.
    state.counters["hits"] = double(found);
    if (found == reference)
        return true;
    state.SkipWithError(("found " + std::to_string(found) + ", brute force " + std::to_string(reference)).c_str());
    return false;
}

btDbvtVolume volumeOf(const TAabb& box)
{
    return btDbvtVolume::FromMM(btVector3(box.min.x, box.min.y, box.min.z), btVector3(box.max.x, box.max.y, box.max.z));
}

// btDbvt's leaves are fattened by the margin: each candidate is tested against its exact box.
struct BulletBoxLeaves : btDbvt::ICollide
{
    // scene and query must be set before the traversal, which calls Process() for each leaf whose
    // fattened volume meets the query volume.
    const Scene* scene;
    TAabb query;
    std::vector<void*> found;
    void Process(const btDbvtNode* leaf) override
    {
        if (overlapsStrictly(scene->boxOf(leaf->data), query))
            found.push_back(leaf->data);
    }
};

struct BulletSegmentLeaves : btDbvt::ICollide
{
    const Scene* scene;
    // Points to a ray owned by the caller, so it has to be set anew for each segment and outlive
    // the rayTest() call.
    const TRay* ray;
    std::vector<void*> found;
    void Process(const btDbvtNode* leaf) override
    {
        if (ray->segmentOverlapsBox(scene->boxOf(leaf->data), nullptr))
            found.push_back(leaf->data);
    }
};

struct BulletPairs : btDbvt::ICollide
{
    // One Scene for each side of the pair, as each leaf's pointer has to be resolved against the
    // Scene that owns its body. Both benchmarks here set the two to the same Scene.
    const Scene* sceneA;
    const Scene* sceneB;
    std::vector<std::pair<void*, void*>> found;
    void Process(const btDbvtNode* a, const btDbvtNode* b) override
    {
        if (overlapsStrictly(sceneA->boxOf(a->data), sceneB->boxOf(b->data)))
            found.emplace_back(a->data, b->data);
    }
};

// A tree of each kind holding the scene after some steps of motion, as in a running world: the queries
// run after 20 steps and after 200, to show whether a tree loosens as its boxes travel.
struct Ours
{
    // Bullet uses the same seed, so after equal numbers of steps both trees hold the same boxes.
    Scene scene{1};
    TAabbTree tree{margin};
    // proxies[i] is the handle of body i; step() relies on this matching order.
    std::vector<TAabbTreeProxy> proxies;

    explicit Ours(int steps)
    {
        for (int i = 0; i < boxCount; i++)
            proxies.push_back(tree.insert(scene.box(i).min, scene.box(i).max, &scene.bodies[i]));
        for (int s = 0; s < steps; s++)
            step();
    }

    // All bodies move first, then each leaf gets its exact new box; the margin was given to the
    // tree at construction.
    void step()
    {
        scene.step();
        for (int i = 0; i < boxCount; i++) {
            const TAabb b = scene.box(i);
            tree.update(proxies[i], b.min, b.max);
        }
    }
};

struct Bullet
{
    Scene scene{1};
    btDbvt tree;
    // leaves[i] belongs to body i, filled in index order by the constructor.
    std::vector<btDbvtNode*> leaves;

    explicit Bullet(int steps)
    {
        for (int i = 0; i < boxCount; i++) {
            btDbvtVolume volume = volumeOf(scene.box(i));
            // insert() stores the volume as given, so the margin has to be added by hand here.
            volume.Expand(btVector3(margin, margin, margin));
            leaves.push_back(tree.insert(volume, &scene.bodies[i]));
        }
        for (int s = 0; s < steps; s++)
            step();
    }

    void step()
    {
        scene.step();
        for (int i = 0; i < boxCount; i++) {
            btDbvtVolume volume = volumeOf(scene.box(i));
            // The exact volume is passed because this overload adds the margin itself, and only if
            // the new box has left the stored one. A box drifting 0.008 m a step along one axis
            // stays inside the 0.02 margin for two steps (0.016) and is reinserted on the third
            // (0.024).
            tree.update(leaves[i], volume, margin);
        }
    }
};

void BM_Insert_Ours(benchmark::State& state)
{
    const Scene scene(1);
    int leaves = 0;
    for (auto _ : state) {
        TAabbTree tree(margin);
        for (int i = 0; i < boxCount; i++)
            benchmark::DoNotOptimize(tree.insert(scene.box(i).min, scene.box(i).max, nullptr));
        // Keeps the cost of counting leaves out of the time. The tree's destruction comes after
        // ResumeTiming() and is timed, as it is for Bullet.
        state.PauseTiming();
        leaves = tree.leafCount();
        state.ResumeTiming();
    }
    state.counters["leaves"] = leaves;
    state.SetItemsProcessed(state.iterations() * boxCount);
}

void BM_Insert_Bullet(benchmark::State& state)
{
    const Scene scene(1);
    int leaves = 0;
    for (auto _ : state) {
        btDbvt tree;
        for (int i = 0; i < boxCount; i++) {
            btDbvtVolume volume = volumeOf(scene.box(i));
            volume.Expand(btVector3(margin, margin, margin));
            benchmark::DoNotOptimize(tree.insert(volume, nullptr));
        }
        leaves = tree.m_leaves;
    }
    state.counters["leaves"] = leaves;
    state.SetItemsProcessed(state.iterations() * boxCount);
}

void BM_Update_Ours(benchmark::State& state)
{
    // The argument is the number of steps run before timing starts. Each iteration then continues
    // the same walk, so the depth and leaf counters below describe the tree after those steps plus
    // the timed ones.
    Ours ours(static_cast<int>(state.range(0)));
    for (auto _ : state)
        ours.step();
    state.SetItemsProcessed(state.iterations() * boxCount);
    state.counters["maxDepth"] = ours.tree.maxDepth();
    state.counters["leaves"] = ours.tree.leafCount();
}

void BM_Update_Bullet(benchmark::State& state)
{
    Bullet bullet(static_cast<int>(state.range(0)));
    for (auto _ : state)
        bullet.step();
    state.SetItemsProcessed(state.iterations() * boxCount);
    state.counters["maxDepth"] = btDbvt::maxdepth(bullet.tree.m_root);
    state.counters["leaves"] = bullet.tree.m_leaves;
}

void BM_QueryBox_Ours(benchmark::State& state)
{
    Ours ours(static_cast<int>(state.range(0)));
    TArray<void*> found;
    int64_t hits = 0;
    for (auto _ : state) {
        // Reset on each pass, so the value left after the loop covers one pass over the queries,
        // as the brute-force count does.
        hits = 0;
        for (const TAabb& q : ours.scene.queries) {
            found.clear();
            ours.tree.queryBox(q.min, q.max, found);
            hits += found.count();
        }
    }
    if (sameWork(state, hits, bruteBoxHits(ours.scene)))
        state.SetItemsProcessed(state.iterations() * queryCount);
}

void BM_QueryBox_Bullet(benchmark::State& state)
{
    Bullet bullet(static_cast<int>(state.range(0)));
    BulletBoxLeaves collector;
    collector.scene = &bullet.scene;
    int64_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const TAabb& q : bullet.scene.queries) {
            collector.found.clear();
            collector.query = q;
            // The query volume stays exact: the fattening of the leaves already makes the
            // candidates a superset, which Process() narrows down.
            bullet.tree.collideTV(bullet.tree.m_root, volumeOf(q), collector);
            hits += int64_t(collector.found.size());
        }
    }
    if (sameWork(state, hits, bruteBoxHits(bullet.scene)))
        state.SetItemsProcessed(state.iterations() * queryCount);
}

void BM_QuerySegment_Ours(benchmark::State& state)
{
    Ours ours(static_cast<int>(state.range(0)));
    TArray<void*> found;
    int64_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const auto& segment : ours.scene.segments) {
            found.clear();
            ours.tree.querySegment(segment.first, segment.second, found);
            hits += found.count();
        }
    }
    if (sameWork(state, hits, bruteSegmentHits(ours.scene)))
        state.SetItemsProcessed(state.iterations() * queryCount);
}

void BM_QuerySegment_Bullet(benchmark::State& state)
{
    Bullet bullet(static_cast<int>(state.range(0)));
    BulletSegmentLeaves collector;
    collector.scene = &bullet.scene;
    int64_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const auto& segment : bullet.scene.segments) {
            collector.found.clear();
            const TRay ray(segment.first, segment.second);
            collector.ray = &ray;
            const TVec3& a = segment.first;
            const TVec3& b = segment.second;
            btDbvt::rayTest(bullet.tree.m_root, btVector3(a.x, a.y, a.z), btVector3(b.x, b.y, b.z), collector);
            hits += int64_t(collector.found.size());
        }
    }
    if (sameWork(state, hits, bruteSegmentHits(bullet.scene)))
        state.SetItemsProcessed(state.iterations() * queryCount);
}

void BM_QueryPairsSelf_Ours(benchmark::State& state)
{
    Ours ours(static_cast<int>(state.range(0)));
    TArray<TAabbTreePair> pairs;
    for (auto _ : state) {
        pairs.clear();
        // The tree is queried against itself; the reference counts each unordered pair once, so
        // the result must do so too.
        ours.tree.queryPairs(ours.tree, pairs);
        benchmark::DoNotOptimize(pairs.data());
    }
    sameWork(state, pairs.count(), brutePairs(ours.scene));
}

void BM_QueryPairsSelf_Bullet(benchmark::State& state)
{
    Bullet bullet(static_cast<int>(state.range(0)));
    BulletPairs collector;
    collector.sceneA = collector.sceneB = &bullet.scene;
    for (auto _ : state) {
        collector.found.clear();
        // Given the same root twice, collideTT() reports a pair of leaves once and never a leaf
        // with itself, which matches the reference.
        bullet.tree.collideTT(bullet.tree.m_root, bullet.tree.m_root, collector);
        benchmark::DoNotOptimize(collector.found.data());
    }
    sameWork(state, int64_t(collector.found.size()), brutePairs(bullet.scene));
}

// Must split the bodies by odd and even index exactly as the two cross benchmarks do, or the
// reference would count other pairs.
int64_t crossPairs(const Scene& scene)
{
    std::vector<TAabb> awake, resting;
    for (int i = 0; i < boxCount; i++)
        (i % 2 ? awake : resting).push_back(scene.box(i));
    return brutePairs(awake, resting, false);
}

// The world's other pair query: awake boxes against static ones, 5,000 each.
void BM_QueryPairsCross_Ours(benchmark::State& state)
{
    const Scene scene(2);
    TAabbTree awake(margin), resting(margin);
    // No user data is needed, since only the number of pairs is checked.
    for (int i = 0; i < boxCount; i++)
        (i % 2 ? awake : resting).insert(scene.box(i).min, scene.box(i).max, nullptr);
    TArray<TAabbTreePair> pairs;
    for (auto _ : state) {
        pairs.clear();
        awake.queryPairs(resting, pairs);
        benchmark::DoNotOptimize(pairs.data());
    }
    sameWork(state, pairs.count(), crossPairs(scene));
}

void BM_QueryPairsCross_Bullet(benchmark::State& state)
{
    const Scene scene(2);
    // Unlike the tree above, these leaves need their body pointers, because BulletPairs looks up
    // the exact boxes through them. insert() takes a void*, hence the const_cast; the bodies are
    // not written to.
    btDbvt awake, resting;
    for (int i = 0; i < boxCount; i++) {
        btDbvtVolume volume = volumeOf(scene.box(i));
        volume.Expand(btVector3(margin, margin, margin));
        (i % 2 ? awake : resting).insert(volume, const_cast<Body*>(&scene.bodies[i]));
    }
    BulletPairs collector;
    collector.sceneA = collector.sceneB = &scene;
    for (auto _ : state) {
        collector.found.clear();
        awake.collideTT(awake.m_root, resting.m_root, collector);
        benchmark::DoNotOptimize(collector.found.data());
    }
    sameWork(state, int64_t(collector.found.size()), crossPairs(scene));
}

// Neither tree rebalances: boxes inserted in sorted order along a line deepen both.
void BM_SortedInsertDepth_Ours(benchmark::State& state)
{
    int depth = 0;
    for (auto _ : state) {
        // Box i spans 1.5i to 1.5i + 1 along x, so neighbours are 0.5 apart and none overlap: box
        // 2 covers 3 to 4 and box 3 covers 4.5 to 5.5.
        TAabbTree tree(margin);
        for (int i = 0; i < boxCount; i++)
            tree.insert(TVec3(1.5f * i, 0, 0), TVec3(1.5f * i + 1, 1, 1), nullptr);
        depth = tree.maxDepth();
    }
    state.counters["maxDepth"] = depth;
}

void BM_SortedInsertDepth_Bullet(benchmark::State& state)
{
    int depth = 0;
    for (auto _ : state) {
        btDbvt tree;
        for (int i = 0; i < boxCount; i++)
            tree.insert(btDbvtVolume::FromMM(btVector3(1.5f * i, 0, 0), btVector3(1.5f * i + 1, 1, 1)), nullptr);
        depth = btDbvt::maxdepth(tree.m_root);
    }
    state.counters["maxDepth"] = depth;
}

} // namespace

BENCHMARK(BM_Insert_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Insert_Bullet)->Unit(benchmark::kMicrosecond);
// Arg() is the number of steps that state.range(0) hands to the constructor of Ours or Bullet.
BENCHMARK(BM_Update_Ours)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Update_Bullet)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryBox_Ours)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryBox_Bullet)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuerySegment_Ours)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QuerySegment_Bullet)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryPairsSelf_Ours)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryPairsSelf_Bullet)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryPairsCross_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueryPairsCross_Bullet)->Unit(benchmark::kMicrosecond);
// A single iteration suffices for the depth, as each one would build the same tree from the same
// boxes.
BENCHMARK(BM_SortedInsertDepth_Ours)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SortedInsertDepth_Bullet)->Unit(benchmark::kMillisecond)->Iterations(1);
