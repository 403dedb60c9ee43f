// Value tweens: the bounce table, the easing curves against their formulas, and tweens run by the host.
#include "script/ScriptTween.h"

#include "core/text/TString.h"
#include "platform/Input.h"
#include "script/ScriptCore.h"
#include "support/CapturedOutput.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Checks tweens at two levels: the first three tests set elapsed on a bare ScriptTween and read
// evaluate(), while the later ones start tweens through the host, advance them with tick() and
// read the Lua globals they write. Both levels rest on one rule: a tween with a known easing
// starts 1 % of the way to its target. The host tests also follow tweens.count(), since a tween
// keeps its place until its duration has run out.
TEST(ScriptTween, bounceTableValues)
{
    const struct
    {
        int index;
        float value;
    } cases[] = {{0, 0.0f},        {64, 0.797451f},  {126, 1.258402f}, {251, 0.942833f},
                 {375, 1.009415f}, {483, 0.999576f}, {511, 1.0f}};
    for (const auto& c : cases)
        EXPECT_NEAR(ScriptTween::bounceValue(c.index), c.value, 1e-6f) << c.index;
    float highest = 0.0f;
    for (int i = 0; i < ScriptTween::bounceTableSize; i++)
        highest = std::fmax(highest, ScriptTween::bounceValue(i));
    // The peak lies above 1, so a bounce overshoots: from 0 to 100 it reaches about 1 + 99 * 1.258
    // = 125.6 here.
    EXPECT_EQ(highest, ScriptTween::bounceValue(126));
}

TEST(ScriptTween, easingsFollowTheirFormulas)
{
    const struct
    {
        const char* name;
        float (*shape)(float t);
    } cases[] = {
        {"linear", [](float t) { return t; }},
        {"easein", [](float t) { return (1.0f - std::cos(t * 1.5707964f)) * (1.0f - std::cos(t * 1.5707964f)); }},
        {"easeout", [](float t) { return std::sqrt(std::sin(t * 1.5707964f)); }},
        {"cosine", [](float t) { return (1.0f - std::cos(t * 3.1415927f)) / 2.0f; }},
        {"bounce", [](float t) { return ScriptTween::bounceValue(int(t * 511.0f)); }},
    };
    for (const auto& c : cases) {
        for (float t : {0.0f, 0.5f, 1.0f}) {
            ScriptTween tween;
            tween.set(0.0f, 100.0f, c.name, 2.0f);
            tween.elapsed = t * 2.0f;
            // Linear at t = 0.5 gives 1 + 99 * 0.5 = 50.5; bounce truncates 255.5 and reads entry
            // 255.
            EXPECT_NEAR(tween.evaluate(), 1.0f + 99.0f * c.shape(t), 1e-4f) << c.name << " " << t;
        }
        ScriptTween tween;
        // A start other than 0 and a tighter tolerance show that nothing of the start is left in
        // the final value.
        tween.set(3.0f, 7.0f, c.name, 2.0f);
        tween.elapsed = 2.0f;
        EXPECT_NEAR(tween.evaluate(), 7.0f, 1e-6f) << c.name;
    }
}

// std::fmin returns its other operand when one is NaN, so even a NaN duration leaves elapsed at
// 0.01. "Linear" counts as unknown because case matters: as "linear" it would be near 0.1 here,
// not 5.
TEST(ScriptTween, oddDurationsAndNamesEndAtTheTarget)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* easing;
        float duration;
    } cases[] = {{"unknown", 1.0f}, {"linear", 0.0f}, {"bounce", -1.0f},
                 {"bounce", -inf},  {"bounce", std::nanf("")}, {"Linear", 1.0f}};
    for (const auto& c : cases) {
        ScriptTween tween;
        tween.set(0.0f, 5.0f, c.easing, c.duration);
        // The host's tick: elapsed moves towards the duration and stops there.
        tween.elapsed = std::fmin(tween.duration, tween.elapsed + 0.01f);
        EXPECT_EQ(tween.evaluate(), 5.0f) << c.easing << " " << c.duration;
    }
}

class ScriptTweenHostTest : public testing::Test
{
protected:
    void SetUp() override
    {
        folder.writeFile("data/main.lua", "x = 0\n");
        ASSERT_TRUE(host.load("data/main.lua"));
    }
    float x() { return host.lua.getGlobalNumber("x"); }

    // Declared before inFolder, whose initializer needs the path; destruction in reverse order
    // ends the directory scope before the folder goes.
    TempFolder folder;
    ScopedWorkingDirectory inFolder{folder.path()};
    Input input;
    ScriptCore host;
};

