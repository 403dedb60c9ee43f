#include "game/LevelWatchdog.h"

#include <algorithm>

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
const float LevelWatchdog::maxLoadSeconds = checkedBuild ? 30.0f : 5.0f;

void LevelWatchdog::reset()
{
    const int64_t baseline = mMemoryBaseline;
    *this = LevelWatchdog();
    mMemoryBaseline = baseline;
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

namespace {

TString megabytes(int64_t bytes)
{
    return TString() + (long long)((bytes + (int64_t(1) << 19)) >> 20) + " MB";
}

// What a level held past the ceiling, rounded up: a byte past 512 MB never reads as 512 MB.
TString megabytesPast(int64_t bytes)
{
    return TString() + (long long)((bytes + (int64_t(1) << 20) - 1) >> 20) + " MB";
}

} // namespace

void LevelWatchdog::setMemoryBaseline(int64_t processBytes)
{
    mMemoryBaseline = processBytes >= 0 ? processBytes : -1;
}

void LevelWatchdog::moveMemoryBaseline(int64_t readBefore, int64_t readAfter, int64_t ownBefore, int64_t ownAfter)
{
    if (mMemoryBaseline < 0 || readBefore < 0 || readAfter < 0 || ownBefore < 0 || ownAfter < 0)
        return;
    // Every figure is below 2^62: no difference overflows.
    const int64_t own = ownAfter - ownBefore;
    const int64_t read = readAfter - readBefore;
    const int64_t moved = std::clamp(read, std::min(own, int64_t(0)) - rebuildProgramBytes,
                                     std::max(own, int64_t(0)) + rebuildProgramBytes);
    mMemoryBaseline = std::max(mMemoryBaseline + moved, int64_t(0));
}

int64_t LevelWatchdog::levelBytes(int64_t processBytes) const
{
    if (mMemoryBaseline < 0 || processBytes <= mMemoryBaseline)
        return 0;
    return processBytes - mMemoryBaseline;
}

bool LevelWatchdog::pastMemoryCeiling(int64_t processBytes, int64_t moreBytes) const
{
    if (mMemoryBaseline < 0 || processBytes < 0)
        return false;
    const int64_t more = moreBytes > 0 ? moreBytes : 0;
    // Each side below 2^62: a reading or a size from outside cannot overflow the sum.
    return more > maxLevelBytes || levelBytes(processBytes) > maxLevelBytes - more;
}

TString LevelWatchdog::memoryStopReason(const TString& levelPath, int64_t levelBytes)
{
    return "Stopped the level " + levelPath + ": the game held " + megabytesPast(levelBytes) +
           " for it, more than a level may (" + megabytes(maxLevelBytes) + ")";
}

TString LevelWatchdog::memoryRefusal(int64_t levelBytes)
{
    return "the game would hold more than " + megabytes(maxLevelBytes) + " for it (" + megabytes(levelBytes) +
           " so far)";
}

bool LevelWatchdog::pastLoadCeiling(int64_t loadTicks, int64_t ticksPerSecond)
{
    return ticksPerSecond > 0 && double(loadTicks) > double(maxLoadSeconds) * double(ticksPerSecond);
}

TString LevelWatchdog::loadTimeRefusal()
{
    return "its load took over " + TString::fromFloat(maxLoadSeconds, 0) + " s of processor time";
}
