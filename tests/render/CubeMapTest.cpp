// The sky cube map: its DDS header checks and messages, the sun found in the top level, the face copies and
// their sampling, and the faces and levels uploaded to the GL, on small files written here.
#include "support/CapturedOutput.h"
#include "support/GameTestAccess.h"
#include "support/GlTest.h"
#include "support/TempFolder.h"

#include "core/streams/ScrambleKey.h"
#include "core/text/TString.h"
#include "game/Game.h"
#include "graphics/TRenderContext.h"
#include "render/CubeMap.h"

#include <GL/glew.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Texel
{
    float r, g, b, a;
};

// (file face, level, row, column) -> texel.
using TexelFunction = std::function<Texel(int, int, int, int)>;

constexpr uint32_t dx10 = 0x30315844;

void putU32(std::string& bytes, size_t offset, uint32_t value)
{
    std::memcpy(&bytes[offset], &value, 4);
}

// A DDS file: width, the level count written into the header, the levels actually stored, the
// four-character code with its flag, and for "DX10" the format of the extension.
std::string ddsFile(uint32_t width, uint32_t headerLevels, int storedLevels, const TexelFunction& texel,
                    uint32_t code = dx10, uint32_t format = 2, bool codeFlag = true)
{
    std::string bytes(128, '\0');
    putU32(bytes, 0, 0x20534444);
    putU32(bytes, 4, 124);
    putU32(bytes, 12, width);
    putU32(bytes, 16, width);
    putU32(bytes, 28, headerLevels);
    putU32(bytes, 80, codeFlag ? 4 : 0);
    putU32(bytes, 84, code);
    if (code == dx10) {
        std::string extension(20, '\0');
        putU32(extension, 0, format);
        bytes += extension;
    }
    for (int face = 0; face < 6; face++) {
        for (int k = 0, s = int(width); k < storedLevels; k++, s /= 2) {
            for (int l = 0; l < s; l++) {
                for (int m = 0; m < s; m++) {
                    const Texel t = texel(face, k, l, m);
                    bytes.append(reinterpret_cast<const char*>(&t), sizeof(t));
                }
            }
        }
    }
    return bytes;
}

Texel uniform(float value)
{
    return {value, value, value, 1.0f};
}

// Every texel tells its face, level, row and column: r = face + level / 10, g = row, b = column.
Texel labelled(int face, int level, int row, int column)
{
    return {float(face) + float(level) * 0.1f, float(row), float(column), 1.0f};
}

void expectColor(const TVec4& got, float r, float g, float b)
{
    EXPECT_NEAR(got.x, r, 1e-5f);
    EXPECT_NEAR(got.y, g, 1e-5f);
    EXPECT_NEAR(got.z, b, 1e-5f);
    EXPECT_EQ(got.w, 1.0f);
}

class CubeMapFiles : public testing::Test
{
protected:
    TString write(const std::string& name, const std::string& bytes)
    {
        folder.writeFile(name, bytes);
        return TString((folder / name).c_str());
    }

    TempFolder folder;
};

} // namespace

