// The environment's defaults and reset, the derived sky lighting, and its scene-file block.
#include "game/Environment.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/streams/TMemoryStream.h"
#include "render/CubeMap.h"

#include "support/CapturedOutput.h"
#include "support/MathSupport.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Checks a level's environment settings: the values that construction and reset() leave, the
// lighting worked out from the sky, and the block that goes into a scene file. The lighting tests
// set fields on an Environment or on its sky and then call deriveLighting(), which fills the sky
// samples, the sky rotation, the sun and the ambient colour from them, so the inputs have to be in
// place before the call. Reading a block derives the lighting as well, and the block tests allow
// for that when they compare a copy with its source as written bytes.
const float pi = 3.14159265f;

// The matrix is stored column by column, so column 1 is m[4] to m[6]. The fourth entry of a
// column, such as m[3] or m[7], is left out; the sample test checks those separately.
TVec3 column(const TMat4& m, int c)
{
    return TVec3(m.m[4 * c], m.m[4 * c + 1], m.m[4 * c + 2]);
}

TEST(Environment, resetSetsOnlyTheLevelStartValues)
{
    Environment env;
    // A new object is not in the state reset() leaves: its exposure is 0 to 0 and it has no sky,
    // where reset() gives 1 to 5 and the day sky.
    EXPECT_EQ(env.exposure.x, 0.0f);
    EXPECT_EQ(env.exposure.y, 0.0f);
    EXPECT_EQ(std::string(env.skybox.c_str()), "");
    EXPECT_EQ(env.sunSpread, 0.1f);
    EXPECT_TRUE(env.sunDirAuto && env.nightLight);
    EXPECT_EQ(env.ambienceVolume, 1.0f);

    // The previous level's values.
    env.skyboxRot = 2.0f;
    env.sunDir = TVec3(0, 1, 0);
    env.sunBrightness = 3.0f;
    env.ambient = 0.5f;
    env.fogParams = TVec4(1, 2, 3, 4);
    env.rain = 0.7f;
    env.nightLight = false;
    env.ambience = "snd/wind.ogg";

    env.reset();
    EXPECT_EQ(std::string(env.skybox.c_str()), "data/env/day.dds");
    EXPECT_EQ(env.exposure.x, 1.0f);
    EXPECT_EQ(env.exposure.y, 5.0f);
    EXPECT_EQ(env.skyboxRot, 0.0f);
    expectNear(env.sunDir, TVec3(0, 0, 0), 0.0f);
    EXPECT_EQ(env.sunBrightness, 0.0f);
    EXPECT_EQ(env.ambient, 1.0f);
    EXPECT_EQ(env.sunLength, 16.0f);
    // Kept for a level without environment settings.
    EXPECT_EQ(env.fogParams.w, 4.0f);
    EXPECT_EQ(env.rain, 0.7f);
    EXPECT_FALSE(env.nightLight);
    EXPECT_EQ(std::string(env.ambience.c_str()), "snd/wind.ogg");
}

TEST(Environment, skySamplesComeInTheirOrderWithOrthonormalFrames)
{
    Environment env;
    // No such file is needed: the directions and frames of the samples do not depend on the sky's
    // content.
    env.skybox = "data/env/missing.dds";
    env.skyboxRot = 0.3f;
    env.deriveLighting();
    env.deriveLighting();  // samples are made anew, not added
    ASSERT_EQ(env.skySamples.count(), 5);
    // Four diagonals into the upper half and one straight down. The order matters because the
    // samples are compared by index.
    const TVec3 directions[5] = {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}, {0, -1, 0}};
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        const TMat4& sample = env.skySamples[i];
        expectNear(column(sample, 0), directions[i], 0.0f);  // kept as given, not normalised
        EXPECT_EQ(sample.m[3], 0.2f);
        const TVec3 n = normalize(directions[i]);
        const TVec3 t = column(sample, 1);
        const TVec3 b = column(sample, 2);
        EXPECT_NEAR(length(t), 1.0f, 1e-6f);
        EXPECT_NEAR(dot(t, n), 0.0f, 1e-6f);
        // The third column is n cross t in that order; swapping the operands would flip its sign
        // and turn the frame left-handed.
        expectNear(b, cross(n, t), 1e-6f);
        EXPECT_EQ(sample.m[7], 0.0f);
        EXPECT_EQ(sample.m[11], 0.0f);
    }
    expectNear(column(env.skySamples[4], 1), TVec3(1, 0, 0), 0.0f);  // the downward sample
    // Row 0, column 2 holds plus the sine of the angle, which fixes the sense of the turn about y
    // that the sun test depends on.
    EXPECT_NEAR(env.skyRotation(0, 2), std::sin(0.3f), 1e-6f);
}

