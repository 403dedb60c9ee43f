#include "render/Renderer.h"

#include "core/geometry/TAabb.h"
#include "core/math/Random.h"
#include "core/math/TMat3.h"
#include "core/math/TVec2.h"
#include "core/math/TVec4.h"
#include "graphics/TRenderContext.h"
#include "graphics/TRenderState.h"
#include "render/CubeMap.h"
#include "render/RenderWorld.h"
#include "render/VisibleLists.h"

#include <GL/glew.h>

#include <cmath>

namespace {

// The sky cube map's texture unit, outside the render state's 2D bindings.
constexpr int cubeMapUnit = 8;
// The kind the light programs give a light under a Screen: an area light coloured by the screen's picture.
constexpr int screenLightType = 4;

// The light description of the light programs: "uLightData" by its four columns.
TMat4 lightData(const TVec4& color, float size, float reach, const TVec4& column2, const TVec4& column3)
{
    TMat4 data;
    mat4FromColumns(data, color, TVec4(size, reach, 0.0f, 0.0f), column2, column3);
    return data;
}

TVec4 lightColumn3(const RenderLight& light)
{
    return TVec4(light.cosOuter, light.cosInner, light.areaHalfExtents.x, light.areaHalfExtents.y);
}

// The light's colour as it shines: times its emissive scale.
TVec4 scaledColor(const RenderLight& light)
{
    const TColor& c = light.color;
    const float s = light.emissiveScale;
    return TVec4(c.r * s, c.g * s, c.b * s, c.a * s);
}

// A light of colour 0 adds 0 to the light and the fog wherever its volume lies (a lamp its script has not
// lit yet): its volume is not drawn.
bool shinesNothing(const TVec4& color)
{
    return color.x == 0.0f && color.y == 0.0f && color.z == 0.0f;
}

// A matrix that translates to position.
TMat4 translation(const TVec3& position)
{
    TMat4 m;
    m.m[12] = position.x;
    m.m[13] = position.y;
    m.m[14] = position.z;
    return m;
}

// The type a light's volume is drawn as: a light on a screen lights with the screen's picture (bound as
// "uScreen" in state), and one on a screen that is off draws nothing (-1).
int volumeLightType(const RenderLight& light, TRenderState& state, TRenderContext& context)
{
    if (!light.onScreen)
        return light.kind;
    if (!light.screenEnabled)
        return -1;
    state.setTexture("uScreen", light.screenPicture);
    context.apply(state);
    return screenLightType;
}

} // namespace

void Renderer::drawWetness()
{
    const RenderEnvironment* environment = world ? world->environmentView() : nullptr;
    if (!environment || (environment->wetness == 0.0f && environment->puddleAmount == 0.0f))
        return;
    context->setTarget(wetMaterialTarget);
    TRenderState state;
    state.shader = &wetShader;
    state.setTexture("uDepth", gBuffer.getColorTexture(4));
    state.setTexture("uNormal", gBuffer.getColorTexture(1));
    state.setTexture("uMaterial", gBuffer.getColorTexture(2));
    state.setTexture("uPerlinNoise", &perlinTexture);
    context->apply(state);
    setCommonUniforms(wetShader);
    setVolumeUniforms(wetShader);
    wetShader.setUniformFloat("uWetness", environment->wetness);
    wetShader.setUniformFloat("uPuddleAmount", environment->puddleAmount);
    wetShader.setUniformFloat("uPuddleFreq", environment->puddleSize);
    context->drawTriangles(quadMesh, TMat4());

    // Back into the G-buffer's material, the other attachments untouched: the copy's one output goes to
    // attachment 2 alone.
    context->setTarget(gBuffer);
    const GLenum materialOnly = GL_COLOR_ATTACHMENT2;
    glDrawBuffers(1, &materialOnly);
    TRenderState copy;
    copy.shader = &copyShader;
    copy.setTexture("uTexture", wetMaterialTarget);
    context->apply(copy);
    context->drawTriangles(quadMesh, TMat4());
    const GLenum all[5] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2, GL_COLOR_ATTACHMENT3,
                           GL_COLOR_ATTACHMENT4};
    glDrawBuffers(5, all);
}

void Renderer::smoothNormals()
{
    context->setTarget(smoothNormalTarget);
    TRenderState state;
    state.shader = &smoothNormalShader;
    state.setTexture("uNormal", gBuffer.getColorTexture(1));
    state.setTexture("uDepth", gBuffer.getColorTexture(4));
    context->apply(state);
    setCommonUniforms(smoothNormalShader);
    context->drawTriangles(quadMesh, TMat4());
}

