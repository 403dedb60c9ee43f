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

void LevelWatchdog::reset()
{
    mLongFrames = 0;
}

bool LevelWatchdog::addFrame(float seconds)
{
    // Compared so that a NaN reading counts as a short frame.
    if (!(seconds > longFrameSeconds)) {
        mLongFrames = 0;
        return false;
    }
    mLongFrames++;
    if (mLongFrames < longFramesToStop)
        return false;
    mLongFrames = 0;
    return true;
}

TString LevelWatchdog::stopReason(const TString& levelPath)
{
    return "Stopped the level " + levelPath + ": its part of " + (TString() + longFramesToStop) +
           " frames in a row took over " + (TString() + longFrameSeconds) + " s of processor time each";
}
