// tests/render/FrameRulesTest.cpp
#include "core/math/TMat4.h"
#include "render/FrameRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Rows 0, 3 and 4 expect the same values, so setting 0 draws like the two highest ones. Only 1 and
// 2 lower anything, and 1 alone shortens the distance, scales the light and turns the fog off.
TEST(FrameRules, qualityTable)
{
    struct QualityCase
    {
        int quality;
        int samples;
        float distance;
        int method, fast;
        float lightScale;
        bool fog;
        // Compared as text, so the order of the two entries, the single space and the one decimal
        // of the distance (24.0, not 24) all matter.
        const char* defines;
    };
    const QualityCase cases[] = {
        {0, 2, 24.0f, 1, 0, 1.0f, true, "SAMPLES=2 DIST=24.0"},
        {1, 1, 12.0f, 0, 1, 0.66667f, false, "SAMPLES=1 DIST=12.0"},
        {2, 1, 24.0f, 1, 1, 1.0f, true, "SAMPLES=1 DIST=24.0"},
        {3, 2, 24.0f, 1, 0, 1.0f, true, "SAMPLES=2 DIST=24.0"},
        {4, 2, 24.0f, 1, 0, 1.0f, true, "SAMPLES=2 DIST=24.0"},
    };
    for (const QualityCase& c : cases) {
        // The expectations below are shared by all rows; the trace adds the quality to a failure
        // message, which otherwise would not tell the row.
        SCOPED_TRACE(c.quality);
        const RenderQuality q = renderQuality(c.quality);
        EXPECT_EQ(q.samples, c.samples);
        EXPECT_EQ(q.distance, c.distance);
        EXPECT_EQ(q.method, c.method);
        EXPECT_EQ(q.fast, c.fast);
        // Exact float equality: the function must return the same float as the literal 0.66667f,
        // and a computed 2.0f / 3.0f would fail.
        EXPECT_EQ(q.lightScale, c.lightScale);
        EXPECT_EQ(q.volumetricFog, c.fog);
        EXPECT_STREQ(q.ambientDefines().c_str(), c.defines);
    }
}

// The size is the window's share in percent, cut to a whole number and held between 1 and the
// limit passed in. 1081 at 50 % is 540.5 and gives 540; 1080 at 66.667 % is 720.0036 and gives
// 720, where a factor slightly under two thirds would drop to 719.
TEST(FrameRules, renderSizesStayUsable)
{
    struct SizeCase
    {
        const char* name;
        int window;
        float percent;
        int size;
    };
    // NaN fails every ordered comparison, so a clamp can let it through, and converting it to int
    // is undefined. The row expects the smallest size, 1. The huge row, 1.92e10 pixels before the
    // limit, does not fit an int either, so the limit has to act before the conversion.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const SizeCase cases[] = {
        {"full", 1920, 100, 1920},
        {"half", 1920, 50, 960},
        {"half height", 1080, 50, 540},
        {"truncated", 1081, 50, 540},
        {"quality 1 reflections of 1080", 1080, 100 * 0.66667f, 720},
        {"zero", 1920, 0, 1},
        {"negative", 1920, -50, 1},
        {"not a number", 1920, nan, 1},
        {"huge", 1920, 1e9f, 16384},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(renderSize(c.window, c.percent, 16384), c.size);
    }
}

TEST(FrameRules, planesFromThePerspective)
{
    // The renderer's projection: near 0.2, far 500 (P10 = -1.0008003, P14 = -0.40016006).
    TMat4 projection;
    mat4Perspective(projection, 16.0f / 9.0f, 90.0f, 0.2f, 500.0f);
    EXPECT_NEAR(projection.m[10], -1.0008003f, 1e-6f);
    EXPECT_NEAR(projection.m[14], -0.40016006f, 1e-6f);
    float nearPlane = 0, farPlane = 0;
    projectionPlanes(projection, nearPlane, farPlane);
    EXPECT_NEAR(nearPlane, 0.2f, 1e-4f);
    // The far plane gets a wider tolerance because it hangs on P10 + 1, about -0.0008: float
    // rounding of P10 near 1 (6e-8) already moves 500 by some 0.04.
    EXPECT_NEAR(farPlane, 500.0f, 0.05f);
    // Another aspect ratio and field of view along with new planes: neither enters P10 or P14, so
    // the planes must come back regardless.
    mat4Perspective(projection, 1.0f, 60.0f, 0.05f, 200.0f);
    projectionPlanes(projection, nearPlane, farPlane);
    EXPECT_NEAR(nearPlane, 0.05f, 1e-5f);
    EXPECT_NEAR(farPlane, 200.0f, 0.05f);
}

