// game/LevelWatchdog.h
// The net under every bound a level meets: it watches what the running level costs each drawn frame in
// processor time, whatever the route (its scripts, the level rules, physics, fire and effects it set
// going, a restart or quick load it asked for), and says when the level has kept the frames long for
// too long, so that the game stops it. The drawing is left out: it depends on the machine, not on the
// level. Processor time of the main thread, not the wall clock: a machine busy with other work must not
// stop a level that did less.
// Cost: a few comparisons a frame. Threads: main thread.
#pragma once
#include "core/text/TString.h"

class LevelWatchdog
{
public:
    // A frame whose level part takes more than this much processor time is long: 1 s in the player's
    // build, 60 times a frame's whole time at 60 Hz; 4 s in a build with checks (Debug, the sanitizers),
    // which runs the same frame tens of times slower and where the first level blown apart takes up to
    // 2.4 s on a busy machine (docs/limits.md gives the figures).
    static const float longFrameSeconds;
    // The level is stopped at this many long frames in a row: a load or a slow moment of the machine
    // makes one, a level that keeps the game frozen makes them without end.
    static constexpr int longFramesToStop = 3;

    // A level starts, or no level runs: no long frame counted.
    void reset();
    // The level part of one drawn frame took seconds of processor time. True when that makes
    // longFramesToStop long frames in a row: the level must be stopped (and the count starts again).
    bool addFrame(float seconds);
    // The long frames in a row so far.
    int longFrames() const { return mLongFrames; }
    // The line that names the level stopped and why, without "Error: " and the line end.
    static TString stopReason(const TString& levelPath);

private:
    int mLongFrames = 0;
};
