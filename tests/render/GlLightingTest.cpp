// tests/render/GlLightingTest.cpp
// The lighting, wetness and fog passes on Mesa over a synthetic G-buffer: a flat floor seen straight from
// above, lit by the sky, the sun, sphere and cone lights and transient lights through a small hand-filled
// occupancy volume, each pixel read back and compared with the light formulas worked out here.
#include "support/GameTestAccess.h"
#include "support/GlTargets.h"
#include "support/GlTest.h"

#include "core/data/Registry.h"
#include "core/math/TMat4.h"
#include "core/math/TQuat.h"
#include "core/math/TViewProjection.h"
#include "game/Environment.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "gameplay/Light.h"
#include "gameplay/Screen.h"
#include "graphics/TRenderContext.h"
#include "render/Renderer.h"
#include "render/ShadowVolume.h"
#include "render/VisibleLists.h"
#include "support/RendererTestAccess.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int windowWidth = 64;
constexpr int windowHeight = 48;
constexpr float farPlane = 500.0f;
// The camera's height over the floor y = 0, chosen so that its depth is exact in the 16-bit depth target.
constexpr float depthCode = 393.0f / 65535.0f;
constexpr float cameraHeight = depthCode * farPlane;  // about 3 m
// The occupancy volume: 64 x 16 x 64 texels of 0.25 m from (-8, 0, -8).
constexpr int volumeSide = 64, volumeHeight = 16;
constexpr float volumeTexel = 0.25f;




// The light formulas: falloff at distance s within reach, and the cone's penumbra.
float attenuation(float s, float reach)
{
    float w = std::pow(s / reach, 4.0f);
    w = std::max(0.0f, 1.0f - w);
    return std::max(w * w / (s * s + 0.1f), 0.0f);
}

