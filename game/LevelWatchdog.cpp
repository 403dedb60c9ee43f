#include "game/LevelWatchdog.h"

namespace {

// A build with checks: assertions on (no NDEBUG), or AddressSanitizer, which the test trees use.
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
constexpr bool checkedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool checkedBuild = true;
#else
constexpr bool checkedBuild = false;
#endif
#else
constexpr bool checkedBuild = false;
#endif

} // namespace

const float LevelWatchdog::longFrameSeconds = checkedBuild ? 4.0f : 1.0f;
const float LevelWatchdog::windowSeconds = 30.0f * LevelWatchdog::longFrameSeconds;

void LevelWatchdog::reset()
{
    *this = LevelWatchdog();
}

bool LevelWatchdog::addFrame(float levelSeconds, float frameSeconds)
{
    // Compared so that a NaN reading counts as no time and a short frame.
    const float level = levelSeconds > 0.0f ? levelSeconds : 0.0f;
    const float frame = frameSeconds > level ? frameSeconds : level;
    mClock += double(frame);
    // The long frames that ended before the window began no longer count.
    int kept = 0;
    for (int i = 0; i < mLongFrames; i++) {
        if (mClock - mLongFrameEnds[i] < double(windowSeconds))
            mLongFrameEnds[kept++] = mLongFrameEnds[i];
    }
    mLongFrames = kept;
    if (!(level > longFrameSeconds))
        return false;
    if (mLongFrames + 1 < longFramesToStop) {
        mLongFrameEnds[mLongFrames++] = mClock;
        return false;
    }
    reset();
    return true;
}

TString LevelWatchdog::stopReason(const TString& levelPath)
{
    return "Stopped the level " + levelPath + ": its part of " + (TString() + longFramesToStop) + " frames within " +
           TString::fromFloat(windowSeconds, 0) + " s took over " + (TString() + longFrameSeconds) +
           " s of processor time each";
}
