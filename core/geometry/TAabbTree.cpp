#include "core/geometry/TAabbTree.h"

#include "core/system/Assert.h"
#include "core/memory/Memory.h"
#include "core/system/Print.h"
#include "core/math/Random.h"
#include "core/geometry/TRay.h"
#include "core/text/TString.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <new>

namespace {

const int nodesPerBlock = 256;

struct TAabbTreeBlock
{
    TAabbTreeBlock* next;
    TAabbTreeNode nodes[nodesPerBlock];
};

TAabbTreeNode* firstChild(const TAabbTreeNode* node)
{
    return static_cast<TAabbTreeNode*>(node->child0);
}

bool contains(const TAabb& outer, const TAabb& inner)
{
    return outer.min.x <= inner.min.x && outer.min.y <= inner.min.y && outer.min.z <= inner.min.z &&
           outer.max.x >= inner.max.x && outer.max.y >= inner.max.y && outer.max.z >= inner.max.z;
}

// Without short-circuits: the outcome is hard to predict, and six compares cost less than a mispredicted branch.
bool overlapsStrictly(const TAabb& a, const TAabb& b)
{
    return (a.min.x < b.max.x) & (a.max.x > b.min.x) & (a.min.y < b.max.y) & (a.max.y > b.min.y) & (a.min.z < b.max.z) &
           (a.max.z > b.min.z);
}

bool containsPoint(const TAabb& box, const TVec3& p)
{
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

bool sameBox(const TAabb& a, const TAabb& b)
{
    return a.min.x == b.min.x && a.min.y == b.min.y && a.min.z == b.min.z && a.max.x == b.max.x &&
           a.max.y == b.max.y && a.max.z == b.max.z;
}

// Twice the Manhattan distance between the centres of two boxes.
float centreDistance(const TAabb& a, const TAabb& b)
{
    return std::fabs((a.min.x + a.max.x) - (b.min.x + b.max.x)) + std::fabs((a.min.y + a.max.y) - (b.min.y + b.max.y)) +
           std::fabs((a.min.z + a.max.z) - (b.min.z + b.max.z));
}

// The descent of an insertion: child0 only when child1 is strictly farther from the leaf.
TAabbTreeNode* nearerChild(const TAabbTreeNode* node, const TAabb& leafBox)
{
    TAabbTreeNode* child0 = firstChild(node);
    TAabbTreeNode* child1 = node->child1;
    return centreDistance(child1->box, leafBox) > centreDistance(child0->box, leafBox) ? child0 : child1;
}

// The segment query's test: the ray's own, which counts a segment lying in a face of a box as meeting it.
class SegmentTest
{
public:
    SegmentTest(const TVec3& from, const TVec3& to) : mRay(from, to) {}

    bool operator()(const TAabb& box) const { return mRay.segmentOverlapsBox(box, nullptr); }

private:
    TRay mRay;
};

// The explicit stack of the walks: room for 128 entries inline, grown by 128 whenever fewer than four
// entries are left above the top, so that the pushes of one step need no test of their own.
template <class T>
class WalkStack
{
public:
    WalkStack() { mEntries.resize(128); }

    T* entries() { return mEntries.data(); }

    // Called after each step's pushes, with the index of the top entry.
    void keepRoomAbove(int top)
    {
        if (top + 4 >= mEntries.count())
            mEntries.resize(mEntries.count() + 128);
    }

private:
    TArray<T, 128> mEntries;
};

// The walk of the box, segment and point queries: a node that passes the test adds its user pointer (a
// leaf) or its two children (an inner node); child0 takes the popped entry and child1 goes on top.
template <class Test>
void walk(const TAabbTreeNode* root, const Test& test, TArray<void*>& out)
{
    if (!root)
        return;
    WalkStack<const TAabbTreeNode*> stack;
    const TAabbTreeNode** entries = stack.entries();
    entries[0] = root;
    int top = 0;
    while (top >= 0) {
        const TAabbTreeNode* node = entries[top];
        if (!test(node->box)) {
            top--;
        } else if (node->isLeaf()) {
            out.append(node->child0);
            top--;
        } else {
            entries[top] = firstChild(node);
            entries[++top] = node->child1;
            stack.keepRoomAbove(top);
            entries = stack.entries();
        }
    }
}

} // namespace

struct TAabbTreeImpl
{
    TAabbTreeBlock* blocks = nullptr;
    TAabbTreeNode* freeList = nullptr;
    TAabbTreeNode* root = nullptr;
    float margin = 0.0f;
    // The generation of the next leaf. Never 0 (the mark of nodes that are not live leaves) and never
    // reset, so that no proxy handed out before a removal or a clear matches again. It starts from the
    // tree's address, so that two trees rarely hand out the same generations.
    uint32_t nextGeneration;

