// graphics/TProfiler.h
// Per-frame CPU and GPU timing with nested named scopes. Code marks the start and end of a scope with
// static calls; CPU scopes are stamped with the monotonic clock, GPU scopes with GL timestamp queries.
// collect turns a frame's marks into two trees of results (pre-order, each with its direct child count)
// that the debug overlay prints.
// The profiler exists only between init and shutdown, reached through g_profiler; while it is null every
// call returns at once (the game never creates it, but marks its frame and audio scopes all the same).
// Limits: 256 GPU marks a frame (beginnings and ends together, the frame's own included); further GPU
// marks are ignored. An end without an open scope is ignored; a scope still open at collect ends where it
// started.
// Threads: marks count only from the thread that called init, so the audio threads' marks are dropped
// without a lock; init, shutdown, the GPU marks and collect need that thread's GL context.
#pragma once
#include "core/containers/TArray.h"
#include "core/text/TString.h"

#include <cstdint>

struct ProfilerCpuMarker
{
    int64_t ticks = 0;
    // Empty: the end of the innermost open scope.
    TString name;
};

struct ProfilerGpuMarker
{
    // 0 when made; the GPU timestamp in nanoseconds once collected.
    uint64_t time = 0;
    // Empty: the end of the innermost open scope.
    TString name;
};

struct ProfilerResult
{
    TString name;
    // CPU: clock ticks; GPU: nanoseconds.
    int64_t start = 0;
    int64_t end = 0;
    float milliseconds = 0.0f;
    // Direct children.
    int childCount = 0;
};

class TProfiler
{
public:
    static constexpr int MaxGpuMarkers = 256;

    // Creates the profiler with its 256 query objects and makes the calling thread its owner; nothing
    // when it exists already.
    static void init();
    // Deletes the query objects and the profiler; g_profiler becomes null.
    static void shutdown();
    // Forgets the previous frame's marks, then opens the scopes "CPU frame" and "GPU frame".
    static void beginFrame();
    // Closes both frame scopes.
    static void endFrame();
    static void beginCpu(const char* name);
    static void endCpu();
    // Issues a timestamp query for the mark.
    static void beginGpu(const char* name);
    static void endGpu();
    // Appends the current frame's scopes to the two arrays (which are not emptied first), waiting for
    // the GPU's timestamps.
    static void collect(TArray<ProfilerResult>& cpu, TArray<ProfilerResult>& gpu);

    // The arithmetic of the results: clock ticks at frequency per second, and whole microseconds of a
    // nanosecond span.
    static float cpuMilliseconds(int64_t start, int64_t end, int64_t frequency);
    static float gpuMilliseconds(int64_t start, int64_t end);

    uint32_t queries[MaxGpuMarkers] = {};
    TArray<ProfilerCpuMarker> cpuMarkers;
    TArray<ProfilerGpuMarker> gpuMarkers;
    uint64_t ownerThread = 0;
};

// The one profiler; null unless TProfiler::init ran.
extern TProfiler* g_profiler;
