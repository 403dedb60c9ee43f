// tests/render/GlShaderFunctionsTest.cpp
// The shared shader functions (common.glsl, raytracing.glsl) run on Mesa through a small harness program
// that writes one result per pixel into a float target, checked against answers worked out here.
#include "support/GlTest.h"

#include "core/math/TMat4.h"
#include "core/math/TVec2.h"
#include "core/math/TVec4.h"
#include "core/math/TViewProjection.h"
#include "graphics/ShaderSource.h"
#include "graphics/TShader.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int targetSize = 64;

// Mode 0: the fog of uTestColor seen along uTestDir at uTestDepth. Mode 1: the far vector of the pixel's
// centre. Mode 2: the three traces of the pixel's ray (or of uRayOrigin, uRayDir with uSingleRay).
// Mode 3: two successive blue-noise values of the pixel.
const char* const harnessText = R"(
uniform int uMode;
uniform vec4 uTestColor;
uniform vec3 uTestDir;
uniform float uTestDepth;
uniform float uTraceDist;
uniform int uTracePasses;
uniform int uSingleRay;
uniform vec3 uRayOrigin;
uniform vec3 uRayDir;

#ifdef VERTEX
void main()
{
    gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT
void main()
{
    vec2 pixel = floor(gl_FragCoord.xy);
    vec2 tc = gl_FragCoord.xy * uPixelSize;
    if (uMode == 0) {
        gl_FragColor = applyDistanceFog(uTestColor, uTestDir, uTestDepth);
    } else if (uMode == 1) {
        gl_FragColor = vec4(computeFarVec(tc), 1.0);
    } else if (uMode == 2) {
        vec3 origin = uRayOrigin;
        vec3 dir = uRayDir;
        if (uSingleRay == 0) {
            float i = pixel.x, j = pixel.y;
            origin = vec3(0.15 + 0.7 * (i / 63.0), 0.5 + 0.6 * (j / 63.0), 0.5 + 0.6 * fract(i * 0.618));
            dir = normalize(vec3(1.0, 0.5 * (fract(j * 0.377) - 0.5), 0.5 * (fract(i * 0.291) - 0.5)));
        }
        gl_FragColor = vec4(raycastShadowVolume(origin, dir, uTraceDist, uTracePasses),
                            raycastShadowVolumeSparse(origin, dir, uTraceDist, uTracePasses),
                            raycastShadowVolumeSuperSparse(origin, dir, uTraceDist), 1.0);
    } else {
        blueNoiseInit(tc);
        float first = blueNoise();
        float second = blueNoise();
        gl_FragColor = vec4(first, second, 0.0, 1.0);
    }
}
#endif
)";

float fract(float x)
{
    return x - std::floor(x);
}

// The rays of mode 2, as the harness makes them.
void pixelRay(int i, int j, TVec3& origin, TVec3& dir)
{
    origin = TVec3(0.15f + 0.7f * (float(i) / 63.0f), 0.5f + 0.6f * (float(j) / 63.0f), 0.5f + 0.6f * fract(float(i) * 0.618f));
    dir = normalize(TVec3(1.0f, 0.5f * (fract(float(j) * 0.377f) - 0.5f), 0.5f * (fract(float(i) * 0.291f) - 0.5f)));
}

// An 8^3 occupancy volume of 0.2 m texels at the origin: level 0 as given, levels 1 and 2 by the child-mask
// rule of the renderer's volume.
struct TestVolume
{
    std::vector<uint8_t> level0 = std::vector<uint8_t>(512, 0);

    void setOctant(int x, int y, int z, int bit) { level0[size_t(x + 8 * (y + 8 * z))] |= uint8_t(1 << bit); }

    static std::vector<uint8_t> childMasks(const std::vector<uint8_t>& fine, int n)
    {
        const int c = n / 2;
        std::vector<uint8_t> coarse(size_t(c * c * c), 0);
        for (int z = 0; z < n; z++) {
            for (int y = 0; y < n; y++) {
                for (int x = 0; x < n; x++) {
                    if (fine[size_t(x + n * (y + n * z))] != 0) {
                        coarse[size_t(x / 2 + c * (y / 2 + c * (z / 2)))] |=
                            uint8_t(1 << ((x & 1) + 2 * (y & 1) + 4 * (z & 1)));
                    }
                }
            }
        }
        return coarse;
    }

