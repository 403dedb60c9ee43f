/*
 * Checks the tree's structure and queries in two ways. Small fixed scenes pin down edge cases:
 * shared faces, caps, margins, node reuse and stale proxies. TreeModel then drives a tree at
 * random while keeping a plain array of the same boxes, and after each burst the links, groups and
 * query results are compared with that array. Pair queries are also compared in order with a
 * simple recursive walk. Query results are sorted by user pointer before comparison wherever order
 * is not under test.
 */
#include "core/geometry/TAabbTree.h"

#include "core/math/Random.h"
#include "core/geometry/TRay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Slack around inner boxes in these trees, except where a test sets its own. TreeModel also uses
// it as the largest jitter per axis, so changing it changes how far the small moves go.
const float margin = 0.02f;

bool overlapsStrictly(const TAabb& a, const TAabb& b)
{
    return a.min.x < b.max.x && a.max.x > b.min.x && a.min.y < b.max.y && a.max.y > b.min.y && a.min.z < b.max.z &&
           a.max.z > b.min.z;
}

// Inclusive, so a box contains itself and a point on a face is inside. Passing a box with min
// equal to max turns this into the reference for point queries.
bool contains(const TAabb& outer, const TAabb& inner)
{
    return outer.min.x <= inner.min.x && outer.min.y <= inner.min.y && outer.min.z <= inner.min.z &&
           outer.max.x >= inner.max.x && outer.max.y >= inner.max.y && outer.max.z >= inner.max.z;
}

TAabb box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    return TAabb(TVec3(x0, y0, z0), TVec3(x1, y1, z1));
}

TAabbTreeProxy insert(TAabbTree& tree, const TAabb& b, void* user)
{
    return tree.insert(b.min, b.max, user);
}

// The order of hits follows the tree's shape, so lists are compared by address. Duplicates are
// kept: a leaf reported twice makes the comparison fail.
std::vector<void*> sorted(const TArray<void*>& found)
{
    std::vector<void*> list(found.begin(), found.end());
    std::sort(list.begin(), list.end());
    return list;
}

using PairList = std::vector<std::pair<void*, void*>>;

// With unordered set, the lower address goes first, because a tree queried against itself may give
// a pair either way round. For two different trees pass false: there the side tells which tree a
// user came from, and a swap must show as an error.
PairList sortedPairs(const TArray<TAabbTreePair>& found, bool unordered)
{
    PairList list;
    for (const TAabbTreePair& pair : found) {
        if (unordered && pair.userB < pair.userA)
            list.emplace_back(pair.userB, pair.userA);
        else
            list.emplace_back(pair.userA, pair.userB);
    }
    std::sort(list.begin(), list.end());
    return list;
}

// The two leaves span 0..3 in x, so their parent runs from -0.02 to 3.02. Depth counts nodes, not
// links: a lone leaf has depth 1, and a parent with two leaves has depth 2.
TEST(TAabbTree, firstLeafIsTheRootAndSecondGetsAParentGrownByTheMargin)
{
    TAabbTree tree(margin);
    int a = 0, b = 0;
    TAabbTreeProxy first = insert(tree, box(0, 0, 0, 1, 1, 1), &a);
    EXPECT_EQ(first.node->parent, nullptr);
    EXPECT_EQ(tree.leafCount(), 1);
    EXPECT_EQ(tree.maxDepth(), 1);

    TAabbTreeProxy second = insert(tree, box(2, 0, 0, 3, 1, 1), &b);
    ASSERT_NE(first.node->parent, nullptr);
    EXPECT_EQ(first.node->parent, second.node->parent);
    EXPECT_EQ(first.node->parent->parent, nullptr);
    const TAabb& parent = first.node->parent->box;
    EXPECT_FLOAT_EQ(parent.min.x, -margin);
    EXPECT_FLOAT_EQ(parent.max.x, 3 + margin);
    EXPECT_FLOAT_EQ(parent.min.y, -margin);
    EXPECT_FLOAT_EQ(parent.max.z, 1 + margin);
    // Leaves keep their exact boxes.
    EXPECT_EQ(first.node->box.max.x, 1.0f);
    EXPECT_EQ(second.node->box.min.x, 2.0f);
    EXPECT_EQ(tree.maxDepth(), 2);
}