    explicit TAabbTreeImpl(float margin)
        : margin(margin), nextGeneration(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this) >> 4) * 2654435761u)
    {
        addBlock();
    }

    ~TAabbTreeImpl()
    {
        while (blocks) {
            TAabbTreeBlock* next = blocks->next;
            blocks->~TAabbTreeBlock();
            memFree(blocks);
            blocks = next;
        }
    }

    // A free node is marked by child1 pointing at itself, which no live node does: proxies of removed
    // leaves are then caught by the debug checks.
    void addBlock()
    {
        void* memory = memAllocInternal(sizeof(TAabbTreeBlock));
        TAabbTreeBlock* block = new (memory) TAabbTreeBlock;
        for (int i = 0; i < nodesPerBlock; i++) {
            block->nodes[i].parent = i + 1 < nodesPerBlock ? &block->nodes[i + 1] : nullptr;
            block->nodes[i].child1 = &block->nodes[i];
        }
        block->next = blocks;
        blocks = block;
        freeList = &block->nodes[0];
    }

    TAabbTreeNode* takeNode()
    {
        if (!freeList)
            addBlock();
        TAabbTreeNode* node = freeList;
        freeList = node->parent;
        node->parent = nullptr;
        node->child0 = nullptr;
        node->child1 = nullptr;
        return node;
    }

    TAabbTreeNode* takeLeaf()
    {
        TAabbTreeNode* leaf = takeNode();
        if (++nextGeneration == 0)
            nextGeneration = 1;
        leaf->generation = nextGeneration;
        return leaf;
    }

    void freeNode(TAabbTreeNode* node)
    {
        node->parent = freeList;
        node->child0 = nullptr;
        node->child1 = node;
        node->generation = 0;
        node->groups = 0;
        freeList = node;
    }

    // Every node back on the free list, each block's nodes in order; the blocks are kept.
    void freeAll()
    {
        freeList = nullptr;
        root = nullptr;
        for (TAabbTreeBlock* block = blocks; block; block = block->next) {
            for (int i = nodesPerBlock - 1; i >= 0; i--)
                freeNode(&block->nodes[i]);
        }
    }

    // A child's share of its parent's box: a leaf's box grown by the margin, an inner node's box as is.
    void includeChild(TAabb& box, const TAabbTreeNode* child) const
    {
        if (child->isLeaf()) {
            const TVec3 grow(margin, margin, margin);
            box.includeBox(TAabb(child->box.min - grow, child->box.max + grow));
        } else {
            box.includeBox(child->box);
        }
    }

    void refit(TAabbTreeNode* node) const
    {
        TAabb box;
        includeChild(box, firstChild(node));
        includeChild(box, node->child1);
        node->box = box;
    }

    // The group bits of node and its ancestors after a change below node, up to the first that keeps its bits.
    static void regroup(TAabbTreeNode* node)
    {
        for (; node; node = node->parent) {
            const uint32_t groups = firstChild(node)->groups & node->child1->groups;
            if (groups == node->groups)
                return;
            node->groups = groups;
        }
    }

    void replaceChild(TAabbTreeNode* parent, const TAabbTreeNode* oldChild, TAabbTreeNode* newChild)
    {
        if (firstChild(parent) == oldChild)
            parent->child0 = newChild;
        else
            parent->child1 = newChild;
    }

    void placeLeaf(TAabbTreeNode* leaf, TAabbTreeNode* start, TAabbTreeNode* newParent)
    {
        TAabbTreeNode* sibling = start;
        while (!sibling->isLeaf())
            sibling = nearerChild(sibling, leaf->box);

        const TVec3 grow(margin, margin, margin);
        newParent->box = TAabb(sibling->box.min - grow, sibling->box.max + grow);
        newParent->box.includeBox(TAabb(leaf->box.min - grow, leaf->box.max + grow));
        TAabbTreeNode* above = sibling->parent;
        newParent->child0 = sibling;
        newParent->child1 = leaf;
        newParent->parent = above;
        newParent->groups = sibling->groups & leaf->groups;
        sibling->parent = newParent;
        leaf->parent = newParent;
        if (!above) {
            root = newParent;
            return;
        }
        replaceChild(above, sibling, newParent);
        regroup(above);
        // Refit upward until an ancestor already contains the child box just grown. Stopping at the first
        // ancestor that holds only the leaf's exact box would leave its child poking out by up to the
        // margin, and a later lazy update inside that child would then hide the leaf from every query.
        const TAabbTreeNode* child = newParent;
        for (TAabbTreeNode* node = above; node && !contains(node->box, child->box); node = node->parent) {
            refit(node);
            child = node;
        }
    }

    // Takes leaf out of the tree; its former parent goes to freedParent for reuse. Returns the node from
    // which the leaf's re-insertion starts: the lowest ancestor whose box the removal left unchanged.
    TAabbTreeNode* detachLeaf(TAabbTreeNode* leaf, TAabbTreeNode*& freedParent)
    {
        TAabbTreeNode* parent = leaf->parent;
        TAabbTreeNode* grandParent = parent->parent;
        TAabbTreeNode* sibling = firstChild(parent) == leaf ? parent->child1 : firstChild(parent);
        leaf->parent = nullptr;
        freedParent = parent;
        if (!grandParent) {
            root = sibling;
            sibling->parent = nullptr;
            return sibling;
        }
        replaceChild(grandParent, parent, sibling);
        sibling->parent = grandParent;
        parent->parent = nullptr;
        regroup(grandParent);
        TAabbTreeNode* node = grandParent;
        for (;;) {
            const TAabb before = node->box;
            refit(node);
            if (sameBox(before, node->box) || !node->parent)
                return node;
            node = node->parent;
        }
    }
};