    void upload(GLuint texture) const
    {
        const std::vector<uint8_t> level1 = childMasks(level0, 8);
        const std::vector<uint8_t> level2 = childMasks(level1, 4);
        const uint8_t zero = 0;
        glBindTexture(GL_TEXTURE_3D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage3D(GL_TEXTURE_3D, 0, GL_R8UI, 8, 8, 8, 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE, level0.data());
        glTexImage3D(GL_TEXTURE_3D, 1, GL_R8UI, 4, 4, 4, 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE, level1.data());
        glTexImage3D(GL_TEXTURE_3D, 2, GL_R8UI, 2, 2, 2, 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE, level2.data());
        glTexImage3D(GL_TEXTURE_3D, 3, GL_R8UI, 1, 1, 1, 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE, &zero);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
};

class GlShaderFunctions : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        TString common, raytracing;
        ASSERT_TRUE(readShaderSource("shaders/common.glsl", common));
        ASSERT_TRUE(readShaderSource("shaders/raytracing.glsl", raytracing));
        shader.addSource("common.glsl", common.c_str(), "");
        shader.addSource("raytracing.glsl", raytracing.c_str(), "");
        shader.addSource("harness", harnessText, "");
        ASSERT_TRUE(shader.compile());
        GLint linked = 0;
        glGetProgramiv(shader.getProgram(), GL_LINK_STATUS, &linked);
        ASSERT_EQ(linked, GL_TRUE);

        glGenVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        glGenTextures(1, &target);
        glBindTexture(GL_TEXTURE_2D, target);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, targetSize, targetSize, 0, GL_RGBA, GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        glViewport(0, 0, targetSize, targetSize);

        glGenTextures(1, &volume);
        TestVolume().upload(volume);
        glGenTextures(1, &noise);
        setInt("uVolTex", 7);
        setInt("uBlueNoise", 15);
        setInt("uDepth", 14);
        setVec3("uVolResolution", TVec3(8, 8, 8));
        setFloat("uVolTexelSize", 0.2f);
        setVec3("uVolOffset", TVec3());
        setMatterBox(TVec3(0, 0, 0), TVec3(1.6f, 1.6f, 1.6f));
        setInt("uTracePasses", 2 * 4096);
        shader.setUniformVec2(shader.getUniformLocation("uPixelSize"), TVec2(1.0f / targetSize, 1.0f / targetSize));
    }

    void TearDown() override
    {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        const GLuint textures[3] = {target, volume, noise};
        glDeleteTextures(3, textures);
        glDeleteVertexArrays(1, &vertexArray);
        shader.clear();
        GlTest::TearDown();
    }

    void setInt(const char* name, int value) { shader.setUniformInt(shader.getUniformLocation(name), value); }
    void setFloat(const char* name, float value) { shader.setUniformFloat(shader.getUniformLocation(name), value); }
    void setVec3(const char* name, const TVec3& value) { shader.setUniformVec3(shader.getUniformLocation(name), value); }
    void setVec4(const char* name, const TVec4& value) { shader.setUniformVec4(shader.getUniformLocation(name), value); }

    // Draws the harness in mode and reads the whole target back, four floats per pixel, rows from the bottom.
    std::vector<float> run(int mode)
    {
        setInt("uMode", mode);
        glActiveTexture(GL_TEXTURE7);
        glBindTexture(GL_TEXTURE_3D, volume);
        glActiveTexture(GL_TEXTURE15);
        glBindTexture(GL_TEXTURE_2D, noise);
        glActiveTexture(GL_TEXTURE0);
        shader.bind();
        glDrawArrays(GL_TRIANGLES, 0, 3);
        std::vector<float> pixels(size_t(targetSize * targetSize * 4));
        glReadPixels(0, 0, targetSize, targetSize, GL_RGBA, GL_FLOAT, pixels.data());
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        return pixels;
    }