// The boxes meet at x = 1. The query box starting there finds b alone, since a's maximum of 1 is
// not greater than 1, while the point at x = 1 counts as inside both.
TEST(TAabbTree, touchingBoxesAreNoOverlapButAPointOnTheFaceIsInside)
{
    TAabbTree tree(margin);
    int a = 0, b = 0;
    insert(tree, box(0, 0, 0, 1, 1, 1), &a);
    insert(tree, box(1, 0, 0, 2, 1, 1), &b);
    TArray<TAabbTreePair> pairs;
    tree.queryPairs(tree, pairs);
    EXPECT_EQ(pairs.count(), 0);

    TArray<void*> found;
    tree.queryBox(TVec3(1, 0.2f, 0.2f), TVec3(1.5f, 0.8f, 0.8f), found);
    EXPECT_EQ(sorted(found), std::vector<void*>{&b});
    found.clear();
    tree.queryPoint(TVec3(1, 0.5f, 0.5f), found);
    EXPECT_EQ(found.count(), 2);
}

// The first three boxes overlap one another, giving three pairs, and the fourth stands apart. A
// leaf paired with itself or a pair given in both directions would lengthen the list and fail.
TEST(TAabbTree, selfPairsComeOnceAndNeverWithThemselves)
{
    TAabbTree tree(margin);
    int users[4];
    insert(tree, box(0, 0, 0, 2, 2, 2), &users[0]);
    insert(tree, box(1, 1, 1, 3, 3, 3), &users[1]);
    insert(tree, box(1.5f, 1.5f, 1.5f, 4, 4, 4), &users[2]);
    insert(tree, box(10, 10, 10, 11, 11, 11), &users[3]);
    TArray<TAabbTreePair> pairs;
    tree.queryPairs(tree, pairs);
    // Already in the form sortedPairs gives: addresses rise with the array index, so each pair has
    // its lower address first and the pairs are in ascending order.
    const PairList expected = {{&users[0], &users[1]}, {&users[0], &users[2]}, {&users[1], &users[2]}};
    EXPECT_EQ(sortedPairs(pairs, true), expected);
}

// A pile of n boxes in one place overlaps in n(n-1)/2 pairs: the walk stops at the cap the caller gives,
// counted from what the list held before, and says so; the pairs it gives are a part of the full answer.
TEST(TAabbTree, pairQueryStopsAtItsCap)
{
    TAabbTree tree(margin);
    std::vector<int> users(100);
    for (int& user : users)
        insert(tree, box(0, 0, 0, 1, 1, 1), &user);
    TArray<TAabbTreePair> all;
    EXPECT_TRUE(tree.queryPairs(tree, all));
    ASSERT_EQ(all.count(), 4950);
    const PairList everyPair = sortedPairs(all, true);
    const struct
    {
        // before is how many pairs the list holds at the start, cap how many the query may add,
        // and complete the return value expected.
        int before, cap;
        bool complete;
    } cases[] = {{0, 1000, false}, {7, 1000, false}, {0, 4950, true}, {0, 4949, false}, {3, 0, false}};
    // A cap of exactly 4950 is still a complete answer, while 4949 is one short and gives false.
    // The cap of 0 must add nothing to the 3 pairs present, and the 7 earlier pairs do not use up
    // the cap of 1000, so that list ends at 1007.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cap);
        TArray<TAabbTreePair> pairs;
        for (int i = 0; i < c.before; i++)
            pairs.append(all[i]);
        EXPECT_EQ(tree.queryPairs(tree, pairs, c.cap), c.complete);
        // Holds for the complete case too, because its cap equals the number of pairs. A new case
        // with a cap above 4950 would need another expected count.
        EXPECT_EQ(pairs.count(), c.before + c.cap);
        for (const auto& pair : sortedPairs(pairs, true))
            EXPECT_TRUE(std::find(everyPair.begin(), everyPair.end(), pair) != everyPair.end());
    }
}