float smoothstep01(float x)
{
    x = std::clamp(x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
}

// A light-local box [-h, h]^3 drawn with both windings, so that from inside it covers each pixel once
// whichever faces are culled.
void makeBoxVolume(TMesh& mesh, float h)
{
    mesh.format.clear();
    mesh.format.add("aPosition", TVertexType::Float, 3);
    mesh.vertices.init(mesh.format, 8);
    mesh.indices.init(72, 8);
    for (int i = 0; i < 8; i++) {
        mesh.vertices.beginVertex();
        mesh.vertices.put(TVec3((i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h));
    }
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) {
        mesh.indices.addQuad(q[0], q[1], q[2], q[3]);
        mesh.indices.addQuad(q[3], q[2], q[1], q[0]);
    }
    mesh.vertices.upload(true);
    mesh.indices.upload(true);
}

class GlLighting : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        context = std::make_unique<TRenderContext>();
        insideOf(game).registry = &registry;
        insideOf(game).renderContext = context.get();
        g_game = &game;
        scene = std::make_unique<Scene>();
        insideOf(game).scene = scene.get();
        Environment& env = *scene->environment();
        env.sunColor = TVec3(0.0f, 0.0f, 0.0f);
        env.skyAmbient = TColor(0.4f, 0.5f, 0.6f, 1.0f);
        env.wetness = 0.0f;
        env.puddleAmount = 0.0f;
    }

    void TearDown() override
    {
        renderer.reset();
        scene.reset();
        context.reset();
        g_game = nullptr;
        GlTest::TearDown();
    }

    // A renderer at quality over a floor seen from cameraHeight straight down, an empty volume and a
    // blue-noise tile of uniform random bytes.
    Renderer& makeRenderer(int quality)
    {
        registry.setInt("options.gfx.quality", quality);
        registry.setInt("options.gfx.renderscale", 100);
        renderer = std::make_unique<Renderer>(context.get(), windowWidth, windowHeight, game.renderServices());
        insideOf(game).renderer = renderer.get();
        Renderer& r = *renderer;
        RendererTestAccess in(r);
        r.beginFrame(TMat4(), TMat4(), scene.get());

        TViewProjection camera;
        mat4Perspective(camera.projection, float(windowWidth) / float(windowHeight), 90.0f, 0.2f, farPlane);
        camera.setViewFromPose(TVec3(0.0f, cameraHeight, 0.0f), quatAxisAngle(TVec3(1, 0, 0), -1.5707963f));
        in.drawViewProjection = camera;
        camera.projection.multiply(in.vpMatrix, camera.view);
        in.vpInvMatrix = in.vpMatrix;
        in.vpInvMatrix.invert();
        in.cameraPosition = TVec3(0.0f, cameraHeight, 0.0f);
        in.nearPlane = 0.2f;
        in.farPlane = farPlane;

        fillTarget(in.gBuffer, 0, 0.5f, 0.5f, 0.5f, 1.0f);
        fillTarget(in.gBuffer, 1, 0.0f, 1.0f, 0.0f, 0.0f);
        fillTarget(in.gBuffer, 2, 0.2f, 0.3f, 0.0f, 0.0f);
        fillTarget(in.gBuffer, 3, 0.0f, 0.0f, 0.0f, 0.0f);
        fillTarget(in.gBuffer, 4, depthCode, 0.0f, 0.0f, 0.0f);
        for (int i = 0; i < 2; i++) {
            fillTarget(in.diffuseLightTargets[i], 0, 0.0f, 0.0f, 0.0f, 0.0f);
            fillTarget(in.fogTargets[i], 0, 0.0f, 0.0f, 0.0f, 0.0f);
        }

        delete r.shadowVolume;
        r.shadowVolume = new ShadowVolume(volumeSide, volumeHeight, volumeSide, volumeTexel,
                                          ShadowVolumeServices{game.paletteStore(), game.threadPool(), true});
        volume.assign(size_t(volumeSide * volumeHeight * volumeSide), 0);
        uploadVolume();

        std::vector<uint8_t> noise(512 * 512 * 3);
        std::mt19937 random(7);
        for (uint8_t& byte : noise)
            byte = uint8_t(random() & 0xFF);
        r.blueNoiseTexture.create(TTextureFormat::Rgb, 512, 512);
        r.blueNoiseTexture.upload(noise.data(), false);
        r.blueNoiseTexture.setFilter(TTextureFilter::Nearest, TTextureFilter::Nearest);
        r.blueNoiseTexture.setWrap(TWrapMode::Repeat);
        shownLights.clear();
        return r;
    }

    // Sets every octant of the level-0 texels of the world box [lo, hi].
    void fillVolume(const TVec3& lo, const TVec3& hi)
    {
        const TVec3 origin = renderer->shadowVolume->origin;
        for (int z = 0; z < volumeSide; z++) {
            for (int y = 0; y < volumeHeight; y++) {
                for (int x = 0; x < volumeSide; x++) {
                    const TVec3 c = origin + TVec3(float(x) + 0.5f, float(y) + 0.5f, float(z) + 0.5f) * volumeTexel;
                    if (c.x > lo.x && c.x < hi.x && c.y > lo.y && c.y < hi.y && c.z > lo.z && c.z < hi.z)
                        volume[size_t(x + volumeSide * (y + volumeHeight * z))] = 0xFF;
                }
            }
        }
        uploadVolume();
    }

    // Levels 0 to 2 by the volume's child-mask rule. The bytes are written past the volume's tasks, so its
    // matter box, where the traces look, becomes the whole volume.
    void uploadVolume()
    {
        ShadowVolume& shadow = *renderer->shadowVolume;
        const int32_t sizes[3] = {shadow.sizeX, shadow.sizeY, shadow.sizeZ};
        for (int a = 0; a < 3; a++) {
            shadow.matterLow[a] = 0;
            shadow.matterHigh[a] = sizes[a];
        }
        std::vector<uint8_t> level = volume;
        int sx = volumeSide, sy = volumeHeight, sz = volumeSide;
        glBindTexture(GL_TEXTURE_3D, renderer->shadowVolume->texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (int l = 0; l < 3; l++) {
            glTexSubImage3D(GL_TEXTURE_3D, l, 0, 0, 0, sx, sy, sz, GL_RED_INTEGER, GL_UNSIGNED_BYTE, level.data());
            const int cx = sx / 2, cy = sy / 2, cz = sz / 2;
            std::vector<uint8_t> coarse(size_t(cx * cy * cz), 0);
            for (int z = 0; z < sz; z++)
                for (int y = 0; y < sy; y++)
                    for (int x = 0; x < sx; x++)
                        if (level[size_t(x + sx * (y + sy * z))] != 0)
                            coarse[size_t(x / 2 + cx * (y / 2 + cy * (z / 2)))] |=
                                uint8_t(1 << ((x & 1) + 2 * (y & 1) + 4 * (z & 1)));
            level.swap(coarse);
            sx = cx;
            sy = cy;
            sz = cz;
        }
    }

    // The floor point under the centre of pixel (i, j) of a target of the given size.
    TVec3 floorPoint(int i, int j, int width, int height, float offset = 0.5f) const
    {
        const TVec4 far = insideOf(*renderer).vpInvMatrix *
                          TVec4(2.0f * (float(i) + offset) / float(width) - 1.0f,
                                2.0f * (float(j) + offset) / float(height) - 1.0f, 1.0f, 1.0f);
        const TVec3 farVec = TVec3(far.x / far.w, far.y / far.w, far.z / far.w) - insideOf(*renderer).cameraPosition;
        return insideOf(*renderer).cameraPosition + farVec * depthCode;
    }

    Light* addLight(int kind, const TVec3& position, float reach, const TColor& color)
    {
        Light* light = new Light(*scene);
        light->kind = kind;
        light->transform.position = position;
        light->reach = reach;
        light->color = color;
        light->size = 0.0f;
        light->unshadowed = 0.0f;
        shownLights.push_back(light);
        return light;
    }

    // The visible lights of the passes: the shown ones, as the scene describes them now, in its order.
    void showLights()
    {
        TArray<RenderLight> all;
        scene->collectLights(all);
        insideOf(*renderer).visibleLists->lights.clear();
        for (int i = 0; i < all.count(); i++) {
            if (std::find(shownLights.begin(), shownLights.end(), (scene->entitiesOfType(EntityLight))[i]) != shownLights.end())
                insideOf(*renderer).visibleLists->lights.append(all[i]);
        }
    }

    // The lighting as the frame runs it: the smoothed normals first.
    void lightFrame(Renderer& r)
    {
        showLights();
        insideOf(r).smoothNormals();
        insideOf(r).drawLighting();
    }

    // The raw light of a lighting pass minus that of the same pass without the lights: the ambient term is
    // the same both times (same noise, same volume), so what remains is the lights' own.
    std::vector<float> lightAdded(Renderer& r, const std::vector<FloatPixel>& base)
    {
        lightFrame(r);
        const std::vector<FloatPixel> lit = readTarget(insideOf(r).rawLightTarget);
        std::vector<float> added(lit.size());
        for (size_t p = 0; p < lit.size(); p++)
            added[p] = lit[p].r - base[p].r;
        return added;
    }

    std::vector<const Entity*> shownLights;

    Game game;
    Registry registry;
    std::unique_ptr<TRenderContext> context;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<Renderer> renderer;
    std::vector<uint8_t> volume;
};

} // namespace