TAabbTree::TAabbTree(float margin)
{
    void* memory = memAllocInternal(sizeof(TAabbTreeImpl));
    mImpl = new (memory) TAabbTreeImpl(margin);
}

TAabbTree::~TAabbTree()
{
    mImpl->~TAabbTreeImpl();
    memFree(mImpl);
}

void TAabbTree::clear()
{
    // The blocks stay, so that a proxy from before the clear still points at a node of ours and is
    // refused by its generation instead of reading freed memory.
    mImpl->freeAll();
}

bool TAabbTree::isLiveLeaf(const TAabbTreeProxy& proxy) const
{
    const TAabbTreeNode* leaf = proxy.node;
    if (!leaf || proxy.generation == 0 || leaf->generation != proxy.generation)
        return false;
#ifndef NDEBUG
    // Another tree's leaf can carry the same generation; its root is not ours.
    const TAabbTreeNode* node = leaf;
    while (node->parent)
        node = node->parent;
    if (node != mImpl->root)
        return false;
#endif
    return true;
}

bool TAabbTree::acceptProxy(const TAabbTreeProxy& proxy, const char* operation) const
{
    if (isLiveLeaf(proxy))
        return true;
    printText(TString("TAabbTree::") + operation + ": refused a proxy that is not a live leaf of this tree\n");
    TASSERT(isLiveLeaf(proxy));
    return false;
}