    void uploadVolume(const TestVolume& v) { v.upload(volume); }
    // The box the traces take to hold all matter, as the renderer sets it from the volume's.
    void setMatterBox(const TVec3& min, const TVec3& max)
    {
        setVec3("uVolMatterMin", min);
        setVec3("uVolMatterMax", max);
    }

    TShader shader;
    GLuint vertexArray = 0, target = 0, framebuffer = 0, volume = 0, noise = 0;
};

TEST_F(GlShaderFunctions, distanceFogMatchesItsFormula)
{
    struct FogCase
    {
        const char* name;
        TVec4 params;  // start, distance, maximum, height exponent
        TVec3 dir;
        float depth;   // over the far plane of 100 m
        bool unchanged;
    };
    const FogCase cases[] = {
        {"no fog at maximum 0", TVec4(10, 50, 0, 2), TVec3(1, 0, 0), 0.9f, true},
        {"nearer than the start", TVec4(40, 50, 1, 2), TVec3(1, 0, 0), 0.3f, true},
        {"horizontal, exponent 2", TVec4(10, 50, 1, 2), TVec3(1, 0, 0), 0.4f, false},
        {"straight up, exponent 2", TVec4(10, 50, 1, 2), TVec3(0, 1, 0), 0.9f, true},
        {"looking down, capped", TVec4(0, 20, 0.5f, 1), TVec3(0, -1, 0), 0.8f, false},
        {"slanted, exponent 4", TVec4(5, 30, 0.9f, 4), normalize(TVec3(1, 0.5f, 0)), 0.3f, false},
        {"exponent 0, straight up", TVec4(5, 30, 0.9f, 0), TVec3(0, 1, 0), 0.3f, false},
        {"distance 0 is a hard edge", TVec4(5, 0, 0.7f, 1), TVec3(1, 0, 0), 0.3f, false},
    };
    const TVec4 color(0.2f, 0.5f, 0.9f, 1.0f);
    const TVec4 fogColor(0.8f, 0.7f, 0.6f, 0.25f);
    setFloat("uFar", 100.0f);
    setVec4("uFogColor", fogColor);
    setVec4("uTestColor", color);
    for (const FogCase& c : cases) {
        SCOPED_TRACE(c.name);
        setVec4("uFogParams", c.params);
        setVec3("uTestDir", c.dir);
        setFloat("uTestDepth", c.depth);
        const std::vector<float> pixels = run(0);

        float h = c.params.w > 0.0f ? std::pow(std::clamp(1.0f - c.dir.y, 0.0f, 1.0f), c.params.w) : 1.0f;
        float t = c.params.y > 0.0f ? std::clamp((c.depth * 100.0f - c.params.x) / c.params.y, 0.0f, 1.0f)
                                    : (c.depth * 100.0f > c.params.x ? 1.0f : 0.0f);
        t = std::clamp(t * t * h, 0.0f, c.params.z);
        EXPECT_EQ(t == 0.0f, c.unchanged);
        const float in[4] = {color.x, color.y, color.z, color.w};
        const float fog[4] = {fogColor.x, fogColor.y, fogColor.z, fogColor.w};
        for (int k = 0; k < 4; k++) {
            const float mixed = std::pow(in[k], 1 / 2.2f) * (1 - t) + std::pow(fog[k], 1 / 2.2f) * t;
            EXPECT_NEAR(pixels[size_t(k)], std::pow(mixed, 2.2f), 1e-4f) << "component " << k;
        }
    }
}

