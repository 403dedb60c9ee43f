#include "render/Renderer.h"

#include "core/files/DataPath.h"
#include "core/geometry/TConvexHull.h"
#include "core/math/SpherePoints.h"
#include "core/memory/Memory.h"
#include "core/system/Print.h"
#include "graphics/ShaderSource.h"
#include "graphics/TRenderContext.h"
#include "render/Bloom.h"
#include "render/DepthOfField.h"
#include "render/FrameRules.h"
#include "render/PassSetup.h"
#include "render/TemporalAA.h"

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <initializer_list>

namespace {

// The include lists of the table below.
const char* const commonOnly = "common.glsl";
const char* const commonAndTracing = "common.glsl raytracing.glsl";
const char* const gbufferOnly = "gbufferoutputs.glsl";
const char* const commonAndGBuffer = "common.glsl gbufferoutputs.glsl";
const char* const tracingAndGBuffer = "common.glsl raytracing.glsl gbufferoutputs.glsl";
const char* const waterAndGBuffer = "common.glsl wavenoise.glsl gbufferoutputs.glsl";
const char* const commonAndWater = "common.glsl wavenoise.glsl";
const char* const lightVolume = "common.glsl raytracing.glsl lightvolume.glsl";

// Which quality-dependent defines a program gets.
enum class ProgramDefines
{
    None,
    Bindless,          // "BINDLESS_TEXTURING=" b
    ClipBindless,      // "CLIP=1 BINDLESS_TEXTURING=" b
    FrontBindless,     // "FRONT_FACES=1 BINDLESS_TEXTURING=" b, built only with conservative depth
    Ambient,           // "SAMPLES=" n " DIST=" d
    Method,            // "METHOD=" m
    Fast,              // "FAST=" f
    DepthTest,         // "DEPTH_TEST=1"
};

} // namespace

struct Renderer::ProgramEntry
{
    TShader Renderer::*shader;
    const char* file;
    const char* includes;
    ProgramDefines defines;
};

