// A smoke cloud of particles (radii 0.3 to 0.5 m, about a dozen partners each): the interaction grid's pair
// search beside nanoflann's kd-tree (build plus a radius search per particle for the same pair set), and
// the whole per-frame work of the cloud: one simulation step and the billboards' vertex arrays (the upload
// is the GPU's business and left out).
#include "core/threads/TThreadPool.h"
#include "game/Game.h"
#include "render/ParticleGrid.h"
#include "render/ParticleSystem.h"
#include "tests/support/GameTestAccess.h"

#include <benchmark/benchmark.h>
#include <nanoflann.hpp>

#include <random>
#include <utility>
#include <vector>

namespace {

// n particles in a cube sized for the same density whatever n, inside a 100 x 25 x 100 m level.
std::vector<std::pair<TVec3, float>> cloud(int n)
{
    std::mt19937 engine(125);
    const float side = 12.0f * std::cbrt(float(n) / 10000.0f);
    std::uniform_real_distribution<float> place(0.0f, side), radius(0.3f, 0.5f);
    std::vector<std::pair<TVec3, float>> balls;
    for (int i = 0; i < n; i++)
        balls.emplace_back(TVec3(place(engine) - 0.5f * side, 1.0f + std::fmod(place(engine), 23.0f),
                                 place(engine) - 0.5f * side),
                           radius(engine));
    return balls;
}

const TVec3 levelMin(-50.0f, 0.0f, -50.0f), levelMax(50.0f, 25.0f, 50.0f);

// Pair search on this thread (beside nanoflann, which has one), or with its cell tests on range(1) workers.
void BM_ParticlePairs_Ours(benchmark::State& state)
{
    const auto balls = cloud(int(state.range(0)));
    ParticleGrid grid(levelMin, levelMax, 1.0f);
    TThreadPool* pool = state.range(1) > 0 ? new TThreadPool(int(state.range(1))) : nullptr;
    for (auto _ : state) {
        grid.reset();
        for (size_t i = 0; i < balls.size(); i++)
            grid.insert(balls[i].first, balls[i].second, int(i));
        grid.build(pool);
        benchmark::DoNotOptimize(grid.pairs.data());
    }
    state.counters["pairs"] = grid.pairs.count();
    delete pool;
}

struct BallCloud
{
    const std::vector<std::pair<TVec3, float>>& balls;
    size_t kdtree_get_point_count() const { return balls.size(); }
    float kdtree_get_pt(size_t index, size_t dim) const
    {
        const TVec3& p = balls[index].first;
        return dim == 0 ? p.x : dim == 1 ? p.y : p.z;
    }
    template <class Box>
    bool kdtree_get_bbox(Box&) const
    {
        return false;
    }
};

using KdTree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, BallCloud>, BallCloud, 3>;

// The same pairs: each particle's neighbours within its radius plus the largest, kept once (lower index
// first) when they overlap.
void BM_ParticlePairs_Nanoflann(benchmark::State& state)
{
    const auto balls = cloud(int(state.range(0)));
    const BallCloud points{balls};
    std::vector<std::pair<uint32_t, float>> found;
    std::vector<std::pair<int, int>> pairs;
    for (auto _ : state) {
        KdTree tree(3, points, nanoflann::KDTreeSingleIndexAdaptorParams(10));
        tree.buildIndex();
        pairs.clear();
        nanoflann::SearchParams params;
        params.sorted = false;
        for (size_t i = 0; i < balls.size(); i++) {
            const TVec3& p = balls[i].first;
            const float query[3] = {p.x, p.y, p.z};
            const float reach = balls[i].second + 0.5f;
            tree.radiusSearch(query, reach * reach, found, params);
            for (const auto& match : found) {
                const size_t j = match.first;
                const float both = balls[i].second + balls[j].second;
                if (j > i && match.second < both * both)
                    pairs.emplace_back(int(i), int(j));
            }
        }
        benchmark::DoNotOptimize(pairs.data());
    }
    state.counters["pairs"] = double(pairs.size());
}

ParticleSystem* smoke(int n, TThreadPool* pool = nullptr)
{
    ParticleSystem* system = new ParticleSystem;
    system->interact = 1;
    system->fadeAlpha = 1;
    system->setupGrid(TAabb(levelMin, levelMax));
    Particle request;
    request.startColor = TColor(0.2f, 0.2f, 0.2f, 0.5f);
    request.endColor = TColor(0.8f, 0.8f, 0.8f, 0.0f);
    request.gravityStart = request.gravityEnd = 0.5f;
    request.dragStart = request.dragEnd = 0.01f;
    std::mt19937 engine(7);
    std::uniform_real_distribution<float> speed(-1.0f, 1.0f);
    for (const auto& ball : cloud(n)) {
        request.radiusStart = request.radiusEnd = ball.second;
        system->spawn(request, ball.first, TVec3(speed(engine), speed(engine), speed(engine)), 1000.0f, 0);
    }
    system->update(1.0f / 60.0f, ParticleStep{nullptr, pool, 0});
    return system;
}

// One fixed step of the cloud: ageing, the pair stage, the velocity solver, separation and integration;
// the pair tests on range(1) workers (the game's pool), or on this thread for 0.
void BM_ParticleStep(benchmark::State& state)
{
    Game game;
    TThreadPool* pool = state.range(1) > 0 ? new TThreadPool(int(state.range(1))) : nullptr;
    insideOf(game).threadPool = pool;
    g_game = &game;
    ParticleSystem* system = smoke(int(state.range(0)), pool);
    const TArray<Particle> start = system->particles;
    int pairs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        system->particles = start;
        state.ResumeTiming();
        system->update(1.0f / 60.0f, ParticleStep{nullptr, pool, 0});
        pairs = system->grid->pairs.count();
    }
    state.counters["pairs"] = pairs;
    delete system;
    g_game = nullptr;
    delete pool;
}

// The billboards of one drawn frame: five vertices and four triangles per particle.
void BM_ParticleMesh(benchmark::State& state)
{
    ParticleSystem* system = smoke(int(state.range(0)));
    ParticleView view;
    view.position = TVec3(0.0f, 2.0f, 20.0f);
    for (auto _ : state) {
        system->writeMesh(view);
        benchmark::DoNotOptimize(system->mesh.vertices.getData());
    }
    state.counters["vertices"] = system->mesh.vertices.getCount();
    delete system;
}

} // namespace

BENCHMARK(BM_ParticlePairs_Ours)->Args({10000, 0})->Args({50000, 0})->Args({10000, 8})->Args({50000, 8})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParticlePairs_Nanoflann)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParticleStep)->Args({10000, 0})->Args({10000, 8})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParticleMesh)->Arg(10000)->Unit(benchmark::kMillisecond);
