// game/LevelWatchdog.h
// The net under every bound a level meets: it watches what the running level costs each drawn frame in
// processor time, whatever the route (its scripts with their draws, the level rules, physics, fire and
// effects it set going, the loads and quick saves it asked for, the interface it started), and says when
// the level has made too many long frames within a stretch of time, so that the game stops it. The
// game's own drawing is left out: it depends on the machine, not on the level. Processor time of the main
// thread and of the pool's workers in the level's tasks, summed, not the wall clock: a machine busy with
// other work must not stop a level that did less, and the number of workers changes nothing.
// Long frames are counted over a window of time, not only in a row, so that short frames put between
// long ones cannot keep a level going. The window is judged by when the long frames happened: its clock
// runs with the frames between them, never with a long frame's own length, so a frame longer than the
// window still counts and a later long frame never pushes the earlier ones out. One frame far past the
// threshold stops the level on its own.
// Behind the level's account (core/data/LevelAccount.h) it watches memory the same way: what the game holds
// for the level is the process's memory above what it held with no level, and past maxLevelBytes the level
// is stopped, or its load refused, before the system runs out (which ends the process: core/memory).
// Cost: a few comparisons a frame. Threads: main thread.
#pragma once
#include "core/text/TString.h"

#include <cstdint>

class LevelWatchdog
{
public:
    // A frame whose level part takes more than this much processor time is long: 1 s in the player's
    // build, 60 times a frame's whole time at 60 Hz; 4 s in a build with checks (Debug, the sanitizers),
    // which runs the same frame tens of times slower and where the first level blown apart takes up to
    // 2.4 s on a busy machine (docs/limits.md gives the figures).
    static const float longFrameSeconds;
    // The level is stopped at this many long frames within windowSeconds: a load or a slow moment of the
    // machine makes one, a level that keeps the game frozen makes them again and again.
    static constexpr int longFramesToStop = 3;
    // A frame whose level part takes more than this stops the level on its own: longFramesToStop long
    // frames' threshold (3 s in the player's build), as long as the frames that stop a level take
    // together, so that one frame does not hold the game longer than three long ones may. No legal level
    // comes near it: the worst frames of the hostile levels the game answers take under 1 s, and a load
    // the player asked for is not counted.
    static const float farFrameSeconds;
    // The stretch of time the long ones are counted over: 30 long frames' time (30 s in the player's
    // build), so that a level cannot escape by putting seconds of short frames between its long ones.
    // Only the frames that are not long advance it.
    static const float windowSeconds;

    // The most the game may hold for a level: its content, what its scripts hold inside and outside the
    // account, the physics and drawing data it brings. Far past the first level (a few tens of megabytes)
    // and a level of many real models, and with the game's own 350 MB in a 1280 x 720 window, under 1 GB.
    static constexpr int64_t maxLevelBytes = int64_t(512) << 20;
    // A load looks at memory every this many entities it makes, and before (or once made) each grid of
    // at least largeLoadBytes: a reading costs about ten microseconds, an entity far less.
    static constexpr int loadCheckEntities = 256;
    static constexpr int64_t largeLoadBytes = int64_t(1) << 20;

    // A level starts that the player asked for, or no level runs: no long frame counted. The memory
    // baseline stays.
    void reset();
    // One drawn frame: the level's part took levelSeconds of processor time, the frame frameSeconds of
    // real time (the frame lasts at least the level's part, whatever the clock said). True when the frame
    // is far past the threshold, or makes longFramesToStop long frames within windowSeconds: the level
    // must be stopped (and the count starts again).
    bool addFrame(float levelSeconds, float frameSeconds);
    // The long frames within the window so far.
    int longFrames() const { return mLongFrames; }
    // The level part of the last frame added (0 before any, and after a reset).
    float lastLevelSeconds() const { return mLastLevelSeconds; }
    // The line that names the level stopped and why, without "Error: " and the line end, with the level
    // part of each frame that stopped it rounded up, so that every figure reads past the threshold: "its
    // part of 3 frames within 30 s took 1.11, 1.5 and 1.01 s of processor time, more than 1.0 s each", or
    // "its part of a frame took 16.23 s of processor time, more than 3.0 s". For the last addFrame that
    // said stop.
    TString stopReason(const TString& levelPath) const;