// Every program reload builds, in the order it builds them.
const Renderer::ProgramEntry Renderer::programTable[] = {
    {&Renderer::barrelShader, "barrel.glsl", commonOnly, ProgramDefines::None},
    {&Renderer::gbufferShader, "gbuffer.glsl", gbufferOnly, ProgramDefines::None},
    {&Renderer::gbufferRopeShader, "gbufferrope.glsl", gbufferOnly, ProgramDefines::None},
    {&Renderer::gbufferSkyShader, "gbuffersky.glsl", "", ProgramDefines::None},
    {&Renderer::gbufferWaterShader, "gbufferwater.glsl", waterAndGBuffer, ProgramDefines::None},
    {&Renderer::gbufferVoxShader, "gbuffervox.glsl", commonAndGBuffer, ProgramDefines::Bindless},
    {&Renderer::gbufferVoxClipShader, "gbuffervox.glsl", commonAndGBuffer, ProgramDefines::ClipBindless},
    {&Renderer::gbufferVoxFrontShader, "gbuffervox.glsl", commonAndGBuffer, ProgramDefines::FrontBindless},
    {&Renderer::gbufferTerminalShader, "gbufferterminal.glsl", commonAndGBuffer, ProgramDefines::None},
    {&Renderer::characterShader, "character.glsl", gbufferOnly, ProgramDefines::None},
    {&Renderer::underwaterShader, "underwater.glsl", commonOnly, ProgramDefines::None},
    {&Renderer::underwaterSurfaceShader, "underwatersurface.glsl", commonAndWater, ProgramDefines::None},
    {&Renderer::underwaterPostShader, "underwaterpost.glsl", commonOnly, ProgramDefines::None},
    {&Renderer::smoothNormalShader, "smoothnormal.glsl", commonOnly, ProgramDefines::None},
    {&Renderer::ambientLightShader, "ambientlight.glsl", commonAndTracing, ProgramDefines::Ambient},
    {&Renderer::diffuseLightShader, "diffuselight.glsl", lightVolume, ProgramDefines::None},
    {&Renderer::cctvShader, "cctv.glsl", lightVolume, ProgramDefines::None},
    {&Renderer::directionalLightShader, "directionallight.glsl", commonAndTracing, ProgramDefines::None},
    {&Renderer::diffuseShader, "diffuse.glsl", "", ProgramDefines::None},
    {&Renderer::denoiseShader, "denoise.glsl", commonOnly, ProgramDefines::Method},
    {&Renderer::particleShader, "particles.glsl", tracingAndGBuffer, ProgramDefines::None},
    {&Renderer::motionBlurShader, "motionblur.glsl", commonOnly, ProgramDefines::Fast},
    {&Renderer::fogShader, "fog.glsl", commonAndTracing, ProgramDefines::None},
    {&Renderer::fogDirectionalShader, "fogdirectional.glsl", commonAndTracing, ProgramDefines::None},
    {&Renderer::denoiseFogShader, "denoisefog.glsl", commonOnly, ProgramDefines::None},
    {&Renderer::reflectionShader, "reflection.glsl", commonAndTracing, ProgramDefines::Fast},
    {&Renderer::denoiseRefShader, "denoiseref.glsl", "", ProgramDefines::None},
    {&Renderer::wetShader, "wet.glsl", commonAndTracing, ProgramDefines::None},
    {&Renderer::compositeShader, "composite.glsl", commonOnly, ProgramDefines::None},
    {&Renderer::brightnessShader, "brightness.glsl", "", ProgramDefines::None},
    {&Renderer::exposureShader, "exposure.glsl", "", ProgramDefines::None},
    {&Renderer::postShader, "post.glsl", commonOnly, ProgramDefines::None},
    {&Renderer::debugVolumeShader, "debugvolume.glsl", commonAndTracing, ProgramDefines::None},
    {&Renderer::lineShader, "lines.glsl", commonOnly, ProgramDefines::None},
    {&Renderer::depthLineShader, "lines.glsl", commonOnly, ProgramDefines::DepthTest},
    {&Renderer::spriteShader, "sprites.glsl", commonOnly, ProgramDefines::None},
    {&Renderer::spriteDepthShader, "sprites.glsl", commonOnly, ProgramDefines::DepthTest},
    {&Renderer::boundaryShader, "boundary.glsl", commonOnly, ProgramDefines::None},
    {&Renderer::outlineVoxShader, "outlinevox.glsl", commonOnly, ProgramDefines::None},
    {&Renderer::outlineShader, "outline.glsl", "", ProgramDefines::None},
};

namespace {

TString definesText(ProgramDefines defines, const RenderQuality& quality, bool bindless)
{
    const TString bindlessValue = bindless ? "1" : "0";
    switch (defines) {
    case ProgramDefines::None:
        return "";
    case ProgramDefines::Bindless:
        return "BINDLESS_TEXTURING=" + bindlessValue;
    case ProgramDefines::ClipBindless:
        return "CLIP=1 BINDLESS_TEXTURING=" + bindlessValue;
    case ProgramDefines::FrontBindless:
        return "FRONT_FACES=1 BINDLESS_TEXTURING=" + bindlessValue;
    case ProgramDefines::Ambient:
        return quality.ambientDefines();
    case ProgramDefines::Method:
        return TString("METHOD=") + quality.method;
    case ProgramDefines::Fast:
        return TString("FAST=") + quality.fast;
    case ProgramDefines::DepthTest:
        return "DEPTH_TEST=1";
    }
    return "";
}

// Whether the driver renders into a texture of this format: a 4 × 4 frame buffer tried without a word,
// so that a refusal is only reported once, by the caller, with the format it takes instead.
bool colorFormatRenderable(GLint internalFormat, GLenum format, GLenum type)
{
    GLint previousFramebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    GLuint texture = 0;
    GLuint framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, 4, 4, 0, format, type, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
    glDeleteFramebuffers(1, &framebuffer);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &texture);
    return complete;
}

