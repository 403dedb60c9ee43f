/*
 * Draws one frame of a level as a fixed chain of passes and copies the result into the caller's
 * framebuffer. beginFrame comes first: it sets the world and swaps the two halves of the history
 * targets. draw then keeps a copy of the view, derives the camera matrices, fills the G-buffer,
 * lights and composites it, and settles exposure, depth of field, anti-aliasing and bloom.
 * Overlays go on finalTarget, which finalCopy outputs. The passes share the context's current
 * view-projection, so draw switches it between identity, jittered and unjittered matrices as the
 * next pass needs.
 */
#include "render/Renderer.h"

#include "core/data/Registry.h"
#include "core/math/TVec2.h"
#include "core/math/TVec4.h"
#include "graphics/TRenderContext.h"
#include "graphics/TRenderState.h"
#include "render/Bloom.h"
#include "render/DepthOfField.h"
#include "render/FrameRules.h"
#include "render/LineBatch.h"
#include "render/RenderWorld.h"
#include "render/ShadowVolume.h"
#include "render/TemporalAA.h"
#include "render/VisibleLists.h"

#include <GL/glew.h>

#include <climits>

namespace {

// Texture units outside the render state's scheme: the blue noise every pass may read, and the volume a
// program ray-marches.
constexpr int blueNoiseUnit = 15;
constexpr int volumeUnit = 7;
// The texel size the traces step off a surface by while no level has given an occupancy volume.
constexpr float noVolumeTexelSize = 0.1f;

} // namespace

Renderer::Renderer()
{
    debugTarget = "final";
    pointLights.reserve(64);
}

// The window size is held to at least 1 x 1 in the initialisers, before the early return, so a
// headless renderer has a valid size too.
Renderer::Renderer(TRenderContext* context, int windowWidth, int windowHeight, const RenderServices& services)
    : context(context), services(services), windowWidth(windowWidth > 0 ? windowWidth : 1),
      windowHeight(windowHeight > 0 ? windowHeight : 1)
{
    debugTarget = "final";
    pointLights.reserve(64);
    // Without a context there is nothing to build on: the renderer stays headless.
    if (!context)
        return;
    flatShader.loadUnlit(2, false, false, true);
    copyShader.loadUnlit(2, true, false, false);
    texturedColorShader.loadUnlit(2, true, false, true);
    texturedColor3dShader.loadUnlit(3, true, false, true);
    debugLineShader.loadUnlit(3, false, true, false);
    reload();
    visibleLists = new VisibleLists();

    initLineMesh(debugLineMesh, 256);
    initLineMesh(overlayLineMesh, 256);
    initLineMesh(depthLineMesh, 256);
    // The order of these calls fixes the vertex layout: nine floats, then two groups of four
    // bytes, 36 + 8 = 44 bytes of data. Code that fills ropeMesh has to write its fields in the
    // same order.
    ropeMesh.format.add("aPosition", TVertexType::Float, 3);
    ropeMesh.format.add("aOldPosition", TVertexType::Float, 3);
    ropeMesh.format.add("aNormal", TVertexType::Float, 3);
    ropeMesh.format.add("aMaterial", TVertexType::UnsignedByte, 4);
    ropeMesh.format.add("aColor", TVertexType::UnsignedByte, 4);
    ropeMesh.vertices.init(ropeMesh.format, 4096);
    ropeMesh.indices.init(4096, INT_MAX);
    createSphereMesh();

    // The two indices must differ, since one half of a history pair is read while the other is
    // written. The first beginFrame turns 0 and 1 into 1 and 0.
    writeIndex = 0;
    readIndex = 1;
    quadMesh.initQuad(true);
    // No occupancy volume until a level is loaded: the load makes one at the level's size.
    createMeshes();
    loadTextures();
}

Renderer::~Renderer()
{
    destroyEffects();
    delete visibleLists;
    delete shadowVolume;
    if (textureNamePool.count() > 0)
        glDeleteTextures(textureNamePool.count(), textureNamePool.data());
}

// The fallback stands in for a missing registry or key, not for a stored zero: a key set to 0
// gives 0 even when the fallback is 1.
int Renderer::gfxOption(const char* key, int fallback) const
{
    if (!services.options || !services.options->hasKey(key))
        return fallback;
    return services.options->getInt(key);
}

float Renderer::gfxOptionFloat(const char* key, float fallback) const
{
    if (!services.options || !services.options->hasKey(key))
        return fallback;
    return services.options->getFloat(key);
}