TEST(FrameRules, depthOfFieldRules)
{
    struct FocusCase
    {
        const char* name;
        FocusInput in;
        // -1 is what a limit holds when no rule has set it, as the defaults rows show.
        float focusMin, focusMax, focusScale;
        bool sharpCenter, drawBlur;
    };
    // Starts each row from a fresh default input and changes only the fields the row names, so a
    // result can be put down to those fields.
    auto with = [](auto set) {
        FocusInput in;
        set(in);
        return in;
    };
    // The grabbed body is kept in focus 0.3 either side of its hold distance: 2 gives 1.7 to 2.3.
    // Low health and a recent head under water draw the blur even with the option off. When grab
    // and throw meet, the throw's whole result wins, its scale of 0.03 included.
    const FocusCase cases[] = {
        {"defaults", FocusInput(), -1, -1, 0.03f, true, false},
        {"defaults, option on", with([](FocusInput& i) { i.dofOption = true; }), -1, -1, 0.03f, true, true},
        {"held tool", with([](FocusInput& i) { i.toolShown = true; i.toolLowered = 0.2f; }), 0.1f, -1, 0.03f, true, false},
        {"lowered tool", with([](FocusInput& i) { i.toolShown = true; i.toolLowered = 0.7f; }), -1, -1, 0.03f, true, false},
        {"focused screen", with([](FocusInput& i) { i.focusedScreen = true; }), 0.1f, 4, 0.03f, false, false},
        {"grabbed body", with([](FocusInput& i) { i.grabbing = true; i.holdDistance = 2; }), 1.7f, 2.3f, 0.015f, false, false},
        {"throw armed", with([](FocusInput& i) { i.throwArmed = true; }), 4, 200, 0.03f, false, false},
        {"health 0.5", with([](FocusInput& i) { i.health = 0.5f; }), 0.1f, 3.1f, 0.015f, false, true},
        {"health 0.5 in mode 7", with([](FocusInput& i) { i.health = 0.5f; i.cameraMode7 = true; }), -1, -1, 0.03f, true, false},
        {"health 0.2", with([](FocusInput& i) { i.health = 0.2f; }), 0.1f, 0.1f, 0.015f, false, true},
        {"head under 1 s ago", with([](FocusInput& i) { i.playerView = true; i.timeSinceHeadUnder = 1; }), 0.1f, 7.6f, 0.015f, false, true},
        {"head under 2 s ago", with([](FocusInput& i) { i.playerView = true; i.timeSinceHeadUnder = 2; }), -1, -1, 0.03f, true, false},
        {"throw overrides grab", with([](FocusInput& i) { i.grabbing = true; i.throwArmed = true; }), 4, 200, 0.03f, false, false},
    };
    for (const FocusCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new start for every row, since focusRules writes this value back and one row could
        // otherwise affect the next.
        float smoothed = 0.0f;
        const FocusResult r = focusRules(c.in, smoothed);
        EXPECT_NEAR(r.focusMin, c.focusMin, 1e-5f);
        EXPECT_NEAR(r.focusMax, c.focusMax, 1e-5f);
        EXPECT_NEAR(r.focusScale, c.focusScale, 1e-6f);
        EXPECT_EQ(r.sharpCenter, c.sharpCenter);
        EXPECT_EQ(r.drawBlur, c.drawBlur);
    }

    // The vehicle view eases its distance in: S = 0.97 S + 0.03 d from 0.
    FocusInput vehicle;
    vehicle.vehicleView = true;
    vehicle.vehicleDistance = 10.0f;
    // Declared outside the loop because it carries the eased distance from call to call: 0.03 x 10
    // = 0.3, then 0.97 x 0.3 + 0.3 = 0.591, then 0.97 x 0.591 + 0.3 = 0.87327.
    float smoothed = 0.0f;
    const float expected[3] = {0.3f, 0.591f, 0.87327f};
    for (float s : expected) {
        const FocusResult r = focusRules(vehicle, smoothed);
        EXPECT_NEAR(smoothed, s, 1e-5f);
        EXPECT_NEAR(r.focusScale, 0.003f * s + 0.01f, 1e-6f);
        // The near limit is not held at 0: on the first frame it is 0.8 x 0.3 - 1 = -0.76.
        EXPECT_NEAR(r.focusMin, 0.8f * s - 1.0f, 1e-5f);
        EXPECT_NEAR(r.focusMax, 1.1f * s + 1.0f, 1e-5f);
        EXPECT_FALSE(r.sharpCenter);
    }
}