TEST(Environment, theSunFollowsTheSkyTurnedBack)
{
    // With plus sine in row 0, column 2, the rotation by a quarter turn takes (1, 0, 0) to (0, 0,
    // -1). The expected (0, 0, 1) is what its inverse gives, so applying the rotation the wrong
    // way round fails on the sign.
    const struct { const char* name; float rotation; bool automatic; TVec3 expected; } cases[] = {
        {"unturned sky", 0.0f, true, {1, 0, 0}},
        {"sky turned a quarter about y", pi / 2, true, {0, 0, 1}},
        {"direction set by the level", pi / 2, false, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Environment env;
        // No sky file is loaded here, so the direction a loaded sky would supply is set by hand.
        env.sky->sunDirection = TVec3(1, 0, 0);
        env.skyboxRot = c.rotation;
        env.sunDirAuto = c.automatic;
        // Set in every case: with sunDirAuto on it has to be overwritten, with it off it has to
        // survive the turned sky unchanged.
        env.sunDir = TVec3(0, 1, 0);
        env.deriveLighting();
        expectNear(env.sunDir, c.expected, 1e-6f);
    }
}

// A 2 x 2 sky of one colour with a single bright texel on the upper face: the ambient samples read the
// colour, the sun takes the bright texel's direction and, scaled to the sky's brightness, its colour.
TEST(Environment, aLoadedSkyGivesTheSamplesAndTheSun)
{
    std::string dds(148, '\0');
    // Each pair is a byte offset and the 32-bit value stored there; bytes not named stay zero. The
    // values are copied in the machine's own byte order, so the file comes out right on a
    // little-endian machine.
    const uint32_t header[][2] = {{0, 0x20534444}, {4, 124}, {12, 2}, {16, 2}, {28, 1}, {80, 4}, {84, 0x30315844}, {128, 2}};
    for (const auto& field : header)
        std::memcpy(&dds[field[0]], &field[1], 4);
    for (int face = 0; face < 6; face++) {
        for (int texel = 0; texel < 4; texel++) {
            // One texel of the 24 is bright. It sits in a corner of its face, away from where the
            // ambient samples read.
            const bool bright = face == 2 && texel == 0;
            const float rgba[4] = {bright ? 3.0f : 0.2f, bright ? 3.0f : 0.4f, bright ? 3.0f : 0.6f, 1.0f};
            dds.append(reinterpret_cast<const char*>(rgba), sizeof(rgba));
        }
    }
    TempFolder folder;
    folder.writeFile("sky.dds", dds);
    Environment env;
    env.skybox = (folder / "sky.dds").c_str();
    env.sunBrightness = 1.0f;
    env.ambient = 0.5f;
    env.deriveLighting();
    // The sky colour times ambient: 0.2, 0.4 and 0.6 times 0.5 give 0.1, 0.2 and 0.3.
    EXPECT_NEAR(env.skyAmbient.r, 0.1f, 1e-6f);
    EXPECT_NEAR(env.skyAmbient.g, 0.2f, 1e-6f);
    EXPECT_NEAR(env.skyAmbient.b, 0.3f, 1e-6f);
    // On a face reaching from -1 to 1 the centres of two texels lie at -0.5 and 0.5, hence the
    // halves beside the 1 for up.
    expectNear(env.sunDir, normalize(TVec3(-0.5f, 1.0f, 0.5f)), 1e-6f);
    // The texel's own 3.0 does not come through. With sunBrightness at 1 each channel is 0.3, the
    // same as the strongest channel of skyAmbient.
    expectNear(env.sunColor, TVec3(0.3f, 0.3f, 0.3f), 1e-6f);
}

TEST(Environment, aBlackSkyGivesABlackSunNotNaN)
{
    Environment env;
    env.sunBrightness = 4.0f;
    // The first colour has something to scale, the second is black itself, where dividing by its
    // brightness would be 0 / 0. NaN equals nothing, so the comparisons with 0 below would catch
    // it.
    for (const TColor& brightest : {TColor(1, 0.5f, 0.2f, 1), TColor(0, 0, 0, 1)}) {
        env.sky->sunColor = brightest;
        env.deriveLighting();  // the sky that has not loaded samples black
        EXPECT_EQ(env.sunColor.x, 0.0f);
        EXPECT_EQ(env.sunColor.y, 0.0f);
        EXPECT_EQ(env.sunColor.z, 0.0f);
        EXPECT_EQ(env.skyAmbient.r, 0.0f);
        EXPECT_EQ(env.skyAmbient.a, 1.0f);  // never derived
    }
}

// Every stored field set to a value of its own, so a swap or a dropped field shows.
void fillStoredFields(Environment& env, const char* skybox)
{
    env.skybox = skybox;
    env.skyboxTint = TColor(0.1f, 0.2f, 0.3f, 0.4f);
    env.skyboxRot = 0.5f;
    env.sunColorTint = TColor(0.6f, 0.7f, 0.8f, 0.9f);
    env.sunDir = TVec3(1.1f, 1.2f, 1.3f);
    env.sunBrightness = 1.4f;
    env.sunSpread = 1.5f;
    env.sunLength = 1.6f;
    env.sunFogScale = 1.7f;
    env.sunGlare = 1.8f;
    // This and nightLight start out true in a new Environment, so only false can show that the
    // reader restored them. It also keeps sunDir from being replaced by the sky's direction when
    // the block is read.
    env.sunDirAuto = false;
    env.ambient = 1.9f;
    env.exposure = TVec2(2.0f, 2.1f);
    env.brightness = 2.2f;
    env.fogColor = TColor(2.3f, 2.4f, 2.5f, 2.6f);
    env.fogParams = TVec4(2.7f, 2.8f, 2.9f, 3.0f);
    env.wetness = 3.1f;
    env.puddleAmount = 3.2f;
    env.puddleSize = 3.3f;
    env.rain = 3.4f;
    env.nightLight = false;
    env.ambience = "snd/a-long-ambience-name.ogg";
    env.ambienceVolume = 3.5f;
}

// The result is a std::string used as a byte buffer: its comparison covers the full length,
// including zero bytes inside.
std::string writtenBytes(const Environment& env)
{
    TMemoryStream stream;
    BinaryWriter writer(&stream);
    env.write(writer);
    std::string bytes(stream.size(), '\0');
    stream.read(bytes.data(), bytes.size());
    return bytes;
}

TEST(Environment, theBlockRoundTripsBitForBit)
{
    Environment source;
    fillStoredFields(source, "data/env/night.dds");
    source.sunColor = TVec3(0, 0, 0);  // what reading derives from an unloaded sky
    const std::string bytes = writtenBytes(source);

    TMemoryStream stream;
    stream.writeData(bytes.data(), bytes.size());
    BinaryReader reader(&stream);
    Environment copy;
    copy.read(reader);
    EXPECT_FALSE(reader.failed());
    // Comparing the written bytes covers each field the writer stores, with no tolerance for
    // rounding.
    EXPECT_EQ(writtenBytes(copy), bytes);
    EXPECT_EQ(copy.skySamples.count(), 5);  // derived again
}

TEST(Environment, aShortOrHostileBlockIsReadSafely)
{
    Environment source;
    fillStoredFields(source, "data/env/night.dds");
    const std::string bytes = writtenBytes(source);
    // Nothing at all, a cut inside the sky path (5 bytes are just "data/"), one halfway, and one
    // that lacks only the last byte.
    for (size_t cut : {size_t(0), size_t(5), bytes.size() / 2, bytes.size() - 1}) {
        TMemoryStream stream;
        stream.writeData(bytes.data(), cut);
        BinaryReader reader(&stream);
        Environment copy;
        copy.read(reader);
        EXPECT_TRUE(reader.failed()) << cut;
    }

    // The path in the block and the one the reader keeps. Where they differ, the stored path was
    // refused and the day sky, the same one reset() sets, took its place; a backslash counts as a
    // separator too.
    const struct { const char* stored; const char* used; } paths[] = {
        {"data/env/night.dds", "data/env/night.dds"},
        {"data/../../home/user/secret", "data/env/day.dds"},
        {"/etc/passwd", "data/env/day.dds"},
        {"env/day.dds", "data/env/day.dds"},
        {"data/env\\..\\..\\secret", "data/env/day.dds"},
        {"", ""},
    };
    for (const auto& p : paths) {
        SCOPED_TRACE(p.stored);
        Environment hostile;
        hostile.skybox = p.stored;
        const std::string block = writtenBytes(hostile);
        TMemoryStream stream;
        stream.writeData(block.data(), block.size());
        BinaryReader reader(&stream);
        Environment copy;
        const std::string printed = printedBy([&] { copy.read(reader); });
        EXPECT_EQ(std::string(copy.skybox.c_str()), p.used);
        // Only a refused path is reported by the reader; the sky reports a file it cannot find itself.
        EXPECT_EQ(printed.find("Refusing sky") == std::string::npos, std::strcmp(p.stored, p.used) == 0) << printed;

        // The same block cut short after its sky: the reader refuses it, and the sky it leaves is safe.
        const size_t cut = std::strlen(p.stored) + 1 + 4;
        // For the 18 characters of "data/env/night.dds" the cut is 18 + 1 + 4 = 23 bytes: the path
        // with its terminator is complete, and the fields after it run out. The path check
        // therefore has to take effect even though the read as a whole fails.
        TMemoryStream shortStream;
        shortStream.writeData(block.data(), cut);
        BinaryReader shortReader(&shortStream);
        Environment refused;
        printedBy([&] { refused.read(shortReader); });
        EXPECT_TRUE(shortReader.failed());
        EXPECT_EQ(std::string(refused.skybox.c_str()), p.used);
    }
}

} // namespace