TAabbTreeProxy TAabbTree::insert(const TVec3& min, const TVec3& max, void* user, uint32_t groups)
{
    TAabbTreeNode* leaf = mImpl->takeLeaf();
    leaf->box = TAabb(min, max);
    leaf->child0 = user;
    leaf->groups = groups;
    if (!mImpl->root)
        mImpl->root = leaf;
    else
        mImpl->placeLeaf(leaf, mImpl->root, mImpl->takeNode());
    return TAabbTreeProxy{leaf, leaf->generation};
}

bool TAabbTree::update(const TAabbTreeProxy& proxy, const TVec3& min, const TVec3& max)
{
    if (!acceptProxy(proxy, "update"))
        return false;
    TAabbTreeNode* leaf = proxy.node;
    const TAabb box(min, max);
    if (leaf == mImpl->root || contains(leaf->parent->box, box)) {
        leaf->box = box;
        return true;
    }
    // Placed again from the root, not from the subtree it left: otherwise a leaf stays in the subtree of
    // its first place however far it travels, and the boxes of that subtree's nodes grow to follow it.
    TAabbTreeNode* freedParent;
    mImpl->detachLeaf(leaf, freedParent);
    leaf->box = box;
    mImpl->placeLeaf(leaf, mImpl->root, freedParent);
    return true;
}

bool TAabbTree::setGroups(const TAabbTreeProxy& proxy, uint32_t groups)
{
    if (!acceptProxy(proxy, "setGroups"))
        return false;
    TAabbTreeNode* leaf = proxy.node;
    leaf->groups = groups;
    TAabbTreeImpl::regroup(leaf->parent);
    return true;
}

bool TAabbTree::remove(const TAabbTreeProxy& proxy)
{
    if (!acceptProxy(proxy, "remove"))
        return false;
    TAabbTreeNode* leaf = proxy.node;
    if (leaf == mImpl->root) {
        mImpl->root = nullptr;
    } else {
        TAabbTreeNode* freedParent;
        mImpl->detachLeaf(leaf, freedParent);
        mImpl->freeNode(freedParent);
    }
    mImpl->freeNode(leaf);
    return true;
}

void TAabbTree::queryBox(const TVec3& min, const TVec3& max, TArray<void*>& out) const
{
    const TAabb query(min, max);
    walk(mImpl->root, [&query](const TAabb& box) { return overlapsStrictly(box, query); }, out);
}

void TAabbTree::querySegment(const TVec3& from, const TVec3& to, TArray<void*>& out) const
{
    walk(mImpl->root, SegmentTest(from, to), out);
}

void TAabbTree::queryPoint(const TVec3& p, TArray<void*>& out) const
{
    walk(mImpl->root, [&p](const TAabb& box) { return containsPoint(box, p); }, out);
}

bool TAabbTree::queryPairs(const TAabbTree& other, TArray<TAabbTreePair>& out, int maxPairs, uint32_t skipGroups) const
{
    if (!mImpl->root || !other.mImpl->root)
        return true;
    const TAabbTreeWalk root = {mImpl->root, other.mImpl->root};
    return queryWalks(&root, 1, out, maxPairs, skipGroups);
}

