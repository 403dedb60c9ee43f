// polygonTriangulate on the worst outlines a level may give a water (4,096 points) beside a plain one: a
// ring cut open whose outer corners are convex but no ears (the crescent), a comb, and a wound band.
#include "core/geometry/Triangulator.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// Four builders each return a closed outline as a list of corners, the last joining the first, and
// run times polygonTriangulate on it. The outline is built before the timed loop, so its cost
// stays out of the result. Three of them wind counterclockwise; the spiral winds clockwise.
constexpr double Pi = 3.14159265358979;

TArray<TVec2> plainOutline(int points)
{
    TArray<TVec2> polygon;
    for (int i = 0; i < points; i++) {
        const double angle = 2.0 * Pi * i / points, radius = i % 2 ? 8.0 : 10.0;
        polygon.append(TVec2(float(radius * std::cos(angle)), float(radius * std::sin(angle))));
    }
    return polygon;
}

TArray<TVec2> crescent(int points)
{
    TArray<TVec2> polygon;
    const int half = points / 2;
    const double from = 0.1, step = (2.0 * Pi - 0.2) / (half - 1), radius = 100.0;
    // The chord between a corner's two neighbours passes radius * (1 - cos(step)) below that
    // corner. Putting the inner ring a quarter of that depth down leaves an inner point inside the
    // triangle each outer corner would cut off. With 4,096 points the depth is about 0.00044 and
    // the rings lie about 0.00011 apart, still several float steps near 100.
    const double inner = radius - 0.25 * radius * (1.0 - std::cos(step));
    for (int i = 0; i < points; i++) {
        const int k = i < half ? i : points - 1 - i;
        const double r = i < half ? radius : inner;
        polygon.append(TVec2(float(r * std::cos(from + k * step)), float(r * std::sin(from + k * step))));
    }
    return polygon;
}

TArray<TVec2> comb(int points)
{
    const int teeth = points / 4;
    TArray<TVec2> polygon;
    polygon.append(TVec2(0.0f, -1.0f));
    polygon.append(TVec2(float(2 * teeth - 1), -1.0f));
    for (int k = teeth - 1; k >= 0; k--) {
        polygon.append(TVec2(float(2 * k + 1), 50.0f));
        polygon.append(TVec2(float(2 * k), 50.0f));
        // The last tooth has no gap to its left, since the outline closes down to the first
        // corner. That makes 2 + 4 * teeth - 2 corners, exactly points when it is a multiple of 4.
        if (k > 0) {
            polygon.append(TVec2(float(2 * k), 0.0f));
            polygon.append(TVec2(float(2 * k - 1), 0.0f));
        }
    }
    return polygon;
}

TArray<TVec2> spiral(int points)
{
    TArray<TVec2> polygon;
    const int half = points / 2;
    const double from = 2.0 * Pi, to = from * 13.0;
    for (int i = 0; i < points; i++) {
        const int k = i < half ? i : points - 1 - i;
        // Going out, r equals t; coming back it is Pi more. One turn adds 2 * Pi to r, so over the
        // 12 turns the band and the gap between its windings are equally wide.
        const double t = from + (to - from) * k / (half - 1), r = t + (i < half ? 0.0 : Pi);
        polygon.append(TVec2(float(r * std::cos(t)), float(r * std::sin(t))));
    }
    return polygon;
}

void run(benchmark::State& state, const TArray<TVec2>& polygon)
{
    TArray<int> indices;
    for (auto _ : state) {
        const bool whole = polygonTriangulate(polygon, indices);
        benchmark::DoNotOptimize(whole);
    }
    // A full triangulation of n corners has n - 2 triangles, so 4,096 points give 4,094; a lower
    // count shows an outline left partly uncovered.
    state.counters["triangles"] = double(indices.count() / 3);
}

void BM_TriangulatePlain(benchmark::State& state) { run(state, plainOutline(int(state.range(0)))); }
void BM_TriangulateCrescent(benchmark::State& state) { run(state, crescent(int(state.range(0)))); }
void BM_TriangulateComb(benchmark::State& state) { run(state, comb(int(state.range(0)))); }
void BM_TriangulateSpiral(benchmark::State& state) { run(state, spiral(int(state.range(0)))); }

BENCHMARK(BM_TriangulatePlain)->Arg(16)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TriangulateCrescent)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TriangulateComb)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TriangulateSpiral)->Arg(4096)->Unit(benchmark::kMillisecond);

} // namespace
