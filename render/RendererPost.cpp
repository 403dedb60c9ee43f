/*
 * Turns the G-buffer and the lighting targets into the final image, mostly by drawing full-screen
 * quads. Reflections are traced and denoised, then combined with the diffuse and fog targets into
 * compositeTarget. The underwater and boundary passes draw on top of that target, and the last
 * pass writes finalTarget. The composite reads the reflection slot at writeIndex, so the
 * reflection pass has to run before it with the index unchanged. preBlurTarget is scratch space
 * for both motion blur and the underwater pass, and holds nothing worth keeping between them.
 */
#include "render/Renderer.h"

#include "core/math/Random.h"
#include "core/math/TMat3.h"
#include "core/math/TVec2.h"
#include "core/math/TVec4.h"
#include "graphics/TRenderContext.h"
#include "graphics/TRenderState.h"
#include "render/Bloom.h"
#include "render/CubeMap.h"
#include "render/PassSetup.h"
#include "render/RenderWorld.h"
#include "render/TemporalAA.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

namespace {

// Texture units the passes bind by hand: the state binds 2D textures from unit 0 up.
constexpr int skyCubeMapUnit = 8;
constexpr int emptyUnit = 14;

// Null without a world. The users below then fall back to an ambient scale of 1, a white ambient
// colour and no sky cube map.
const RenderEnvironment* frameEnvironment(const RenderWorld* world)
{
    return world != nullptr ? world->environmentView() : nullptr;
}

// The sky's rotation, and its cube map on its unit. The sky has no GL texture of its own yet: the unit then
// holds no cube map, which samples as black.
void bindSky(TShader& shader, const RenderEnvironment* environment)
{
    TMat3 rotation;
    if (environment != nullptr)
        rotation = environment->skyRotation;
    // Set even without an environment: a uniform keeps its value in the program, so skipping it
    // would leave the rotation of an earlier sky.
    shader.setUniformMat3("uCubeMapRot", rotation);
    shader.setUniformInt("uCubeMap", skyCubeMapUnit);
    glActiveTexture(GL_TEXTURE0 + skyCubeMapUnit);
    glBindTexture(GL_TEXTURE_CUBE_MAP, environment != nullptr && environment->sky != nullptr ? environment->sky->texture : 0);
    // Back to unit 0, because glBindTexture acts on the active unit and a later bind that names no
    // unit would replace the sky.
    glActiveTexture(GL_TEXTURE0);
}

TVec4 ambientColor(const RenderEnvironment* environment)
{
    if (environment == nullptr)
        return TVec4(1.0f, 1.0f, 1.0f, 1.0f);
    const TColor& c = environment->skyAmbient;
    return TVec4(c.r, c.g, c.b, c.a);
}

} // namespace

// Two passes: the first draws this frame's reflection into rawReflectionTarget, the second gives
// that image and the previous result to the denoise program and keeps its output for the composite
// and for the next frame.
void Renderer::drawReflection()
{
    const RenderEnvironment* environment = frameEnvironment(world);
    context->setTarget(rawReflectionTarget);
    TRenderState state = passState(reflectionShader);
    state.setTexture("uDepth", gBuffer.getColorTexture(4));
    state.setTexture("uNormal", smoothNormalTarget);
    state.setTexture("uDiffuse", diffuseTarget);
    state.setTexture("uMaterial", gBuffer.getColorTexture(2));
    context->apply(state);
    setCommonUniforms(reflectionShader);
    setVolumeUniforms(reflectionShader);
    reflectionShader.setUniformFloat("uAmbientScale", environment != nullptr ? environment->ambient : 1.0f);
    bindSky(reflectionShader, environment);
    context->drawTriangles(quadMesh, TMat4());

    // readIndex and writeIndex must differ here: in GL, sampling a texture while drawing into it
    // gives undefined results.
    context->setTarget(reflectionTargets[writeIndex]);
    TRenderState denoise = passState(denoiseRefShader);
    denoise.setTexture("uNew", rawReflectionTarget);
    denoise.setTexture("uOld", reflectionTargets[readIndex]);
    // The denoise takes its normals straight from the G-buffer, while the trace above reads
    // smoothNormalTarget.
    denoise.setTexture("uNormal", gBuffer.getColorTexture(1));
    denoise.setTexture("uMotion", gBuffer.getColorTexture(3));
    denoise.setTexture("uMaterial", gBuffer.getColorTexture(2));
    context->apply(denoise);
    denoiseRefShader.setUniformVec3("uCameraPos", cameraPosition);
    denoiseRefShader.setUniformMat4("uVpInvMatrix", vpInvMatrix);
    denoiseRefShader.setUniformMat4("uVpMatrix", vpMatrix);
    // farPlane must not be zero, or the uniform becomes infinite.
    denoiseRefShader.setUniformFloat("uInvFar", 1.0f / farPlane);
    context->drawTriangles(quadMesh, TMat4());
}