TEST_F(GlShaderFunctions, farVectorUnprojectsTheFarPlane)
{
    TViewProjection camera;
    mat4Perspective(camera.projection, 1.5f, 70.0f, 0.2f, 500.0f);
    const TVec3 position(3.0f, 1.7f, -2.0f);
    camera.setViewFromPose(position, quatAxisAngle(normalize(TVec3(0.2f, 1.0f, 0.1f)), 0.7f));
    TMat4 vp, inverse;
    camera.projection.multiply(vp, camera.view);
    ASSERT_TRUE(mat4Inverse(vp, inverse));
    shader.setUniformMat4(shader.getUniformLocation("uVpInvMatrix"), inverse);
    setVec3("uCameraPos", position);
    const std::vector<float> pixels = run(1);
    for (int j = 0; j < targetSize; j += 7) {
        for (int i = 0; i < targetSize; i += 5) {
            const float u = (float(i) + 0.5f) / targetSize, v = (float(j) + 0.5f) / targetSize;
            const TVec4 p = inverse * TVec4(2 * u - 1, 2 * v - 1, 1, 1);
            const TVec3 expected = TVec3(p.x / p.w, p.y / p.w, p.z / p.w) - position;
            const float* got = &pixels[size_t(4 * (i + targetSize * j))];
            const float scale = 1e-3f * std::sqrt(lengthSquared(expected));
            SCOPED_TRACE(testing::Message() << "pixel " << i << " " << j);
            EXPECT_NEAR(got[0], expected.x, scale);
            EXPECT_NEAR(got[1], expected.y, scale);
            EXPECT_NEAR(got[2], expected.z, scale);
        }
    }
    // The far plane is 500 m away along the view.
    const float* centre = &pixels[size_t(4 * (32 + targetSize * 32))];
    EXPECT_NEAR(std::sqrt(centre[0] * centre[0] + centre[1] * centre[1] + centre[2] * centre[2]), 500.0f, 2.0f);
}

TEST_F(GlShaderFunctions, tracesOfEmptyAndSolidVolumes)
{
    setInt("uSingleRay", 0);
    setFloat("uTraceDist", 7.5f);
    std::vector<float> pixels = run(2);
    for (size_t p = 0; p < pixels.size(); p += 4) {
        ASSERT_EQ(pixels[p], 7.5f) << "exact, ray " << p / 4;
        ASSERT_EQ(pixels[p + 1], 7.5f) << "sparse, ray " << p / 4;
        ASSERT_EQ(pixels[p + 2], 7.5f) << "super-sparse, ray " << p / 4;
    }
    // Far beyond the volume: the walks end where the rays leave it.
    setFloat("uTraceDist", 1e9f);
    pixels = run(2);
    EXPECT_EQ(pixels[0], 1e9f);

    TestVolume solid;
    std::fill(solid.level0.begin(), solid.level0.end(), uint8_t(0xFF));
    uploadVolume(solid);
    setFloat("uTraceDist", 7.5f);
    pixels = run(2);
    for (size_t p = 0; p < pixels.size(); p += 4) {
        ASSERT_EQ(pixels[p], 0.0f) << "exact, ray " << p / 4;
        ASSERT_EQ(pixels[p + 1], 0.0f) << "sparse, ray " << p / 4;
        ASSERT_EQ(pixels[p + 2], 0.0f) << "super-sparse, ray " << p / 4;
    }
}

TEST_F(GlShaderFunctions, tracesStopAtAWall)
{
    // The lower-x octants of the texels at x = 1.0 .. 1.2: matter from x = 1.0 to 1.1 m.
    TestVolume wall;
    for (int z = 0; z < 8; z++) {
        for (int y = 0; y < 8; y++) {
            for (int bit : {0, 2, 4, 6})
                wall.setOctant(5, y, z, bit);
        }
    }
    uploadVolume(wall);
    setInt("uSingleRay", 0);
    setFloat("uTraceDist", 5.0f);
    const std::vector<float> pixels = run(2);
    for (int j = 0; j < targetSize; j++) {
        for (int i = 0; i < targetSize; i++) {
            TVec3 origin, dir;
            pixelRay(i, j, origin, dir);
            const float* t = &pixels[size_t(4 * (i + targetSize * j))];
            SCOPED_TRACE(testing::Message() << "ray " << i << " " << j << " from " << origin.toString().c_str());
            // Exact: at the wall. Sparse: inside the wall's octant, found in half-texel steps.
            EXPECT_NEAR(origin.x + dir.x * t[0], 1.0f, 2e-3f);
            const float sparseX = origin.x + dir.x * t[1];
            EXPECT_GE(sparseX, 1.0f - 1e-3f);
            EXPECT_LE(sparseX, 1.1f + 1e-3f);
            // Super-sparse: inside the wall's cell of the level its schedule reads at that distance, and at
            // most one of that step past the wall.
            const float superX = origin.x + dir.x * t[2];
            const float cellStart = t[2] < 0.5f ? 1.0f : (t[2] < 1.0f ? 1.0f : 0.8f);
            const float stepLength = t[2] < 0.5f ? 0.1f : (t[2] < 1.0f ? 0.2f : (t[2] < 2.0f ? 0.4f : 0.8f));
            EXPECT_GE(superX, cellStart - 1e-3f);
            EXPECT_LE(superX, 1.0f + stepLength * dir.x + 1e-3f);
        }
    }
}

