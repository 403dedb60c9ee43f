/*
 * Decides from plain readings whether a level has cost too much, and words the reason; measuring,
 * stopping and printing are left to the caller. Each frame goes through addFrame, which keeps the
 * recent long frames and, when it says stop, saves their figures for stopReason. Memory is judged
 * against a baseline that has to be set first: while it is negative, the memory checks find
 * nothing. The load time checks are static and share no state with the rest.
 */
#include "game/LevelWatchdog.h"

#include "core/system/BuildChecks.h"

#include <algorithm>
#include <cmath>

const float LevelWatchdog::longFrameSeconds = checkedBuild ? 4.0f : 1.0f;
// This and windowSeconds are worked out from longFrameSeconds, so they stay below it: 3 s and 30 s
// without checks, 12 s and 120 s with them.
const float LevelWatchdog::farFrameSeconds = float(LevelWatchdog::longFramesToStop) * LevelWatchdog::longFrameSeconds;
const float LevelWatchdog::windowSeconds = 30.0f * LevelWatchdog::longFrameSeconds;
const float LevelWatchdog::maxLoadSeconds = checkedBuild ? 60.0f : 5.0f;

void LevelWatchdog::reset()
{
    // The assignment below puts every field back to its initial value, which for the baseline is
    // -1 and would turn the memory net off.
    const int64_t baseline = mMemoryBaseline;
    *this = LevelWatchdog();
    mMemoryBaseline = baseline;
}

bool LevelWatchdog::addFrame(float levelSeconds, float frameSeconds)
{
    // Compared so that a NaN reading counts as no time and a short frame.
    const float level = levelSeconds > 0.0f ? levelSeconds : 0.0f;
    mLastLevelSeconds = level;
    // A frame of exactly longFrameSeconds is still short.
    const bool longFrame = level > longFrameSeconds;
    // Only the frames that are not long move the window's clock: however long a long frame lasts, the
    // long frames before it stay as near to the next one.
    if (!longFrame)
        mClock += double(frameSeconds > level ? frameSeconds : level);
    // The long frames that happened a window or more before no longer count.
    int kept = 0;
    // Packs the kept frames to the front in place, oldest first; kept never passes i, so nothing
    // is overwritten before it is read. With a 30 s window, a long frame at clock 10 drops out
    // once the clock reaches 40.
    for (int i = 0; i < mLongFrames; i++) {
        if (mClock - mLongFrameTimes[i] < double(windowSeconds)) {
            mLongFrameTimes[kept] = mLongFrameTimes[i];
            mLongFrameSeconds[kept++] = mLongFrameSeconds[i];
        }
    }
    mLongFrames = kept;
    if (!longFrame)
        return false;
    const bool far = level > farFrameSeconds;
    // At most longFramesToStop - 1 frames are ever stored, since the one that would fill the array
    // stops the level instead; that keeps the index below in range.
    if (!far && mLongFrames + 1 < longFramesToStop) {
        mLongFrameTimes[mLongFrames] = mClock;
        mLongFrameSeconds[mLongFrames++] = level;
        return false;
    }
    // The frames that stopped the level, for its line: this one alone when it is far past.
    float stopSeconds[longFramesToStop] = {};
    int stopFrames = 0;
    for (; !far && stopFrames < mLongFrames; stopFrames++)
        stopSeconds[stopFrames] = mLongFrameSeconds[stopFrames];
    stopSeconds[stopFrames++] = level;
    // Clears the stored long frames and the last reading too, hence the local copy above and the
    // values put back below.
    reset();
    mLastLevelSeconds = level;
    for (int i = 0; i < stopFrames; i++)
        mStopSeconds[i] = stopSeconds[i];
    mStopFrames = stopFrames;
    return true;
}

TString LevelWatchdog::stopReason(const TString& levelPath) const
{
    using Rounding = TString::Rounding;
    const TString head = "Stopped the level " + levelPath + ": its part of ";
    // Before any stop this branch is taken as well, and reads 0 s.
    if (mStopFrames <= 1)
        return head + "a frame took " + TString::fromSeconds(mStopSeconds[0], Rounding::Up) +
               " s of processor time, more than " + TString::fromSeconds(farFrameSeconds, Rounding::Down) + " s";
    TString figures;
    for (int i = 0; i < mStopFrames; i++)
        figures = figures + (i == 0 ? "" : i + 1 == mStopFrames ? " and " : ", ") +
                  TString::fromSeconds(mStopSeconds[i], Rounding::Up);
    return head + mStopFrames + " frames within " + TString::fromFloat(windowSeconds, 0) + " s took " + figures +
           " s of processor time, more than " + TString::fromSeconds(longFrameSeconds, Rounding::Down) + " s each";
}

void LevelWatchdog::setMemoryBaseline(int64_t processBytes)
{
    mMemoryBaseline = processBytes >= 0 ? processBytes : -1;
}

void LevelWatchdog::moveMemoryBaseline(int64_t readBefore, int64_t readAfter, int64_t ownBefore, int64_t ownAfter)
{
    // One unknown reading makes the change unknowable, so the baseline stays as it was.
    if (mMemoryBaseline < 0 || readBefore < 0 || readAfter < 0 || ownBefore < 0 || ownAfter < 0)
        return;
    // Every figure is below 2^62: no difference overflows.
    const int64_t own = ownAfter - ownBefore;
    const int64_t read = readAfter - readBefore;
    // Taking 0 into both limits keeps them in the order std::clamp needs and lets an unchanged
    // reading move nothing. If the targets grow by 20 MB and the reading by 100, the baseline
    // rises by 84; if the reading falls by 100, it drops by 64.
    const int64_t moved = std::clamp(read, std::min(own, int64_t(0)) - rebuildProgramBytes,
                                     std::max(own, int64_t(0)) + rebuildProgramBytes);
    // Held at 0 because a negative baseline would mean the net is off.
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
    // A negative size counts as nothing, or it would raise the ceiling. With 500 MB held, 12 more
    // just fits and a byte beyond that is past.
    const int64_t more = moreBytes > 0 ? moreBytes : 0;
    // Each side below 2^62: a reading or a size from outside cannot overflow the sum.
    return more > maxLevelBytes || levelBytes(processBytes) > maxLevelBytes - more;
}

TString LevelWatchdog::memoryStopReason(const TString& levelPath, int64_t levelBytes)
{
    return "Stopped the level " + levelPath + ": the game held " +
           TString::fromMegabytes(levelBytes, TString::Rounding::Up) + " for it, more than a level may (" +
           TString::fromMegabytes(maxLevelBytes, TString::Rounding::Down) + ")";
}

TString LevelWatchdog::memoryRefusal(int64_t levelBytes)
{
    return "the game would hold " + TString::fromMegabytes(levelBytes, TString::Rounding::Up) +
           " for it, more than a level may (" + TString::fromMegabytes(maxLevelBytes, TString::Rounding::Down) + ")";
}

bool LevelWatchdog::pastLoadCeiling(int64_t loadTicks, int64_t ticksPerSecond)
{
    // Without a usable tick rate no load is past the ceiling. At 1000 ticks a second and 5 s, 5000
    // ticks pass and 5001 do not.
    return ticksPerSecond > 0 && double(loadTicks) > double(maxLoadSeconds) * double(ticksPerSecond);
}

TString LevelWatchdog::loadTimeRefusal(float loadSeconds)
{
    return "its load took " + TString::fromSeconds(loadSeconds, TString::Rounding::Up) +
           " s of processor time, more than " + TString::fromSeconds(maxLoadSeconds, TString::Rounding::Down) + " s";
}
