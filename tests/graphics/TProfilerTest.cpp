/*
 * Checks a profiler that records nested CPU and GPU scopes between beginFrame and endFrame and
 * hands them out through collect as flat arrays in begin order, each entry with its number of
 * direct children. The static calls work on the shared g_profiler, which exists between init and
 * shutdown; without it they do nothing. The first two tests need no GL, while the GlProfiler tests
 * create the profiler inside a GL context and remove it afterwards.
 */
#include "graphics/TProfiler.h"

#include "support/GlTest.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct Expected
{
    const char* name;
    int childCount;
};

// Begin order and child counts together fix the shape of the tree: counts 2, 1, 0, 0 mean that the
// second entry holds the third and the fourth is its sibling. The ASSERT leaves just this
// function; the calling test goes on.
void expectTree(const TArray<ProfilerResult>& results, const std::vector<Expected>& expected)
{
    ASSERT_EQ(results.count(), int(expected.size()));
    for (int i = 0; i < results.count(); i++) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(results[i].name.c_str(), expected[size_t(i)].name);
        EXPECT_EQ(results[i].childCount, expected[size_t(i)].childCount);
        EXPECT_LE(results[i].start, results[i].end);
    }
}

TEST(TProfiler, withoutProfilerEveryCallDoesNothing)
{
    ASSERT_EQ(g_profiler, nullptr);
    TProfiler::beginFrame();
    TProfiler::beginCpu("a");
    TProfiler::beginGpu("b"); // no GL context here: nothing may reach the GL
    TProfiler::endGpu();
    TProfiler::endCpu();
    TProfiler::endFrame();
    TArray<ProfilerResult> cpu, gpu;
    // An entry put in beforehand shows that collect leaves the arrays alone instead of clearing
    // them.
    cpu.add().name = "kept";
    TProfiler::collect(cpu, gpu);
    EXPECT_EQ(cpu.count(), 1);
    EXPECT_EQ(gpu.count(), 0);
    TProfiler::shutdown();
    EXPECT_EQ(g_profiler, nullptr);
}

TEST(TProfiler, millisecondArithmetic)
{
    // 1,234,567 ticks at 10 MHz.
    EXPECT_NEAR(TProfiler::cpuMilliseconds(1000, 1000 + 1234567, 10000000), 123.4567f, 1e-4f);
    EXPECT_FLOAT_EQ(TProfiler::cpuMilliseconds(5, 5, 1000000000), 0.0f);
    // 2,500,999 nanoseconds count as 2500 whole microseconds.
    EXPECT_FLOAT_EQ(TProfiler::gpuMilliseconds(100, 100 + 2500999), 2.5f);
    // 999 nanoseconds do not make up one whole microsecond and count as zero.
    EXPECT_FLOAT_EQ(TProfiler::gpuMilliseconds(0, 999), 0.0f);
}

class GlProfiler : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        // init needs the GL context that the base class sets up, so it is left out when that was
        // skipped or failed. TearDown still runs then, and shutdown copes with a missing profiler.
        if (!IsSkipped() && !HasFatalFailure())
            TProfiler::init();
    }
    void TearDown() override
    {
        // The profiler goes first, while the GL context is still there.
        TProfiler::shutdown();
        GlTest::TearDown();
    }
};

TEST_F(GlProfiler, nestedScopesInBeginOrder)
{
    ASSERT_NE(g_profiler, nullptr);
    TProfiler::beginFrame();
    TProfiler::beginCpu("a");
    TProfiler::beginCpu("b");
    // Opened inside CPU scope b, yet expected directly below the GPU frame: the two trees nest
    // independently.
    TProfiler::beginGpu("clear");
    glClear(GL_COLOR_BUFFER_BIT);
    TProfiler::endGpu();
    TProfiler::endCpu();
    TProfiler::endCpu();
    TProfiler::beginCpu("c");
    TProfiler::endCpu();
    TProfiler::endFrame();

    TArray<ProfilerResult> cpu, gpu;
    TProfiler::collect(cpu, gpu);
    expectTree(cpu, {{"CPU frame", 2}, {"a", 1}, {"b", 0}, {"c", 0}});
    expectTree(gpu, {{"GPU frame", 1}, {"clear", 0}});
    // Children lie inside their parents, on both clocks.
    EXPECT_LE(cpu[0].start, cpu[1].start);
    EXPECT_LE(cpu[2].end, cpu[1].end);
    EXPECT_LE(cpu[1].end, cpu[3].start);
    EXPECT_LE(cpu[3].end, cpu[0].end);
    EXPECT_GT(gpu[0].start, 0);
    EXPECT_LE(gpu[0].start, gpu[1].start);
    EXPECT_LE(gpu[1].end, gpu[0].end);
    EXPECT_GE(cpu[0].milliseconds, cpu[1].milliseconds);
    EXPECT_FLOAT_EQ(gpu[0].milliseconds, TProfiler::gpuMilliseconds(gpu[0].start, gpu[0].end));

    // Collecting appends; the next frame starts empty.
    TProfiler::collect(cpu, gpu);
    // Four entries from each of the two calls.
    EXPECT_EQ(cpu.count(), 8);
    TProfiler::beginFrame();
    TProfiler::endFrame();
    TArray<ProfilerResult> nextCpu, nextGpu;
    TProfiler::collect(nextCpu, nextGpu);
    expectTree(nextCpu, {{"CPU frame", 0}});
    expectTree(nextGpu, {{"GPU frame", 0}});
}

TEST_F(GlProfiler, marksFromOtherThreadsAreIgnored)
{
    TProfiler::beginFrame();
    std::thread audio([] {
        TProfiler::beginCpu("audio");
        TProfiler::endCpu();
        TProfiler::beginFrame();
    });
    // Joining before endFrame makes sure the foreign marks arrive while the frame is open.
    audio.join();
    TProfiler::endFrame();
    TArray<ProfilerResult> cpu, gpu;
    TProfiler::collect(cpu, gpu);
    expectTree(cpu, {{"CPU frame", 0}});
}

TEST_F(GlProfiler, marksBeyondTheLimitAndStrayEndsAreIgnored)
{
    TProfiler::beginFrame();
    TProfiler::endCpu(); // closes the frame
    TProfiler::endCpu(); // closes nothing
    TProfiler::beginCpu("open");
    // Begins and ends both take up markers. The frame's begin, 127 pairs and one more begin make 1
    // + 254 + 1 = 256, so the loop runs well past the limit.
    for (int i = 0; i < 150; i++) {
        TProfiler::beginGpu("draw");
        TProfiler::endGpu();
    }
    TProfiler::endGpu(); // past the limit as well
    EXPECT_EQ(g_profiler->gpuMarkers.count(), TProfiler::MaxGpuMarkers);
    TArray<ProfilerResult> cpu, gpu;
    TProfiler::collect(cpu, gpu);
    // With the frame already closed, "open" becomes a second root and not a child of the frame.
    expectTree(cpu, {{"CPU frame", 0}, {"open", 0}});
    EXPECT_EQ(cpu[1].start, cpu[1].end); // still open: ends where it started
    // The frame and 127 whole pairs fit; the 128th draw's end was dropped.
    ASSERT_EQ(gpu.count(), 1 + 128);
    EXPECT_EQ(gpu[0].childCount, 128);
    // Its begin was the last marker to fit, so with no end recorded it gets zero length.
    EXPECT_EQ(gpu[128].start, gpu[128].end);
    for (int i = 2; i < gpu.count(); i++)
        EXPECT_LE(gpu[i - 1].start, gpu[i].start) << "timestamps run backwards at " << i;
}

} // namespace