// An open floor with nothing but the sky: each sample adds (avg (h / DIST)^1.3 + 0.003 max(1, h / 4))
// times incoming, h = DIST in an empty volume, and incoming averages 0.2 * 2/3 + 0.8 over cosine-weighted
// directions. Quality 1 passes the raw light through the denoiser unchanged, and the diffuse target is
// albedo times light plus albedo times emission.
TEST_F(GlLighting, theSkyAloneLightsAnOpenFloorByItsFormula)
{
    Renderer& r = makeRenderer(1);  // SAMPLES 1, DIST 12
    lightFrame(r);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const std::vector<FloatPixel> raw = readTarget(insideOf(r).rawLightTarget);
    const float incoming = 0.2f * 2.0f / 3.0f + 0.8f;
    const float floorLight = 0.003f * std::max(1.0f, 12.0f / 4.0f);
    const float channels[3] = {0.4f, 0.5f, 0.6f};
    double sums[3] = {};
    for (const FloatPixel& p : raw) {
        sums[0] += p.r;
        sums[1] += p.g;
        sums[2] += p.b;
    }
    for (int c = 0; c < 3; c++) {
        const double mean = sums[c] / double(raw.size());
        EXPECT_NEAR(mean, (channels[c] + floorLight) * incoming, 0.03 * (channels[c] + floorLight) * incoming)
            << "channel " << c;
    }

    // The denoiser at quality 1 passes the light through bit for bit.
    const std::vector<FloatPixel> denoised = readTarget(insideOf(r).diffuseLightTargets[insideOf(r).writeIndex]);
    const std::vector<FloatPixel> diffuse = readTarget(insideOf(r).diffuseTarget);
    for (size_t p = 0; p < raw.size(); p++) {
        ASSERT_EQ(denoised[p].r, raw[p].r) << "pixel " << p;
        ASSERT_EQ(denoised[p].b, raw[p].b) << "pixel " << p;
        ASSERT_NEAR(diffuse[p].g, 0.5f * raw[p].g, 2e-3f * raw[p].g) << "pixel " << p;
    }
}

