// The path recorder: recording, the path file's round trip and refusals, drawing and the current point.
#include "../game/TestGame.h"
#include "support/GameTestAccess.h"
#include "support/ScopedEnvironment.h"
#include "support/TempFolder.h"

#include "core/streams/TMemoryStream.h"
#include "gameplay/PathRecorder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Drives a path recorder inside a test world and checks the samples it holds, the registry keys it
// publishes and the bytes it writes. The fixture points the home and config variables at a
// temporary folder, so a test can read what save wrote or plant a damaged file for load. Only the
// first test records by stepping update with Frame; the other fixture tests fill the samples by
// hand, which gives them exact times and positions. The last test needs no fixture, since it hands
// a memory stream straight to the static reader.
constexpr float Frame = 1.0f / 60.0f;

class PathRecorderTest : public testing::Test
{
protected:
    PathRecorderTest() : home("HOME", user.path().c_str()), xdg("XDG_CONFIG_HOME", (user / "config").c_str()) {}

    PathRecorder& recorder() { return world.pathRecorder; }
    Registry& registry() { return world.registry; }
    // The name is pasted in unchecked after "path-", so a name with a slash turns that prefix into
    // a folder: "x/../../escape" gives path-x/../../escape.pth.
    std::string fileOf(const char* name) const { return std::string("Documents/Brokvale/path-") + name + ".pth"; }

    // A path of n samples along +X, one per second, 1 m apart, starting at x0.
    void makePath(int n, float x0)
    {
        recorder().samples.clear();
        for (int i = 0; i < n; i++)
            recorder().samples.append({float(i), i % 3, TVec3(x0 + float(i), 2.0f, 3.0f)});
        // The length is one more than the last sample's time: five samples have times 0 to 4 and
        // length 5. A length worked out from the samples would therefore differ from the stored
        // one.
        recorder().length = float(n);
    }

    // Declaration order matters: the folder must exist before the two variables take its path, and
    // both must be set before the world is built. Destruction runs the other way, so the world
    // goes first.
    TempFolder user;
    ScopedEnvironment home;
    ScopedEnvironment xdg;
    TestGame world;
};

TEST_F(PathRecorderTest, recordingOneSecondGivesSixtySamples)
{
    recorder().startRecording(world.scene());
    for (int i = 0; i < 60; i++) {
        world.player.pose.transform.position = TVec3(float(i), 0.0f, 0.0f);
        recorder().update(world.scene(), Frame);
        EXPECT_FALSE(registry().getBool("game.path.loaded"));
        EXPECT_TRUE(registry().getBool("game.path.recording"));
    }
    recorder().stopRecording(world.scene());
    ASSERT_EQ(60, recorder().samples.count());
    for (int i = 0; i < 60; i++) {
        // Sample i carries the time before its own step is added, so the first is at 0 and the
        // last at 59/60, while the length has counted all 60 steps and reaches 1.
        EXPECT_NEAR(float(i) * Frame, recorder().samples[i].time, 1e-5f);
        EXPECT_EQ(0, recorder().samples[i].mode);
        // The player moves along y = 0, yet the samples are expected at y = 0.5: the recorder
        // stores a point half a unit above the player's position.
        EXPECT_EQ(0.0f, length(TVec3(float(i), 0.5f, 0.0f) - recorder().samples[i].position));
    }
    EXPECT_NEAR(1.0f, recorder().length, 1e-5f);
    EXPECT_TRUE(registry().getBool("game.path.loaded"));
    EXPECT_FALSE(registry().getBool("game.path.recording"));
}

TEST_F(PathRecorderTest, aSavedPathLoadsWithTheSamePoints)
{
    makePath(5, -1.5f);
    ASSERT_TRUE(recorder().save(world.scene(), "run"));
    const std::string bytes = user.readFile(fileOf("run"));
    ASSERT_EQ(size_t(PathRecorder::headerBytes + 5 * PathRecorder::sampleBytes), bytes.size());
    // Five letters and three version bytes. The count of 8 is needed because the version starts
    // with a zero byte, where a string comparison would stop.
    EXPECT_EQ(0, std::memcmp(bytes.data(), "BVPTH\x00\x04\x06", 8));
    EXPECT_TRUE(recorder().exists("run"));
    EXPECT_FALSE(recorder().exists("other"));

    const TArray<PathSample> saved = recorder().samples;
    recorder().reset(world.scene());
    // Zeroed by hand so that the length of 5 checked below can only have come from the file.
    recorder().length = 0.0f;
    ASSERT_TRUE(recorder().load(world.scene(), "run"));
    ASSERT_EQ(saved.count(), recorder().samples.count());
    for (int i = 0; i < saved.count(); i++) {
        EXPECT_EQ(saved[i].time, recorder().samples[i].time);
        EXPECT_EQ(saved[i].mode, recorder().samples[i].mode);
        EXPECT_EQ(0.0f, length(saved[i].position - recorder().samples[i].position));
    }
    EXPECT_EQ(5.0f, recorder().length);
    EXPECT_TRUE(registry().getBool("game.path.loaded"));
    EXPECT_EQ(5.0f, registry().getFloat("game.path.length"));

    // A missing file: false, and the registry says no path.
    EXPECT_FALSE(recorder().load(world.scene(), "missing"));
    EXPECT_FALSE(registry().getBool("game.path.loaded"));
}