TEST_F(CubeMapFiles, headerChecksGiveTheirMessageAndChangeNothing)
{
    const TexelFunction gray = [](int, int, int, int) { return uniform(0.5f); };
    std::string truncated = ddsFile(4, 3, 3, gray);
    truncated.resize(truncated.size() - 1);
    std::string hugeWidth = ddsFile(4, 3, 3, gray);
    putU32(hugeWidth, 16, 0xFFFFFFFFu);
    std::string badMagic = ddsFile(4, 3, 3, gray);
    badMagic[3] = 'X';
    struct HeaderCase
    {
        const char* name;
        std::string bytes;  // empty: no file at all
        const char* message;
    };
    const HeaderCase cases[] = {
        {"DX10 with RGBA32F", ddsFile(4, 3, 3, gray), ""},
        {"legacy float RGBA code", ddsFile(4, 3, 3, gray, 116), ""},
        {"missing file", "", "Could not find: "},
        {"bad magic", badMagic, "Not a DDS file: "},
        {"header cut short", ddsFile(4, 3, 3, gray).substr(0, 100), "Not a DDS file: "},
        {"unknown code", ddsFile(4, 3, 3, gray, 0x31545844), "Only DX10 pixel format is supported: "},
        {"DX10 without its flag", ddsFile(4, 3, 3, gray, dx10, 2, false), "Only DX10 pixel format is supported: "},
        {"DX10 format 3", ddsFile(4, 3, 3, gray, dx10, 3), "Not in RGBA32F format: "},
        {"truncated texels", truncated, "Not a DDS file: "},
        {"width 0", ddsFile(0, 3, 0, gray), "Not a DDS file: "},
        {"width past every GL", hugeWidth, "Not a DDS file: "},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        CubeMap sky(false);
        // A first sky whose brightest texel is the last of face 3's top level.
        const TString first = write("first.dds", ddsFile(2, 2, 2, [](int face, int level, int row, int column) {
                                        return uniform(face == 3 && level == 0 && row == 1 && column == 1 ? 2.0f : 0.25f);
                                    }));
        ASSERT_TRUE(sky.load(first, TVec3(1, 1, 1), false));
        const TVec3 sun = sky.sunDirection;
        const TVec4 sampled = sky.sample(TVec3(0.3f, -1.0f, 0.2f));

        const TString path = c.bytes.empty() ? TString((folder / "absent.dds").c_str()) : write("case.dds", c.bytes);
        bool loaded = true;
        const std::string printed = printedBy([&] { loaded = sky.load(path, TVec3(1, 1, 1), false); });
        if (*c.message == '\0') {
            EXPECT_TRUE(loaded);
            EXPECT_EQ(printed, "");
            expectColor(sky.sample(TVec3(0, 1, 0)), 0.5f, 0.5f, 0.5f);
            continue;
        }
        EXPECT_FALSE(loaded);
        EXPECT_EQ(printed, std::string(c.message) + path.c_str() + "\n");
        EXPECT_EQ(sky.faceCopySize, 2);
        EXPECT_EQ(sky.sunColor.r, 2.0f);
        EXPECT_EQ(sky.sunDirection.x, sun.x);
        EXPECT_EQ(sky.sunDirection.y, sun.y);
        EXPECT_EQ(sky.sunDirection.z, sun.z);
        const TVec4 after = sky.sample(TVec3(0.3f, -1.0f, 0.2f));
        EXPECT_EQ(after.x, sampled.x);
        EXPECT_EQ(after.y, sampled.y);
    }
}

TEST_F(CubeMapFiles, theSunIsTheFirstBrightestTexelAfterTheTint)
{
    CubeMap sky(false);
    EXPECT_EQ(sky.sunDirection.x, 0.0f);
    EXPECT_EQ(sky.sunDirection.z, 0.0f);
    // A black map keeps the sun of construction, normalised to (0, 0, 1).
    ASSERT_TRUE(sky.load(write("black.dds", ddsFile(8, 4, 4, [](int, int, int, int) { return uniform(0.0f); })),
                         TVec3(1, 1, 1), false));
    EXPECT_EQ(sky.sunColor.r, 1.0f);
    EXPECT_EQ(sky.sunDirection.z, 1.0f);

    // In a uniform white map every texel ties, and the first texel of face 0 wins.
    ASSERT_TRUE(sky.load(write("white.dds", ddsFile(8, 4, 4, [](int, int, int, int) { return uniform(1.0f); })),
                         TVec3(1.0f, 0.5f, 0.0f), false));
    const float u = 1.0f / 8.0f - 1.0f, v = u;
    const TVec3 expected = normalize(TVec3(1.0f, -v, u));
    EXPECT_NEAR(sky.sunDirection.x, expected.x, 1e-6f);
    EXPECT_NEAR(sky.sunDirection.y, expected.y, 1e-6f);
    EXPECT_NEAR(sky.sunDirection.z, expected.z, 1e-6f);
    EXPECT_EQ(sky.sunColor.r, 1.0f);
    EXPECT_EQ(sky.sunColor.g, 0.5f);
    EXPECT_EQ(sky.sunColor.b, 0.0f);
    EXPECT_EQ(sky.sunColor.a, 1.0f);

    // One bright texel on each face in turn: row 1, column 6 of the top level.
    const TVec3 table[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int brightFace = 0; brightFace < 6; brightFace++) {
        SCOPED_TRACE(testing::Message() << "face " << brightFace);
        const TString path = write("spot.dds", ddsFile(8, 4, 4, [&](int face, int level, int row, int column) {
                                       return uniform(face == brightFace && level == 0 && row == 1 && column == 6 ? 5.0f : 0.1f);
                                   }));
        ASSERT_TRUE(sky.load(path, TVec3(1, 1, 1), false));
        const float su = 13.0f / 8.0f - 1.0f, sv = 3.0f / 8.0f - 1.0f;
        const TVec3 axis = table[brightFace];
        const TVec3 faceTable[6] = {{1, -sv, su}, {-1, -sv, -su}, {su, 1, -sv}, {su, -1, sv}, {su, -sv, -1}, {su, -sv, 1}};
        const TVec3 want = normalize(faceTable[brightFace]);
        EXPECT_NEAR(sky.sunDirection.x, want.x, 1e-6f);
        EXPECT_NEAR(sky.sunDirection.y, want.y, 1e-6f);
        EXPECT_NEAR(sky.sunDirection.z, want.z, 1e-6f);
        EXPECT_GT(dot(sky.sunDirection, axis), 0.5f);
        EXPECT_EQ(sky.sunColor.r, 5.0f);
    }
}