    // --- Memory
    // The process held processBytes with no level (read after what levels before freed went back to the
    // system): what it holds above that is the level's. A negative reading (the system does not say)
    // leaves the memory net off.
    void setMemoryBaseline(int64_t processBytes);
    int64_t memoryBaseline() const { return mMemoryBaseline; }
    // Beside the targets, whose bytes the game knows, a rebuild of the renderer makes its programs anew
    // for the quality: Mesa's software rasteriser keeps 15 to 23 MB more in the process for the middle
    // quality's than for the lowest's.
    static constexpr int64_t rebuildProgramBytes = int64_t(64) << 20;
    // The game rebuilt parts of its own that the window and the player's options size (the renderer's
    // targets and programs): the process's reading went from readBefore to readAfter across it, and the
    // most the targets may take from ownBefore to ownAfter. The baseline moves by the reading's change,
    // within the targets' change and rebuildProgramBytes either way: what passes that is not the game's
    // (a level's memory that changed meanwhile on another thread), so a level can hide at most
    // rebuildProgramBytes under a rebuild, and is never charged for the targets.
    void moveMemoryBaseline(int64_t readBefore, int64_t readAfter, int64_t ownBefore, int64_t ownAfter);
    // What the game holds for the level when the process holds processBytes (0 with the net off, or below
    // the baseline).
    int64_t levelBytes(int64_t processBytes) const;
    // The process holding processBytes, and moreBytes the level is about to take, passes maxLevelBytes.
    bool pastMemoryCeiling(int64_t processBytes, int64_t moreBytes = 0) const;
    // The line that names the level stopped for holding levelBytes, without "Error: " and the line end.
    // The figure is rounded up and the ceiling down (TString::fromMegabytes), so that a byte past the
    // ceiling reads past it.
    static TString memoryStopReason(const TString& levelPath, int64_t levelBytes);
    // Why a load is refused that would make the game hold levelBytes for the level (what it holds and
    // what it is about to take), rounded as above.
    static TString memoryRefusal(int64_t levelBytes);

    // --- Processor time of a load
    // The most processor time a load may take, the main thread's and the workers' in its tasks, from its
    // start (the file read) to the end of what it builds before the running level is let go (its merges,
    // collision data, occupancy volume and uploads): 5 s in the player's build, where a
    // level's worst outline builds in milliseconds and its grids are bounded by its account; 60 s in a
    // build with checks, where the first level loads in under 4 s of real time on a machine at load 34
    // and a test level of 97 million cells, made to pass the account, takes 34 s with the workers' part
    // (docs/limits.md gives the figures). Past it
    // the load is refused and what ran before is kept, as past the memory net.
    static const float maxLoadSeconds;
    // A load that has run loadTicks of processor time, ticksPerSecond a second, is past maxLoadSeconds.
    static bool pastLoadCeiling(int64_t loadTicks, int64_t ticksPerSecond);
    // Why a load that took loadSeconds of processor time, past maxLoadSeconds, is refused.
    static TString loadTimeRefusal(float loadSeconds);

private:
    // The real time of the frames counted that were not long; when each long frame counted happened on
    // that clock, and its level part, oldest first.
    double mClock = 0.0;
    double mLongFrameTimes[longFramesToStop] = {};
    float mLongFrameSeconds[longFramesToStop] = {};
    int mLongFrames = 0;
    // The level parts of the frames that stopped the level last (one, or longFramesToStop), oldest first.
    float mStopSeconds[longFramesToStop] = {};
    int mStopFrames = 0;
    float mLastLevelSeconds = 0.0f;
    int64_t mMemoryBaseline = -1;
};