TEST_F(PathRecorderTest, damagedFilesAreRefusedAndThePathKept)
{
    makePath(2, 0.0f);
    ASSERT_TRUE(recorder().save(world.scene(), "good"));
    const std::string good = user.readFile(fileOf("good"));
    // Overwrites four bytes in a copy of the good file, leaving the rest intact so each case has a
    // single fault. The offsets follow the layout: length at 8, count at 12, samples from 16, each
    // with time at +0, mode at +4 and position at +8.
    auto withInt = [&](size_t offset, int32_t value) {
        std::string b = good;
        std::memcpy(&b[offset], &value, 4);
        return b;
    };
    auto withFloat = [&](size_t offset, float value) {
        std::string b = good;
        std::memcpy(&b[offset], &value, 4);
        return b;
    };
    struct Case
    {
        const char* name;
        std::string bytes;
        bool exists;  // the probe reads the header only
    };
    // The file holds two samples, so a count of 3 is already one too many. The ten-byte file still
    // passes the probe because its magic and version, the first eight bytes, are whole. The old
    // version's bytes need an explicit length, as they begin with a zero.
    const Case cases[] = {
        {"wrong magic", "BVPTX" + good.substr(5), false},
        {"version 0.3.9", good.substr(0, 5) + std::string("\x00\x03\x09", 3) + good.substr(8), false},
        {"negative count", withInt(12, -1), true},
        {"count larger than the file", withInt(12, 3), true},
        {"huge count", withInt(12, 0x7fffffff), true},
        {"cut inside a sample", good.substr(0, good.size() - 1), true},
        {"cut inside the header", good.substr(0, 10), true},
        {"NaN position", withFloat(16 + 8, NAN), true},
        {"mode out of range", withInt(16 + 4, 7), true},
        {"infinite length", withFloat(8, INFINITY), true},
        {"empty", "", false},
    };
    // The path in memory differs from the file's in count, first x and length (3, 10, 3 against 2,
    // 0, 2), so even a partly applied load would show.
    makePath(3, 10.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        user.writeFile(fileOf("bad"), c.bytes);
        EXPECT_EQ(c.exists, recorder().exists("bad"));
        EXPECT_FALSE(recorder().load(world.scene(), "bad"));
        ASSERT_EQ(3, recorder().samples.count());
        EXPECT_EQ(10.0f, recorder().samples[0].position.x);
        EXPECT_EQ(3.0f, recorder().length);
    }
}

TEST_F(PathRecorderTest, namesThatLeaveTheUserFolderAreRefused)
{
    makePath(2, 0.0f);
    // With this folder present, "x/../../escape" resolves to Documents/escape.pth, so a missing
    // directory cannot be what makes the save fail.
    user.makeFolder("Documents/Brokvale/path-x");
    for (const char* name : {"x/../../escape", "a:b", "a\\b"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(recorder().save(world.scene(), name));
        EXPECT_FALSE(recorder().exists(name));
        EXPECT_FALSE(recorder().load(world.scene(), name));
    }
    EXPECT_EQ("", user.readFile("Documents/escape.pth"));
}

TEST_F(PathRecorderTest, drawShowsTheTravelledPartAndPublishesTheCurrentPoint)
{
    struct Case
    {
        const char* name;
        float alpha, pos;
        bool mapOpen;
        int lines, red;  // lines drawn, of which red
        bool published;
        float currentX;
    };
    // At pos 1.5 the last sample passed is the one at time 1, so x = 2 is published without
    // interpolation and only the segment from x = 1 to 2 is red. An open map adds the three
    // segments still ahead. At pos 9 all four are red and no current point is left.
    const Case cases[] = {
        {"alpha 0", 0.0f, 1.5f, false, 0, 0, false, 0.0f},
        {"between samples", 1.0f, 1.5f, false, 1, 1, true, 2.0f},
        {"between samples, map open", 1.0f, 1.5f, true, 4, 1, true, 2.0f},
        {"beyond the end", 1.0f, 9.0f, false, 4, 4, false, 0.0f},
        {"NaN pos reads as 0", 1.0f, NAN, false, 0, 0, true, 1.0f},
        {"infinite alpha reads as 0", INFINITY, 1.5f, false, 0, 0, false, 0.0f},
    };
    makePath(5, 1.0f);  // samples at x = 1 .. 5, times 0 .. 4
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.renderer.lines.clear();
        // Drops the point an earlier case published; otherwise hasKey would still find it in the
        // cases that expect none.
        registry().clearKey("game.path.current");
        registry().setFloat("game.path.alpha", c.alpha);
        registry().setFloat("game.path.pos", c.pos);
        insideOf(world.game).mapOpen = c.mapOpen;
        recorder().draw(world.scene());
        ASSERT_EQ(c.lines, world.renderer.lines.count());
        int red = 0;
        // A line counts as red when its first colour has no green.
        for (const auto& line : world.renderer.lines)
            red += line.colorA.g == 0.0f ? 1 : 0;
        EXPECT_EQ(c.red, red);
        EXPECT_EQ(c.published, registry().hasKey("game.path.current.x"));
        if (c.published) {
            EXPECT_EQ(c.currentX, registry().getFloat("game.path.current.x"));
        }
    }
}

TEST(PathFileRead, aStreamWithACountBeyondItsBytesIsRefused)
{
    TMemoryStream stream;
    stream.writeData("BVPTH\x00\x04\x06", 8);
    stream.writeFloat32(1.0f);
    stream.writeInt32(1000000);
    float length = -1.0f;
    TArray<PathSample> samples;
    // The header promises a million samples but the stream ends right after it. The outputs must
    // stay as they were, even the length, whose value of 1 was readable.
    EXPECT_FALSE(PathRecorder::readFile(stream, int64_t(stream.size()), length, samples));
    EXPECT_EQ(-1.0f, length);
    EXPECT_EQ(0, samples.count());
}

} // namespace