TEST_F(CubeMapFiles, sampleReadsTheFaceCopiesInTheirOrientation)
{
    CubeMap sky(false);
    expectColor(sky.sample(TVec3(1, 0, 0)), 0, 0, 0);  // nothing loaded yet
    // Side 4, then 2: the copies come from level 1, each texel labelled with its file face, row and column.
    ASSERT_TRUE(sky.load(write("labelled.dds", ddsFile(4, 3, 3, labelled)), TVec3(1, 1, 1), false));
    ASSERT_EQ(sky.faceCopySize, 2);

    struct SampleCase
    {
        const char* name;
        TVec3 direction;
        Texel expected;  // of the file's level 1: face + 0.1, row, column
    };
    const SampleCase cases[] = {
        // With n = 2 a face's centre falls on the corner of copy texel (1, 1): the mirror took it from the
        // file's row 1, column 0, and the flip of the Y faces from row 0, column 1.
        {"+X", {1, 0, 0}, {0.1f, 1, 0, 1}},
        {"-X", {-1, 0, 0}, {1.1f, 1, 0, 1}},
        {"+Y", {0, 1, 0}, {2.1f, 0, 1, 1}},
        {"-Y", {0, -1, 0}, {3.1f, 0, 1, 1}},
        {"+Z is the file's face 5", {0, 0, 1}, {5.1f, 1, 0, 1}},
        {"-Z is the file's face 4", {0, 0, -1}, {4.1f, 1, 0, 1}},
        // A three-way tie selects Z: copy 5 at s = 1, t = -1, its row 0 and last column, which the mirror
        // took from the file's column 0.
        {"tie (1, 1, 1)", {1, 1, 1}, {5.1f, 0, 0, 1}},
        // Halfway between texel centres on +Y: the mean of all four.
        {"+Y mix", {-0.5f, 1, 0.5f}, {2.1f, 0.5f, 0.5f, 1}},
        // +X at s = t = -1: copy 0's first texel, the file's row 0, last column.
        {"+X corner", {1, 0.999999f, -0.999999f}, {0.1f, 0, 1, 1}},
        // z = 0 with |x| = |y|: the tie falls back to X rather than divide by zero.
        {"tie of x and y with z = 0", {1, -1, 0}, {0.1f, 1, 0, 1}},
        {"zero vector", {0, 0, 0}, {0, 0, 0, 1}},
        {"not a number", {NAN, 1, 0}, {0, 0, 0, 1}},
    };
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TVec4 got = sky.sample(c.direction);
        EXPECT_NEAR(got.x, c.expected.r, 1e-4f);
        EXPECT_NEAR(got.y, c.expected.g, 1e-4f);
        EXPECT_NEAR(got.z, c.expected.b, 1e-4f);
        EXPECT_EQ(got.w, 1.0f);
    }
}

TEST_F(CubeMapFiles, levelCountsFromTheFileAreKeptInBounds)
{
    CubeMap sky(false);
    const TexelFunction white = [](int, int, int, int) { return uniform(1.0f); };
    // No level: nothing to read, the copies stay black and the load still succeeds.
    ASSERT_TRUE(sky.load(write("none.dds", ddsFile(4, 0, 0, white)), TVec3(1, 1, 1), false));
    expectColor(sky.sample(TVec3(0, 0, 1)), 0, 0, 0);
    // A count past the full chain of 4, 2, 1 reads only those three levels.
    ASSERT_TRUE(sky.load(write("many.dds", ddsFile(4, 40, 3, white)), TVec3(1, 1, 1), false));
    expectColor(sky.sample(TVec3(0, 0, 1)), 1, 1, 1);
    // A side of 3 has levels 3 and 1: no copy of side 2, so the samples are black.
    ASSERT_TRUE(sky.load(write("odd.dds", ddsFile(3, 2, 2, white)), TVec3(1, 1, 1), false));
    expectColor(sky.sample(TVec3(0, 0, 1)), 0, 0, 0);
    // Colours that are not numbers count as black instead of spreading through the lighting.
    ASSERT_TRUE(sky.load(write("nan.dds", ddsFile(2, 1, 1, [](int, int, int, int) { return Texel{NAN, INFINITY, 1, 1}; })),
                         TVec3(1, 1, 1), false));
    expectColor(sky.sample(TVec3(0, 1, 0)), 0, 0, 1);
    EXPECT_EQ(sky.sunColor.r, 0.0f);
}