// Sphere lights of two reaches and a cone light, each pixel against the formula: the floor point p at
// distance s from the light gets colour x a(s) x (cone factor) x dot(direction to the light, up), and
// nothing beyond the reach. Transient lights take the same path.
TEST_F(GlLighting, sphereAndConeLightsFollowTheAttenuationFormula)
{
    Renderer& r = makeRenderer(1);
    RendererTestAccess in(r);
    lightFrame(r);
    const std::vector<FloatPixel> base = readTarget(in.rawLightTarget);

    struct LightCase
    {
        const char* name;
        int kind;
        TVec3 position;
        float reach;
        bool transient;
    };
    const LightCase cases[] = {
        {"sphere of reach 10, 1 m up", LightSphere, {0.0f, 1.0f, 0.0f}, 10.0f, false},
        {"sphere of reach 2.5, to the side", LightSphere, {1.0f, 1.0f, 0.5f}, 2.5f, false},
        {"transient light", LightSphere, {-0.5f, 1.0f, 0.0f}, 2.0f, true},
        {"cone pointing down", LightCone, {0.0f, 2.0f, 0.0f}, 6.0f, false},
    };
    const float cosOuter = std::cos(0.6f), cosInner = std::cos(0.4f);
    for (const LightCase& c : cases) {
        SCOPED_TRACE(c.name);
        shownLights.clear();
        r.pointLights.clear();
        if (c.transient) {
            r.addPointLight(c.position, TColor(1, 1, 1, 1), 0.0f, 0.0f, c.reach, 0.0f);
        } else {
            Light* light = addLight(c.kind, c.position, c.reach, TColor(1, 1, 1, 1));
            light->unshadowed = 2.0f;
            if (c.kind == LightCone) {
                // Its z axis turned to point down.
                light->transform.rotation = quatAxisAngle(TVec3(1, 0, 0), 1.5707963f);
                light->cosOuter = cosOuter;
                light->cosInner = cosInner;
                makeBoxVolume(light->volumeMesh, c.reach);
            }
        }
        const std::vector<float> added = lightAdded(r, base);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        int lit = 0, dark = 0;
        for (int j = 0; j < windowHeight; j++) {
            for (int i = 0; i < windowWidth; i++) {
                const TVec3 p = floorPoint(i, j, windowWidth, windowHeight);
                const TVec3 toLight = c.position - p;
                const float s = length(toLight);
                float expected = s <= c.reach && s * s >= 0.01f ? attenuation(s, c.reach) * toLight.y / s : 0.0f;
                if (c.kind == LightCone) {
                    const float cosine = toLight.y / s;  // between the axis (down) and the light to p
                    expected *= smoothstep01((cosine - cosOuter) / (cosInner - cosOuter));
                }
                const float got = added[size_t(i + windowWidth * j)];
                ASSERT_NEAR(got, expected, 4e-3f * expected + 5e-4f) << "pixel " << i << " " << j << " at " << s << " m";
                (expected > 1e-3f ? lit : dark)++;
            }
        }
        EXPECT_GT(lit, 20);
        if (c.reach < 5.0f || c.kind == LightCone) {
            EXPECT_GT(dark, 20);  // part of the floor lies beyond the reach or outside the cone
        }
    }
    // The pixel straight under the first light gains (1 - 1e-4)^2 / 1.1, up to the depth's rounding.
    EXPECT_NEAR(attenuation(1.0f, 10.0f), (1.0f - 1e-4f) * (1.0f - 1e-4f) / 1.1f, 1e-7f);
}