void Renderer::drawLighting()
{
    const RenderEnvironment* environment = world ? world->environmentView() : nullptr;
    // The sky's state (its target, depth and normals) carries over to the sun and the light volumes.
    TRenderState state;
    drawSkyLight(environment, state);
    drawSunLight(environment, state);
    drawLightVolumes(state);
    denoiseLight();
    drawCameraBeams();
    drawLitAlbedo();
}

// The sky's light replaces the raw light.
void Renderer::drawSkyLight(const RenderEnvironment* environment, TRenderState& state)
{
    context->setTarget(rawLightTarget);
    state.shader = &ambientLightShader;
    state.setTexture("uDepth", gBuffer.getColorTexture(4));
    state.setTexture("uNormal", smoothNormalTarget);
    context->apply(state);
    setCommonUniforms(ambientLightShader);
    setVolumeUniforms(ambientLightShader);
    const int sampleCount = environment ? environment->skySamples.count() : 0;
    ambientLightShader.setUniformInt("uAmbientCount", sampleCount);
    if (sampleCount > 0)
        ambientLightShader.setUniformMat4Array("uAmbient", environment->skySamples.data(), sampleCount);
    // Before the first level load there are no samples to share the ambient amount.
    ambientLightShader.setUniformFloat("uAmbientScale",
                                       sampleCount > 0 ? environment->ambient / float(sampleCount) : 0.0f);
    ambientLightShader.setUniformColor("uAmbientColorAvg",
                                       environment ? environment->skyAmbient : TColor(0.0f, 0.0f, 0.0f, 1.0f));
    ambientLightShader.setUniformMat3("uCubeMapRot", environment ? environment->skyRotation : TMat3());
    ambientLightShader.setUniformInt("uCubeMap", cubeMapUnit);
    glActiveTexture(GL_TEXTURE0 + cubeMapUnit);
    glBindTexture(GL_TEXTURE_CUBE_MAP, environment && environment->sky ? environment->sky->texture : 0);
    context->drawTriangles(quadMesh, TMat4());
}

// The sun, added to the raw light.
void Renderer::drawSunLight(const RenderEnvironment* environment, TRenderState& state)
{
    const bool sunOn = environment && (environment->sunColor.x != 0.0f || environment->sunColor.y != 0.0f ||
                                       environment->sunColor.z != 0.0f);
    // The length the budget kept: none, and the sun's rays are not traced this frame.
    if (!sunOn || !(sunTraceLength > 0.0f))
        return;
    state.shader = &directionalLightShader;
    state.blend = TBlendMode::Additive;
    context->apply(state);
    setCommonUniforms(directionalLightShader);
    setVolumeUniforms(directionalLightShader);
    directionalLightShader.setUniformVec3("uLightColor", environment->sunColor);
    directionalLightShader.setUniformVec3("uLightDir", environment->sunDir);
    directionalLightShader.setUniformFloat("uLightSpread", environment->sunSpread);
    directionalLightShader.setUniformFloat("uLightLength", sunTraceLength);
    directionalLightShader.setUniformInt("uTracePasses", int(traceSteps(sunTraceLength)));
    context->drawTriangles(quadMesh, TMat4());
}

// The level's visible lights and the transient ones, added to the raw light as volumes seen from inside
// or out.
void Renderer::drawLightVolumes(TRenderState& state)
{
    context->viewProjection = drawViewProjection;
    state.shader = &diffuseLightShader;
    state.blend = TBlendMode::Additive;
    state.cull = TCullMode::Front;
    context->apply(state);
    setCommonUniforms(diffuseLightShader);
    setVolumeUniforms(diffuseLightShader);
    const TVec4 noColumn(0.0f, 0.0f, 0.0f, 0.0f);
    if (visibleLists) {
        for (const RenderLight& light : visibleLists->lights) {
            if (shinesNothing(scaledColor(light)))
                continue;
            const int type = volumeLightType(light, state, *context);
            if (type < 0)
                continue;
            drawLightVolume(diffuseLightShader, light, type, scaledColor(light),
                            TVec4(light.unshadowed, 0.0f, 0.0f, 0.0f), false);
        }
    }
    for (const RenderPointLight& point : pointLights) {
        const TColor& c = point.color;
        if (shinesNothing(TVec4(c.r, c.g, c.b, c.a)))
            continue;
        drawPointLight(diffuseLightShader, point,
                       lightData(TVec4(c.r, c.g, c.b, c.a), point.size, point.reach,
                                 TVec4(point.unshadowed, 0.0f, 0.0f, 0.0f), noColumn));
    }
}