// Fills a new target with zeros: the ping-pong histories and the exposure are read before they are first
// written, and undefined contents may hold NaN, which the blends would then carry on for ever.
void clearToZero(TFrameBuffer& target)
{
    if (!target.isCreated())
        return;
    GLint previousFramebuffer = 0;
    GLfloat previousClear[4] = {};
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, previousClear);
    glBindFramebuffer(GL_FRAMEBUFFER, target.getFramebuffer());
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(previousClear[0], previousClear[1], previousClear[2], previousClear[3]);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
}

} // namespace

void Renderer::probeTargetFormats()
{
    if (targetFormatsProbed)
        return;
    targetFormatsProbed = true;
    // Three-channel formats are not required to be renderable; Mesa takes them, others may not. Each
    // refused one is replaced by its four-channel twin everywhere it is used.
    struct Probe
    {
        TFrameBufferFormat& format;
        GLint internalFormat;
        GLenum pixelFormat;
        GLenum type;
        TFrameBufferFormat wider;
        const char* name;
    };
    const Probe probes[] = {
        {rgb16Format, GL_RGB16, GL_RGB, GL_UNSIGNED_SHORT, TFrameBufferFormat::Rgba16, "RGB16"},
        {rgb8SnormFormat, GL_RGB8_SNORM, GL_RGB, GL_BYTE, TFrameBufferFormat::Rgba8Snorm, "RGB8_SNORM"},
        {rgb16FFormat, GL_RGB16F, GL_RGB, GL_HALF_FLOAT, TFrameBufferFormat::Rgba16F, "RGB16F"},
    };
    for (const Probe& probe : probes) {
        if (colorFormatRenderable(probe.internalFormat, probe.pixelFormat, probe.type))
            continue;
        probe.format = probe.wider;
        printText(TString("Render targets of format ") + probe.name + " are not supported; using four channels\n");
    }
}

template <typename Self>
auto Renderer::ownTargets(Self& self)
{
    return std::array{&self.gBuffer,
                      &self.wetMaterialTarget,
                      &self.depthCopyTarget,
                      &self.diffuseTarget,
                      &self.preBlurTarget,
                      &self.compositeTarget,
                      &self.smoothNormalTarget,
                      &self.finalTarget,
                      &self.brightnessTarget,
                      &self.exposureTargets[0],
                      &self.exposureTargets[1],
                      &self.diffuseLightTargets[0],
                      &self.diffuseLightTargets[1],
                      &self.rawLightTarget,
                      &self.reflectionTargets[0],
                      &self.reflectionTargets[1],
                      &self.rawReflectionTarget,
                      &self.rawFogTarget,
                      &self.fogTargets[0],
                      &self.fogTargets[1],
                      &self.outlineTarget};
}

void Renderer::releaseTargets()
{
    // The targets that share the post effects' textures first, then those textures.
    for (TFrameBuffer* target : ownTargets(*this))
        target->release();
    destroyEffects();
    // The driver frees a deleted texture's storage once no queued draw still reads it, and on Mesa's
    // software rasteriser that storage is the process's memory: finished here, the old targets are gone
    // before the new ones are made, and their pages go back to the system. A rebuild at the same size
    // would otherwise hold both sets at once (155 MB more at High in a 2560 x 1440 window).
    glFinish();
    memReturnFreed();
}

