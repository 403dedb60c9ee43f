// The island search of the voxel split on a 64 x 64 x 64 grid, beside a plain union-find doing the same job.
// The grid holds at most 65,535 solid voxels (the 16-bit node limit): either a quarter of the cells chosen
// at random (many small islands, as after an explosion) or a solid wall of 64 x 64 x 15 (one big island).
#include "core/geometry/TIslandGraph.h"

#include <benchmark/benchmark.h>

#include <numeric>
#include <random>
#include <vector>

namespace {

const int side = 64;

struct VoxelGraph
{
    int nodeCount = 0;
    std::vector<uint32_t> edges; // each link both ways, as the island split lists them
};

VoxelGraph makeGrid(bool wall)
{
    std::vector<int> node(side * side * side, -1);
    std::mt19937 engine(64);
    VoxelGraph graph;
    for (int z = 0; z < side; z++)
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++) {
                const bool solid = wall ? z < 15 : engine() % 4 == 0;
                if (solid && graph.nodeCount < 65535)
                    node[(z * side + y) * side + x] = graph.nodeCount++;
            }
    for (int z = 0; z < side; z++)
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++) {
                const int a = node[(z * side + y) * side + x];
                if (a < 0)
                    continue;
                const int neighbours[3] = {x + 1 < side ? node[(z * side + y) * side + x + 1] : -1,
                                           y + 1 < side ? node[(z * side + y + 1) * side + x] : -1,
                                           z + 1 < side ? node[((z + 1) * side + y) * side + x] : -1};
                for (int b : neighbours) {
                    if (b < 0)
                        continue;
                    graph.edges.push_back(static_cast<uint32_t>(a) | static_cast<uint32_t>(b) << 16);
                    graph.edges.push_back(static_cast<uint32_t>(b) | static_cast<uint32_t>(a) << 16);
                }
            }
    return graph;
}

void BM_FindIslands_Ours(benchmark::State& state)
{
    const VoxelGraph grid = makeGrid(state.range(0) != 0);
    TIslandGraph graph;
    graph.nodeCount = static_cast<uint16_t>(grid.nodeCount);
    for (auto _ : state) {
        state.PauseTiming();
        graph.edges.clear();
        for (uint32_t e : grid.edges)
            graph.edges.append(e);
        state.ResumeTiming();
        graph.findIslands();
        benchmark::DoNotOptimize(graph.islandCount);
    }
    state.counters["nodes"] = grid.nodeCount;
    state.counters["edges"] = static_cast<double>(grid.edges.size());
    state.counters["islands"] = graph.islandCount;
}

// Union-find with path halving and union by size, then islands numbered by their lowest node.
void BM_FindIslands_UnionFind(benchmark::State& state)
{
    const VoxelGraph grid = makeGrid(state.range(0) != 0);
    std::vector<int> parent(grid.nodeCount), size(grid.nodeCount), island(grid.nodeCount), numberOfRoot(grid.nodeCount);
    int islands = 0;
    for (auto _ : state) {
        std::iota(parent.begin(), parent.end(), 0);
        std::fill(size.begin(), size.end(), 1);
        auto find = [&parent](int x) {
            while (parent[x] != x)
                x = parent[x] = parent[parent[x]];
            return x;
        };
        for (uint32_t e : grid.edges) {
            int a = find(static_cast<int>(e & 0xffff)), b = find(static_cast<int>(e >> 16));
            if (a == b)
                continue;
            if (size[a] < size[b])
                std::swap(a, b);
            parent[b] = a;
            size[a] += size[b];
        }
        std::fill(numberOfRoot.begin(), numberOfRoot.end(), -1);
        islands = 0;
        for (int j = 0; j < grid.nodeCount; j++) {
            int& number = numberOfRoot[find(j)];
            if (number < 0)
                number = islands++;
            island[j] = number;
        }
        benchmark::DoNotOptimize(island.data());
    }
    state.counters["islands"] = islands;
}

} // namespace

// Argument 0: a quarter of the grid at random; 1: a solid wall.
BENCHMARK(BM_FindIslands_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindIslands_UnionFind)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
