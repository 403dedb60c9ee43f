// A pair query split into walks and walked in parts, each part onto a list of its own, gives the whole
// query's pairs in the whole query's order once the parts' lists are joined: the physics broad phase walks
// the parts on different workers and relies on that for results that do not depend on the pool.
#include "core/geometry/TAabbTree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Trees
{
    TAabbTree a{0.02f};
    TAabbTree b{0.02f};
    std::vector<int> users;
};

// count boxes of 0.2-1.2 m spread over a 10 m cube, in tree a, and half as many in tree b; every third
// leaf of a is in group 1 and every fifth in group 2.
void fill(Trees& trees, int count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> place(0.0f, 10.0f);
    std::uniform_real_distribution<float> size(0.2f, 1.2f);
    trees.users.resize(size_t(count + count / 2));
    for (int i = 0; i < count + count / 2; i++) {
        const TVec3 min(place(random), place(random), place(random));
        const TVec3 max = min + TVec3(size(random), size(random), size(random));
        if (i < count)
            trees.a.insert(min, max, &trees.users[size_t(i)], (i % 3 == 0 ? 1u : 0u) | (i % 5 == 0 ? 2u : 0u));
        else
            trees.b.insert(min, max, &trees.users[size_t(i)]);
    }
}

// The walks of the split in parts runs of walks, each onto its own list, joined in order; capped when a
// part stopped at maxPairs.
std::vector<TAabbTreePair> walkInParts(const TArray<TAabbTreeWalk>& walks, int parts, int maxPairs, uint32_t skip,
                                       bool& capped)
{
    std::vector<TAabbTreePair> joined;
    capped = false;
    for (int part = 0; part < parts; part++) {
        const int first = walks.count() * part / parts;
        const int end = walks.count() * (part + 1) / parts;
        TArray<TAabbTreePair> pairs;
        capped |= !TAabbTree::queryWalks(walks.data() + first, end - first, pairs, maxPairs, skip);
        joined.insert(joined.end(), pairs.begin(), pairs.end());
    }
    return joined;
}

std::vector<TAabbTreePair> whole(const TAabbTree& a, const TAabbTree& b, uint32_t skip, int maxPairs, bool& capped)
{
    TArray<TAabbTreePair> pairs;
    capped = !a.queryPairs(b, pairs, maxPairs, skip);
    return std::vector<TAabbTreePair>(pairs.begin(), pairs.end());
}

bool samePairs(const std::vector<TAabbTreePair>& x, const std::vector<TAabbTreePair>& y)
{
    if (x.size() != y.size())
        return false;
    for (size_t i = 0; i < x.size(); i++) {
        if (x[i].userA != y[i].userA || x[i].userB != y[i].userB)
            return false;
    }
    return true;
}

TEST(TAabbTreeSplit, partsJoinedGiveTheWholeQueryInOrder)
{
    for (int count : {1, 2, 37, 400}) {
        Trees trees;
        fill(trees, count, uint32_t(count));
        struct Query
        {
            const TAabbTree* a;
            const TAabbTree* b;
            uint32_t skip;
        };
        const Query queries[] = {{&trees.a, &trees.a, 0}, {&trees.a, &trees.a, 1}, {&trees.a, &trees.a, 3},
                                 {&trees.a, &trees.b, 0}, {&trees.b, &trees.a, 2}};
        for (const Query& query : queries) {
            bool capped = false;
            const std::vector<TAabbTreePair> expected = whole(*query.a, *query.b, query.skip, INT32_MAX, capped);
            if (count == 400) {
                EXPECT_GT(expected.size(), 100u) << "the scene has pairs to split";
            }
            for (int minWalks : {1, 7, 64, 5000}) {
                TArray<TAabbTreeWalk> walks;
                query.a->splitPairs(*query.b, walks, minWalks, query.skip);
                if (count == 400 && minWalks > 1) {
                    EXPECT_GE(walks.count(), minWalks == 5000 ? 64 : minWalks);
                }
                for (int parts : {1, 3, 8}) {
                    SCOPED_TRACE(testing::Message() << count << " leaves, skip " << query.skip << ", "
                                                    << minWalks << " walks at least, " << parts << " parts");
                    bool partCapped = true;
                    EXPECT_TRUE(samePairs(walkInParts(walks, parts, INT32_MAX, query.skip, partCapped), expected));
                    EXPECT_FALSE(partCapped);
                }
            }
        }
    }
}

TEST(TAabbTreeSplit, emptyTreesGiveNoWalks)
{
    Trees trees;
    fill(trees, 10, 1);
    TAabbTree empty(0.02f);
    TArray<TAabbTreeWalk> walks;
    walks.append(TAabbTreeWalk{nullptr, nullptr});
    empty.splitPairs(trees.a, walks, 8);
    EXPECT_EQ(walks.count(), 0);
    trees.a.splitPairs(empty, walks, 8);
    EXPECT_EQ(walks.count(), 0);
    TArray<TAabbTreePair> pairs;
    EXPECT_TRUE(TAabbTree::queryWalks(nullptr, 0, pairs));
    EXPECT_EQ(pairs.count(), 0);
}

// All walks in one call stop where the whole query stops: the same first maxPairs pairs, and false.
TEST(TAabbTreeSplit, theCapHoldsAcrossWalks)
{
    Trees trees;
    fill(trees, 400, 9);
    bool capped = false;
    const std::vector<TAabbTreePair> all = whole(trees.a, trees.a, 0, INT32_MAX, capped);
    ASSERT_GT(all.size(), 20u);
    TArray<TAabbTreeWalk> walks;
    trees.a.splitPairs(trees.a, walks, 64);
    const int cap = int(all.size()) / 2;
    TArray<TAabbTreePair> pairs;
    EXPECT_FALSE(TAabbTree::queryWalks(walks.data(), walks.count(), pairs, cap));
    ASSERT_EQ(pairs.count(), cap);
    EXPECT_TRUE(samePairs(std::vector<TAabbTreePair>(pairs.begin(), pairs.end()),
                          std::vector<TAabbTreePair>(all.begin(), all.begin() + cap)));
    pairs.clear();
    EXPECT_TRUE(TAabbTree::queryWalks(walks.data(), walks.count(), pairs, int(all.size())));
}

} // namespace
