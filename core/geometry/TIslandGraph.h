// core/geometry/TIslandGraph.h
// Connected components of a graph of up to 65,535 nodes: the voxel island split and the solver's
// islands. The caller fills nodeCount and edges, findIslands fills islandCount and islandOfNode. Only
// edges listed from a node are followed, so an undirected link is listed both ways.
// Cost: O(nodes + edges); no allocation once the work arrays have grown. Threads: one graph per caller.
#pragma once
#include "core/containers/TArray.h"

#include <cstdint>

class TIslandGraph
{
public:
    // Output: the number of islands, and for each node its island. Islands are numbered in the order of
    // their lowest node: the island holding node 0 is island 0.
    int32_t islandCount = 0;
    TArray<uint16_t> islandOfNode;

    // Node numbers are 16-bit in the edges and the output, so a graph holds at most this many nodes.
    static constexpr int32_t maxNodeCount = 65535;

    // Input: the number of nodes (0 .. maxNodeCount), and the edges, each from | to << 16. The count is
    // wider than a node number so that a caller with too many nodes is refused rather than wrapped.
    int32_t nodeCount = 0;
    TArray<uint32_t> edges;

    // Sorts the edges in place by their from node and fills the outputs. False, with islandCount 0,
    // islandOfNode empty and the edges untouched, when nodeCount is outside 0 .. maxNodeCount or an edge
    // names a node at or beyond nodeCount.
    bool findIslands();

private:
    // Work arrays, kept between calls. Edge positions are 32-bit: a voxel graph of about 11k nodes already
    // lists more than 65,535 edges, since each link is listed both ways.
    TArray<uint32_t> mFirstEdge;
    TArray<uint32_t> mEdgeCount;
    TArray<uint32_t> mSortedEdges;
    TArray<uint8_t> mVisited;
    TArray<uint16_t> mStack;
};