TEST_F(GlShaderFunctions, tracesEndAtTheMatterBoxWithTheSameHits)
{
    // The wall of tracesStopAtAWall lies in the level-2 cells from x = 0.8 to 1.6 m: a matter box of those
    // cells finds every hit the whole volume's box finds, at the same distance.
    TestVolume wall;
    for (int z = 0; z < 8; z++) {
        for (int y = 0; y < 8; y++) {
            for (int bit : {0, 2, 4, 6})
                wall.setOctant(5, y, z, bit);
        }
    }
    uploadVolume(wall);
    setInt("uSingleRay", 0);
    setFloat("uTraceDist", 5.0f);
    const std::vector<float> whole = run(2);
    setMatterBox(TVec3(0.8f, 0, 0), TVec3(1.6f, 1.6f, 1.6f));
    const std::vector<float> boxed = run(2);
    for (size_t p = 0; p < whole.size(); p += 4) {
        ASSERT_EQ(boxed[p], whole[p]) << "exact, ray " << p / 4;
        ASSERT_EQ(boxed[p + 1], whole[p + 1]) << "sparse, ray " << p / 4;
        ASSERT_EQ(boxed[p + 2], whole[p + 2]) << "super-sparse, ray " << p / 4;
    }

    // A ray that never meets the box, and one inside it that leaves it unblocked, travel the whole distance.
    setInt("uSingleRay", 1);
    struct RayCase
    {
        const char* name;
        TVec3 origin, dir;
    };
    const RayCase rays[] = {
        {"away from the box", TVec3(0.5f, 0.8f, 0.8f), TVec3(-1, 0, 0)},
        {"out of the box's top", TVec3(1.3f, 0.8f, 0.8f), normalize(TVec3(0.2f, 1, 0))},
    };
    for (const RayCase& ray : rays) {
        SCOPED_TRACE(ray.name);
        setVec3("uRayOrigin", ray.origin);
        setVec3("uRayDir", ray.dir);
        const std::vector<float> pixels = run(2);
        EXPECT_EQ(pixels[0], 5.0f);
        EXPECT_EQ(pixels[1], 5.0f);
        EXPECT_EQ(pixels[2], 5.0f);
    }
}

TEST_F(GlShaderFunctions, superSparseScheduleShowsInItsSteps)
{
    // One octant at 0.4 .. 0.5 m, or at 0.5 .. 0.6 m, on the ray along x from (0.001, 0.85, 0.85).
    struct OctantCase
    {
        const char* name;
        int bit;  // of texel (2, 4, 4): 0 the lower, 1 the upper half in x
        float exact, sparse, superSparse;
    };
    const OctantCase cases[] = {
        {"octant at 0.45 m", 0, 0.399f, 0.4f, 0.4f},
        {"octant at 0.55 m", 1, 0.499f, 0.5f, 0.5f},
    };
    setInt("uSingleRay", 1);
    setVec3("uRayOrigin", TVec3(0.001f, 0.85f, 0.85f));
    setVec3("uRayDir", TVec3(1, 0, 0));
    setFloat("uTraceDist", 5.0f);
    for (const OctantCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestVolume one;
        one.setOctant(2, 4, 4, c.bit);
        uploadVolume(one);
        const std::vector<float> pixels = run(2);
        EXPECT_NEAR(pixels[0], c.exact, 1e-3f);
        EXPECT_NEAR(pixels[1], c.sparse, 1e-3f);
        EXPECT_NEAR(pixels[2], c.superSparse, 1e-3f);
    }
}