// Call this once before each draw. The half written last frame becomes the one read, so exposure
// and the other paired targets find their previous result there; a second call without a draw
// would swap back and let the next draw overwrite the newest history. The world is kept as a plain
// pointer, so it has to outlive the draw. The matrices used are those of the RenderView given to
// draw.
void Renderer::beginFrame(const TMat4& projection, const TMat4& view, RenderWorld* frameWorld)
{
    (void)projection;
    (void)view;
    frameCount++;
    world = frameWorld;
    const int swap = writeIndex;
    writeIndex = readIndex;
    readIndex = swap;
}

float Renderer::screenFocusFade() const
{
    return frameView.screenFocusFade;
}

float Renderer::mapBlend() const
{
    return frameView.camera.mapBlend;
}

// For passes that cover the screen with quadMesh. It changes the shared context state, so draw
// sets a camera view-projection again before anything placed in the world.
void Renderer::useIdentityViewProjection()
{
    context->viewProjection.resetProjection();
    context->viewProjection.resetView();
}

void Renderer::draw(uint32_t targetFramebuffer, int width, int height, const RenderView& frame)
{
    // Copied before the early return and before the first use of screenFocusFade or mapBlend,
    // which read this copy and would otherwise give last frame's values.
    frameView = frame;
    // A headless renderer, or one whose effects are missing, has nothing to draw with.
    if (!context || !temporalAA || !bloom || !depthOfField || !visibleLists) {
        // The queued lights last for one frame. They are dropped here as well as at the end, or a
        // renderer that cannot draw would gather them without bound.
        pointLights.clear();
        return;
    }
    const TMat4& projection = frame.projection;
    const TMat4& view = frame.view;
    TViewProjection callerViewProjection;
    callerViewProjection.projection = projection;
    callerViewProjection.view = view;

    projectionPlanes(projection, nearPlane, farPlane);
    TMat4 inverseView = view;
    inverseView.invert();
    // The inverse view places the camera in the world, so its translation column is the camera's
    // position: a view that only shifts the world by (0, -2, 0) gives (0, 2, 0).
    cameraPosition = TVec3(inverseView.m[12], inverseView.m[13], inverseView.m[14]);
    // Saved before the next line overwrites it. Both matrices are free of jitter, so they differ
    // by the camera's motion and projection changes alone.
    oldStableVpMatrix = stableVpMatrix;
    projection.multiply(stableVpMatrix, view);

    // A focused in-world screen is drawn without jitter.
    temporalAA->jitterScale = 1.0f - screenFocusFade();
    temporalAA->advance();
    TMat4 jitter;
    temporalAA->getJitter(jitter);
    // Multiplied from the left, the jitter acts after the projection, as a shift in clip space.
    // vpMatrix and its inverse include it, so positions rebuilt from depth match the matrices the
    // geometry was drawn with.
    jitter.multiply(drawViewProjection.projection, projection);
    drawViewProjection.view = view;
    drawViewProjection.projection.multiply(vpMatrix, view);
    vpInvMatrix = vpMatrix;
    vpInvMatrix.invert();

    // Widened before multiplying: 65536 x 65536 is 2^32, which a 32-bit int cannot hold.
    drawBudget.beginWorld(int64_t(windowWidth) * int64_t(windowHeight), int64_t(renderWidth) * int64_t(renderHeight));
    if (world) {
        visibleLists->build(drawViewProjection.projection, view, world);
        budgetLights();
        budgetShapes();
    }

    useIdentityViewProjection();
    drawSky();
    context->viewProjection = drawViewProjection;
    drawMeshes();
    drawVoxels();
    drawRopes();
    drawScreens();
    drawParticles();
    drawWater();

    useIdentityViewProjection();
    drawWetness();
    // Texture 4 is the depth, which the geometry passes above have filled by now;
    // applyDepthOfField uses the focus later in the frame.
    depthOfField->updateFocus(gBuffer.getColorTexture(4));
    smoothNormals();
    drawLighting();
    drawFog();
    // The smoothed normals of the lighting serve the reflection and the composite as well: nothing
    // between has changed the normals or the depth they are made from.
    drawReflection();
    composite();

    context->viewProjection = drawViewProjection;
    if (frame.player.underwater)
        drawUnderwater();
    drawSprites();
    drawBoundary();

    useIdentityViewProjection();
    // This order carries data forward. The exposure is computed from the brightness just measured,
    // the depth of field runs before the temporal resolve reads compositeTarget, and bloom takes
    // both the resolved history and this frame's exposure.
    measureBrightness();
    updateExposure();
    applyDepthOfField();
    temporalAA->resolve(compositeTarget.getColorTexture(0), gBuffer.getColorTexture(3), quadMesh);
    bloom->draw(temporalAA->getHistory().getColorTexture(0), exposureTargets[writeIndex].getColorTexture(0),
                quadMesh, gBuffer.getColorTexture(3), 1.0f, 0.02f);
    post();
    drawOutlines();

    // From here the temporal resolve is past and can no longer average the jitter out, so lines
    // and debug drawing take the caller's unjittered matrices; with the jittered ones they would
    // tremble.
    context->viewProjection = callerViewProjection;
    drawLines();

    useIdentityViewProjection();
    drawLensFlash();

    context->viewProjection = callerViewProjection;
    drawDebug();

    if (debugVolume) {
        useIdentityViewProjection();
        drawDebugVolume();
    }
    RenderScreen focused;
    // Drawn with the matrices the G-buffer used, so it lands on the same pixels as the screen in
    // the scene. The jitter is scaled by one minus the fade, so at a fade of 1 none is left.
    if (world && world->focusedScreenView(focused)) {
        context->viewProjection = drawViewProjection;
        drawFocusedScreen(focused);
    }

    useIdentityViewProjection();
    finalCopy(targetFramebuffer, width, height);
    pointLights.clear();
}