// Six steps of 0.15 reach 0.9; the seventh would overshoot to 1.05 and must stop at the target.
// The fall starts from the value the rise left, so the loops must stay in this order.
TEST(FrameRules, lensFlashRisesAndFallsBySteps)
{
    float flash = 0.0f;
    for (int frame = 1; frame <= 7; frame++) {
        flash = stepFlash(flash, 1.0f);
        EXPECT_NEAR(flash, std::fmin(0.15f * float(frame), 1.0f), 1e-5f) << "frame " << frame;
    }
    // The scene stops raising the target: it falls 0.15 a frame to 0 and stays.
    for (int frame = 1; frame <= 7; frame++) {
        flash = stepFlash(flash, 0.0f);
        EXPECT_NEAR(flash, std::fmax(1.0f - 0.15f * float(frame), 0.0f), 1e-5f) << "frame " << frame;
    }
    // The gap of 0.05 is smaller than a step, so the target itself is returned, exactly, with no
    // swing around it.
    EXPECT_EQ(stepFlash(0.4f, 0.45f), 0.45f);
}

// x and y move to 100 and z to 0 as the blend goes from 0 to 1, while w keeps its value at both
// ends. Halfway, x is 40 + 0.5 x 60 = 70 and y is 120 - 0.5 x 20 = 110.
TEST(FrameRules, fogValuesBlendTowardsTheMap)
{
    const TVec4 fog(40, 120, 0.5f, 4);
    const TVec4 world = fogUniform(fog, 0.0f);
    EXPECT_EQ(world.x, 40);
    EXPECT_EQ(world.y, 120);
    EXPECT_EQ(world.z, 0.5f);
    EXPECT_EQ(world.w, 4);
    const TVec4 map = fogUniform(fog, 1.0f);
    EXPECT_EQ(map.x, 100);
    EXPECT_EQ(map.y, 100);
    EXPECT_EQ(map.z, 0);
    EXPECT_EQ(map.w, 4);
    const TVec4 half = fogUniform(fog, 0.5f);
    EXPECT_EQ(half.x, 70);
    EXPECT_EQ(half.y, 110);
    EXPECT_EQ(half.z, 0.25f);
}

TEST(FrameRules, exposureConvergesAndNeverSticksAtNaN)
{
    // Luminance 0.2 and scene brightness 1: target 2.5, reached as 2.5 (1 - 0.95^n) from 0.
    float exposure = 0.0f;
    for (int n = 1; n <= 60; n++) {
        // Each result is the next call's history, and a call covers 5 % of the remaining gap:
        // 0.125 after the first frame, about 2.385 after the sixtieth.
        exposure = exposureStep(exposure, 0.2f, 1.0f, 0.1f, 10.0f, 0.0f);
        if (n == 1 || n == 10 || n == 60) {
            EXPECT_NEAR(exposure, 2.5f * (1.0f - std::pow(0.95f, float(n))), 1e-4f) << "frame " << n;
        }
    }
    // The range clamps the target.
    EXPECT_NEAR(exposureStep(1.0f, 0.001f, 1.0f, 0.1f, 4.0f, 0.0f), 1.0f + 0.05f * 3.0f, 1e-5f);
    // A focused screen pulls it to 1.5.
    EXPECT_NEAR(exposureStep(0.3f, 0.2f, 1.0f, 0.1f, 10.0f, 1.0f), 1.5f, 1e-6f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct BadCase
    {
        const char* name;
        float last, brightness, sceneBrightness;
    };
    // Exposure feeds back into itself, so one NaN or infinity returned here would spoil every
    // later frame. The rows put bad values in the history and in both brightness inputs; black
    // input matters because 0 / 0 is NaN and 1 / 0 is infinite.
    const BadCase cases[] = {
        {"black frame, dark scene", 1.0f, 0.0f, 0.0f},
        {"black frame", 1.0f, 0.0f, 1.0f},
        {"history not a number", nan, 0.2f, 1.0f},
        {"history infinite", inf, 0.2f, 1.0f},
        {"brightness not a number", 1.0f, nan, 1.0f},
        {"scene brightness not a number", 1.0f, 0.2f, nan},
        {"everything black and no history", nan, 0.0f, 0.0f},
    };
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.name);
        float e = exposureStep(c.last, c.brightness, c.sceneBrightness, 0.1f, 10.0f, 0.0f);
        EXPECT_TRUE(std::isfinite(e));
        EXPECT_GE(e, 0.0f);
        // A sound frame after it recovers.
        e = exposureStep(e, 0.2f, 1.0f, 0.1f, 10.0f, 0.0f);
        EXPECT_TRUE(std::isfinite(e));
    }
}

} // namespace
