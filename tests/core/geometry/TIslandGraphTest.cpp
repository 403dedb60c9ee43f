/*
 * Checks the splitting of a graph into islands, the groups of nodes joined by edges. A test sets
 * nodeCount, appends packed edges and calls findIslands, which sorts the edges and fills
 * islandOfNode and islandCount, or returns false and leaves both empty. Small graphs are compared
 * with written-out answers, larger ones with a separate union-find. Islands are numbered by their
 * lowest node, so both methods must agree label by label and not merely on the grouping.
 */
#include "core/geometry/TIslandGraph.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

namespace {

// The from node sits in the low 16 bits and the to node in the high 16: edge(2, 0) is 2 and
// edge(0, 2) is 131072. A from above 65535 would spill into the other half.
uint32_t edge(int from, int to)
{
    return static_cast<uint32_t>(from) | static_cast<uint32_t>(to) << 16;
}

// An undirected link takes two entries, since findIslands follows an edge only in its listed
// direction. A self loop is simply listed twice.
void link(TIslandGraph& graph, int a, int b)
{
    graph.edges.append(edge(a, b));
    graph.edges.append(edge(b, a));
}

// Union-find with islands numbered in the order of their lowest node: an independent oracle.
std::vector<int> islandsByUnionFind(int nodeCount, const std::vector<std::pair<int, int>>& links, int& islandCount)
{
    std::vector<int> parent(nodeCount);
    std::iota(parent.begin(), parent.end(), 0);
    // Climbs to the root, the node that is its own parent, and on the way hangs each visited node
    // on its grandparent. In the chain 0-1-2-3 with root 3, find(0) sets the parent of 0 to 2 and
    // then reaches 3, so later searches are shorter.
    auto find = [&parent](int x) {
        while (parent[x] != x)
            x = parent[x] = parent[parent[x]];
        return x;
    };
    // Either root may end up on top, so a root says nothing about the lowest node of its island.
    // The numbering below settles that.
    for (const auto& l : links)
        parent[find(l.first)] = find(l.second);
    std::vector<int> numberOfRoot(nodeCount, -1), island(nodeCount);
    islandCount = 0;
    for (int j = 0; j < nodeCount; j++) {
        // Nodes are scanned upwards, so an island gets its number at its lowest node. With 5 nodes
        // and the links 0-4 and 1-3, the roots are 4, 3, 2, 3, 4 and the islands become 0, 1, 2,
        // 1, 0. The reference stores the new number for the nodes that follow.
        int& number = numberOfRoot[find(j)];
        if (number < 0)
            number = islandCount++;
        island[j] = number;
    }
    return island;
}

// The expected island of each node, by node number. The expected island count is not listed, as it
// follows from the highest entry.
struct IslandCase
{
    const char* name;
    int nodeCount;
    std::vector<std::pair<int, int>> links;
    std::vector<int> islands;
};

TEST(TIslandGraph, smallGraphs)
{
    const IslandCase cases[] = {
        {"two pairs", 4, {{0, 1}, {2, 3}}, {0, 0, 1, 1}},
        {"isolated node in the middle", 5, {{0, 4}, {1, 3}}, {0, 1, 2, 1, 0}},
        {"chain listed backwards", 4, {{3, 2}, {2, 1}, {1, 0}}, {0, 0, 0, 0}},
        {"self loop and a triangle", 4, {{1, 1}, {0, 2}, {2, 3}, {3, 0}}, {0, 1, 0, 0}},
        {"no edges", 3, {}, {0, 1, 2}},
        {"no nodes", 0, {}, {}},
    };
    for (const IslandCase& c : cases) {
        SCOPED_TRACE(c.name);
        TIslandGraph graph;
        graph.nodeCount = static_cast<uint16_t>(c.nodeCount);
        for (const auto& l : c.links)
            link(graph, l.first, l.second);
        ASSERT_TRUE(graph.findIslands());
        // Fatal, because the loop below indexes the array by node.
        ASSERT_EQ(graph.islandOfNode.count(), c.nodeCount);
        int expectedCount = 0;
        for (int j = 0; j < c.nodeCount; j++) {
            EXPECT_EQ(graph.islandOfNode[j], c.islands[j]) << "node " << j;
            // Islands are numbered from 0 without gaps, so the count is the highest number plus
            // one. Without nodes it stays 0.
            expectedCount = std::max(expectedCount, c.islands[j] + 1);
        }
        EXPECT_EQ(graph.islandCount, expectedCount);
    }
}

TEST(TIslandGraph, onlyListedDirectionsAreFollowed)
{
    TIslandGraph graph;
    graph.nodeCount = 3;
    // Node 0 is walked first and has no edge to 2, so the one-way link 2 -> 0 joins nothing.
    graph.edges.append(edge(2, 0));
    ASSERT_TRUE(graph.findIslands());
    EXPECT_EQ(graph.islandCount, 3);
}

TEST(TIslandGraph, edgesAreSortedByFromNode)
{
    TIslandGraph graph;
    graph.nodeCount = 4;
    link(graph, 3, 1);
    link(graph, 0, 2);
    link(graph, 2, 1);
    ASSERT_TRUE(graph.findIslands());
    // Compares only the low halves, the from nodes. The order of edges that share a from node is
    // left open.
    for (int i = 1; i < graph.edges.count(); i++)
        EXPECT_LE(graph.edges[i - 1] & 0xffff, graph.edges[i] & 0xffff);
}

TEST(TIslandGraph, edgeNamingAMissingNodeIsRefused)
{
    TIslandGraph graph;
    graph.nodeCount = 3;
    link(graph, 0, 1);
    // With three nodes the valid numbers are 0 to 2, so 3 is the first one out of range.
    graph.edges.append(edge(1, 3));
    EXPECT_FALSE(graph.findIslands());
    EXPECT_EQ(graph.islandCount, 0);
    EXPECT_EQ(graph.islandOfNode.count(), 0);
    // The same graph object recovers once its edges are right.
    graph.edges.removeAt(graph.edges.count() - 1, true);
    // The removal above takes the last entry, so the refused call must have left the edge 1 -> 3
    // at the end.
    EXPECT_TRUE(graph.findIslands());
    // Nodes 0 and 1 form one island and node 2 the other.
    EXPECT_EQ(graph.islandCount, 2);
}

// Node numbers are 16 bits wide: 65,536 nodes would number the last one 0 and merge islands that never
// touch, so a count the numbers cannot hold is refused, and the largest one that fits still works.
TEST(TIslandGraph, nodeCountBeyondSixteenBitsIsRefused)
{
    TIslandGraph graph;
    // Cut down to 16 bits, 1 << 20 would become 0 and -1 would become 65535, both of which look
    // like usable counts. The check therefore has to see the full value.
    const int32_t refused[] = {TIslandGraph::maxNodeCount + 1, 1 << 20, -1};
    for (int32_t count : refused) {
        SCOPED_TRACE(count);
        graph.nodeCount = count;
        graph.edges.clear();
        link(graph, 0, 1);
        EXPECT_FALSE(graph.findIslands());
        EXPECT_EQ(graph.islandCount, 0);
        EXPECT_EQ(graph.islandOfNode.count(), 0);
    }
    graph.nodeCount = TIslandGraph::maxNodeCount;
    graph.edges.clear();
    link(graph, 0, TIslandGraph::maxNodeCount - 1);
    ASSERT_TRUE(graph.findIslands());
    // Only the first and last node are joined, so there is one island fewer than there are nodes.
    EXPECT_EQ(graph.islandCount, TIslandGraph::maxNodeCount - 1);
    EXPECT_EQ(graph.islandOfNode[TIslandGraph::maxNodeCount - 1], 0);
    EXPECT_EQ(graph.islandOfNode[1], 1);
}

// The graph must already hold the same links and node count; this only runs findIslands and
// compares. The counts are checked before the labels.
void expectSameAsUnionFind(TIslandGraph& graph, int nodeCount, const std::vector<std::pair<int, int>>& links)
{
    int expectedCount = 0;
    const std::vector<int> expected = islandsByUnionFind(nodeCount, links, expectedCount);
    ASSERT_TRUE(graph.findIslands());
    ASSERT_EQ(graph.islandCount, expectedCount);
    for (int j = 0; j < nodeCount; j++)
        ASSERT_EQ(graph.islandOfNode[j], expected[j]) << "node " << j;
}

TEST(TIslandGraph, randomGraphsMatchUnionFind)
{
    std::mt19937 engine(8);
    TIslandGraph graph; // reused, as the island split does
    for (int trial = 0; trial < 50; trial++) {
        SCOPED_TRACE(trial);
        const int nodeCount = 1 + static_cast<int>(engine() % 400);
        // From 0 up to nodeCount links. Their ends are drawn independently, so self loops and
        // repeated links occur.
        const int linkCount = static_cast<int>(engine() % (nodeCount + 1));
        std::vector<std::pair<int, int>> links;
        graph.nodeCount = static_cast<uint16_t>(nodeCount);
        // Only the edges are cleared between trials. Results of a larger earlier graph are still
        // in place, and findIslands has to replace them.
        graph.edges.clear();
        for (int i = 0; i < linkCount; i++) {
            links.emplace_back(engine() % nodeCount, engine() % nodeCount);
            link(graph, links.back().first, links.back().second);
        }
        expectSameAsUnionFind(graph, nodeCount, links);
    }
}

// A full 6-neighbour voxel slab of 65,535 nodes lists about 370,000 edges: far past 16-bit edge positions.
TEST(TIslandGraph, voxelSlabWithMoreThan65535Edges)
{
    const int sizeX = 255, sizeY = 257; // 65,535 nodes, a slab one voxel thick
    TIslandGraph graph;
    graph.nodeCount = static_cast<uint16_t>(sizeX * sizeY);
    std::vector<std::pair<int, int>> links;
    // A wall of missing links along x = 100 splits the slab in two, except through row 0.
    for (int y = 0; y < sizeY; y++) {
        for (int x = 0; x < sizeX; x++) {
            const int node = y * sizeX + x;
            // Joins each node to its right neighbour, leaving out the step from x = 100 to 101 in
            // every row but the first.
            if (x + 1 < sizeX && (x != 100 || y == 0))
                links.emplace_back(node, node + 1);
            // Nodes of row 0 beyond x = 100 get no link downwards. Otherwise the bridge along row
            // 0 would join the right part to the left and leave one island.
            if (y + 1 < sizeY && !(y == 0 && x > 100))
                links.emplace_back(node, node + sizeX);
        }
    }
    for (const auto& l : links)
        link(graph, l.first, l.second);
    // The loops give 130,148 links and so 260,296 edges, about four times what a 16-bit position
    // can reach.
    ASSERT_GT(graph.edges.count(), 65535 * 2);
    expectSameAsUnionFind(graph, graph.nodeCount, links);
    EXPECT_EQ(graph.islandCount, 2);
    // The last node is right of the wall and below row 0. Node 0 belongs to island 0, which also
    // holds all of row 0, so the right part is island 1.
    EXPECT_EQ(graph.islandOfNode[sizeX * sizeY - 1], 1);
}

} // namespace