void Renderer::measureBrightness()
{
    context->setTarget(brightnessTarget);
    TRenderState state;
    state.shader = &brightnessShader;
    state.setTexture("uTexture", compositeTarget);
    state.setTexture("uNormal", gBuffer.getColorTexture(1));
    context->apply(state);
    context->drawTriangles(quadMesh, TMat4());
    // Each mip level halves the one before, so the smallest holds an average of the whole picture:
    // 256 texels across reach 1 after eight halvings.
    brightnessTarget.generateMipmaps();
    // This acts on whichever texture is bound, so nothing that binds another one may come between
    // it and generateMipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR);
}

void Renderer::updateExposure()
{
    const RenderEnvironment* environment = world ? world->environmentView() : nullptr;
    const float sceneBrightness = environment ? environment->brightness : 1.0f;
    const TVec2 range = environment ? environment->exposure : TVec2(1.0f, 5.0f);
    const float fade = screenFocusFade();

    // The new exposure goes into one half of the pair while the previous frame's is read from the
    // other; a texture cannot be sampled reliably while it is being drawn into.
    context->setTarget(exposureTargets[writeIndex]);
    TRenderState state;
    state.shader = &exposureShader;
    state.setTexture("uBrightness", brightnessTarget);
    state.setTexture("uLastExposure", exposureTargets[readIndex]);
    context->apply(state);
    exposureShader.setUniformFloat("uSceneBrightness", sceneBrightness);
    exposureShader.setUniformVec2("uExposureMinMax", range);
    // The fade is squared so that it sets in gently: halfway, 0.5 becomes 0.25, and 1 stays 1.
    exposureShader.setUniformVec2("uExposureOverride", TVec2(1.5f, fade * fade));
    context->drawTriangles(quadMesh, TMat4());
}

// Gathers the frame's facts for focusRules from the view copy, the options and the world. It reads
// cameraPosition, so draw must have derived that first. Without a world no screen is focused, and
// the default vehicle has no entity, which leaves the vehicle fields at their defaults.
FocusInput Renderer::focusInput() const
{
    FocusInput in;
    in.dofOption = gfxOption("options.gfx.dof", 0) != 0;
    RenderScreen focused;
    in.focusedScreen = world && world->focusedScreenView(focused);
    const RenderCamera& camera = frameView.camera;
    in.cameraMode7 = camera.scripted;
    in.playerView = camera.firstPerson;
    const RenderVehicle vehicle = world ? world->drivenVehicleView() : RenderVehicle();
    if (vehicle.entity && !frameView.mapOpen && camera.vehicleChase) {
        in.vehicleView = true;
        in.vehicleDistance = distance(vehicle.position, cameraPosition);
    }
    // The view's default player has the values of no player rule.
    const RenderPlayer& player = frameView.player;
    in.toolShown = player.toolShown;
    in.toolLowered = player.toolLowered;
    in.grabbing = player.grabbing;
    in.holdDistance = player.holdDistance;
    in.throwArmed = player.throwArmed;
    in.health = player.health;
    in.timeSinceHeadUnder = player.timeSinceHeadUnder;
    return in;
}