TEST(TAabbTree, smallMoveKeepsTheShapeAndFarMoveIsFoundAtTheNewPlace)
{
    TAabbTree tree(margin);
    int users[3];
    TAabbTreeProxy moving = insert(tree, box(0, 0, 0, 1, 1, 1), &users[0]);
    insert(tree, box(3, 0, 0, 4, 1, 1), &users[1]);
    insert(tree, box(6, 0, 0, 7, 1, 1), &users[2]);
    TAabbTreeNode* parent = moving.node->parent;
    // Copied, not referenced, so that a change made to the parent's box in place would show in the
    // comparison below.
    const TAabb parentBox = parent->box;

    // A shift of 0.01 is less than the margin of 0.02, so the leaf still fits in its parent and
    // neither the link nor the parent's box may change. The leaf itself must take the new box
    // exactly.
    tree.update(moving, TVec3(0.01f, 0, 0), TVec3(1.01f, 1, 1));
    EXPECT_EQ(moving.node->parent, parent);
    EXPECT_EQ(parent->box.min.x, parentBox.min.x);
    EXPECT_EQ(parent->box.max.x, parentBox.max.x);
    EXPECT_EQ(moving.node->box.min.x, 0.01f);

    tree.update(moving, TVec3(20, 5, 5), TVec3(21, 6, 6));
    TArray<void*> found;
    tree.queryBox(TVec3(19, 4, 4), TVec3(22, 7, 7), found);
    EXPECT_EQ(sorted(found), std::vector<void*>{&users[0]});
    found.clear();
    // Covers the old place but ends at x = 1.5, short of the leaves at 3 and 6, so a hit here
    // could only be the moved leaf still found where it was.
    tree.queryBox(TVec3(-1, -1, -1), TVec3(1.5f, 2, 2), found);
    EXPECT_EQ(found.count(), 0);
    EXPECT_EQ(tree.leafCount(), 3);
}