// A ray along a row of thin matter that it never meets walks the octant level the whole way, half a texel a
// pass, to an octant at its end: given the passes to get there it finds it, given one pass fewer it stops
// short and counts as open, however far the distance asked for goes. So no ray takes more passes than its
// draw was charged for.
TEST_F(GlShaderFunctions, aWalkTakesNoMorePassesThanItIsGiven)
{
    // The upper-y octants of the row of texels at y = 0.8 .. 1.0, z = 0.8 .. 1.0, and at its end the octant
    // at x = 1.4 .. 1.5 in the ray's half.
    TestVolume row;
    for (int x = 0; x < 8; x++)
        row.setOctant(x, 4, 4, 2);
    row.setOctant(7, 4, 4, 0);
    uploadVolume(row);
    setInt("uSingleRay", 1);
    setVec3("uRayOrigin", TVec3(0.001f, 0.85f, 0.85f));
    setVec3("uRayDir", TVec3(1, 0, 0));
    setFloat("uTraceDist", 5.0f);
    struct PassCase
    {
        int passes;
        float sparse;  // what the sparse walk returns
        float exact;   // what the exact walk returns; below 0, not looked at
    };
    // The sparse walk reads t = 0, 0.1, ... 1.4: its fifteenth pass finds the octant. The exact walk steps
    // cell by cell and climbs and descends on the way.
    const PassCase cases[] = {
        {2 * 4096, 1.4f, 1.399f},
        {15, 1.4f, -1.0f},
        {14, 5.0f, 5.0f},
        {1, 5.0f, 5.0f},
    };
    for (const PassCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.passes << " passes");
        setInt("uTracePasses", c.passes);
        const std::vector<float> pixels = run(2);
        EXPECT_NEAR(pixels[1], c.sparse, 1e-3f);
        if (c.exact >= 0.0f) {
            EXPECT_NEAR(pixels[0], c.exact, 1e-3f);
        }
    }
}

TEST_F(GlShaderFunctions, blueNoiseDrawsFreshValues)
{
    // A 512 x 512 RGB tile of uniform noise, as the generated texture is.
    std::vector<uint8_t> tile(512 * 512 * 3);
    std::mt19937 random(3);
    for (uint8_t& byte : tile)
        byte = uint8_t(random() & 0xFF);
    glBindTexture(GL_TEXTURE_2D, noise);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 512, 512, 0, GL_RGB, GL_UNSIGNED_BYTE, tile.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);

    setFloat("uRndFrame", 0.0f);
    const std::vector<float> frame0 = run(3);
    setFloat("uRndFrame", 1.0f);
    const std::vector<float> frame1 = run(3);
    double sum = 0.0;
    int sameInPixel = 0, sameAcrossFrames = 0;
    for (size_t p = 0; p < frame0.size(); p += 4) {
        sum += frame0[p];
        sameInPixel += frame0[p] == frame0[p + 1];
        sameAcrossFrames += frame0[p] == frame1[p];
        // The first value is the tile's red texel at the pixel, shifted by a1 per frame (a full 1 wraps to 0).
        const size_t pixel = p / 4;
        const int i = int(pixel % targetSize), j = int(pixel / targetSize);
        EXPECT_NEAR(frame0[p], fract(float(tile[size_t(3 * (i + 512 * j))]) / 255.0f), 1e-5f);
        EXPECT_NEAR(frame1[p], fract(float(tile[size_t(3 * (i + 512 * j))]) / 255.0f + 0.618034005f), 1e-5f);
    }
    const int n = targetSize * targetSize;
    EXPECT_NEAR(sum / n, 0.5, 0.02);
    EXPECT_LT(sameInPixel, n / 64);
    EXPECT_LT(sameAcrossFrames, n / 64);
}

} // namespace