void Renderer::applyDepthOfField()
{
    const FocusResult focus = focusRules(focusInput(), smoothedVehicleDistance);
    // Stored even when no blur is drawn, so depthOfField does not keep the focus of an earlier
    // frame.
    depthOfField->focusMin = focus.focusMin;
    depthOfField->focusMax = focus.focusMax;
    depthOfField->focusScale = focus.focusScale;
    depthOfField->sharpCenter = focus.sharpCenter;
    if (focus.drawBlur)
        depthOfField->draw(compositeTarget, gBuffer.getColorTexture(4), quadMesh, farPlane, frameView.gameFrame);
}

void Renderer::drawLensFlash()
{
    // The strength moves towards flashTarget by stepFlash. The negated test below also stops on a
    // NaN, which a plain comparison with zero would let through.
    flash = stepFlash(flash, flashTarget);
    if (!(flash > 0.0f))
        return;
    context->setTarget(finalTarget);
    TRenderState state;
    state.shader = &texturedColorShader;
    state.blend = TBlendMode::Additive;
    state.setTexture("uTexture", &lensDirtTexture);
    context->apply(state);
    texturedColorShader.setUniformColor("uColor", TColor(1.0f, 1.0f, 1.0f, 0.3f * flash));
    context->drawTriangles(quadMesh, TMat4());
    // The request is used up once drawn: whoever wants the flash to hold sets the target again for
    // the next frame.
    flashTarget = 0.0f;
}

void Renderer::drawDebugVolume()
{
    context->setTarget(finalTarget);
    TRenderState state;
    state.shader = &debugVolumeShader;
    state.blend = TBlendMode::Alpha;
    context->apply(state);
    // The quad is drawn under identity matrices, so the program gets the camera through these
    // uniforms instead.
    setCommonUniforms(debugVolumeShader);
    setVolumeUniforms(debugVolumeShader);
    context->drawTriangles(quadMesh, TMat4());
}

// Picks the image and the program separately. The image is finalTarget unless debugTarget names a
// view; "final" is not in the table and so keeps it. The program is the plain copy, the barrel one
// when the option is set, or the sprite one for a scaled light view, which overrides the barrel.
// Views with scale 0, such as "depth", still pass through the barrel program.
void Renderer::finalCopy(uint32_t targetFramebuffer, int width, int height)
{
    context->setTarget(targetFramebuffer, 0, 0, width, height);
    context->clear(true, false, false, TColor(0.0f, 0.0f, 0.0f, 1.0f));

    TRenderState state;
    state.shader = &copyShader;
    if (gfxOption("options.gfx.barrel", 0) != 0)
        state.shader = &barrelShader;
    uint32_t image = finalTarget.getColorTexture(0);
    // The debug views, by exact name; the light buffers are scaled so that linear light shows.
    struct DebugView
    {
        const char* name;
        uint32_t texture;
        float lightScale;  // 0: drawn as it is
    };
    // Filled anew at each call, because the paired targets change places every frame; writeIndex
    // picks the half this frame has drawn.
    const DebugView views[] = {
        {"depth", gBuffer.getColorTexture(4), 0.0f},
        {"color", gBuffer.getColorTexture(0), 0.0f},
        {"normal", gBuffer.getColorTexture(1), 0.0f},
        {"smoothnormal", smoothNormalTarget.getColorTexture(0), 0.0f},
        {"rawlight", rawLightTarget.getColorTexture(0), 12.0f},
        {"diffuselight", diffuseLightTargets[writeIndex].getColorTexture(0), 12.0f},
        {"diffuse", diffuseTarget.getColorTexture(0), 32.0f},
        {"reflection", reflectionTargets[writeIndex].getColorTexture(0), 12.0f},
        {"fog", fogTargets[writeIndex].getColorTexture(0), 12.0f},
        {"composite", compositeTarget.getColorTexture(0), 12.0f},
        {"bloom", bloom ? bloom->getResult().getColorTexture(0) : 0u, 12.0f},
    };
    float viewScale = 0.0f;
    for (const DebugView& view : views) {
        if (debugTarget == view.name) {
            image = view.texture;
            viewScale = view.lightScale;
            break;
        }
    }
    if (viewScale > 0.0f)
        state.shader = &spriteShader;
    // A program that failed to build would lose the whole image: the plain copy stands in.
    if (state.shader->getProgram() == 0)
        state.shader = &copyShader;
    state.setTexture("uTexture", image);
    state.setTexture("uExposure", exposureTargets[writeIndex]);
    context->apply(state);
    // Decided by the program finally chosen, after the fallback, so the copy shader is not given
    // another program's uniforms. The barrel amount falls to 0 as either the screen focus or the
    // map takes over: 0.5 of each leaves 0.5 x 0.5 = 0.25.
    if (state.shader == &spriteShader)
        spriteShader.setUniformColor("uColor", TColor(viewScale, viewScale, viewScale, 1.0f));
    else if (state.shader == &barrelShader)
        barrelShader.setUniformFloat("uAmount", (1.0f - screenFocusFade()) * (1.0f - mapBlend()));
    setCommonUniforms(*state.shader);
    context->drawTriangles(quadMesh, TMat4());
}

