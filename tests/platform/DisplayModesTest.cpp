/*
 * Checks the three size lists built from a screen size and the modes it reports. List 0 holds
 * fullscreen modes of the screen's aspect, one per height and tallest first; list 1 holds window
 * sizes; list 2 holds the screen's own size. The helpers turn plain vectors into builder input and
 * the lists back into vectors, so that a whole list is compared at once. A refresh of 0 in an
 * expected entry stands for the default refresh.
 */
#include "platform/DisplayModes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Reads just the counted entries, so a wrong count, order or number makes the comparison fail.
std::vector<std::vector<int>> sizes(const DisplayModeLists& lists, int list)
{
    std::vector<std::vector<int>> result;
    for (int i = 0; i < lists.counts[list]; i++) {
        const DisplayMode& mode = lists.modes[list][i];
        result.push_back({mode.width, mode.height, mode.refresh});
    }
    return result;
}

DisplayModeLists build(int width, int height, const std::vector<DisplayMode>& modes)
{
    DisplayModeLists lists;
    buildDisplayModeLists(width, height, modes.data(), static_cast<int>(modes.size()), lists);
    return lists;
}

using Sizes = std::vector<std::vector<int>>;

} // namespace

TEST(DisplayModes, fullHdScreen)
{
    const DisplayModeLists lists = build(1920, 1080,
                                         {{1280, 720, 60},
                                          {1024, 768, 60},  // another aspect
                                          {1280, 800, 60},  // another aspect
                                          {1920, 1080, 60},
                                          {1600, 900, 75},  // 75 Hz becomes the default refresh
                                          {1280, 720, 50},  // a second 720: 50 Hz does not replace 60
                                          {1152, 648, 60},  // too low
                                          {1920, 1080, 59}}); // 59 does not replace 60
    EXPECT_EQ(sizes(lists, 0), (Sizes{{1920, 1080, 60}, {1600, 900, 0}, {1280, 720, 60}}));
    // The largest window is 120 lines shorter than the screen at its aspect, rounded down: 1080 -
    // 120 = 960 and 960 * 1920 / 1080 = 1706. The fixed sizes that follow are lower than that, so
    // 1920 x 1080 is absent.
    EXPECT_EQ(sizes(lists, 1), (Sizes{{1706, 960, 0}, {1600, 900, 0}, {1280, 720, 0}}));
    EXPECT_EQ(sizes(lists, 2), (Sizes{{1920, 1080, 0}}));
}

TEST(DisplayModes, largeScreenWindowSizes)
{
    const DisplayModeLists lists = build(2560, 1440, {{2560, 1440, 60}});
    // Here 1440 - 120 = 1320 leaves room for 1920 x 1080 as well.
    EXPECT_EQ(sizes(lists, 1), (Sizes{{2346, 1320, 0}, {1920, 1080, 0}, {1600, 900, 0}, {1280, 720, 0}}));
}

struct RefreshCase
{
    const char* name;
    std::vector<DisplayMode> modes; // all 1080 lines tall, on a 1920 x 1080 screen
    std::vector<int> kept;          // width and refresh of the entry kept
};

TEST(DisplayModes, oneEntryPerHeight)
{
    // 1915 x 1080 is within the aspect tolerance but farther from the screen's aspect than 1920 x 1080.
    const RefreshCase cases[] = {
        {"75 then 60 keeps 60", {{1920, 1080, 75}, {1920, 1080, 60}}, {1920, 60}},
        {"60 then 75 keeps 60", {{1920, 1080, 60}, {1920, 1080, 75}}, {1920, 60}},
        {"closer aspect replaces 60 even at 75", {{1915, 1080, 60}, {1920, 1080, 75}}, {1920, 0}},
        {"farther aspect at 75 does not replace", {{1920, 1080, 75}, {1915, 1080, 75}}, {1920, 0}},
        {"59 replaces 59", {{1920, 1080, 59}, {1915, 1080, 59}}, {1915, 59}},
        {"59 replaces the default refresh", {{1920, 1080, 0}, {1915, 1080, 59}}, {1915, 59}},
        {"59 does not replace 60 of a closer aspect", {{1920, 1080, 60}, {1915, 1080, 59}}, {1920, 60}},
        {"59 of a closer aspect replaces 60", {{1915, 1080, 60}, {1920, 1080, 59}}, {1920, 59}},
        {"60 replaces 59", {{1920, 1080, 59}, {1915, 1080, 60}}, {1915, 60}},
    };
    for (const RefreshCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DisplayModeLists lists = build(1920, 1080, c.modes);
        // Every mode of a case has the same height, so one entry must remain; stopping here keeps
        // the reads below off an empty list.
        ASSERT_EQ(lists.counts[0], 1);
        EXPECT_EQ(lists.modes[0][0].width, c.kept[0]);
        EXPECT_EQ(lists.modes[0][0].refresh, c.kept[1]);
    }
}

TEST(DisplayModes, fullscreenListHoldsTheTwelveTallest)
{
    // 15 heights of the 16:9 aspect, listed shortest first: 720, 756, ... 1224.
    std::vector<DisplayMode> modes;
    for (int i = 0; i < 15; i++) {
        // Heights in steps of 36 divide by 9, so each width is exact and the aspect is not
        // disturbed by rounding.
        const int height = 720 + 36 * i;
        modes.push_back({height * 16 / 9, height, 60});
    }
    const DisplayModeLists lists = build(2560, 1440, modes);
    ASSERT_EQ(lists.counts[0], DisplayModeListSize);
    EXPECT_EQ(lists.modes[0][0].height, 1224);
    for (int i = 1; i < DisplayModeListSize; i++)
        EXPECT_EQ(lists.modes[0][i].height, lists.modes[0][i - 1].height - 36);
    // Twelve entries run from 1224 down to 1224 - 11 * 36 = 828, so 720, 756 and 792 are gone
    // although they were listed first.
    EXPECT_EQ(lists.modes[0][DisplayModeListSize - 1].height, 828);
}

TEST(DisplayModes, smallScreenHasNoFullscreenSizes)
{
    const DisplayModeLists lists = build(1024, 600, {{1024, 600, 60}, {800, 600, 60}});
    // 1024 x 600 has the screen's own aspect and is still left out, because it is too low.
    EXPECT_EQ(lists.counts[0], 0);
    // 600 - 120 = 480 and 480 * 1024 / 600 = 819, with no fixed size low enough to follow.
    EXPECT_EQ(sizes(lists, 1), (Sizes{{819, 480, 0}}));
    EXPECT_EQ(sizes(lists, 2), (Sizes{{1024, 600, 0}}));

    // An empty vector may hand over a null pointer, so the count of 0 has to keep the builder from
    // reading it.
    const DisplayModeLists none = build(0, 0, {});
    EXPECT_EQ(none.counts[0], 0);
}
