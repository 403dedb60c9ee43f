// The debug overlay's bookkeeping without drawing: the frame-rate ring, the key sort and grouping.
#include "game/DebugOverlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Feeds the overlay's frame timer, key grouping and string sort with small inputs and checks the
// stored or returned values directly. The timer test is one running sequence on a single overlay,
// so each expectation builds on the frames added before it.
TEST(DebugOverlay, theFpsRingWrapsAndTheAverageMovesATenthOfTheWay)
{
    DebugOverlay overlay;
    EXPECT_FALSE(overlay.visible);
    overlay.addFrameTime(0.02f);
    EXPECT_EQ(overlay.ringIndex, 1);
    EXPECT_FLOAT_EQ(overlay.fps[1], 50.0f);
    // The average moves from 60 a tenth of the way to 50, giving 59.
    EXPECT_FLOAT_EQ(overlay.averageFps, 59.0f);
    for (int frame = 2; frame <= 180; frame++)
        overlay.addFrameTime(0.02f);
    EXPECT_EQ(overlay.ringIndex, 0);
    // After 180 frames the starting gap of 10 has shrunk by 0.9 each time, far below the
    // tolerance.
    EXPECT_NEAR(overlay.averageFps, 50.0f, 1e-3f);
    // A timer that read 0 adds no infinite sample.
    overlay.addFrameTime(0.0f);
    EXPECT_TRUE(std::isfinite(overlay.averageFps));
    EXPECT_TRUE(std::isfinite(overlay.fps[overlay.ringIndex]));
}

// Group 3 takes whatever matches no known prefix. The dot is part of the match, so a bare
// "options" lands there, and so does "Game.path", because case counts.
TEST(DebugOverlay, registryKeysGroupByTheirFirstPart)
{
    EXPECT_EQ(registryKeyGroup("options.gfx.fov"), 0);
    EXPECT_EQ(registryKeyGroup("game.path"), 1);
    EXPECT_EQ(registryKeyGroup("savegame.mission.first"), 2);
    EXPECT_EQ(registryKeyGroup("level.alarm"), 3);
    EXPECT_EQ(registryKeyGroup("options"), 3);
    EXPECT_EQ(registryKeyGroup("Game.path"), 3);
}

TEST(DebugOverlay, sortStringsAgreesWithStdSort)
{
    // A fixed seed gives the same keys on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<std::vector<std::string>> sets(4);
    for (int i = 0; i < 10000; i++) {
        sets[0].push_back(std::string("key.").append(std::to_string(random() % 100000)));  // random
        // The numbers here and in the reversed set all have six digits, so text order equals
        // numeric order.
        sets[1].push_back(std::string("k").append(std::to_string(100000 + i)));             // sorted
        sets[2].push_back(std::string("k").append(std::to_string(200000 - i)));             // reversed
        sets[3].push_back(std::string(1, char('a' + random() % 3)));     // duplicate-heavy
    }
    // No items and a single item are the smallest inputs the sort must accept.
    sets.push_back({});
    sets.push_back({"only"});
    for (const std::vector<std::string>& set : sets) {
        SCOPED_TRACE(set.size());
        std::vector<TString> items;
        for (const std::string& key : set)
            items.push_back(TString(key.c_str()));
        sortStrings(items.data(), int(items.size()));
        std::vector<std::string> expected = set;
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(items.size(), expected.size());
        for (size_t i = 0; i < items.size(); i++)
            ASSERT_EQ(std::string(items[i].c_str()), expected[i]) << i;
    }
}

} // namespace