// Segments are tested against the closed unit box, so running in a face or along an edge is a hit.
// The near misses are 0.001 outside, well within the margin of 0.02: a leaf tested with a grown
// box would wrongly report them.
TEST(TAabbTree, segmentQueries)
{
    struct SegmentCase
    {
        const char* name;
        TVec3 from, to;
        bool hits;
    };
    const SegmentCase cases[] = {
        {"starts inside", {0.5f, 0.5f, 0.5f}, {5, 0.5f, 0.5f}, true},
        {"ends before", {-3, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}, false},
        {"ends inside", {-3, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, true},
        {"in the minimum x face", {0, 0.5f, -2}, {0, 0.5f, 3}, true},
        {"in the maximum x face", {1, 0.5f, -2}, {1, 0.5f, 3}, true},
        {"in the maximum y face", {-2, 1, 0.5f}, {3, 1, 0.5f}, true},
        {"along the maximum edge", {1, 1, -2}, {1, 1, 3}, true},
        {"parallel, just outside the maximum face", {1.001f, 0.5f, -2}, {1.001f, 0.5f, 3}, false},
        {"parallel, just outside the minimum face", {-0.001f, 0.5f, -2}, {-0.001f, 0.5f, 3}, false},
    };
    TAabbTree tree(margin);
    int a = 0;
    insert(tree, box(0, 0, 0, 1, 1, 1), &a);
    for (const SegmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        TArray<void*> found;
        tree.querySegment(c.from, c.to, found);
        EXPECT_EQ(found.count(), c.hits ? 1 : 0);
        // The ray's own test agrees with the query on every case, faces included.
        EXPECT_EQ(TRay(c.from, c.to).segmentOverlapsBox(box(0, 0, 0, 1, 1, 1), nullptr), c.hits);
    }
}

TEST(TAabbTree, removingEverythingEmptiesTheTreeAndFreedNodesAreReused)
{
    TAabbTree tree(margin);
    std::mt19937 engine(4);
    std::uniform_real_distribution<float> coordinate(-50, 50);
    const int count = 300; // 599 nodes: three blocks of 256
    std::vector<int> users(count);
    std::vector<TAabbTreeProxy> proxies;
    for (int i = 0; i < count; i++) {
        const TVec3 corner(coordinate(engine), coordinate(engine), coordinate(engine));
        proxies.push_back(tree.insert(corner, corner + TVec3(1, 1, 1), &users[i]));
    }
    // Climbs from each leaf to the root; the set drops the ancestors that leaves share, leaving
    // one entry per node in use.
    std::set<TAabbTreeNode*> used;
    for (const TAabbTreeProxy& proxy : proxies)
        for (TAabbTreeNode* node = proxy.node; node; node = node->parent)
            used.insert(node);
    // A binary tree whose inner nodes have two children has one inner node fewer than leaves: 300
    // + 299 = 599.
    EXPECT_EQ(used.size(), 2u * count - 1);

    for (const TAabbTreeProxy& proxy : proxies)
        EXPECT_TRUE(tree.remove(proxy));
    EXPECT_EQ(tree.leafCount(), 0);
    EXPECT_EQ(tree.maxDepth(), 0);
    TArray<void*> found;
    tree.queryBox(TVec3(-100, -100, -100), TVec3(100, 100, 100), found);
    tree.querySegment(TVec3(-100, 0, 0), TVec3(100, 0, 0), found);
    tree.queryPoint(TVec3(0, 0, 0), found);
    TArray<TAabbTreePair> pairs;
    tree.queryPairs(tree, pairs);
    EXPECT_EQ(found.count(), 0);
    EXPECT_EQ(pairs.count(), 0);

    // The second filling needs no more nodes than the first, so each new leaf and its parent must
    // come from the set gathered before the removals. A node outside it would mean freed ones were
    // passed over. The first leaf becomes the root, hence the check for a parent.
    for (int i = 0; i < count; i++) {
        const TVec3 corner(coordinate(engine), coordinate(engine), coordinate(engine));
        TAabbTreeProxy proxy = tree.insert(corner, corner + TVec3(1, 1, 1), &users[i]);
        EXPECT_EQ(used.count(proxy.node), 1u);
        if (proxy.node->parent) {
            EXPECT_EQ(used.count(proxy.node->parent), 1u);
        }
    }
    EXPECT_EQ(tree.leafCount(), count);
}

TEST(TAabbTree, clearKeepsTheMargin)
{
    TAabbTree tree(0.5f);
    int a = 0, b = 0;
    insert(tree, box(0, 0, 0, 1, 1, 1), &a);
    tree.clear();
    EXPECT_EQ(tree.leafCount(), 0);
    TAabbTreeProxy first = insert(tree, box(0, 0, 0, 1, 1, 1), &a);
    // A second leaf is needed because the margin shows in a parent's box, and a lone leaf has no
    // parent.
    insert(tree, box(2, 0, 0, 3, 1, 1), &b);
    EXPECT_FLOAT_EQ(first.node->parent->box.min.x, -0.5f);
    // The new margin applies to boxes built from here on: the third leaf ends at x = 6, so its
    // parent must end at 6.25.
    tree.setMargin(0.25f);
    int c = 0;
    TAabbTreeProxy third = insert(tree, box(5, 0, 0, 6, 1, 1), &c);
    EXPECT_FLOAT_EQ(third.node->parent->box.max.x, 6.25f);
}

TEST(TAabbTree, printStatistics)
{
    TAabbTree tree(margin);
    int users[3];
    for (int i = 0; i < 3; i++)
        insert(tree, box(2.0f * i, 0, 0, 2.0f * i + 1, 1, 1), &users[i]);
    // Capturing has to start before the call that prints, or the text would go past the test.
    testing::internal::CaptureStdout();
    tree.printStatistics();
    const std::string printed = testing::internal::GetCapturedStdout();
    // rfind with position 0 is a prefix test: the result is 0 only when the output begins with
    // this text. The figure after the prefix is left open. Depth 3 follows from three leaves in a
    // binary tree: one sits beside an inner node that holds the other two.
    EXPECT_EQ(printed.rfind("Leafs: 3 Optimal Depth: 2.0 Depth: 3 Total size: ", 0), 0u) << printed;
    EXPECT_EQ(printed.back(), '\n');
}

// remove(b); c = insert(...); remove(b): the second remove must not take c, which got b's node.
TEST(TAabbTree, aStaleProxyIsCaughtAndNeverAliasesTheLeafThatReusedItsNode)
{
    TAabbTree tree(margin);
    int a = 0, b = 0, c = 0;
    insert(tree, box(0, 0, 0, 1, 1, 1), &a);
    // Kept after its leaf is removed. Once c is inserted, both proxies hold the same node pointer,
    // so the tree cannot tell them apart by the node alone.
    const TAabbTreeProxy stale = insert(tree, box(2, 0, 0, 3, 1, 1), &b);
    ASSERT_TRUE(tree.remove(stale));
    const TAabbTreeProxy reused = insert(tree, box(4, 0, 0, 5, 1, 1), &c);
    ASSERT_EQ(reused.node, stale.node) << "the freed node is handed straight back";
    TAabbTree other(margin);
    const TAabbTreeProxy foreign = insert(other, box(0, 0, 0, 1, 1, 1), &a);
#ifndef NDEBUG
    // EXPECT_DEATH runs its statement in a child process, so the tree in this process stays as it
    // was and the next check can use it. The expected text must appear in what the dying process
    // writes to stderr.
    EXPECT_DEATH(tree.remove(stale), "isLiveLeaf");
    EXPECT_DEATH(tree.update(stale, TVec3(0, 0, 0), TVec3(1, 1, 1)), "isLiveLeaf");
    EXPECT_DEATH(tree.update(foreign, TVec3(0, 0, 0), TVec3(1, 1, 1)), "isLiveLeaf");
    tree.clear();
    EXPECT_DEATH(tree.remove(reused), "isLiveLeaf");
#else
    // With NDEBUG set the assertion is gone, and a bad proxy has to be refused with a false return
    // and a printed message instead.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(tree.remove(stale));
    EXPECT_FALSE(tree.update(stale, TVec3(0, 0, 0), TVec3(1, 1, 1)));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("refused"), std::string::npos);
    TArray<void*> found;
    // Finding a and c shows that the refused remove did not take out the leaf now living in the
    // reused node.
    tree.queryBox(TVec3(-10, -10, -10), TVec3(10, 10, 10), found);
    std::vector<void*> expected{&a, &c};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted(found), expected);
    tree.clear();
    EXPECT_FALSE(tree.remove(reused));
    (void)foreign;