void Renderer::composite()
{
    const bool motionBlur = gfxOption("options.gfx.motionblur", 1) != 0;
    // compositeTarget holds the result on both paths. With motion blur the composite goes to
    // preBlurTarget first, since the blur cannot read the target it writes.
    context->setTarget(motionBlur ? preBlurTarget : compositeTarget);
    TRenderState state = passState(compositeShader);
    state.setTexture("uDiffuse", diffuseTarget);
    state.setTexture("uReflection", reflectionTargets[writeIndex]);
    state.setTexture("uColor", gBuffer.getColorTexture(0));
    state.setTexture("uNormal", smoothNormalTarget);
    state.setTexture("uMaterial", gBuffer.getColorTexture(2));
    state.setTexture("uDepth", gBuffer.getColorTexture(4));
    state.setTexture("uFog", fogTargets[writeIndex]);
    context->apply(state);
    setCommonUniforms(compositeShader);
    bindSky(compositeShader, frameEnvironment(world));
    context->drawTriangles(quadMesh, TMat4());

    if (!motionBlur)
        return;
    context->setTarget(compositeTarget);
    TRenderState blur = passState(motionBlurShader);
    blur.setTexture("uTexture", preBlurTarget);
    blur.setTexture("uColor", gBuffer.getColorTexture(0));
    blur.setTexture("uDepth", gBuffer.getColorTexture(4));
    blur.setTexture("uMotion", gBuffer.getColorTexture(3));
    context->apply(blur);
    setCommonUniforms(motionBlurShader);
    context->drawTriangles(quadMesh, TMat4());
}

// The image goes from compositeTarget to preBlurTarget and back again, so later passes find it
// where composite() left it.
void Renderer::drawUnderwater()
{
    // Time comes from the frame counter at 60 frames to the second, not from a clock: a frameCount
    // of 90 gives 1.5.
    const float time = float(frameCount) / 60.0f;
    const TVec4 ambient = ambientColor(frameEnvironment(world));

    // The murk over the composite, into the scratch target: the surfaces drawn next read the composite.
    context->viewProjection.resetProjection();
    context->viewProjection.resetView();
    context->setTarget(preBlurTarget);
    TRenderState murk = passState(underwaterShader);
    murk.setTexture("uTexture", compositeTarget);
    murk.setTexture("uDepth", gBuffer.getColorTexture(4));
    murk.setTexture("uPerlinNoise", &perlinTexture);
    context->apply(murk);
    setCommonUniforms(underwaterShader);
    underwaterShader.setUniformFloat("uTime", time);
    underwaterShader.setUniformVec4("uAmbientColor", ambient);
    context->drawTriangles(quadMesh, TMat4());
    // The surfaces are placed in the world, so the frame's view and projection must be back before
    // they are drawn.
    context->viewProjection = drawViewProjection;

    // The water surfaces seen from below, each with its own rings, over the murk.
    TRenderState surface = passState(underwaterSurfaceShader);
    surface.cull = TCullMode::Back;
    surface.setTexture("uTexture", compositeTarget);
    surface.setTexture("uDepth", gBuffer.getColorTexture(4));
    context->apply(surface);
    underwaterSurfaceShader.setUniformMat4("uStableVpMatrix", stableVpMatrix);
    underwaterSurfaceShader.setUniformMat4("uOldStableVpMatrix", oldStableVpMatrix);
    underwaterSurfaceShader.setUniformFloat("uTime", time);
    underwaterSurfaceShader.setUniformVec4("uAmbientColor", ambient);
    setCommonUniforms(underwaterSurfaceShader);
    if (world != nullptr && visibleLists != nullptr) {
        TArray<RenderWater> waters;
        // Only the waters that budgetWaters puts in this list are drawn. The state is applied once
        // above, and just the uniforms of each water change between draws.
        budgetWaters(waters);
        for (int w = 0; w < waters.count(); w++) {
            const RenderWater* water = &waters[w];
            setWaterUniforms(underwaterSurfaceShader, *water);
            context->drawTriangles(*water->vertices, water->indices, TMat4());
        }
    }

    // Dirt, wobble and blur, from the scratch target back into the composite.
    context->viewProjection.resetProjection();
    context->viewProjection.resetView();
    context->setTarget(compositeTarget);
    TRenderState finish = passState(underwaterPostShader);
    finish.setTexture("uTexture", preBlurTarget);
    context->apply(finish);
    setCommonUniforms(underwaterPostShader);
    underwaterPostShader.setUniformFloat("uTime", time);
    underwaterPostShader.setUniformVec4("uAmbientColor", ambient);
    context->drawTriangles(quadMesh, TMat4());
    // drawBoundary() draws a wall in the world without setting matrices itself, so the reset ones
    // must not be left behind.
    context->viewProjection = drawViewProjection;
}