// A solid slab between a light and the floor shades what lies behind it; an unshadowed distance that
// reaches past the slab lets the light through. A light under a screen that is off, and a camera light
// that has not seen the player, add nothing.
TEST_F(GlLighting, shadowsScreensAndCamerasGateTheLight)
{
    Renderer& r = makeRenderer(1);
    RendererTestAccess in(r);
    fillVolume(TVec3(-8.0f, 1.0f, -8.0f), TVec3(0.0f, 1.25f, 8.0f));  // a slab over the floor's x < 0 half
    lightFrame(r);
    const std::vector<FloatPixel> base = readTarget(in.rawLightTarget);

    Light* light = addLight(LightSphere, TVec3(0.0f, 2.0f, 0.0f), 10.0f, TColor(1, 1, 1, 1));
    std::vector<float> added = lightAdded(r, base);
    int shaded = 0, open = 0;
    for (int j = 0; j < windowHeight; j++) {
        for (int i = 0; i < windowWidth; i++) {
            const TVec3 p = floorPoint(i, j, windowWidth, windowHeight);
            // Where the segment to the light crosses y = 1.125, clear of the slab's edge by a texel.
            const float t = 1.125f / 2.0f;
            const float crossX = p.x + (0.0f - p.x) * t;
            const float got = added[size_t(i + windowWidth * j)];
            if (crossX < -0.3f) {
                EXPECT_EQ(got, 0.0f) << "pixel " << i << " " << j;
                shaded++;
            } else if (crossX > 0.3f) {
                EXPECT_GT(got, 0.01f) << "pixel " << i << " " << j;
                open++;
            }
        }
    }
    EXPECT_GT(shaded, 100);
    EXPECT_GT(open, 100);

    light->unshadowed = 6.0f;  // farther than any floor point: nothing is traced
    added = lightAdded(r, base);
    for (size_t p = 0; p < added.size(); p++)
        ASSERT_GT(added[p], 0.01f) << "pixel " << p;

    // The same light under a screen that is switched off, and as an unalerted camera light.
    Screen* screen = new Screen(*scene);
    screen->enabled = false;
    light->setParent(screen);
    added = lightAdded(r, base);
    for (size_t p = 0; p < added.size(); p++)
        ASSERT_EQ(added[p], 0.0f) << "pixel " << p;

    light->setParent(nullptr);
    shownLights.clear();
    Light* camera = addLight(LightCone, TVec3(0.0f, 2.0f, 0.0f), 6.0f, TColor(1, 1, 1, 1));
    shownLights.clear();
    camera->transform.rotation = quatAxisAngle(TVec3(1, 0, 0), 1.5707963f);
    camera->cosOuter = 0.5f;
    camera->cosInner = 0.6f;
    camera->unshadowed = 5.0f;
    camera->setTag("cctv", "");
    makeBoxVolume(camera->volumeMesh, 6.0f);
    lightFrame(r);
    std::vector<FloatPixel> raw = readTarget(in.rawLightTarget);
    std::vector<FloatPixel> denoised = readTarget(in.diffuseLightTargets[in.writeIndex]);
    for (size_t p = 0; p < raw.size(); p++)
        ASSERT_EQ(denoised[p].r, raw[p].r) << "pixel " << p;
    // Alerted, its beam adds to the denoised light somewhere under it, and nowhere outside its cone.
    camera->alert = true;
    lightFrame(r);
    raw = readTarget(in.rawLightTarget);
    denoised = readTarget(in.diffuseLightTargets[in.writeIndex]);
    int beam = 0;
    for (int j = 0; j < windowHeight; j++) {
        for (int i = 0; i < windowWidth; i++) {
            const size_t p = size_t(i + windowWidth * j);
            const TVec3 toPoint = floorPoint(i, j, windowWidth, windowHeight) - camera->transform.position;
            const float cosine = -toPoint.y / length(toPoint);
            if (cosine < 0.54f) {
                ASSERT_EQ(denoised[p].r, raw[p].r) << "pixel " << i << " " << j;
            }
            beam += denoised[p].r > raw[p].r;
        }
    }
    EXPECT_GT(beam, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The sun with no spread: an open floor gets colour x dot(d, n); under a roof nothing.
TEST_F(GlLighting, theSunLightsTheOpenFloorAndNotUnderARoof)
{
    Renderer& r = makeRenderer(1);
    RendererTestAccess in(r);
    lightFrame(r);
    const std::vector<FloatPixel> base = readTarget(in.rawLightTarget);
    Environment& env = *scene->environment();
    env.sunColor = TVec3(2.0f, 1.5f, 1.0f);
    env.sunDir = normalize(TVec3(0.0f, 1.0f, 0.5f));
    env.sunSpread = 0.0f;
    env.sunLength = 10.0f;
    std::vector<float> added = lightAdded(r, base);
    for (size_t p = 0; p < added.size(); p++)
        ASSERT_NEAR(added[p], 2.0f * env.sunDir.y, 4e-3f) << "pixel " << p;

    // A roof from y = 2 to 2.5 over x > 0.
    fillVolume(TVec3(0.0f, 2.0f, -8.0f), TVec3(8.0f, 2.5f, 8.0f));
    env.sunColor = TVec3(0.0f, 0.0f, 0.0f);
    lightFrame(r);
    const std::vector<FloatPixel> roofBase = readTarget(in.rawLightTarget);
    env.sunColor = TVec3(2.0f, 1.5f, 1.0f);
    added = lightAdded(r, roofBase);
    int under = 0, outside = 0;
    for (int j = 0; j < windowHeight; j++) {
        for (int i = 0; i < windowWidth; i++) {
            const TVec3 p = floorPoint(i, j, windowWidth, windowHeight);
            // Where the ray to the sun passes y = 2.25, clear of the roof's edge.
            const float x = p.x + env.sunDir.x * (2.25f / env.sunDir.y);
            const float got = added[size_t(i + windowWidth * j)];
            if (x > 0.3f) {
                EXPECT_EQ(got, 0.0f) << "pixel " << i << " " << j;
                under++;
            } else if (x < -0.3f) {
                EXPECT_NEAR(got, 2.0f * env.sunDir.y, 4e-3f) << "pixel " << i << " " << j;
                outside++;
            }
        }
    }
    EXPECT_GT(under, 100);
    EXPECT_GT(outside, 100);

    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// Volumetric fog of a sphere light in an empty volume: only rays through the reach sphere get fog; a light
// whose fog steps times scale is 0, and a transient light without fog, leave the fog black, while half a
// step is fog; the sun's fog follows its phase function. At quality 1 the fog is black.
TEST_F(GlLighting, fogLightsOnlyTheRaysThroughTheLightsSphere)
{
    Renderer& r = makeRenderer(3);
    RendererTestAccess in(r);
    Light* light = addLight(LightSphere, TVec3(0.0f, 1.0f, 0.0f), 1.5f, TColor(50, 50, 50, 1));
    light->fogIterations = 4;
    light->fogScale = 1.0f;
    r.addPointLight(TVec3(1.0f, 1.0f, 1.0f), TColor(5, 5, 5, 1), 0.0f, 0.0f, 3.0f, 0.0f);
    showLights();
    in.drawFog();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const int w = in.rawFogTarget.getWidth(), h = in.rawFogTarget.getHeight();
    ASSERT_EQ(w, windowWidth / 2);
    std::vector<FloatPixel> fog = readTarget(in.rawFogTarget);
    int inside = 0;
    for (int j = 0; j < h; j++) {
        for (int i = 0; i < w; i++) {
            // The fog program's ray, through (pixel + 0.25) of the half-size target.
            const TVec3 p = floorPoint(i, j, w, h, 0.25f);
            const TVec3 eye = in.cameraPosition;
            const TVec3 d = normalize(p - eye);
            const TVec3 oc = eye - light->transform.position;
            const float b = dot(oc, d);
            const float miss = b * b - (dot(oc, oc) - 1.5f * 1.5f);
            const float got = fog[size_t(i + w * j)].r;
            if (miss < -0.05f) {
                ASSERT_EQ(got, 0.0f) << "pixel " << i << " " << j;
            }
            if (miss > 0.5f) {
                EXPECT_GT(got, 0.0f) << "pixel " << i << " " << j;
                inside++;
            }
        }
    }
    EXPECT_GT(inside, 10);

    light->fogScale = 0.0f;
    showLights();
    in.drawFog();
    fog = readTarget(in.rawFogTarget);
    for (size_t p = 0; p < fog.size(); p++)
        ASSERT_EQ(fog[p].r, 0.0f) << "pixel " << p;

    // Half a fog step is still fog: the count keeps its fraction on the way to the program.
    light->fogScale = 1.0f;
    light->fogIterations = 0.5f;
    showLights();
    in.drawFog();
    fog = readTarget(in.rawFogTarget);
    EXPECT_GT(std::count_if(fog.begin(), fog.end(), [](const FloatPixel& p) { return p.r > 0.0f; }), 10);
    light->fogScale = 0.0f;

    // The sun's fog alone in the open: one sample per pixel, 0.005 x scale x min(distance, 8) times the
    // phase function of each channel, 0.5 HG + 0.5.
    Environment& env = *scene->environment();
    env.sunColor = TVec3(1.0f, 2.0f, 3.0f);
    env.sunDir = TVec3(0.0f, 1.0f, 0.0f);
    env.sunFogScale = 2.0f;
    env.sunLength = 10.0f;
    showLights();
    in.drawFog();
    fog = readTarget(in.rawFogTarget);
    for (int j = 0; j < h; j++) {
        for (int i = 0; i < w; i++) {
            const TVec3 toFloor = floorPoint(i, j, w, h) - in.cameraPosition;
            const float dist = length(toFloor);
            const float c = toFloor.y / dist;
            const float f = 0.005f * 2.0f * std::min(dist, 8.0f);
            const float g[3] = {0.7f, 0.8f, 0.9f};
            const float got[3] = {fog[size_t(i + w * j)].r, fog[size_t(i + w * j)].g, fog[size_t(i + w * j)].b};
            for (int k = 0; k < 3; k++) {
                const float phase = (1.0f - g[k] * g[k]) / (4.0f * 3.14159f * std::pow(1.0f + g[k] * g[k] - 2.0f * g[k] * c, 1.5f));
                const float expected = float(k + 1) * f * std::clamp(phase * 0.5f + 0.5f, 0.0f, 10.0f);
                ASSERT_NEAR(got[k], expected, 4e-3f * expected) << "pixel " << i << " " << j << " channel " << k;
            }
        }
    }

    registry.setInt("options.gfx.quality", 1);
    r.reload();
    fillTarget(in.fogTargets[in.writeIndex], 0, 1.0f, 1.0f, 1.0f, 1.0f);
    showLights();
    in.drawFog();
    for (const FloatPixel& p : readTarget(in.fogTargets[in.writeIndex]))
        ASSERT_EQ(p.r, 0.0f);
}

// Wetness and puddles of 0 leave the G-buffer material and the wet target as they were; a wet level makes
// the open floor shinier by 0.9 x wetness.
TEST_F(GlLighting, wetnessChangesOnlyTheMaterialOfWetLevels)
{
    Renderer& r = makeRenderer(1);
    RendererTestAccess in(r);
    fillTarget(in.wetMaterialTarget, 0, 7.0f, 7.0f, 7.0f, 7.0f);
    in.drawWetness();
    for (const FloatPixel& p : readTarget(in.wetMaterialTarget))
        ASSERT_EQ(p.r, 7.0f);
    for (const FloatPixel& p : readTarget(in.gBuffer, 2)) {
        ASSERT_NEAR(p.r, 0.2f, 1e-3f);
        ASSERT_NEAR(p.g, 0.3f, 1e-3f);
    }

    scene->environment()->wetness = 0.5f;
    in.drawWetness();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    for (const FloatPixel& p : readTarget(in.gBuffer, 2)) {
        ASSERT_NEAR(p.r, 0.2f, 1e-3f);
        ASSERT_NEAR(p.g, 0.3f + 0.9f * 0.5f, 2e-3f);
    }
    // The other attachments were not written.
    for (const FloatPixel& p : readTarget(in.gBuffer, 1))
        ASSERT_NEAR(p.g, 1.0f, 1e-2f);
}

// The spatial denoiser (quality 2) on a flat floor under light that is the same everywhere (one noise
// value for every pixel): every neighbour lies on the pixel's plane, so the light comes out unchanged.
TEST_F(GlLighting, theSpatialDenoiserKeepsAConstantLightOnAPlane)
{
    Renderer& r = makeRenderer(2);
    RendererTestAccess in(r);
    const std::vector<uint8_t> flat(512 * 512 * 3, 77);
    r.blueNoiseTexture.upload(flat.data(), false);
    lightFrame(r);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const std::vector<FloatPixel> raw = readTarget(in.rawLightTarget);
    const std::vector<FloatPixel> denoised = readTarget(in.diffuseLightTargets[in.writeIndex]);
    ASSERT_GT(raw[0].r, 0.1f);
    for (size_t p = 0; p < raw.size(); p++) {
        ASSERT_NEAR(raw[p].r, raw[0].r, 1e-3f) << "pixel " << p;
        ASSERT_NEAR(denoised[p].r, raw[p].r, 1e-3f) << "pixel " << p;
        ASSERT_NEAR(denoised[p].b, raw[p].b, 1e-3f) << "pixel " << p;
    }
}