#endif
}

// A tree driven by random inserts, moves (within the margin and far), resizes, removals and optimize
// passes, checked against a scan of every box after each burst of changes.
// The pair walk in its plain form: every walk popped is tested, and a pair of subtrees pushes its child
// pairs whatever they hold. The last pushed is popped first, so the recursion visits them in reverse.
void referenceWalk(const TAabbTreeNode* a, const TAabbTreeNode* b, uint32_t skipGroups, PairList& out)
{
    // An inner node's groups are those shared by the leaves below it, so a skipped group set in
    // both nodes rules out every pair beneath them. Groups 3 and 1 with skip 1 give 1 and end the
    // walk; a skip of 0 never does.
    if (a->groups & b->groups & skipGroups)
        return;
    // In a leaf child0 holds the user pointer, not a node. These two casts are therefore used only
    // in the branches where the node concerned is known to be an inner one.
    const TAabbTreeNode* a0 = static_cast<const TAabbTreeNode*>(a->child0);
    const TAabbTreeNode* b0 = static_cast<const TAabbTreeNode*>(b->child0);
    if (a == b) {
        // A node against itself splits into each child with itself and the two children with each
        // other once. That gives each pair a single time, and a leaf reached this way pairs with
        // nothing.
        if (a->isLeaf())
            return;
        referenceWalk(a->child1, a->child1, skipGroups, out);
        referenceWalk(a0, a->child1, skipGroups, out);
        referenceWalk(a0, a0, skipGroups, out);
    } else if (!overlapsStrictly(a->box, b->box)) {
        // Ancestors contain the exact boxes of their leaves, so if two nodes do not overlap, no
        // leaves below them can.
        return;
    } else if (a->isLeaf() && b->isLeaf()) {
        out.emplace_back(a->child0, b->child0);
    } else if (a->isLeaf()) {
        referenceWalk(a, b->child1, skipGroups, out);
        referenceWalk(a, b0, skipGroups, out);
    } else if (b->isLeaf()) {
        referenceWalk(a->child1, b, skipGroups, out);
        referenceWalk(a0, b, skipGroups, out);
    } else {
        referenceWalk(a->child1, b->child1, skipGroups, out);
        referenceWalk(a->child1, b0, skipGroups, out);
        referenceWalk(a0, b->child1, skipGroups, out);
        referenceWalk(a0, b0, skipGroups, out);
    }
}

// Keeps both the order and the sides of the pairs, unlike sortedPairs, since the order itself is
// what gets compared.
PairList inOrder(const TArray<TAabbTreePair>& found)
{
    PairList list;
    for (const TAabbTreePair& pair : found)
        list.emplace_back(pair.userA, pair.userB);
    return list;
}

// A tree and a plain array of items that receive the same changes, so a scan of the array gives
// the expected answer to any query. The tree stores the items' addresses as user pointers, so the
// array must not be resized once step has run. The checks use fatal assertions, which leave only
// the method they are in: callers have to test HasFatalFailure after them.
class TreeModel
{
public:
    TreeModel(unsigned seed, int capacity) : engine(seed), tree(margin), items(capacity) {}