// The raw light, denoised with the last frame's into this frame's light.
void Renderer::denoiseLight()
{
    useIdentityViewProjection();
    context->setTarget(diffuseLightTargets[writeIndex]);
    TRenderState denoise;
    denoise.shader = &denoiseShader;
    denoise.setTexture("uNew", rawLightTarget);
    denoise.setTexture("uOld", diffuseLightTargets[readIndex]);
    denoise.setTexture("uNormal", gBuffer.getColorTexture(1));
    denoise.setTexture("uMotion", gBuffer.getColorTexture(3));
    denoise.setTexture("uDepth", gBuffer.getColorTexture(4));
    context->apply(denoise);
    setCommonUniforms(denoiseShader);
    const float angle = randomFloat(0.0f, 6.2831853f);
    denoiseShader.setUniformVec2("uRandom", TVec2(std::cos(angle), std::sin(angle)));
    context->drawTriangles(quadMesh, TMat4());
}

// The beams of security cameras that have seen the player, on the denoised light.
void Renderer::drawCameraBeams()
{
    if (!world)
        return;
    context->viewProjection = drawViewProjection;
    TRenderState cctv;
    cctv.shader = &cctvShader;
    cctv.blend = TBlendMode::Additive;
    cctv.cull = TCullMode::Front;
    cctv.setTexture("uDepth", gBuffer.getColorTexture(4));
    cctv.setTexture("uNormal", smoothNormalTarget);
    context->apply(cctv);
    cctvShader.setUniformFloat("uTime", frameView.gameTime);
    setCommonUniforms(cctvShader);
    setVolumeUniforms(cctvShader);
    TArray<RenderLight> cameras;
    world->collectLightsWithTag("cctv", cameras);
    for (const RenderLight& light : cameras) {
        if (!light.alert)
            continue;
        // A beam is a light volume too, charged as the level's lights are: its pixels, and its rays.
        TAabb box;
        light.volumeBounds.transformed(box, light.world);
        const int64_t pixels = visibleLists->boxPixels(box, renderWidth, renderHeight);
        if (!drawBudget.fits(DrawKind::Lights, pixels)) {
            drawBudget.take(DrawKind::Lights, pixels);
            break;
        }
        if (!drawBudget.take(DrawKind::Traces, pixels * traceSteps(light.size + light.reach)) ||
            !drawBudget.take(DrawKind::Lights, pixels))
            break;
        const TColor& c = light.color;
        drawLightVolume(cctvShader, light, light.kind, TVec4(c.r, c.g, c.b, c.a),
                        TVec4(light.unshadowed, 0.0f, 0.0f, 0.0f), true);
    }
}

// The lit albedo: the surfaces' colour times this frame's light.
void Renderer::drawLitAlbedo()
{
    useIdentityViewProjection();
    context->setTarget(diffuseTarget);
    TRenderState diffuse;
    diffuse.shader = &diffuseShader;
    diffuse.setTexture("uLight", diffuseLightTargets[writeIndex]);
    diffuse.setTexture("uColor", gBuffer.getColorTexture(0));
    diffuse.setTexture("uMaterial", gBuffer.getColorTexture(2));
    diffuse.setTexture("uDepth", gBuffer.getColorTexture(4));
    context->apply(diffuse);
    context->drawTriangles(quadMesh, TMat4());
}