void Renderer::drawBoundary()
{
    float distanceToEdge = 0.0f;
    const TMesh* wall = world != nullptr ? world->boundaryWall(distanceToEdge) : nullptr;
    // Written as a negated comparison so that a NaN distance also returns. A distance of exactly
    // 10 still draws the wall, 10.5 does not.
    if (wall == nullptr || !(distanceToEdge <= 10.0f))
        return;
    context->setTarget(compositeTarget);
    TRenderState state = passState(boundaryShader);
    state.blend = TBlendMode::Alpha;
    state.cull = TCullMode::Back;
    state.setTexture("uTexture", &boundaryTexture);
    state.setTexture("uDepth", gBuffer.getColorTexture(4));
    context->apply(state);
    setCommonUniforms(boundaryShader);
    boundaryShader.setUniformVec4("uColor", TVec4(2.0f, 1.0f, 0.0f, 1.0f));
    // The same 10 as in the early return above; the two have to change together.
    boundaryShader.setUniformFloat("uVisibleDistance", 10.0f);
    const TVec3 focus = frameView.player.position;
    boundaryShader.setUniformVec3("uFocus0", focus);
    context->drawTriangles(*wall, TMat4());
}

void Renderer::post()
{
    context->setTarget(finalTarget);
    TRenderState state = passState(postShader);
    // With temporal AA the image comes from its history, so something drawn into compositeTarget
    // after that history was made does not show in this frame.
    state.setTexture("uComposite", temporalAA != nullptr ? temporalAA->getHistory() : compositeTarget);
    if (bloom != nullptr)
        state.setTexture("uBloom", bloom->getResult());
    state.setTexture("uDepth", gBuffer.getColorTexture(4));
    state.setTexture("uExposure", exposureTargets[writeIndex]);
    context->apply(state);
    if (bloom == nullptr) {
        // No bloom adds nothing: its sampler reads a unit without a texture, never the image itself.
        postShader.setUniformInt("uBloom", emptyUnit);
        glActiveTexture(GL_TEXTURE0 + emptyUnit);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
    }
    // The program keeps the last direction on odd frames.
    if (frameView.gameFrame % 2 == 0) {
        // An angle from the full circle gives a direction of length 1: angle 0 gives (1, 0). Frame
        // 7 reuses the direction drawn for frame 6.
        const float angle = randomFloat(0.0f, 6.2831853f);
        postShader.setUniformVec2("uRandom", TVec2(std::cos(angle), std::sin(angle)));
    }
    postShader.setUniformFloat("uGammaCorrection", postGammaCorrection(gfxOption("options.gfx.gamma", 100)));
    setCommonUniforms(postShader);
    context->drawTriangles(quadMesh, TMat4());
}

// Turns a percentage into a factor with a floor of 0.01: 100 gives 1.0, 50 gives 0.5, and 0 or -20
// gives 0.01. There is no upper limit.
float Renderer::postGammaCorrection(int gammaOption)
{
    // The option comes from the user's file: 0 would raise the image to an infinite power (black), a
    // negative value would turn black pixels infinite.
    return std::max(float(gammaOption) * 0.01f, 0.01f);
}