TEST_F(CubeMapFiles, aScrambledTwinLoadsWhenThePlainFileIsMissing)
{
    std::string bytes = ddsFile(2, 1, 1, [](int, int, int, int) { return uniform(0.75f); });
    unscrambleBuffer(bytes.data(), 0, bytes.size(), ScrambleKey());
    folder.writeFile("sky.dds.bve", bytes);
    CubeMap sky(false);
    ASSERT_TRUE(sky.load(TString((folder / "sky.dds").c_str()), TVec3(1, 1, 1), false));
    expectColor(sky.sample(TVec3(0, -1, 0)), 0.75f, 0.75f, 0.75f);
}

// The cube map on Mesa: which file face each GL face holds, in which orientation, and its level range.
class GlCubeMap : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        context = std::make_unique<TRenderContext>();
        insideOf(game).renderContext = context.get();
        g_game = &game;
    }
    void TearDown() override
    {
        g_game = nullptr;
        context.reset();
        GlTest::TearDown();
    }

    static std::vector<float> readFace(GLenum face, int level, int side)
    {
        std::vector<float> rgb(size_t(side * side * 3), -1.0f);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glGetTexImage(face, level, GL_RGB, GL_FLOAT, rgb.data());
        return rgb;
    }

    std::unique_ptr<TRenderContext> context;
    Game game;
    TempFolder folder;
};

TEST_F(GlCubeMap, facesAreUploadedMirroredAndTheZFacesSwapped)
{
    CubeMap sky(true);
    ASSERT_NE(sky.texture, 0u);
    const std::string bytes = ddsFile(4, 2, 2, labelled);  // sides 4 and 2 of the full chain 4, 2, 1
    folder.writeFile("sky.dds", bytes);
    ASSERT_TRUE(sky.load(TString((folder / "sky.dds").c_str()), TVec3(1, 1, 0.5f), true));
    glBindTexture(GL_TEXTURE_CUBE_MAP, sky.texture);
    GLint maxLevel = 0;
    glGetTexParameteriv(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAX_LEVEL, &maxLevel);
    EXPECT_EQ(maxLevel, 1);  // the partial chain stays complete

    struct FaceCase
    {
        GLenum glFace;
        int fileFace;
        bool flipped;  // top to bottom instead of mirrored left to right
    };
    const FaceCase faces[] = {
        {GL_TEXTURE_CUBE_MAP_POSITIVE_X, 0, false}, {GL_TEXTURE_CUBE_MAP_NEGATIVE_X, 1, false},
        {GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 2, true},  {GL_TEXTURE_CUBE_MAP_NEGATIVE_Y, 3, true},
        {GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 4, false}, {GL_TEXTURE_CUBE_MAP_POSITIVE_Z, 5, false},
    };
    for (const FaceCase& f : faces) {
        SCOPED_TRACE(testing::Message() << "file face " << f.fileFace);
        for (int level = 0; level < 2; level++) {
            const int s = 4 >> level;
            const std::vector<float> rgb = readFace(f.glFace, level, s);
            for (int row = 0; row < s; row++) {
                for (int column = 0; column < s; column++) {
                    const int fileRow = f.flipped ? s - 1 - row : row;
                    const int fileColumn = f.flipped ? column : s - 1 - column;
                    const Texel want = labelled(f.fileFace, level, fileRow, fileColumn);
                    const float* got = &rgb[size_t(3 * (row * s + column))];
                    ASSERT_FLOAT_EQ(got[0], want.r) << "row " << row << " column " << column;
                    ASSERT_FLOAT_EQ(got[1], want.g);
                    ASSERT_FLOAT_EQ(got[2], want.b * 0.5f);  // the tint
                }
            }
        }
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