void TAabbTree::splitPairs(const TAabbTree& other, TArray<TAabbTreeWalk>& out, int minWalks, uint32_t skipGroups) const
{
    out.clear();
    if (!mImpl->root || !other.mImpl->root)
        return;
    out.append(TAabbTreeWalk{mImpl->root, other.mImpl->root});
    // Each level replaces every walk by what queryWalks would push for it, in the order it would pop
    // them: the last pushed first. Walks it would drop are dropped; two leaves stay one walk. The new
    // level is built behind the old one in out, which then moves down: out keeps its capacity.
    bool expanded = true;
    while (expanded && out.count() < minWalks) {
        expanded = false;
        const int levelStart = out.count();
        for (int i = 0; i < levelStart; i++) {
            const TAabbTreeNode* a = out[i].a;
            const TAabbTreeNode* b = out[i].b;
            if (a->groups & b->groups & skipGroups)
                continue;
            if (a == b) {
                if (a->isLeaf())
                    continue;
                const TAabbTreeNode* a0 = firstChild(a);
                out.append(TAabbTreeWalk{a->child1, a->child1});
                out.append(TAabbTreeWalk{a0, a->child1});
                out.append(TAabbTreeWalk{a0, a0});
            } else if (!overlapsStrictly(a->box, b->box)) {
                continue;
            } else if (a->isLeaf() && b->isLeaf()) {
                out.append(TAabbTreeWalk{a, b});
                continue;
            } else if (a->isLeaf()) {
                out.append(TAabbTreeWalk{a, b->child1});
                out.append(TAabbTreeWalk{a, firstChild(b)});
            } else if (b->isLeaf()) {
                out.append(TAabbTreeWalk{a->child1, b});
                out.append(TAabbTreeWalk{firstChild(a), b});
            } else {
                const TAabbTreeNode* a0 = firstChild(a);
                const TAabbTreeNode* b0 = firstChild(b);
                out.append(TAabbTreeWalk{a->child1, b->child1});
                out.append(TAabbTreeWalk{a->child1, b0});
                out.append(TAabbTreeWalk{a0, b->child1});
                out.append(TAabbTreeWalk{a0, b0});
            }
            expanded = true;
        }
        const int levelCount = out.count() - levelStart;
        for (int i = 0; i < levelCount; i++)
            out[i] = out[levelStart + i];
        out.resize(levelCount);
    }
}

bool TAabbTree::queryWalks(const TAabbTreeWalk* walks, int count, TArray<TAabbTreePair>& out, int maxPairs,
                           uint32_t skipGroups)
{
    if (count <= 0)
        return true;
    const int end = out.count() + (maxPairs < INT32_MAX - out.count() ? maxPairs : INT32_MAX - out.count());
    // Only walks that can give a pair go on the stack: a subtree against itself that is no leaf, or two
    // different nodes whose boxes overlap; neither with a group bit of skipGroups shared by all their
    // leaves. The others would give nothing when popped, so leaving them out keeps the pairs and their
    // order and saves their stores and loads.
    auto mayPair = [skipGroups](const TAabbTreeNode* a, const TAabbTreeNode* b) {
        if (a->groups & b->groups & skipGroups)
            return false;
        return a == b ? !a->isLeaf() : overlapsStrictly(a->box, b->box);
    };
    WalkStack<TAabbTreeWalk> stack;
    TAabbTreeWalk* entries = stack.entries();
    int top = -1;
    auto push = [&](const TAabbTreeNode* a, const TAabbTreeNode* b) {
        if (mayPair(a, b))
            entries[++top] = TAabbTreeWalk{a, b};
    };
    // The first walk on top, so that the walks' pairs come in the walks' order.
    for (int i = count - 1; i >= 0; i--) {
        stack.keepRoomAbove(top);
        entries = stack.entries();
        push(walks[i].a, walks[i].b);
    }
    while (top >= 0) {
        const TAabbTreeNode* a = entries[top].a;
        const TAabbTreeNode* b = entries[top].b;
        top--;
        if (a == b) {
            // A subtree against itself: each side against itself, and the two sides against each other.
            const TAabbTreeNode* a0 = firstChild(a);
            push(a0, a0);
            push(a0, a->child1);
            push(a->child1, a->child1);
        } else if (a->isLeaf()) {
            if (b->isLeaf()) {
                if (out.count() >= end)
                    return false;
                out.append(TAabbTreePair{a->child0, b->child0});
                continue;
            }
            push(a, firstChild(b));
            push(a, b->child1);
        } else if (b->isLeaf()) {
            push(firstChild(a), b);
            push(a->child1, b);
        } else {
            const TAabbTreeNode* a0 = firstChild(a);
            const TAabbTreeNode* b0 = firstChild(b);
            push(a0, b0);
            push(a0, b->child1);
            push(a->child1, b0);
            push(a->child1, b->child1);
        }
        stack.keepRoomAbove(top);
        entries = stack.entries();
    }
    return true;
}