    // The corner lies within extent of the origin on each axis, and the sides grow from it by up
    // to size, so a box can reach extent + size. Sides may be close to zero.
    TAabb randomBox(float extent, float size)
    {
        std::uniform_real_distribution<float> place(-extent, extent), side(0.0f, size);
        const TVec3 corner(place(engine), place(engine), place(engine));
        return TAabb(corner, corner + TVec3(side(engine), side(engine), side(engine)));
    }

    // Makes one random change to the tree and the matching item together. A free slot is filled
    // whatever the action says; a live one is jittered in 5 of 11 cases, moved far in 2, removed
    // in 2, and in one case each the tree is optimized or the groups change. In the long run about
    // 11 of 13 slots are live.
    void step()
    {
        Item& item = items[engine() % items.size()];
        const unsigned action = engine() % 11;
        if (!item.proxy.node) {
            item.box = randomBox(20, 3);
            item.groups = engine() % 4;
            item.proxy = tree.insert(item.box.min, item.box.max, &item, item.groups);
        } else if (action < 5) {
            // Jitter of up to the margin: mostly the lazy path.
            std::uniform_real_distribution<float> jitter(-margin, margin);
            const TVec3 shift(jitter(engine), jitter(engine), jitter(engine));
            // The model's box is changed first and the tree is given those very values, so both
            // hold the same floats and exact comparisons stay valid.
            item.box = TAabb(item.box.min + shift, item.box.max + shift);
            ASSERT_TRUE(tree.update(item.proxy, item.box.min, item.box.max));
        } else if (action < 7) {
            item.box = randomBox(20, 3);
            ASSERT_TRUE(tree.update(item.proxy, item.box.min, item.box.max));
        } else if (action < 9) {
            ASSERT_TRUE(tree.remove(item.proxy));
            // A null node marks the slot as free. Without this reset the next step on this item
            // would hand the tree a proxy it no longer accepts.
            item.proxy = TAabbTreeProxy();
        } else if (action < 10) {
            // May reshape the tree but changes no item, so the expected answers stay the same.
            tree.optimize(2);
        } else {
            item.groups = engine() % 4;
            // The groups of the leaf's ancestors depend on this value, which checkStructure
            // verifies on the way up from each leaf.
            ASSERT_TRUE(tree.setGroups(item.proxy, item.groups));
        }
    }

    int liveCount() const
    {
        int live = 0;
        for (const Item& item : items)
            live += item.proxy.node != nullptr;
        return live;
    }

    // Every ancestor holds the leaf's exact box, links agree both ways, and all leaves share one root.
    void checkStructure() const
    {
        const TAabbTreeNode* root = nullptr;
        for (const Item& item : items) {
            if (!item.proxy.node)
                continue;
            ASSERT_TRUE(item.proxy.node->isLeaf());
            ASSERT_EQ(item.proxy.node->child0, &item);
            ASSERT_EQ(item.proxy.node->groups, item.groups);
            const TAabbTreeNode* node = item.proxy.node;
            while (node->parent) {
                const TAabbTreeNode* parent = node->parent;
                ASSERT_TRUE(parent->child0 == node || parent->child1 == node);
                // Queries can discard a subtree by its box, so a leaf sticking out of an ancestor
                // could be missed.
                ASSERT_TRUE(contains(parent->box, item.proxy.node->box));
                // An inner node's groups are those every leaf below it has.
                ASSERT_EQ(parent->groups, static_cast<const TAabbTreeNode*>(parent->child0)->groups & parent->child1->groups);
                node = parent;
            }
            // The first live item sets the root; a later leaf that climbs to another node belongs
            // to a part cut off from the tree.
            if (!root)
                root = node;
            ASSERT_EQ(node, root);
        }
        // The loop sees live items alone, so the count is what reveals a removed leaf that is
        // still counted.
        ASSERT_EQ(tree.leafCount(), liveCount());
    }

