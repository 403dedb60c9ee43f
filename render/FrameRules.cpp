/*
 * Turns options and frame state into numbers for the renderer, with plain arithmetic and no stored
 * state. What has to last between frames (the smoothed vehicle distance, the flash, the last
 * exposure) is held by the caller and passed in again. Limits are written as negated comparisons,
 * so a NaN falls to the lower bound instead of passing through.
 */
#include "render/FrameRules.h"

#include "core/math/TMat4.h"

#include <cmath>

namespace {

// NaN gives lo.
float clampf(float v, float lo, float hi)
{
    return !(v >= lo) ? lo : (v > hi ? hi : v);
}

float mixf(float a, float b, float t)
{
    return a + (b - a) * t;
}

} // namespace

// Whole part and tenth are printed as two integers: 24.0 gives 24 and 240 % 10 = 0.
TString RenderQuality::ambientDefines() const
{
    // One decimal as the programs expect ("DIST=24.0"); the distances are whole metres.
    return TString("SAMPLES=") + samples + " DIST=" + int(distance) + "." + (int(distance * 10.0f) % 10);
}

RenderQuality renderQuality(int quality)
{
    // Quality 2 differs from these defaults only in samples and fast.
    RenderQuality q;
    if (quality == 1) {
        q.samples = 1;
        q.distance = 12.0f;
        q.method = 0;
        q.fast = 1;
        q.lightScale = 0.66667f;
        q.volumetricFog = false;
    } else if (quality == 2) {
        q.samples = 1;
        q.distance = 24.0f;
        q.method = 1;
        q.fast = 1;
        q.lightScale = 1.0f;
    }
    return q;
}

int renderSize(int windowSize, float percent, int maxSize)
{
    const float size = float(windowSize) * percent * 0.01f;
    if (!(size >= 1.0f))
        return 1;
    // The limit is tested as a float, so a huge size never reaches the int conversion.
    return size >= float(maxSize) ? maxSize : int(size);
}

void projectionPlanes(const TMat4& projection, float& outNear, float& outFar)
{
    const float p10 = projection.m[10];
    const float p14 = projection.m[14];
    // With planes 1 and 3, P10 = -2 and P14 = -3: near = -3 / -3 = 1, then far = -3 × 1 / -1 = 3.
    // The far plane needs outNear set first.
    outNear = p14 / (p10 - 1.0f);
    outFar = (p10 - 1.0f) * outNear / (p10 + 1.0f);
}

FocusResult focusRules(const FocusInput& in, float& smoothedDistance)
{
    FocusResult r;
    bool enabled = in.dofOption;
    bool forced = false;
    if (in.toolShown && in.toolLowered < 0.5f)
        r.focusMin = 0.1f;
    if (in.focusedScreen) {
        r.focusMin = 0.1f;
        r.focusMax = 4.0f;
        r.sharpCenter = false;
    }
    if (in.vehicleView) {
        // Moves 3% of the way per call, so the speed follows the call rate: from 0 towards 10 m
        // the first call gives 0.3.
        smoothedDistance = 0.97f * smoothedDistance + 0.03f * in.vehicleDistance;
        r.focusScale = 0.003f * smoothedDistance + 0.01f;
        r.focusMin = 0.8f * smoothedDistance - 1.0f;
        r.focusMax = 1.1f * smoothedDistance + 1.0f;
        r.sharpCenter = false;
    }
    if (in.grabbing) {
        r.focusScale = 0.015f;
        r.focusMin = in.holdDistance - 0.3f;
        r.focusMax = in.holdDistance + 0.3f;
        r.sharpCenter = false;
    }
    if (in.throwArmed) {
        r.focusScale = 0.03f;
        r.focusMin = 4.0f;
        r.focusMax = 200.0f;
        r.sharpCenter = false;
    }
    if (!in.cameraMode7 && in.health < 0.6f) {
        r.focusScale = 0.015f;
        r.focusMin = 0.1f;
        // Health 0.5 puts the far limit at 3.1; at 0.4 or below it closes to 0.1.
        r.focusMax = clampf(in.health - 0.4f, 0.0f, 0.3f) * 30.0f + 0.1f;
        r.sharpCenter = false;
        enabled = true;
    }
    if (in.playerView && in.timeSinceHeadUnder < 2.0f) {
        const float half = 0.5f * in.timeSinceHeadUnder;
        r.focusScale = 0.015f;
        r.focusMin = 0.1f;
        // The range reopens quadratically: 0.1 at 0 s, 7.6 at 1 s, close to 30.1 at 2 s. Coming
        // last, this rule overrides the others.
        r.focusMax = half * half * 30.0f + 0.1f;
        r.sharpCenter = false;
        forced = true;
    }
    r.drawBlur = forced || enabled;
    return r;
}

float stepFlash(float flash, float target)
{
    // From 0 to 1 takes seven calls: six of 0.15, then the remaining 0.1.
    return flash + clampf(target - flash, -0.15f, 0.15f);
}

TVec4 fogUniform(const TVec4& fogParams, float mapBlend)
{
    const float m = mapBlend;
    return TVec4((1.0f - m) * fogParams.x + 100.0f * m, (1.0f - m) * fogParams.y + 100.0f * m,
                 fogParams.z * (1.0f - m), fogParams.w);
}

float exposureStep(float last, float brightness, float sceneBrightness, float minimum, float maximum, float focusFade)
{
    const float measured = brightness > 1e-4f ? brightness : 1e-4f;
    const float target = clampf(0.5f * sceneBrightness / measured, minimum, maximum);
    const float previous = std::isfinite(last) ? last : target;
    const float next = mixf(previous, target, 0.05f);
    // The pull to 1.5 comes after the limits, so it can leave minimum..maximum; a focusFade of 0.5
    // goes a quarter of the way.
    return mixf(next, 1.5f, focusFade * focusFade);
}