void Renderer::drawFog()
{
    if (!qualitySettings.volumetricFog) {
        context->setTarget(fogTargets[writeIndex]);
        context->clear(true, true, true, TColor(0.0f, 0.0f, 0.0f, 0.0f));
        return;
    }
    const RenderEnvironment* environment = world ? world->environmentView() : nullptr;

    context->setTarget(rawFogTarget);
    context->clear(true, false, false, TColor(0.0f, 0.0f, 0.0f, 0.0f));
    context->viewProjection = drawViewProjection;
    TRenderState state;
    state.shader = &fogShader;
    state.blend = TBlendMode::Additive;
    state.cull = TCullMode::Front;
    state.setTexture("uDepth", gBuffer.getColorTexture(4));
    context->apply(state);
    setCommonUniforms(fogShader);
    setVolumeUniforms(fogShader);
    if (visibleLists) {
        for (const RenderLight& light : visibleLists->lights) {
            if (light.fogIterations * light.fogScale == 0.0f || shinesNothing(scaledColor(light)))
                continue;
            const int type = volumeLightType(light, state, *context);
            if (type < 0)
                continue;
            drawLightVolume(fogShader, light, type, scaledColor(light),
                            TVec4(light.unshadowed, light.fogIterations, light.fogScale, 0.0f), false);
        }
    }
    const TVec4 noColumn(0.0f, 0.0f, 0.0f, 0.0f);
    for (const RenderPointLight& point : pointLights) {
        const TColor& c = point.color;
        if (!(point.fogAmount > 0.0f) || shinesNothing(TVec4(c.r, c.g, c.b, c.a)))
            continue;
        drawPointLight(fogShader, point,
                       lightData(TVec4(c.r, c.g, c.b, c.a), point.size, point.reach,
                                 TVec4(point.unshadowed, 1.0f, point.fogAmount, 0.0f), noColumn));
    }

    useIdentityViewProjection();
    drawSunFog(environment);

    context->setTarget(fogTargets[writeIndex]);
    TRenderState denoise;
    denoise.shader = &denoiseFogShader;
    denoise.setTexture("uColor", rawFogTarget);
    denoise.setTexture("uOld", fogTargets[readIndex]);
    denoise.setTexture("uDepth", gBuffer.getColorTexture(4));
    denoise.setTexture("uMotion", gBuffer.getColorTexture(3));
    context->apply(denoise);
    setCommonUniforms(denoiseFogShader);
    context->drawTriangles(quadMesh, TMat4());
}

// The sun's fog, added to the raw fog: traced as far as the sun's light (budgetSun).
void Renderer::drawSunFog(const RenderEnvironment* environment)
{
    const bool sunOn = environment && (environment->sunColor.x != 0.0f || environment->sunColor.y != 0.0f ||
                                       environment->sunColor.z != 0.0f);
    if (!sunOn || !(sunTraceLength > 0.0f))
        return;
    TRenderState sun;
    sun.shader = &fogDirectionalShader;
    sun.blend = TBlendMode::Additive;
    sun.setTexture("uDepth", gBuffer.getColorTexture(4));
    context->apply(sun);
    fogDirectionalShader.setUniformVec3("uLightColor", environment->sunColor);
    fogDirectionalShader.setUniformVec3("uLightDir", environment->sunDir);
    fogDirectionalShader.setUniformFloat("uFogScale", environment->sunFogScale);
    fogDirectionalShader.setUniformFloat("uLightLength", sunTraceLength);
    fogDirectionalShader.setUniformInt("uTracePasses", int(traceSteps(sunTraceLength)));
    setCommonUniforms(fogDirectionalShader);
    setVolumeUniforms(fogDirectionalShader);
    context->drawTriangles(quadMesh, TMat4());
}

void Renderer::drawLightVolume(TShader& shader, const RenderLight& light, int type, const TVec4& color,
                               const TVec4& column2, bool ownVolume)
{
    TMat4 transform;
    mat4FromTransform(transform, light.world);
    shader.setUniformInt("uLightType", type);
    shader.setUniformMat4("uLightTransform", transform);
    shader.setUniformMat4("uLightData", lightData(color, light.size, light.reach, column2, lightColumn3(light)));
    // Its rays walk no more than budgetLights charged each.
    shader.setUniformInt("uTracePasses", int(traceSteps(light.size + light.reach)));
    const int inverseLocation = shader.getUniformLocation("uLightTransformInv");
    if (inverseLocation >= 0) {
        TTransform inverse;
        light.world.inverse(inverse);
        TMat4 inverseMatrix;
        mat4FromTransform(inverseMatrix, inverse);
        shader.setUniformMat4(inverseLocation, inverseMatrix);
    }
    if (light.kind == LightSphere && !ownVolume) {
        // The unit sphere grown to the light's size plus reach.
        const float scale = light.size + light.reach;
        for (int i = 0; i < 12; i++)
            transform.m[i] *= scale;
        context->drawTriangles(sphereMesh, transform);
    } else {
        context->drawTriangles(*light.volumeMesh, transform);
    }
}

void Renderer::drawPointLight(TShader& shader, const RenderPointLight& point, const TMat4& data)
{
    TMat4 transform = translation(point.position);
    shader.setUniformInt("uLightType", LightSphere);
    shader.setUniformMat4("uLightTransform", transform);
    shader.setUniformMat4("uLightData", data);
    const float scale = point.size + point.reach;
    shader.setUniformInt("uTracePasses", int(traceSteps(scale)));
    for (int i = 0; i < 12; i++)
        transform.m[i] *= scale;
    context->drawTriangles(sphereMesh, transform);
}