    // Compares each kind of query with a scan over the items, on the current state of the model.
    // It draws query boxes from the same engine as step, so adding or dropping a draw here changes
    // the steps that follow.
    void checkQueries(const TreeModel& other)
    {
        for (int q = 0; q < 20; q++) {
            const TAabb query = randomBox(22, 8);
            TArray<void*> found;
            tree.queryBox(query.min, query.max, found);
            std::vector<void*> expected;
            for (Item& item : items)
                if (item.proxy.node && overlapsStrictly(item.box, query))
                    expected.push_back(&item);
            std::sort(expected.begin(), expected.end());
            ASSERT_EQ(sorted(found), expected) << "box query " << q;

            // The segment is the diagonal of the query box. TRay's own box test is the reference,
            // so this shows that tree and ray agree, faces included.
            const TRay ray(query.min, query.max);
            found.clear();
            tree.querySegment(query.min, query.max, found);
            expected.clear();
            for (Item& item : items)
                if (item.proxy.node && ray.segmentOverlapsBox(item.box, nullptr))
                    expected.push_back(&item);
            std::sort(expected.begin(), expected.end());
            ASSERT_EQ(sorted(found), expected) << "segment query " << q;

            found.clear();
            tree.queryPoint(query.min, found);
            expected.clear();
            for (Item& item : items)
                if (item.proxy.node && contains(item.box, TAabb(query.min, query.min)))
                    expected.push_back(&item);
            std::sort(expected.begin(), expected.end());
            ASSERT_EQ(sorted(found), expected) << "point query " << q;
        }

        TArray<TAabbTreePair> pairs;
        tree.queryPairs(tree, pairs);
        PairList expected;
        // Starting j after i yields each pair once, and min and max put the lower address first,
        // the form sortedPairs gives for unordered pairs.
        for (size_t i = 0; i < items.size(); i++)
            for (size_t j = i + 1; j < items.size(); j++)
                if (items[i].proxy.node && items[j].proxy.node && overlapsStrictly(items[i].box, items[j].box))
                    expected.emplace_back(std::min<void*>(&items[i], &items[j]), std::max<void*>(&items[i], &items[j]));
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(sortedPairs(pairs, true), expected) << "self pairs";

        // Leaves that share a skipped group are no pair; every other pair still comes.
        for (uint32_t skip : {1u, 3u}) {
            pairs.clear();
            tree.queryPairs(tree, pairs, INT32_MAX, skip);
            PairList kept;
            // Drops a pair when both items share a group within skip. Groups 3 and 2 stay a pair
            // with skip 1, as 3 & 2 & 1 is 0, but not with skip 3, where the result is 2.
            // Filtering a sorted list leaves kept sorted.
            for (const auto& pair : expected) {
                if (!(static_cast<Item*>(pair.first)->groups & static_cast<Item*>(pair.second)->groups & skip))
                    kept.push_back(pair);
            }
            ASSERT_EQ(sortedPairs(pairs, true), kept) << "self pairs skipping groups " << skip;
        }

        // The walk leaves out what can give no pair before it is stacked: the pairs and their order (which
        // the physics step's results follow) are the plain walk's, and so is where a cap stops them.
        for (const TAabbTree* second : {static_cast<const TAabbTree*>(&tree), &other.tree}) {
            for (uint32_t skip : {0u, 1u, 3u}) {
                // The reference walk needs nodes to begin from, and splitPairs supplies them.
                // Without any walks the reference stays empty and the query must give nothing.
                TArray<TAabbTreeWalk> roots;
                tree.splitPairs(*second, roots, 1, skip);
                PairList reference;
                for (const TAabbTreeWalk& walk : roots)
                    referenceWalk(walk.a, walk.b, skip, reference);
                pairs.clear();
                ASSERT_TRUE(tree.queryPairs(*second, pairs, INT32_MAX, skip));
                ASSERT_EQ(inOrder(pairs), reference) << "pair order, skipping groups " << skip;
                // A third of the pairs, rounded down: of 10 pairs the query must give the first 3
                // and return false. With no pairs the cap is 0 and the query still counts as
                // complete.
                const int cap = int(reference.size() / 3);
                pairs.clear();
                ASSERT_EQ(tree.queryPairs(*second, pairs, cap, skip), reference.size() <= size_t(cap));
                ASSERT_EQ(inOrder(pairs), PairList(reference.begin(), reference.begin() + cap)) << "capped";
            }
        }

        // Here the sides matter: userA has to come from this tree and userB from the other, so the
        // pairs are sorted without swapping and each combination of items is scanned.
        pairs.clear();
        tree.queryPairs(other.tree, pairs);
        expected.clear();
        for (const Item& a : items)
            for (const Item& b : other.items)
                if (a.proxy.node && b.proxy.node && overlapsStrictly(a.box, b.box))
                    expected.emplace_back(const_cast<Item*>(&a), const_cast<Item*>(&b));
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(sortedPairs(pairs, false), expected) << "pairs with the other tree";
    }

