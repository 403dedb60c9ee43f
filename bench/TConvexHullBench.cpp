// TConvexHull beside qhull (reentrant library, triangulated output "Qt") on clouds of 64, 1,000 and
// 10,000 points in a ball, and on the 256 spread directions of the sphere convex shape; and the cost of
// making those directions. Our hull keeps a skin of 0.01 (points within it of a face are dropped), so
// qhull gets the same tolerance ("W0.01": a point must lie more than 0.01 outside a facet to count).
// Both report their vertex count ("vertices"): the table script checks that they agree within a few.
#include "core/geometry/TConvexHull.h"

#include "core/math/Random.h"
#include "core/math/SpherePoints.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

extern "C" {
#include <libqhull_r/qhull_ra.h>
}

namespace {

std::vector<TVec3> ball(int count)
{
    std::mt19937 engine(static_cast<unsigned>(count));
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<TVec3> points;
    while (static_cast<int>(points.size()) < count) {
        const TVec3 p(unit(engine), unit(engine), unit(engine));
        if (length(p) <= 1.0f)
            points.push_back(p);
    }
    return points;
}

std::vector<TVec3> sphere()
{
    seedRandom(1);
    std::vector<TVec3> points(256);
    spherePoints(1024, &points[0].x, 256, 12, false);
    return points;
}

std::vector<TVec3> cloud(int count)
{
    return count == 256 ? sphere() : ball(count);
}

void BM_Hull_Ours(benchmark::State& state)
{
    const std::vector<TVec3> points = cloud(static_cast<int>(state.range(0)));
    int vertices = 0;
    for (auto _ : state) {
        TConvexHull hull;
        hull.build(points.data(), static_cast<int>(points.size()));
        vertices = hull.vertexCount();
        benchmark::DoNotOptimize(hull.triangles());
    }
    state.counters["vertices"] = vertices;
    state.SetLabel("skin 0.01");
}

void BM_Hull_Qhull(benchmark::State& state)
{
    const std::vector<TVec3> points = cloud(static_cast<int>(state.range(0)));
    std::vector<coordT> coordinates;
    for (const TVec3& p : points) {
        coordinates.push_back(p.x);
        coordinates.push_back(p.y);
        coordinates.push_back(p.z);
    }
    char options[] = "qhull Qt W0.01";
    int vertices = 0;
    for (auto _ : state) {
        qhT context;
        qhT* qh = &context;
        qh_zero(qh, stderr);
        const int failed = qh_new_qhull(qh, 3, static_cast<int>(points.size()), coordinates.data(), False, options, nullptr, stderr);
        if (failed)
            state.SkipWithError("qhull failed");
        vertices = qh->num_vertices;
        benchmark::DoNotOptimize(qh->facet_list);
        qh_freeqhull(qh, !qh_ALL);
        int currentLong, totalLong;
        qh_memfreeshort(qh, &currentLong, &totalLong);
    }
    state.counters["vertices"] = vertices;
    state.SetLabel("W0.01");
}

// The start-up cost of the directions every sphere caller asks for: 256 points, 1024 passes.
void BM_SpherePoints(benchmark::State& state)
{
    std::vector<TVec3> points(256);
    for (auto _ : state) {
        seedRandom(1);
        spherePoints(1024, &points[0].x, 256, 12, false);
        benchmark::DoNotOptimize(points.data());
    }
}

} // namespace

BENCHMARK(BM_SpherePoints)->Unit(benchmark::kMillisecond);
// 256 stands for the sphere of spread directions; the other sizes are balls.
BENCHMARK(BM_Hull_Ours)->Arg(64)->Arg(256)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Hull_Qhull)->Arg(64)->Arg(256)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
