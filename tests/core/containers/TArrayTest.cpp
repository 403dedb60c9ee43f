/*
 * Checks the growth, element lifetime, ordering and move behaviour of TArray, with and without
 * inline room. Counted keeps a shared tally of live objects, which tests reset before use and
 * expect back at 0 once the array's scope has closed. usesInlineRoom tells from addresses whether
 * elements lie inside the array object or on the heap. TString elements show ownership instead: an
 * unchanged character pointer proves a move, and a changed copy must leave its source alone.
 */
#include "core/containers/TArray.h"
#include "core/text/TString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Counts live objects so that constructions and destructions can be seen to balance.
struct Counted
{
    static int live;
    Counted(int v = 0) : value(v) { live++; }
    Counted(const Counted& other) : value(other.value) { live++; }
    // Assignment reuses an object that already lives, so the tally must not change.
    Counted& operator=(const Counted& other) = default;
    ~Counted() { live--; }
    int value;
};
int Counted::live = 0;

template <class Array>
std::vector<int> valuesOf(const Array& array)
{
    std::vector<int> values;
    for (const auto& element : array)
        values.push_back(element.value);
    return values;
}

// The elements are inline when data points between the start and the end of the array object
// itself; a heap buffer or a null pointer lies outside.
template <class T, int N>
bool usesInlineRoom(const TArray<T, N>& array)
{
    const void* data = array.data();
    return data >= static_cast<const void*>(&array) && data < static_cast<const void*>(&array + 1);
}

} // namespace

TEST(TArray, growthFollowsTwiceCapacityPlusOne)
{
    struct Step
    {
        int appends;
        int capacity;
    };
    // From no room the capacities run 0, 1, 3, 7, 15, 31. The steps sit on both sides of a growth:
    // three appends still fit in 3, the fourth needs 2 * 3 + 1 = 7.
    const Step withoutRoom[] = {{0, 0}, {1, 1}, {2, 3}, {3, 3}, {4, 7}, {8, 15}, {16, 31}};
    for (const Step& step : withoutRoom) {
        SCOPED_TRACE(step.appends);
        TArray<int> array;
        for (int i = 0; i < step.appends; i++)
            array.append(i);
        EXPECT_EQ(array.capacity(), step.capacity);
        EXPECT_EQ(array.count(), step.appends);
        if (step.appends == 0) {
            EXPECT_EQ(array.data(), nullptr);
        }
    }
    // Inline room counts as the first capacity, so the ninth append goes to 2 * 8 + 1 = 17 and
    // leaves the inline room; the next sizes are 35 and 71.
    const Step withEight[] = {{0, 8}, {8, 8}, {9, 17}, {17, 17}, {18, 35}, {36, 71}};
    for (const Step& step : withEight) {
        SCOPED_TRACE(step.appends);
        TArray<int, 8> array;
        for (int i = 0; i < step.appends; i++)
            array.append(i);
        EXPECT_EQ(array.capacity(), step.capacity);
        EXPECT_EQ(usesInlineRoom(array), step.appends <= 8);
        for (int i = 0; i < step.appends; i++)
            ASSERT_EQ(array[i], i);
    }
}

TEST(TArray, reserveIsExactAndResizeKeepsTheBuffer)
{
    TArray<int, 4> array;
    array.reserve(3);
    EXPECT_EQ(array.capacity(), 4);
    EXPECT_TRUE(usesInlineRoom(array));
    // Growth by append would have given 2 * 4 + 1 = 9; reserve gives the 10 asked for. The smaller
    // request above changes nothing, as 3 fits in the inline room.
    array.reserve(10);
    EXPECT_EQ(array.capacity(), 10);
    array.resize(6);
    EXPECT_EQ(array.count(), 6);
    array.resize(2);
    EXPECT_EQ(array.count(), 2);
    EXPECT_EQ(array.capacity(), 10);
    array.clear();
    EXPECT_EQ(array.count(), 0);
    EXPECT_EQ(array.capacity(), 10);
}