    // One slot of the model. box and groups are what the tree's leaf should hold while proxy has a
    // node; while it has none they are leftovers and the scans pass over the slot.
    struct Item
    {
        TAabb box;
        TAabbTreeProxy proxy;
        uint32_t groups = 0;
    };

    std::mt19937 engine;
    TAabbTree tree;
    std::vector<Item> items;
};

TEST(TAabbTree, randomChangesAgreeWithABruteForceScan)
{
    // The model draws from an engine of its own; this seeds the separate generator of
    // core/math/Random.h.
    seedRandom(5);
    TreeModel model(11, 400);
    TreeModel other(12, 150);
    for (int i = 0; i < 300; i++)
        other.step();
    for (int burst = 0; burst < 30; burst++) {
        SCOPED_TRACE(burst);
        for (int i = 0; i < 200; i++)
            model.step();
        model.checkStructure();
        // A fatal assertion inside checkStructure returns from that method only, so without this
        // test the queries would go on with a tree already known to be broken.
        if (HasFatalFailure())
            return;
        model.checkQueries(other);
        if (HasFatalFailure())
            return;
    }
    // Random insertion keeps the tree shallow: far from the 2n - 1 of a chain.
    const int depth = model.tree.maxDepth();
    RecordProperty("maxDepth", depth);
    RecordProperty("leafCount", model.tree.leafCount());
    // With more than 256 live leaves the least possible depth is 10, so the limit leaves ample
    // room for an uneven tree while still catching one that degenerates.
    EXPECT_LT(depth, 40);
}

TEST(TAabbTree, sortedInsertionDepthIsReportedAndOptimizeKeepsItCorrect)
{
    seedRandom(6);
    TAabbTree tree(margin);
    const int count = 1000;
    std::vector<int> users(count);
    // Unit boxes spaced 1.5 apart, inserted from left to right, leave gaps of 0.5 so that no two
    // overlap.
    for (int i = 0; i < count; i++)
        tree.insert(TVec3(1.5f * i, 0, 0), TVec3(1.5f * i + 1, 1, 1), &users[i]);
    const int sortedDepth = tree.maxDepth();
    RecordProperty("sortedInsertionMaxDepth", sortedDepth);
    EXPECT_GE(sortedDepth, 10); // at least log2 of the leaf count
    tree.optimize(2000);
    // Recorded without a limit: what the test demands after optimize is the same leaf count and
    // correct answers.
    RecordProperty("afterOptimizeMaxDepth", tree.maxDepth());
    EXPECT_EQ(tree.leafCount(), count);
    for (int i = 0; i < count; i += 97) {
        TArray<void*> found;
        // Lies inside leaf i and at least 0.5 away from its neighbours, so exactly one hit is
        // right. The stride of 97 samples 11 leaves across the row.
        tree.queryBox(TVec3(1.5f * i + 0.25f, 0.25f, 0.25f), TVec3(1.5f * i + 0.75f, 0.75f, 0.75f), found);
        ASSERT_EQ(sorted(found), std::vector<void*>{&users[i]});
    }
}

TEST(TAabbTree, pairQueriesMayRunAtTheSameTime)
{
    TreeModel model(21, 500);
    for (int i = 0; i < 1500; i++)
        model.step();
    TArray<TAabbTreePair> single;
    model.tree.queryPairs(model.tree, single);
    const PairList expected = sortedPairs(single, true);
    PairList results[2];
    std::thread workers[2];
    for (int w = 0; w < 2; w++) {
        // The tree is shared and must not change while the workers run. Each has its own pair list
        // and writes its own element of results, and w is captured by value because the loop goes
        // on changing it.
        workers[w] = std::thread([&model, &results, w] {
            TArray<TAabbTreePair> pairs;
            model.tree.queryPairs(model.tree, pairs);
            results[w] = sortedPairs(pairs, true);
        });
    }
    // Both workers must have finished before results is read.
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(results[0], expected);
    EXPECT_EQ(results[1], expected);
}

} // namespace