// Shared by programs that need the camera, fog or noise. Near, far and the matrices come from
// draw, and farPlane must not be 0 because its inverse is uploaded. Without an environment the fog
// is white with all parameters 0.
void Renderer::setCommonUniforms(TShader& shader)
{
    shader.setUniformFloat("uRndFrame", temporalAA ? float(temporalAA->jitterIndex) : 0.0f);
    shader.setUniformVec3("uCameraPos", cameraPosition);
    shader.setUniformMat4("uVpMatrix", vpMatrix);
    shader.setUniformMat4("uVpInvMatrix", vpInvMatrix);
    shader.setUniformFloat("uNear", nearPlane);
    shader.setUniformFloat("uFar", farPlane);
    shader.setUniformFloat("uInvFar", 1.0f / farPlane);
    const RenderEnvironment* environment = world ? world->environmentView() : nullptr;
    const TColor fogColor = environment ? environment->fogColor : TColor(1.0f, 1.0f, 1.0f, 1.0f);
    const TVec4 fogParams = environment ? environment->fogParams : TVec4(0.0f, 0.0f, 0.0f, 0.0f);
    shader.setUniformColor("uFogColor", fogColor);
    shader.setUniformVec4("uFogParams", fogUniform(fogParams, mapBlend()));
    shader.setUniformInt("uBlueNoise", blueNoiseUnit);
    // Bound directly, outside TRenderState, and unit 15 stays active afterwards; later code that
    // binds a texture by hand has to select its own unit first.
    glActiveTexture(GL_TEXTURE0 + blueNoiseUnit);
    glBindTexture(GL_TEXTURE_2D, blueNoiseTexture.getName());
}

void Renderer::setWaterUniforms(TShader& shader, const RenderWater& water)
{
    // Uploaded even when 0, or the program would keep the ring count of the water drawn before.
    // The count may not exceed RenderWater::maxRings, as that many vectors are read from rings.
    shader.setUniformInt("uRingCount", water.ringCount);
    if (water.ringCount > 0)
        shader.setUniformVec4Array("uRings", water.rings, water.ringCount);
    shader.setUniformFloat("uWave", water.wave);
    shader.setUniformFloat("uRipple", water.ripple);
    shader.setUniformFloat("uMotion", water.motion);
    shader.setUniformFloat("uFoam", water.foam);
}

void Renderer::setVolumeUniforms(TShader& shader)
{
    shader.setUniformInt("uVolTex", volumeUnit);
    // Selected before the branch, since both the empty binding and the real one go to the active
    // unit.
    glActiveTexture(GL_TEXTURE0 + volumeUnit);
    if (!shadowVolume) {
        // Before the first level: a volume of no texels, through which every trace runs its whole length
        // without reading the texture. The traces still step off a lit surface by the texel size.
        shader.setUniformVec3("uVolOffset", TVec3(0.0f, 0.0f, 0.0f));
        shader.setUniformVec3("uVolResolution", TVec3(0.0f, 0.0f, 0.0f));
        shader.setUniformFloat("uVolTexelSize", noVolumeTexelSize);
        shader.setUniformVec3("uVolMatterMin", TVec3(0.0f, 0.0f, 0.0f));
        shader.setUniformVec3("uVolMatterMax", TVec3(0.0f, 0.0f, 0.0f));
        glBindTexture(GL_TEXTURE_3D, 0);
        return;
    }
    shader.setUniformVec3("uVolOffset", shadowVolume->origin);
    shader.setUniformVec3("uVolResolution",
            TVec3(float(shadowVolume->sizeX), float(shadowVolume->sizeY), float(shadowVolume->sizeZ)));
    shader.setUniformFloat("uVolTexelSize", shadowVolume->texelSize);
    // Asked for at each call and not cached here, so the uploaded box follows what the volume
    // reports at that moment.
    TVec3 matterMin, matterMax;
    shadowVolume->getMatterBox(matterMin, matterMax);
    shader.setUniformVec3("uVolMatterMin", matterMin);
    shader.setUniformVec3("uVolMatterMax", matterMax);
    glBindTexture(GL_TEXTURE_3D, shadowVolume->texture);
}