// A fallible reserve takes what it can have as reserve does, and leaves the array as it was, elements and
// buffer, when the memory cannot be had (a request past what the allocator serves; the address sanitizer,
// which would report it, returns null in the child process that runs it).
TEST(TArray, tryReserveKeepsTheArrayWhenMemoryCannotBeHad)
{
    // Elements of 1 MB make the element count INT32_MAX come to about 2 PB while the count itself
    // still fits an int.
    struct Big
    {
        char bytes[1 << 20];
    };
    TArray<Big> array;
    array.add().bytes[0] = 7;
    ASSERT_TRUE(array.tryReserve(10));
    EXPECT_EQ(array.capacity(), 10);
    EXPECT_EQ(array.count(), 1);
    EXPECT_EQ(array[0].bytes[0], 7);

    const char* old = std::getenv("ASAN_OPTIONS");
    // The text is copied before setenv, which may invalidate what getenv returned. Later the old
    // pointer is tested for null only.
    const std::string saved = old ? old : "";
    setenv("ASAN_OPTIONS", (saved + ":allocator_may_return_null=1").c_str(), 1);
    // In this style the child starts the test program anew, so the sanitizer reads the changed
    // options at startup; a mere fork would go on with those already read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 2 PB: more than a 64-bit process can map, and than the sanitizer serves.
    EXPECT_EXIT(
        {
            const bool had = array.tryReserve(INT32_MAX);
            std::_Exit(!had && array.capacity() == 10 && array.count() == 1 && array[0].bytes[0] == 7 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    // Puts the environment back for the tests that follow, and removes the variable when it was
    // not set before, instead of leaving it empty.
    if (old)
        setenv("ASAN_OPTIONS", saved.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
}

// Growing for overwrite keeps the elements before the old count, grows as append does (so that a count
// creeping up step by step does not move the buffer each time) and shrinks as resize.
TEST(TArray, resizeForOverwriteKeepsTheHeadAndGrowsAsAppendDoes)
{
    TArray<int> array;
    for (int i = 0; i < 5; i++)
        array.append(i);
    const int capacity = array.capacity();
    // Five appends leave a capacity of 7, so a count of 8 forces one growth to 15. The count of 9
    // further down then fits, and the buffer must not move. Values past the old count are not
    // checked, since nothing promises them.
    array.resizeForOverwrite(capacity + 1);
    EXPECT_EQ(array.count(), capacity + 1);
    EXPECT_EQ(array.capacity(), 2 * capacity + 1);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(array[i], i);
    const int* buffer = array.data();
    array.resizeForOverwrite(capacity + 2);
    EXPECT_EQ(array.data(), buffer);
    array.resizeForOverwrite(3);
    EXPECT_EQ(array.count(), 3);
    EXPECT_EQ(array.capacity(), 2 * capacity + 1);
    EXPECT_EQ(array[2], 2);
}

TEST(TArray, resizeDefaultConstructsClassElementsAndDestroysDroppedOnes)
{
    struct Point
    {
        float x = 0, y = 0, z = 0;
    };
    TArray<Point> points;
    points.resize(3);
    for (const Point& p : points)
        EXPECT_TRUE(p.x == 0 && p.y == 0 && p.z == 0);

    // live is shared by the whole program, so it starts from 0 here whatever ran before.
    Counted::live = 0;
    {
        TArray<Counted, 2> array;
        // Five elements outgrow the inline room of two. A tally of exactly 5 means that no
        // elements linger in the inline room after the move to the heap.
        array.resize(5);
        EXPECT_EQ(Counted::live, 5);
        array.resize(1);
        EXPECT_EQ(Counted::live, 1);
        // add returns a reference to the new last element, which is index 1 after the shrink to
        // one.
        array.add().value = 7;
        EXPECT_EQ(array[1].value, 7);
    }
    EXPECT_EQ(Counted::live, 0);
}

TEST(TArray, removeAtFillsTheHoleOrKeepsOrder)
{
    struct Case
    {
        const char* name;
        int index;
        bool keepOrder;
        std::vector<int> after;
    };
    // All cases start from 1, 2, 3, 4. Without order the last element moves into the hole, so
    // removing index 1 gives 1, 4, 3; with order the tail shifts down to 1, 3, 4.
    const Case cases[] = {
        {"middle, last fills the hole", 1, false, {1, 4, 3}},
        {"middle, order kept", 1, true, {1, 3, 4}},
        {"last element", 3, false, {1, 2, 3}},
        {"first, order kept", 0, true, {2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counted::live = 0;
        {
            TArray<Counted, 2> array;
            for (int v : {1, 2, 3, 4})
                array.append(Counted(v));
            const Counted removed = array.removeAt(c.index, c.keepOrder);
            // The array holds 1 to 4 at indices 0 to 3, so the value returned must be the index
            // plus one.
            EXPECT_EQ(removed.value, c.index + 1);
            EXPECT_EQ(valuesOf(array), c.after);
            EXPECT_EQ(Counted::live, 4); // three left plus the one returned
        }
        EXPECT_EQ(Counted::live, 0);
    }
}

TEST(TArray, insertAtFrontMiddleEndAndIntoEmpty)
{
    struct Case
    {
        const char* name;
        std::vector<int> before;
        int index;
        std::vector<int> after;
    };
    const Case cases[] = {
        {"into empty", {}, 0, {9}},
        {"front", {1, 2, 3}, 0, {9, 1, 2, 3}},
        {"middle", {1, 2, 3}, 1, {1, 9, 2, 3}},
        {"end appends", {1, 2, 3}, 3, {1, 2, 3, 9}},
        {"at full inline room", {1, 2}, 1, {1, 9, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counted::live = 0;
        {
            TArray<Counted, 2> array;
            for (int v : c.before)
                array.append(Counted(v));
            // The temporary is destroyed at the end of this statement, so the tally below counts
            // the array's elements alone.
            array.insert(c.index, Counted(9));
            EXPECT_EQ(valuesOf(array), c.after);
            EXPECT_EQ(Counted::live, static_cast<int>(c.after.size()));
        }
        EXPECT_EQ(Counted::live, 0);
    }
}

// The argument may be an element of the same array: growth frees its buffer, and insertion shifts it.
TEST(TArray, appendAndInsertOfOwnElements)
{
    TArray<TString, 2> array;
    array.append("a long string that lives on the heap");
    array.append("b");
    // Growth replaces the buffer in which the argument lies, so its value must be secured before
    // the old elements go.
    array.append(array[0]); // at full capacity
    EXPECT_STREQ(array[2].c_str(), "a long string that lives on the heap");
    array.insert(0, array[1]); // the shift overwrites the source
    EXPECT_STREQ(array[0].c_str(), "b");
    EXPECT_STREQ(array[1].c_str(), "a long string that lives on the heap");
    EXPECT_STREQ(array[2].c_str(), "b");
    // The array is now b, long, b, long with a capacity of 5, so nothing is reallocated. The
    // source at index 3 moves to index 4 during the shift, and the inserted value must still be
    // the long string.
    array.insert(1, array[3]);
    EXPECT_STREQ(array[1].c_str(), "a long string that lives on the heap");
    EXPECT_EQ(array.count(), 5);
}

TEST(TArray, insertSortedKeepsUniqueAddressesInOrder)
{
    // Pointers into one array have a defined order that follows the indices, so the expected set
    // can be written as indices.
    int items[8] = {};
    TArray<int*> set;
    const int order[] = {5, 1, 7, 1, 3, 5, 0, 7, 2};
    for (int i : order) {
        const int before = set.count();
        const bool inserted = set.insertSorted(&items[i]);
        // The result must agree with the count: true when the address was new, false for the
        // repeated 1, 5 and 7. Nine calls thus leave six entries.
        EXPECT_EQ(inserted, set.count() == before + 1);
    }
    ASSERT_EQ(set.count(), 6);
    const int expected[] = {0, 1, 2, 3, 5, 7};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(set[i], &items[expected[i]]);
    EXPECT_FALSE(set.insertSorted(&items[3]));
    EXPECT_EQ(set.count(), 6);
}

TEST(TArray, copyOwnsItsElementsAndItsInlineRoom)
{
    TArray<TString, 2> small;
    small.append("x");
    TArray<TString, 2> copy(small);
    EXPECT_TRUE(usesInlineRoom(copy));
    // Changing the copy must not reach the original, which would happen if the two shared their
    // strings.
    copy[0] = "y";
    EXPECT_STREQ(small[0].c_str(), "x");

    TArray<TString, 2> big;
    for (const char* text : {"first heap string, long enough", "second heap string, long enough", "3", "4"})
        big.append(text);
    TArray<TString, 2> target(big);
    target = small; // the three surplus strings must be destroyed (the leak checker watches)
    ASSERT_EQ(target.count(), 1);
    EXPECT_STREQ(target[0].c_str(), "x");
    // Now the count grows from one to four, so the assignment has to construct elements beyond
    // those it can overwrite.
    target = big;
    ASSERT_EQ(target.count(), 4);
    EXPECT_STREQ(target[1].c_str(), "second heap string, long enough");

    const TArray<TString, 2>& same = target;
    // Self-assignment must not destroy the elements before they are read.
    target = same;
    ASSERT_EQ(target.count(), 4);
    EXPECT_STREQ(target[0].c_str(), "first heap string, long enough");
}

#ifndef NDEBUG
// The two counts take the two ways of moving: 2 strings lie in the inline room of 4 and are moved
// one by one, while 9 lie on the heap and their buffer changes hands. In both, the source must end
// up empty, back on its inline room and ready for new elements.
TEST(TArray, movesTakeTheBufferOrMoveInlineElementsAndLeaveTheSourceEmpty)
{
    const TString longText(std::string(30, 'L').c_str());
    for (int count : {2, 9}) {
        SCOPED_TRACE(count);
        TArray<TString, 4> source;
        for (int i = 0; i < count; i++)
            source.append(longText);
        const TString* buffer = source.data();
        const char* firstCharacters = source[0].c_str();
        TArray<TString, 4> moved(std::move(source));
        EXPECT_EQ(moved.count(), count);
        EXPECT_EQ(source.count(), 0);
        EXPECT_TRUE(usesInlineRoom(source));
        EXPECT_EQ(moved[0].c_str(), firstCharacters) << "the strings move, their characters stay";
        if (count > 4) {
            EXPECT_EQ(moved.data(), buffer);
        } else {
            EXPECT_TRUE(usesInlineRoom(moved));
        }

        // Six elements push the target onto the heap first, so the move assignment has to dispose
        // of old strings and an old buffer.
        TArray<TString, 4> target;
        for (int i = 0; i < 6; i++)
            target.append(TString("old"));
        target = std::move(moved);
        EXPECT_EQ(target.count(), count);
        EXPECT_EQ(target[count - 1], longText);
        EXPECT_EQ(moved.count(), 0);
        moved.append(TString("again"));
        EXPECT_EQ(moved[0], "again");
    }
}

// A hundred appends after the first take the capacity from 1 through 3, 7, 15, 31 and 63 to 127. A
// copy in one of these six growths would give the first string new characters, and the pointer
// would differ.
TEST(TArray, growingMovesHeapStringsInsteadOfCopyingThem)
{
    TArray<TString> strings;
    strings.append(TString(std::string(40, 'g').c_str()));
    const char* characters = strings[0].c_str();
    for (int i = 0; i < 100; i++)
        strings.append(TString("x"));
    EXPECT_EQ(strings[0].c_str(), characters);

    TString moved(std::string(20, 'm').c_str());
    const char* movedCharacters = moved.c_str();
    // Here 101 elements stand in a capacity of 127, so no growth is involved and the check
    // concerns the append of an rvalue itself. The source must be left as an empty string.
    strings.append(std::move(moved));
    EXPECT_EQ(strings[strings.count() - 1].c_str(), movedCharacters);
    EXPECT_EQ(moved, "");
}

// Compiled only without NDEBUG, as the deaths come from assertions. Index 1 is the first one past
// a single element, and -1 checks the lower end. The statements run in a child process, so the
// array here is unchanged.
TEST(TArray, indexOutOfRangeIsAProgrammerError)
{
    TArray<int> array;
    array.append(1);
    EXPECT_DEATH(array[1], "Assertion failed");
    EXPECT_DEATH(array.removeAt(-1, true), "Assertion failed");
}
#endif
