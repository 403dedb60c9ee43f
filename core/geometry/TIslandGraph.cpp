#include "core/geometry/TIslandGraph.h"

#include <cstring>

bool TIslandGraph::findIslands()
{
    islandCount = 0;
    if (nodeCount < 0 || nodeCount > maxNodeCount) {
        islandOfNode.clear();
        return false;
    }
    const int nodes = nodeCount;
    const int edgeTotal = edges.count();
    uint32_t* edgeData = edges.data();

    mEdgeCount.resize(nodes);
    uint32_t* edgeCount = mEdgeCount.data();
    if (nodes > 0)
        std::memset(edgeCount, 0, sizeof(uint32_t) * static_cast<size_t>(nodes));
    const uint32_t limit = static_cast<uint32_t>(nodes);
    for (int i = 0; i < edgeTotal; i++) {
        const uint32_t from = edgeData[i] & 0xffff;
        if (from >= limit || (edgeData[i] >> 16) >= limit) {
            islandOfNode.clear();
            return false;
        }
        edgeCount[from]++;
    }

    // Counting sort by from node: linear, and it gives each node's first edge on the way.
    mFirstEdge.resize(nodes);
    uint32_t* firstEdge = mFirstEdge.data();
    uint32_t position = 0;
    for (int j = 0; j < nodes; j++) {
        firstEdge[j] = position;
        position += edgeCount[j];
    }
    mSortedEdges.resize(edgeTotal);
    uint32_t* sorted = mSortedEdges.data();
    for (int i = 0; i < edgeTotal; i++) {
        // firstEdge serves as the write cursor of each node and is moved back below.
        sorted[firstEdge[edgeData[i] & 0xffff]++] = edgeData[i];
    }
    for (int j = 0; j < nodes; j++)
        firstEdge[j] -= edgeCount[j];
    if (edgeTotal > 0)
        std::memcpy(edgeData, sorted, sizeof(uint32_t) * static_cast<size_t>(edgeTotal));

    // Depth-first walk from each unvisited node in ascending order, with an explicit stack. Nodes are
    // marked when pushed, so each is pushed once and the stack never holds more than nodeCount entries.
    islandOfNode.resize(nodes);
    uint16_t* island = islandOfNode.data();
    mVisited.resize(nodes);
    uint8_t* visited = mVisited.data();
    if (nodes > 0)
        std::memset(visited, 0, static_cast<size_t>(nodes));
    mStack.resize(nodes);
    uint16_t* stack = mStack.data();
    for (int j = 0; j < nodes; j++) {
        if (visited[j])
            continue;
        const uint16_t number = static_cast<uint16_t>(islandCount);
        visited[j] = 1;
        stack[0] = static_cast<uint16_t>(j);
        int top = 0;
        while (top >= 0) {
            const uint16_t node = stack[top--];
            island[node] = number;
            const uint32_t end = firstEdge[node] + edgeCount[node];
            for (uint32_t e = firstEdge[node]; e < end; e++) {
                const uint16_t to = static_cast<uint16_t>(edgeData[e] >> 16);
                if (!visited[to]) {
                    visited[to] = 1;
                    stack[++top] = to;
                }
            }
        }
        islandCount++;
    }
    return true;
}