void Renderer::reload()
{
    if (!context)
        return;
    qualitySettings = renderQuality(gfxOption("options.gfx.quality", 3));
    const RenderQuality& settings = qualitySettings;
    releaseTargets();

    GLint maxTextureSize = 4096;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    // The option is the user's (options file, scripts): NaN, 0 or a huge scale still gives usable targets.
    const float percent = gfxOptionFloat("options.gfx.renderscale", 100.0f);
    renderWidth = renderSize(windowWidth, percent, maxTextureSize);
    renderHeight = renderSize(windowHeight, percent, maxTextureSize);
    // The scale as asked when the sizes could follow it, else the one the sizes have.
    const float asked = percent * 0.01f;
    const bool followed = asked > 0.0f && renderWidth < maxTextureSize && renderHeight < maxTextureSize;
    renderScale = followed ? asked : float(renderWidth) / float(windowWidth);

    depthOfField = new DepthOfField(context, renderWidth, renderHeight);
    temporalAA = new TemporalAA(context, renderWidth, renderHeight);
    bloom = new Bloom(context, renderWidth, renderHeight);

    probeTargetFormats();
    const TFrameBufferFormat rgb16F = rgb16FFormat;
    const int lightWidth = int(float(renderWidth) * settings.lightScale);
    const int lightHeight = int(float(renderHeight) * settings.lightScale);
    const int halfWidth = renderWidth / 2;
    const int halfHeight = renderHeight / 2;

    // Passes that never run at once draw into one texture, each writing every pixel it reads afterwards:
    // the depth of field's full-size scratch (four channels of half floats, linear) serves the wetness, the
    // motion blur and underwater passes, the raw reflections and the final image, its half-size one the raw
    // fog, wherever the sizes agree. Sampled at its texels' centres, the linear filter reads what a nearest
    // one would. At High, 100 % that is five targets fewer: 119 MB in a 2560 x 1440 window.
    const auto shareOrMake = [](TFrameBuffer& target, const TFrameBuffer& owner, TFrameBufferFormat format,
                                int width, int height, bool linear) {
        const bool sameSize = owner.isCreated() && owner.getWidth() == std::max(width, 1) &&
                              owner.getHeight() == std::max(height, 1);
        if (!sameSize || !target.createSharing(owner))
            makeColorTarget(target, format, width, height, linear);
    };
    const TFrameBuffer& fullScratch = depthOfField->prepareTarget;
    const TFrameBuffer& halfScratch = depthOfField->halfTarget;

    const TFrameBufferFormat gBufferFormats[5] = {rgb16Format, rgb8SnormFormat, TFrameBufferFormat::Rgba16F,
                                                  rgb16F, TFrameBufferFormat::R16};
    gBuffer.create(gBufferFormats, 5, renderWidth, renderHeight, true, false);
    shareOrMake(wetMaterialTarget, fullScratch, TFrameBufferFormat::Rgba16F, renderWidth, renderHeight, false);
    makeColorTarget(depthCopyTarget, TFrameBufferFormat::R16, renderWidth, renderHeight, false);
    makeColorTarget(diffuseTarget, rgb16F, renderWidth, renderHeight, false);
    shareOrMake(rawFogTarget, halfScratch, rgb16F, halfWidth, halfHeight, true);
    for (int i = 0; i < 2; i++) {
        makeColorTarget(diffuseLightTargets[i], TFrameBufferFormat::Rgba16F, renderWidth, renderHeight, true);
        makeColorTarget(reflectionTargets[i], TFrameBufferFormat::Rgba16F, lightWidth, lightHeight, false);
        makeColorTarget(fogTargets[i], rgb16F, halfWidth, halfHeight, true);
        clearToZero(diffuseLightTargets[i]);
        clearToZero(reflectionTargets[i]);
        clearToZero(fogTargets[i]);
    }
    shareOrMake(preBlurTarget, fullScratch, rgb16F, renderWidth, renderHeight, true);
    makeColorTarget(compositeTarget, rgb16F, renderWidth, renderHeight, true);
    compositeTarget.setWrap(TWrapMode::ClampToBorder, TColor(0.0f, 0.0f, 0.0f, 1.0f), -1);
    shareOrMake(finalTarget, fullScratch, rgb16F, windowWidth, windowHeight, true);
    makeColorTarget(rawLightTarget, rgb16F, renderWidth, renderHeight, false);
    shareOrMake(rawReflectionTarget, fullScratch, TFrameBufferFormat::Rgba16F, lightWidth, lightHeight, false);
    makeColorTarget(smoothNormalTarget, rgb8SnormFormat, renderWidth, renderHeight, false);
    makeColorTarget(brightnessTarget, rgb16F, 256, 256, true);
    for (TFrameBuffer& exposure : exposureTargets) {
        makeColorTarget(exposure, TFrameBufferFormat::R16F, 1, 1, false);
        clearToZero(exposure);
    }
    makeColorTarget(outlineTarget, TFrameBufferFormat::Rgba8, renderWidth, renderHeight, false);

    const bool bindless = services.bindless;
    const TString levelId = services.levelId ? *services.levelId : TString();
    // Without conservative depth the voxel shapes draw their boxes' back faces only.
    const bool conservativeDepth = context && context->getFeatures().conservativeDepth;
    for (const ProgramEntry& entry : programTable) {
        TShader& shader = this->*entry.shader;
        const TString file = entry.file;
        if (entry.defines == ProgramDefines::FrontBindless && !conservativeDepth) {
            shader.release();
            continue;
        }
        if (findShaderSource("shaders/" + file).place == ShaderSourcePlace::Missing) {
            // A pass whose program is not there draws nothing; one line says which.
            shader.release();
            printText("Shader file missing: shaders/" + file + "\n");
            continue;
        }
        loadShaderSource(levelId, shader, file, entry.includes, definesText(entry.defines, settings, bindless));
    }
}

