// render/FrameRules.h
// The renderer's per-frame and per-reload decisions that need no GL: the quality table, the render size,
// the near and far planes read back from a projection, the depth-of-field rules, the lens flash, the fog
// values the shaders get and the exposure step (the arithmetic the exposure pass runs on the GPU, written
// here too so that its rules, and its guard against a sticky NaN, are tested on their own).
// Threads: pure functions.
#pragma once
#include "core/math/TVec4.h"
#include "core/text/TString.h"

struct TMat4;

// What the quality option selects (Renderer::reload).
struct RenderQuality
{
    int samples = 2;         // ambient-light samples per pixel
    float distance = 24.0f;  // ambient-light trace distance, metres
    int method = 1;          // the denoiser's method
    int fast = 0;            // motion blur and reflections take their fast path
    float lightScale = 1.0f; // size of the reflection targets against the render size
    bool volumetricFog = true;

    // "SAMPLES=n DIST=d" for the ambient program, d with one decimal.
    TString ambientDefines() const;
};

// Quality 1 and 2 as the table gives them; every other value (3 is the default) the full quality.
RenderQuality renderQuality(int quality);

// A render size from a window size and the render scale option in percent: (int)(window × percent ×
// 0.01), truncated, then kept within 1 .. maxSize. The option is user data (the options file, scripts): a
// scale of 0, below 0, NaN or huge still gives usable targets.
int renderSize(int windowSize, float percent, int maxSize);

// The planes of a perspective projection made by mat4Perspective (column-major, P10 = m[10], P14 = m[14]):
// near = P14 / (P10 − 1), far = (P10 − 1) near / (P10 + 1).
void projectionPlanes(const TMat4& projection, float& outNear, float& outFar);

// What the depth-of-field rules read of the frame.
struct FocusInput
{
    bool dofOption = false;        // "options.gfx.dof" is non-zero
    bool toolShown = false;        // the player holds a tool
    float toolLowered = 0.0f;
    bool focusedScreen = false;    // the scene has a focused screen
    bool vehicleView = false;      // a driven vehicle, the map closed, the camera in mode 5
    float vehicleDistance = 0.0f;  // from the vehicle's position to the camera
    bool grabbing = false;         // the player holds a body
    float holdDistance = 0.0f;
    bool throwArmed = false;
    bool cameraMode7 = false;
    float health = 1.0f;
    bool playerView = false;       // the camera is in mode 3
    float timeSinceHeadUnder = 100.0f;
};

// The depth-of-field parameters of one frame.
struct FocusResult
{
    float focusMin = -1.0f;
    float focusMax = -1.0f;
    float focusScale = 0.03f;
    bool sharpCenter = true;
    bool drawBlur = false;
};

// Applies the rules in order, each overwriting what it names. smoothedDistance is the vehicle view's
// distance kept between frames (0 at first); the vehicle rule advances it.
FocusResult focusRules(const FocusInput& in, float& smoothedDistance);

// The lens flash of one frame: flash moves towards target by at most 0.15.
float stepFlash(float flash, float target);

// "uFogParams" from the environment's (start, distance, maximum, height exponent) and the map blend m:
// start and distance become (1 − m) v + 100 m, the maximum max (1 − m); the exponent stays.
TVec4 fogUniform(const TVec4& fogParams, float mapBlend);

// One exposure step from the measured brightness b of the frame: target = clamp(0.5 sceneBrightness / b,
// minimum, maximum), new = mix(last, target, 0.05), then mix(new, 1.5, focusFade²). A black frame (b = 0)
// divides by 1e-4 instead of 0, and a last exposure that is not finite (the history target's first,
// undefined contents) is replaced by the target, so one bad frame never sticks.
float exposureStep(float last, float brightness, float sceneBrightness, float minimum, float maximum, float focusFade);