void TAabbTree::setMargin(float margin)
{
    mImpl->margin = margin;
}

void TAabbTree::optimize(int passes)
{
    TArray<TAabbTreeNode*, 128> leaves;
    TArray<TAabbTreeNode*, 128> stack;
    for (int pass = 0; pass < passes; pass++) {
        TAabbTreeNode* root = mImpl->root;
        if (!root || root->isLeaf())
            return;
        leaves.clear();
        stack.clear();
        stack.append(root);
        while (stack.count() > 0) {
            TAabbTreeNode* node = stack.removeAt(stack.count() - 1, false);
            if (node->isLeaf()) {
                leaves.append(node);
            } else {
                // child1 below child0 on the stack, so the leaves are listed child0 first.
                stack.append(node->child1);
                stack.append(firstChild(node));
            }
        }
        TAabbTreeNode* leaf = leaves[randomInt(0, leaves.count())];
        TAabbTreeNode* freedParent;
        mImpl->detachLeaf(leaf, freedParent);
        mImpl->placeLeaf(leaf, mImpl->root, freedParent);
    }
}

bool TAabbTree::isEmpty() const
{
    return mImpl->root == nullptr;
}

bool TAabbTree::getBounds(TAabb& out) const
{
    if (!mImpl->root)
        return false;
    out = mImpl->root->box;
    return true;
}

int TAabbTree::leafCount() const
{
    int leaves = 0;
    if (!mImpl->root)
        return 0;
    TArray<const TAabbTreeNode*, 128> stack;
    stack.append(mImpl->root);
    while (stack.count() > 0) {
        const TAabbTreeNode* node = stack.removeAt(stack.count() - 1, false);
        if (node->isLeaf()) {
            leaves++;
        } else {
            stack.append(firstChild(node));
            stack.append(node->child1);
        }
    }
    return leaves;
}

int TAabbTree::maxDepth() const
{
    struct Entry
    {
        const TAabbTreeNode* node;
        int depth;
    };
    int deepest = 0;
    if (!mImpl->root)
        return 0;
    TArray<Entry, 128> stack;
    stack.append(Entry{mImpl->root, 1});
    while (stack.count() > 0) {
        const Entry entry = stack.removeAt(stack.count() - 1, false);
        if (entry.depth > deepest)
            deepest = entry.depth;
        if (!entry.node->isLeaf()) {
            stack.append(Entry{firstChild(entry.node), entry.depth + 1});
            stack.append(Entry{entry.node->child1, entry.depth + 1});
        }
    }
    return deepest;
}

float TAabbTree::totalSize() const
{
    double size = 0.0;
    if (!mImpl->root)
        return 0.0f;
    TArray<const TAabbTreeNode*, 128> stack;
    stack.append(mImpl->root);
    while (stack.count() > 0) {
        const TAabbTreeNode* node = stack.removeAt(stack.count() - 1, false);
        const TVec3 extent = node->box.max - node->box.min;
        size += static_cast<double>(extent.x) * extent.y * extent.z + extent.x + extent.y + extent.z;
        if (!node->isLeaf()) {
            stack.append(firstChild(node));
            stack.append(node->child1);
        }
    }
    return static_cast<float>(size);
}

void TAabbTree::printStatistics() const
{
    TASSERT(mImpl->root != nullptr);
    const int leaves = leafCount();
    const float optimalDepth = std::ceil(std::log2(static_cast<float>(leaves)));
    printText(TString("Leafs: ") + leaves + " Optimal Depth: " + optimalDepth + " Depth: " + maxDepth() +
              " Total size: " + totalSize() + "\n");
}