void Renderer::createMeshes()
{
    cubeMesh.format.clear();
    cubeMesh.format.add("aPosition", TVertexType::Float, 3);
    cubeMesh.vertices.init(cubeMesh.format, 8);
    cubeMesh.indices.init(12, 8);
    for (int i = 0; i < 8; i++) {
        // (0,0,0), (1,0,0), (1,1,0), (0,1,0), then the same at z = 1.
        const float x = (i & 3) == 1 || (i & 3) == 2 ? 1.0f : 0.0f;
        const float y = (i & 3) >= 2 ? 1.0f : 0.0f;
        const float z = i >= 4 ? 1.0f : 0.0f;
        cubeMesh.vertices.beginVertex();
        cubeMesh.vertices.put(TVec3(x, y, z));
    }
    cubeMesh.indices.addQuad(0, 3, 2, 1);
    cubeMesh.indices.addQuad(0, 1, 5, 4);
    cubeMesh.indices.addQuad(0, 4, 7, 3);
    cubeMesh.indices.addQuad(1, 2, 6, 5);
    cubeMesh.indices.addQuad(3, 7, 6, 2);
    cubeMesh.indices.addQuad(4, 5, 6, 7);
    cubeMesh.vertices.upload(true);
    cubeMesh.indices.upload(true);
}

void Renderer::createSphereMesh()
{
    // The light volumes' sphere: the hull of evenly spread directions, closed and convex.
    constexpr int pointCount = 256;
    TVec3 points[pointCount];
    spherePoints(1024, &points[0].x, pointCount, int(sizeof(TVec3)), false);
    TConvexHull hull;
    sphereMesh.format.clear();
    sphereMesh.format.add("aPosition", TVertexType::Float, 3);
    if (!hull.build(points, pointCount)) {
        printText("The light-volume sphere could not be built\n");
        return;
    }
    sphereMesh.vertices.init(sphereMesh.format, hull.vertexCount());
    sphereMesh.indices.init(hull.triangleCount() * 3, hull.vertexCount());
    for (int i = 0; i < hull.vertexCount(); i++) {
        sphereMesh.vertices.beginVertex();
        sphereMesh.vertices.put(hull.vertices()[i]);
    }
    const int* triangles = hull.triangles();
    for (int t = 0; t < hull.triangleCount(); t++)
        sphereMesh.indices.addTriangle(uint32_t(triangles[3 * t]), uint32_t(triangles[3 * t + 1]),
                                       uint32_t(triangles[3 * t + 2]));
    sphereMesh.vertices.upload(true);
    sphereMesh.indices.upload(true);
}