TEST_F(ScriptTweenHostTest, aLinearTweenRunsToItsEndAndGoes)
{
    host.setValue("x", 100.0f, "linear", 1.0f);
    // setValue writes the first value itself, before any tick: 1 % of the way from 0 to 100.
    EXPECT_FLOAT_EQ(x(), 1.0f);
    host.tick(1.0f / 60.0f, input);
    EXPECT_NEAR(x(), 1.0f + 99.0f / 60.0f, 1e-4f);
    // Starts at 1 because one of the 60 ticks has already run.
    for (int i = 1; i < 60; i++)
        host.tick(1.0f / 60.0f, input);
    host.tick(1.0f / 60.0f, input);  // floating-point sums may need one more tick to reach the duration
    EXPECT_EQ(x(), 100.0f);
    EXPECT_EQ(host.tweens.count(), 0);
}

TEST_F(ScriptTweenHostTest, zeroAndNegativeDurationsEndAtTheNextTick)
{
    for (float duration : {0.0f, -1.0f}) {
        host.setValue("x", 7.0f, "linear", duration);
        EXPECT_EQ(host.tweens.count(), 1);
        host.tick(0.01f, input);
        EXPECT_EQ(x(), 7.0f);
        EXPECT_EQ(host.tweens.count(), 0);
    }
}

TEST_F(ScriptTweenHostTest, anUnknownEasingJumpsButRunsItsDuration)
{
    host.setValue("x", 10.0f, "sideways", 1.0f);
    EXPECT_EQ(x(), 10.0f);
    host.tick(0.5f, input);
    EXPECT_EQ(host.tweens.count(), 1);
    // 0.5 + 0.5 is exact in floating point, so no spare tick is needed here.
    host.tick(0.5f, input);
    EXPECT_EQ(host.tweens.count(), 0);
}

TEST_F(ScriptTweenHostTest, aSecondTweenStartsFromTheCurrentValueAndAssignmentsAreOverwritten)
{
    host.setValue("x", 100.0f, "linear", 1.0f);
    host.tick(0.5f, input);
    const float halfway = x();
    // Replaces the running tween of the same name instead of adding one. It starts from 50.5, so x
    // becomes 50.5 * 0.99 = 49.995.
    host.setValue("x", 0.0f, "linear", 1.0f);
    EXPECT_EQ(host.tweens.count(), 1);
    EXPECT_NEAR(x(), halfway * 0.99f, 1e-3f);
    // The tween works from its own stored start, so the next tick discards this 1000 and writes
    // about 24.998.
    host.lua.runString("x = 1000");
    host.tick(0.5f, input);
    EXPECT_NEAR(x(), halfway * 0.99f * 0.5f, 1e-3f);
}

} // namespace

// A script that starts tweens for ever new names, as many a tick as its budget allows: at most maxTweens
// run, the rest jump to their targets, and the host says so once. The ended tweens leave the map's
// searches short (no warning about long probe chains).
TEST_F(ScriptTweenHostTest, liveTweensAreCappedAndTheExcessJumpsWithOneLine)
{
    folder.writeFile("data/many.lua", R"(
        ticks = 0
        ticksThatStartedTweens = 0
        function tick()
            ticks = ticks + 1
            for i = 1, 15000 do SetValue("v" .. ticks .. "_" .. i, 8, "linear", 0.05) end
            -- A tween starts 1 % of the way; a refused one is at its target at once.
            if _G["v" .. ticks .. "_1"] < 8 then ticksThatStartedTweens = ticksThatStartedTweens + 1 end
        end)");
    ASSERT_TRUE(host.load("data/many.lua"));
    const std::string printed = printedBy([&] {
        // At 1/60 s a tween of 0.05 s lasts three or four ticks, so eight frames leave time for a
        // second batch to start.
        for (int frame = 0; frame < 8; frame++) {
            host.tick(1.0f / 60.0f, input);
            EXPECT_LE(host.tweens.count(), ScriptCore::maxTweens);
        }
    });
    // Comparing the whole output also rules out a repeated message or any other warning.
    EXPECT_EQ(printed, "SetValue: 10000 values are moving already; v1_10001 is set at once\n");
    // The last name of the first tick has its value, so the loop ran on past the refused calls.
    EXPECT_EQ(host.lua.getGlobalNumber("v1_15000"), 8.0f);
    // Tweens end after their three or four ticks, and later ticks start new ones again.
    EXPECT_EQ(host.lua.getGlobalNumber("v1_1"), 8.0f);
    EXPECT_GE(host.lua.getGlobalNumber("ticksThatStartedTweens"), 2.0f);
}
