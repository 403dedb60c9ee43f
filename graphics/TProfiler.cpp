/*
 * Records nested timing scopes for one frame and turns them into flat result lists. Begin and end
 * calls append marks to a CPU and a GPU list, where a mark without a name is an end. beginFrame
 * empties both lists, so collect belongs after endFrame and before the next beginFrame. collect
 * first fetches the GPU times into their marks; buildResults then pairs beginnings with ends in
 * the same way for both lists.
 */
#include "graphics/TProfiler.h"

#include "core/memory/Memory.h"
#include "core/threads/TThread.h"
#include "core/system/TTimer.h"

#include <GL/glew.h>

#include <new>

TProfiler* g_profiler = nullptr;

namespace {

// The profiler when it exists and the calling thread owns it; null otherwise.
TProfiler* ownedProfiler()
{
    TProfiler* profiler = g_profiler;
    if (profiler == nullptr || profiler->ownerThread != TThread::getCurrentThreadId())
        return nullptr;
    return profiler;
}

void addGpuMarker(TProfiler& profiler, const char* name)
{
    // The list index is also the query index: mark i has its timestamp in queries[i], where
    // collect looks for it. Without the limit below, the 257th mark would index past the end of
    // queries.
    const int index = profiler.gpuMarkers.count();
    if (index >= TProfiler::MaxGpuMarkers)
        return;
    glQueryCounter(profiler.queries[index], GL_TIMESTAMP);
    ProfilerGpuMarker& marker = profiler.gpuMarkers.add();
    marker.name = name;
}

// Turns marks into results: a named mark opens a scope (a child of the open one), an empty mark closes
// the innermost open scope.
template <class Marker, class Stamp, class Milliseconds>
void buildResults(const TArray<Marker>& markers, Stamp stamp, Milliseconds milliseconds, TArray<ProfilerResult>& out)
{
    // A stack of indexes into out rather than pointers, because out.add may move the results while
    // scopes are open. The marks A, B, end, end give A with childCount 1, followed by B.
    TArray<int> open;
    open.reserve(256);
    for (const Marker& marker : markers) {
        const int64_t time = stamp(marker);
        if (marker.name.length() > 0) {
            if (!open.empty())
                out[open[open.count() - 1]].childCount++;
            // Taken before the add, the count is the index the new result will get, even when out
            // already held results.
            open.append(out.count());
            ProfilerResult& result = out.add();
            result.name = marker.name;
            result.start = time;
            result.end = time;
            continue;
        }
        if (open.empty())
            continue;
        ProfilerResult& result = out[open.removeAt(open.count() - 1, false)];
        result.end = time;
        result.milliseconds = milliseconds(result.start, result.end);
    }
}

} // namespace

void TProfiler::init()
{
    if (g_profiler != nullptr)
        return;
    void* memory = memAlloc(sizeof(TProfiler));
    if (memory == nullptr)
        return;
    TProfiler* profiler = new (memory) TProfiler;
    glGenQueries(MaxGpuMarkers, profiler->queries);
    profiler->ownerThread = TThread::getCurrentThreadId();
    g_profiler = profiler;
}

void TProfiler::shutdown()
{
    TProfiler* profiler = g_profiler;
    if (profiler == nullptr)
        return;
    g_profiler = nullptr;
    glDeleteQueries(MaxGpuMarkers, profiler->queries);
    // init built the object with placement new, so the destructor is called by hand before the
    // memory goes back.
    profiler->~TProfiler();
    memFree(profiler);
}

void TProfiler::beginFrame()
{
    TProfiler* profiler = ownedProfiler();
    if (profiler == nullptr)
        return;
    profiler->cpuMarkers.clear();
    profiler->gpuMarkers.clear();
    beginCpu("CPU frame");
    beginGpu("GPU frame");
}

void TProfiler::endFrame()
{
    endCpu();
    endGpu();
}

void TProfiler::beginCpu(const char* name)
{
    TProfiler* profiler = ownedProfiler();
    if (profiler == nullptr)
        return;
    ProfilerCpuMarker& marker = profiler->cpuMarkers.add();
    marker.ticks = TTimer::getTicks();
    marker.name = name;
}

void TProfiler::endCpu()
{
    TProfiler* profiler = ownedProfiler();
    if (profiler == nullptr)
        return;
    profiler->cpuMarkers.add().ticks = TTimer::getTicks();
}

void TProfiler::beginGpu(const char* name)
{
    TProfiler* profiler = ownedProfiler();
    if (profiler != nullptr)
        addGpuMarker(*profiler, name);
}

void TProfiler::endGpu()
{
    TProfiler* profiler = ownedProfiler();
    if (profiler != nullptr)
        addGpuMarker(*profiler, "");
}

void TProfiler::collect(TArray<ProfilerResult>& cpu, TArray<ProfilerResult>& gpu)
{
    TProfiler* profiler = g_profiler;
    if (profiler == nullptr)
        return;
    for (int i = 0; i < profiler->gpuMarkers.count(); i++) {
        GLint available = 0;
        // Polls until the GPU has passed this mark, so collect can hold up the calling thread.
        while (available == 0)
            glGetQueryObjectiv(profiler->queries[i], GL_QUERY_RESULT_AVAILABLE, &available);
        GLuint64 time = 0;
        glGetQueryObjectui64v(profiler->queries[i], GL_QUERY_RESULT, &time);
        profiler->gpuMarkers[i].time = time;
    }
    const int64_t frequency = TTimer::getFrequency();
    buildResults(
        profiler->cpuMarkers, [](const ProfilerCpuMarker& m) { return m.ticks; },
        [frequency](int64_t start, int64_t end) { return cpuMilliseconds(start, end, frequency); }, cpu);
    buildResults(
        profiler->gpuMarkers, [](const ProfilerGpuMarker& m) { return int64_t(m.time); },
        [](int64_t start, int64_t end) { return gpuMilliseconds(start, end); }, gpu);
}

float TProfiler::cpuMilliseconds(int64_t start, int64_t end, int64_t frequency)
{
    // 25,000 ticks at 10,000,000 per second: 25,000,000 times 0.0000001 gives 2.5 ms.
    return float((uint64_t(end) - uint64_t(start)) * 1000) * (1.0f / float(uint64_t(frequency)));
}

float TProfiler::gpuMilliseconds(int64_t start, int64_t end)
{
    // The integer division drops what is below a microsecond: 1,234,567 ns becomes 1234 and then
    // 1.234 ms, while 999 ns becomes 0.
    return float((end - start) / 1000) * 0.001f;
}