void Renderer::loadTextures()
{
    struct TextureEntry
    {
        TTexture Renderer::*texture;
        const char* file;
        bool mipmaps;
        bool linearize;
        TWrapMode wrap;
        TTextureFilter filter;
    };
    const TextureEntry textures[] = {
        {&Renderer::blueNoiseTexture, "gfx/bluenoise512rgb.png", false, false, TWrapMode::Repeat,
         TTextureFilter::Nearest},
        {&Renderer::perlinTexture, "gfx/perlin.png", false, false, TWrapMode::MirroredRepeat, TTextureFilter::Linear},
        {&Renderer::foamTexture, "gfx/foam.png", false, false, TWrapMode::Repeat, TTextureFilter::Linear},
        {&Renderer::windowTexture, "gfx/window.png", false, false, TWrapMode::MirroredRepeat, TTextureFilter::Linear},
        {&Renderer::windowNormalTexture, "gfx/window_normal.png", false, false, TWrapMode::MirroredRepeat,
         TTextureFilter::Linear},
        {&Renderer::particleTexture, "gfx/particles.png", true, true, TWrapMode::Clamp, TTextureFilter::Linear},
        {&Renderer::particleNormalTexture, "gfx/particles_normal.png", true, false, TWrapMode::Clamp,
         TTextureFilter::Linear},
        {&Renderer::boundaryTexture, "gfx/boundary.png", true, true, TWrapMode::Repeat, TTextureFilter::Linear},
        {&Renderer::albedoTexture, "gfx/albedo.png", false, true, TWrapMode::Repeat, TTextureFilter::Nearest},
        {&Renderer::normalTexture, "gfx/normal.png", false, false, TWrapMode::Repeat, TTextureFilter::Nearest},
        {&Renderer::glareTexture, "gfx/glare.png", false, false, TWrapMode::Clamp, TTextureFilter::Linear},
        {&Renderer::lensDirtTexture, "gfx/lensdirt.jpg", false, false, TWrapMode::Clamp, TTextureFilter::Linear},
    };
    const TString levelId = services.levelId ? *services.levelId : TString();
    for (const TextureEntry& entry : textures) {
        TTexture& texture = this->*entry.texture;
        // A missing or broken file (the loader names it) becomes one black texel: a pass must never find
        // its sampler without a texture, which would read whatever the unit held before.
        if (!texture.load(dataPath(levelId, entry.file), false, entry.mipmaps, entry.linearize) &&
            texture.getName() == 0) {
            const uint8_t black[4] = {0, 0, 0, 255};
            if (texture.create(TTextureFormat::Rgba, 1, 1))
                texture.upload(black, false);
        }
        texture.setFilter(entry.filter, entry.filter);
        texture.setWrap(entry.wrap, TColor(0.0f, 0.0f, 0.0f, 1.0f));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

int64_t Renderer::targetBytesAtMost() const
{
    int64_t bytes = 0;
    for (const TFrameBuffer* target : ownTargets(*this))
        bytes += target->storageBytesAtMost();
    if (depthOfField) {
        for (const TFrameBuffer* target :
             {&depthOfField->focusTargets[0], &depthOfField->focusTargets[1], &depthOfField->prepareTarget,
              &depthOfField->halfTarget, &depthOfField->blurSmallTarget, &depthOfField->blurLargeTarget})
            bytes += target->storageBytesAtMost();
    }
    if (temporalAA)
        bytes += temporalAA->history[0].storageBytesAtMost() + temporalAA->history[1].storageBytesAtMost();
    if (bloom) {
        bytes += bloom->accumulation.storageBytesAtMost() + bloom->history[0].storageBytesAtMost() +
                 bloom->history[1].storageBytesAtMost();
        for (const auto& level : bloom->pyramid)
            bytes += level[0].storageBytesAtMost() + level[1].storageBytesAtMost();
    }
    return bytes;
}

void Renderer::destroyEffects()
{
    delete depthOfField;
    depthOfField = nullptr;
    delete temporalAA;
    temporalAA = nullptr;
    delete bloom;
    bloom = nullptr;
}
