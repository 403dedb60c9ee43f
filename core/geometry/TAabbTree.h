// core/geometry/TAabbTree.h
// Dynamic bounding-volume tree of boxes over opaque user pointers: the physics broad phase (two trees,
// margin 0.02) and the scene's box, ray and sphere queries. Leaf boxes are exact; a parent's box is the
// union of its children, a leaf child counting with the margin added on every side, so a leaf that moves
// a little stays inside its parent and its update costs a box copy. Nodes come from blocks of 256 and are
// recycled through a free list; walks use explicit stacks.
// A leaf that leaves its parent's box is placed again from the root, so the tree keeps the shape a fresh
// insertion would give however far the boxes travel. Proxies carry a generation: a proxy whose leaf was
// removed (or the tree cleared) is caught, never taken for the leaf that reused its node.
// Cost: insert, remove and a moving update O(depth); queries O(depth + matches) for well spread boxes.
// There is no rebalancing: coherent insertion orders deepen the tree (see maxDepth and optimize).
// Threads: no lock. Queries only read, so several may run at once (the broad phase walks its two pair
// queries in parts on workers); insert, update, remove, clear, setMargin and optimize must not overlap any
// query, nor come between a splitPairs and the walks of its result.
#pragma once
#include "core/geometry/TAabb.h"
#include "core/containers/TArray.h"

#include <cstdint>

// A node of the tree; the leaves are the proxies that insert hands out.
struct TAabbTreeNode
{
    // The parent, or null for the root. While the node is on the free list: the next free node.
    TAabbTreeNode* parent = nullptr;
    TAabb box;
    // For a leaf the user pointer; for an inner node its first child.
    void* child0 = nullptr;
    // Null for a leaf.
    TAabbTreeNode* child1 = nullptr;
    // For a live leaf the generation its proxy carries; 0 for inner and free nodes.
    uint32_t generation = 0;
    // For a leaf the group bits it was given; for an inner node the bits that every leaf below it has,
    // so that a pair query can pass over two subtrees whose leaves all share a group it skips.
    uint32_t groups = 0;

    bool isLeaf() const { return child1 == nullptr; }
};

// The handle insert hands out for a leaf. It stays valid until remove or clear; after that the tree
// refuses it, even when its node serves a newer leaf.
struct TAabbTreeProxy
{
    TAabbTreeNode* node = nullptr;
    uint32_t generation = 0;
};

// Two overlapping leaves: userA from the tree asked, userB from the other tree.
struct TAabbTreePair
{
    void* userA;
    void* userB;
};

// A pair of subtrees, one of each tree, that a pair query has still to walk (see splitPairs).
struct TAabbTreeWalk
{
    const TAabbTreeNode* a;
    const TAabbTreeNode* b;
};

struct TAabbTreeImpl;

class TAabbTree
{
public:
    explicit TAabbTree(float margin);
    // Frees every node; the user pointers are not touched.
    ~TAabbTree();
    TAabbTree(const TAabbTree&) = delete;
    TAabbTree& operator=(const TAabbTree&) = delete;

    // Empties the tree with the same margin; every proxy becomes invalid. The node blocks are kept for
    // reuse (and so that old proxies can still be checked) until the tree is destroyed.
    void clear();

    // Adds a leaf with the box (min, max) and the group bits; the result is the proxy to pass to update and
    // remove.
    TAabbTreeProxy insert(const TVec3& min, const TVec3& max, void* user, uint32_t groups = 0);
    // Gives a live leaf new group bits (refused as update refuses a proxy that is not live).
    bool setGroups(const TAabbTreeProxy& proxy, uint32_t groups);
    // Gives a leaf of this tree a new box. Only the box is copied while the parent still contains it.
    // A proxy that is not live (removed, cleared, or never handed out) is a programmer error: it fails
    // the assertion in checked builds; otherwise the call prints a line, changes nothing and returns false.
    bool update(const TAabbTreeProxy& proxy, const TVec3& min, const TVec3& max);
    // Removes a leaf of this tree; the proxy becomes invalid. A proxy that is not live is handled as by
    // update: nothing is removed and the result is false.
    bool remove(const TAabbTreeProxy& proxy);

    // Each query appends to out, which it never clears; an empty tree adds nothing.
    // Every leaf whose box overlaps (min, max) strictly: boxes that only touch are left out.
    void queryBox(const TVec3& min, const TVec3& max, TArray<void*>& out) const;
    // Every leaf whose box the segment from -> to meets: entry before its end and exit after its start.
    // A segment lying in a face of a box meets it, on the maximum faces as on the minimum ones.
    void querySegment(const TVec3& from, const TVec3& to, TArray<void*>& out) const;
    // Every leaf whose box contains p, faces included.
    void queryPoint(const TVec3& p, TArray<void*>& out) const;
    // Every pair of strictly overlapping leaves, one of this tree and one of other; when other is this
    // tree, every unordered pair of two different leaves once. n boxes piled in one place overlap in
    // n(n-1)/2 pairs: the walk stops once this call has appended maxPairs of them, and then returns false.
    // Two leaves that share a group bit of skipGroups are no pair: subtrees whose leaves all share one are
    // never walked against each other.
    bool queryPairs(const TAabbTree& other, TArray<TAabbTreePair>& out, int maxPairs = INT32_MAX,
                    uint32_t skipGroups = 0) const;
    // queryPairs in parts: replaces out with walks such that walking them in their order (queryWalks, each
    // onto the end of the last one's pairs) gives exactly queryPairs' pairs in queryPairs' order, so that
    // runs of walks can be walked on several threads and their pairs joined. Expands the walks one level
    // at a time until there are at least minWalks of them or none can be expanded.
    void splitPairs(const TAabbTree& other, TArray<TAabbTreeWalk>& out, int minWalks, uint32_t skipGroups = 0) const;
    // queryPairs from count walks of splitPairs (the trees unchanged since) instead of from the roots.
    static bool queryWalks(const TAabbTreeWalk* walks, int count, TArray<TAabbTreePair>& out,
                           int maxPairs = INT32_MAX, uint32_t skipGroups = 0);

    // The margin of later insertions and refits; boxes already built keep theirs.
    void setMargin(float margin);
    // Each pass takes one leaf picked by randomInt (the calling thread's generator) out and places it
    // again from the root.
    void optimize(int passes);

    int leafCount() const;
    // O(1), unlike leafCount.
    bool isEmpty() const;
    // The root's box, which holds every leaf's box (with the margin around a leaf below an inner node);
    // false, and out unchanged, for an empty tree. O(1).
    bool getBounds(TAabb& out) const;
    // Nodes on the longest root-to-leaf path: 1 for a single leaf, 0 for an empty tree.
    int maxDepth() const;
    // Over every node: dx·dy·dz + dx + dy + dz of its box.
    float totalSize() const;
    // "Leafs: n Optimal Depth: d Depth: m Total size: s" through printText. Needs a tree that is not empty.
    void printStatistics() const;

private:
    // The generation check is O(1); checked builds also walk to the root to catch another tree's proxy.
    bool isLiveLeaf(const TAabbTreeProxy& proxy) const;
    bool acceptProxy(const TAabbTreeProxy& proxy, const char* operation) const;

    TAabbTreeImpl* mImpl;
};
