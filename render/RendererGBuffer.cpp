// The G-buffer passes: sky motion, convex meshes, ray-marched voxel shapes, ropes, screens, particles and
// water, each writing albedo, normal, material, motion and linear depth (attachments 0 to 4).
#include "render/Renderer.h"

#include "core/geometry/TAabb.h"
#include "core/math/Random.h"
#include "core/math/TVec2.h"
#include "core/math/TVec4.h"
#include "graphics/TRenderContext.h"
#include "graphics/TRenderState.h"
#include "physics/Joint.h"
#include "physics/Rope.h"
#include "render/ParticleSystem.h"
#include "render/PassSetup.h"
#include "render/RenderWorld.h"
#include "render/VisibleLists.h"
#include "voxel/Body.h"
#include "voxel/Convex.h"
#include "voxel/PaletteStore.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr int gBufferTargetCount = 5;
constexpr int motionTarget = 3;
constexpr int depthTarget = 4;
// A particle's billboard: four triangles about its centre.
constexpr int particleIndices = 12;

// Draws into every G-buffer target, or into one only (the others masked off at the draw-buffer level).
void enableGBufferTargets(int only)
{
    GLenum buffers[gBufferTargetCount];
    for (int i = 0; i < gBufferTargetCount; i++)
        buffers[i] = (only < 0 || only == i) ? GLenum(GL_COLOR_ATTACHMENT0 + i) : GLenum(GL_NONE);
    glDrawBuffers(gBufferTargetCount, buffers);
}

// A whole-size copy of one colour attachment of from into the first colour target of to; the draw
// binding goes back to from, which the passes keep drawing into.
void copyTarget(const TFrameBuffer& from, int attachment, const TFrameBuffer& to)
{
    if (!from.isCreated() || !to.isCreated())
        return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from.getFramebuffer());
    glReadBuffer(GLenum(GL_COLOR_ATTACHMENT0 + attachment));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to.getFramebuffer());
    const int width = std::min(from.getWidth(), to.getWidth());
    const int height = std::min(from.getHeight(), to.getHeight());
    glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, from.getFramebuffer());
}

TMat4 matrixOf(const TTransform& transform)
{
    TMat4 out;
    mat4FromTransform(out, transform);
    return out;
}

// The pose of a shape this frame and at the start of the frame: its body's transforms times its local
// transform, or the local transform alone without a body.
void shapeMatrices(const Shape& shape, TMat4& outNow, TMat4& outOld)
{
    const Body* body = shape.body();
    if (!body) {
        outNow = outOld = matrixOf(shape.localTransform);
        return;
    }
    TTransform now, old;
    body->transform.multiply(now, shape.localTransform);
    body->previousTransform.multiply(old, shape.localTransform);
    outNow = matrixOf(now);
    outOld = matrixOf(old);
}

// The per-shape uniforms of the voxel program, looked up once per pass.
struct VoxelLocations
{
    int volMatrix, oldVolMatrix, palette, textureTile, textureParams, voxelSize, emissive, volTexBindless, highlight,
        alpha, clipDist, emissiveGlass, emissiveGlassCount;

    explicit VoxelLocations(const TShader& shader)
        : volMatrix(shader.getUniformLocation("uVolMatrix")),
          oldVolMatrix(shader.getUniformLocation("uOldVolMatrix")),
          palette(shader.getUniformLocation("uPalette")),
          textureTile(shader.getUniformLocation("uTextureTile")),
          textureParams(shader.getUniformLocation("uTextureParams")),
          voxelSize(shader.getUniformLocation("uVoxelSize")),
          emissive(shader.getUniformLocation("uEmissive")),
          volTexBindless(shader.getUniformLocation("uVolTexBindless")),
          highlight(shader.getUniformLocation("uHighlight")),
          alpha(shader.getUniformLocation("uAlpha")),
          clipDist(shader.getUniformLocation("uClipDist")),
          emissiveGlass(shader.getUniformLocation("uEmissiveGlass")),
          emissiveGlassCount(shader.getUniformLocation("uEmissiveGlassCount"))
    {
    }
};

} // namespace

void Renderer::budgetShapes()
{
    // The convex shapes front to back too: the voxel slices are, and the two lists are charged as one.
    TArray<Shape*>& convex = visibleLists->convexShapes;
    auto depthOf = [&](const Shape* shape) { return visibleLists->boxDepth(shape->worldBounds); };
    std::stable_sort(convex.begin(), convex.end(),
                     [&](const Shape* a, const Shape* b) { return depthOf(a) < depthOf(b); });

    // The slices follow each other in depth and each is sorted: walked in order they are one list nearest
    // first, merged with the convex shapes. A shape that does not fit what the frame has left is left out
    // alone; the farther ones that still fit are drawn.
    TArray<VisibleShape> keptVoxels[VisibleLists::bucketCount];
    TArray<Shape*> keptConvex;
    bool refused = false;
    int bucket = 0, entry = 0, c = 0;
    for (;;) {
        while (bucket < VisibleLists::bucketCount && entry >= visibleLists->buckets[bucket].count()) {
            bucket++;
            entry = 0;
        }
        const bool voxelsLeft = bucket < VisibleLists::bucketCount;
        if (!voxelsLeft && c >= convex.count())
            break;
        const bool takeVoxel =
            voxelsLeft && (c >= convex.count() || visibleLists->buckets[bucket][entry].depth <= depthOf(convex[c]));
        if (takeVoxel) {
            const VisibleShape& seen = visibleLists->buckets[bucket][entry++];
            // A volume not yet on the graphics card is not drawn this frame, and costs nothing.
            if (!seen.shape->volume || seen.shape->volume->texture == 0)
                continue;
            // At the window's size whatever the render scale: a level shows the same shapes at every
            // scale, and a lower scale makes the frame cheaper rather than letting the level draw more.
            if (drawBudget.takeIfFits(DrawKind::Shapes, visibleLists->shapeCost(*seen.shape, windowWidth, windowHeight)))
                keptVoxels[bucket].append(seen);
            else
                refused = true;
        } else {
            Shape* shape = convex[c++];
            if (drawBudget.takeIfFits(DrawKind::Shapes, visibleLists->shapeCost(*shape, windowWidth, windowHeight)))
                keptConvex.append(shape);
            else
                refused = true;
        }
    }
    if (!refused)
        return;
    for (int b = 0; b < VisibleLists::bucketCount; b++)
        visibleLists->buckets[b] = std::move(keptVoxels[b]);
    convex = std::move(keptConvex);
}

void Renderer::drawSky()
{
    if (!context || !gBuffer.isCreated())
        return;
    context->setTarget(gBuffer);
    enableGBufferTargets(-1);
    // The clear obeys the write masks, which the previous pass may have left off.
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    context->clear(true, true, true, TColor(0.0f, 0.0f, 0.0f, 0.0f));

    enableGBufferTargets(motionTarget);
    TRenderState state;
    state.shader = &gbufferSkyShader;
    state.cull = TCullMode::Off;
    state.depthWrite = false;
    state.depthTest = false;
    // Forced, so that the masks set by hand above are brought back in line with the context's record.
    context->apply(state, true);
    TMat4 currentInverse = stableVpMatrix;
    currentInverse.invert();
    TMat4 transform;
    oldStableVpMatrix.multiply(transform, currentInverse);
    gbufferSkyShader.setUniformMat4("uTransform", transform);
    context->drawTriangles(quadMesh, TMat4());
    enableGBufferTargets(-1);
}

void Renderer::drawMeshes()
{
    if (!context || !gBuffer.isCreated())
        return;
    context->setTarget(gBuffer);
    // Empty pixels read as standing at the far plane.
    const float far[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    enableGBufferTargets(-1);
    glClearBufferfv(GL_COLOR, depthTarget, far);

    TRenderState state;
    state.shader = &gbufferShader;
    state.cull = TCullMode::Back;
    state.depthWrite = true;
    state.depthTest = true;
    context->apply(state, true);
    gbufferShader.setUniformMat4("uStableVpMatrix", stableVpMatrix);
    gbufferShader.setUniformMat4("uOldStableVpMatrix", oldStableVpMatrix);
    gbufferShader.setUniformFloat("uInvFar", 1.0f / farPlane);
    if (!visibleLists)
        return;
    const int oldModel = gbufferShader.getUniformLocation("uOldModelMatrix");
    for (Shape* shape : visibleLists->convexShapes) {
        if (!shape->convex)
            continue;
        TMat4 now, old;
        shapeMatrices(*shape, now, old);
        gbufferShader.setUniformMat4(oldModel, old);
        context->drawTriangles(shape->convex->vertexBuffer, &shape->convex->indexBuffer, now);
    }
}

void Renderer::drawVoxels()
{
    if (!context || !gBuffer.isCreated() || !visibleLists)
        return;
    PaletteStore* palettes = services.palettes;
    const bool bindless = services.bindless;

    // What stands between the camera and the driven vehicle in the chase view fades out.
    const RenderVehicle driven = world ? world->drivenVehicleView() : RenderVehicle();
    const Entity* drivenVehicle = driven.entity;
    const RenderCamera& camera = frameView.camera;
    const bool clipping = drivenVehicle && camera.vehicleChase && mapBlend() < 0.2f;
    const float clipDistance = clipping ? 0.5f * camera.chaseSmoothDistance : 0.0f;
    const float clipHeight = clipping ? driven.position.y : 0.0f;
    TShader& backShader = clipping ? gbufferVoxClipShader : gbufferVoxShader;
    // With conservative depth a shape seen from outside its box draws the box's front faces, and the depth
    // test runs before its march; a shape about the camera (whose front faces the near plane may cut)
    // draws the back faces, as every shape does while clipping or without the extension.
    const bool fronts = !clipping && gbufferVoxFrontShader.getProgram() != 0;

    context->setTarget(gBuffer);
    enableGBufferTargets(-1);
    TRenderState backState;
    backState.shader = &backShader;
    backState.cull = TCullMode::Front;
    backState.depthWrite = true;
    backState.depthTest = true;
    backState.setTexture("uDepth", depthCopyTarget);
    backState.setTexture("uColor", palettes ? &palettes->colorTexture : nullptr);
    backState.setTexture("uMaterial", palettes ? &palettes->materialTexture : nullptr);
    backState.setTexture("uAlbedoMap", &albedoTexture);
    backState.setTexture("uNormalMap", &normalTexture);
    backState.setTexture("uWindowAlbedo", &windowTexture);
    backState.setTexture("uWindowNormal", &windowNormalTexture);
    TRenderState frontState = backState;
    frontState.shader = &gbufferVoxFrontShader;
    frontState.cull = TCullMode::Back;
    TMat4 contextVp;
    context->viewProjection.projection.multiply(contextVp, context->viewProjection.view);
    // A program keeps its uniforms: each is set up once, and a switch only binds it with its state.
    auto prepare = [&](TRenderState& state) {
        TShader& shader = *state.shader;
        context->apply(state, true);
        setCommonUniforms(shader);
        shader.setUniformVec2("uPixelSize",
                              TVec2(1.0f / float(std::max(renderWidth, 1)), 1.0f / float(std::max(renderHeight, 1))));
        shader.setUniformMat4("uVpMatrix", contextVp);
        shader.setUniformMat4("uStableVpMatrix", stableVpMatrix);
        shader.setUniformMat4("uOldStableVpMatrix", oldStableVpMatrix);
        if (clipping) {
            shader.setUniformFloat("uClipDist", clipDistance);
            shader.setUniformFloat("uClipHeight", clipHeight);
        }
        shader.setUniformUint("uEmissiveGlassCount", 0u);
        shader.setUniformFloat("uHighlight", 0.0f);
        shader.setUniformFloat("uAlpha", 1.0f);
        if (!bindless)
            shader.setUniformInt("uVolTex", 7);
    };
    if (fronts)
        prepare(frontState);
    prepare(backState);
    const VoxelLocations backAt(backShader);
    const VoxelLocations frontAt(fronts ? gbufferVoxFrontShader : backShader);
    bool front = false;
    auto use = [&](bool wantFront) {
        if (wantFront == front)
            return;
        front = wantFront;
        context->apply(front ? frontState : backState);
        if (!bindless)
            glActiveTexture(GL_TEXTURE7);
    };
    context->bindVertexLayout(cubeMesh.vertices);
    context->bindIndexBuffer(cubeMesh.indices);
    if (!bindless)
        glActiveTexture(GL_TEXTURE7);
    // The front faces stand clear of the near plane when the camera is this far outside the box: beyond
    // the distance from the eye to the near plane's corners at any usual field of view.
    const float nearMargin = 4.0f * nearPlane;

    for (int b = 0; b < VisibleLists::bucketCount; b++) {
        const TArray<VisibleShape>& bucket = visibleLists->buckets[b];
        if (bucket.count() == 0)
            continue;
        // The shapes of this bucket stop their rays at everything drawn before it.
        copyTarget(gBuffer, depthTarget, depthCopyTarget);
        for (const VisibleShape& entry : bucket) {
            const Shape* shape = entry.shape;
            const VoxelVolume* volume = shape ? shape->volume : nullptr;
            if (!volume || volume->texture == 0)
                continue;
            if (bindless && volume->textureHandle == 0)
                continue;
            TMat4 now, old;
            shapeMatrices(*shape, now, old);
            if (fronts) {
                TTransform pose;
                shape->worldTransform(pose);
                const TVec3 eye = inverseTransformPoint(pose, cameraPosition);
                const TVec3 size(volume->textureResolution[0] * volume->voxelSize,
                                 volume->textureResolution[1] * volume->voxelSize,
                                 volume->textureResolution[2] * volume->voxelSize);
                const bool about = eye.x > -nearMargin && eye.y > -nearMargin && eye.z > -nearMargin &&
                                   eye.x < size.x + nearMargin && eye.y < size.y + nearMargin &&
                                   eye.z < size.z + nearMargin;
                use(!about);
            }
            TShader& shader = front ? gbufferVoxFrontShader : backShader;
            const VoxelLocations& at = front ? frontAt : backAt;
            shader.setUniformMat4(at.volMatrix, now);
            shader.setUniformMat4(at.oldVolMatrix, old);
            shader.setUniformInt(at.palette, volume->paletteIndex);
            shader.setUniformFloat(at.textureTile, float(shape->textureTile));
            shader.setUniformVec4(at.textureParams, TVec4(10.0f * shape->textureOrigin.x, 10.0f * shape->textureOrigin.y,
                                                          10.0f * shape->textureOrigin.z, shape->textureWeight));
            shader.setUniformVec4(at.voxelSize, TVec4(volume->textureResolution[0], volume->textureResolution[1],
                                                      volume->textureResolution[2], volume->voxelSize));
            shader.setUniformFloat(at.emissive, shape->emissiveScale);
            if (bindless) {
                const GLuint halves[2] = {GLuint(volume->textureHandle & 0xffffffffu), GLuint(volume->textureHandle >> 32)};
                if (at.volTexBindless != -1)
                    glUniform2uiv(at.volTexBindless, 1, halves);
            } else {
                glBindTexture(GL_TEXTURE_3D, volume->texture);
            }
            const THashMap<Shape*, float>::Pair* highlight = highlights.find(entry.shape);
            const bool highlighted = highlight && highlight->value != 0.0f;
            if (highlighted)
                shader.setUniformFloat(at.highlight, highlight->value);
            if (entry.fade < 1.0f)
                shader.setUniformFloat(at.alpha, entry.fade);
            const Entity* vehicle = shape->findAncestor(EntityVehicle);
            if (vehicle) {
                if (clipping && vehicle == drivenVehicle)
                    shader.setUniformFloat(at.clipDist, 1.1f * nearPlane);
                float glass[8];
                for (int i = 0; i < 8; i++)
                    glass[i] = float(volume->emissiveScale[i]) / 255.0f;
                if (at.emissiveGlass != -1)
                    shader.setUniformFloatArray(at.emissiveGlass, glass, 8);
                shader.setUniformUint(at.emissiveGlassCount, 8u);
            }

            glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_INT, nullptr);

            if (highlighted)
                shader.setUniformFloat(at.highlight, 0.0f);
            if (entry.fade < 1.0f)
                shader.setUniformFloat(at.alpha, 1.0f);
            if (vehicle) {
                if (clipping && vehicle == drivenVehicle)
                    shader.setUniformFloat(at.clipDist, clipDistance);
                shader.setUniformUint(at.emissiveGlassCount, 0u);
            }
        }
    }
    glActiveTexture(GL_TEXTURE0);
    highlights.clear();
}

void Renderer::drawRopes()
{
    if (!context || !gBuffer.isCreated())
        return;
    ropeMesh.vertices.clear();
    ropeMesh.indices.clear();
    if (world && visibleLists) {
        // The ropes in view by the depth of their points' box, nearest first; the budget takes each its
        // box's pixels, and what it refuses is left out of the mesh.
        struct SeenRope
        {
            const Joint* joint;
            TAabb box;
            float depth;
        };
        TArray<SeenRope> seen;
        for (Entity* entity : world->jointEntities()) {
            const Joint* joint = static_cast<const Joint*>(entity);
            if (joint->kind != JointRope || !joint->rope || joint->rope->pointCount < 2)
                continue;
            TAabb box;
            const int points = std::min(joint->rope->pointCount, Rope::maxPoints);
            for (int i = 0; i < points; i++)
                box.includePoint(joint->rope->points[i]);
            if (!visibleLists->boxInFrustum(box))
                continue;
            seen.append({joint, box, visibleLists->boxDepth(box)});
        }
        std::stable_sort(seen.begin(), seen.end(),
                         [](const SeenRope& a, const SeenRope& b) { return a.depth < b.depth; });
        for (const SeenRope& rope : seen) {
            if (!drawBudget.take(DrawKind::Ropes, visibleLists->boxPixels(rope.box, renderWidth, renderHeight)))
                break;
            rope.joint->buildRopeMesh(cameraPosition, ropeMesh);
        }
    }
    if (ropeMesh.indices.getCount() == 0)
        return;
    ropeMesh.vertices.upload(false);
    ropeMesh.indices.upload(false);

    context->setTarget(gBuffer);
    TRenderState state;
    state.shader = &gbufferRopeShader;
    state.cull = TCullMode::Back;
    state.depthWrite = true;
    state.depthTest = true;
    context->apply(state);
    gbufferRopeShader.setUniformMat4("uStableVpMatrix", stableVpMatrix);
    gbufferRopeShader.setUniformMat4("uOldStableVpMatrix", oldStableVpMatrix);
    gbufferRopeShader.setUniformFloat("uInvFar", 1.0f / farPlane);
    context->drawTriangles(ropeMesh, TMat4());
}

void Renderer::drawScreens()
{
    if (!context || !gBuffer.isCreated() || !world)
        return;
    TShader& shader = gbufferTerminalShader;
    TRenderState state;
    state.shader = &shader;
    state.cull = TCullMode::Back;
    state.depthWrite = true;
    state.depthTest = true;
    context->apply(state);
    shader.setUniformMat4("uStableVpMatrix", stableVpMatrix);
    shader.setUniformMat4("uOldStableVpMatrix", oldStableVpMatrix);
    const float angle = randomFloat(0.0f, 6.2831853f);
    shader.setUniformVec2("uRandom", TVec2(std::cos(angle), std::sin(angle)));
    setCommonUniforms(shader);

    TArray<RenderScreen> screens;
    world->collectScreens(screens);
    for (int i = 0; i < screens.count(); i++) {
        const RenderScreen* screen = &screens[i];
        if (screen->hidden)
            continue;
        // Switching on takes 10 frames, switching off about 34.
        float& onFade = *screen->onFade;
        onFade = screen->enabled ? std::min(onFade + 0.1f, 1.0f) : std::max(onFade - 0.03f, 0.0f);
        if (!screen->target->isCreated() || screen->mesh->indices.getCount() == 0)
            continue;
        // A level's screen surfaces are its content like its shapes: one plain pass over their pixels.
        if (!drawBudget.takeIfFits(DrawKind::Shapes, visibleLists->worldBoxPixels(screen->bounds, windowWidth, windowHeight)))
            continue;
        state.setTexture("uTexture", *screen->target);
        context->apply(state);
        const float focusFade = screenFocusFade();
        const int width = std::max(screen->resolution[0], 1), height = std::max(screen->resolution[1], 1);
        shader.setUniformVec2("uTexelSize", TVec2(1.0f / float(width), 1.0f / float(height)));
        shader.setUniformFloat("uAlpha", screen->focused ? 1.0f - focusFade : 1.0f);
        shader.setUniformFloat("uEmissive", screen->emissive);
        shader.setUniformFloat("uRaster", screen->fxRaster);
        shader.setUniformFloat("uChromatic", screen->fxCa);
        shader.setUniformFloat("uNoise", screen->fxNoise);
        shader.setUniformFloat("uScale", onFade);
        context->drawTriangles(*screen->mesh, matrixOf(screen->world));
    }
}

void Renderer::drawParticles()
{
    // The billboards fade against the depth drawn so far, read from a copy (the G-buffer is the target).
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gBuffer.getFramebuffer());
    glReadBuffer(GL_COLOR_ATTACHMENT4);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, depthCopyTarget.getFramebuffer());
    glBlitFramebuffer(0, 0, renderWidth, renderHeight, 0, 0, renderWidth, renderHeight, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);

    context->setTarget(gBuffer);
    TRenderState state = passState(particleShader);
    state.depthTest = true;
    state.setTexture("uDepth", depthCopyTarget);
    state.setTexture("uTexture", &particleTexture);
    state.setTexture("uNormal", &particleNormalTexture);
    context->apply(state);
    setCommonUniforms(particleShader);
    setVolumeUniforms(particleShader);
    particleShader.setUniformMat4("uStableVpMatrix", stableVpMatrix);
    particleShader.setUniformMat4("uOldStableVpMatrix", oldStableVpMatrix);
    if (!world)
        return;
    for (const ParticleSystem* system : world->particleSystemList()) {
        // A mesh never uploaded (no particles since the start) has no buffer to draw from.
        const TMesh& mesh = system->mesh;
        if (mesh.indices.getCount() == 0 || mesh.vertices.getGlBuffer() == 0 || mesh.indices.getGlBuffer() == 0)
            continue;
        // The billboards in the particles' order, twelve indices each: those the budget takes are the first.
        const int built = std::min(system->particles.count(), mesh.indices.getCount() / particleIndices);
        int taken = 0;
        while (taken < built) {
            const Particle& p = system->particles[taken];
            // A billboard reaches its size from the centre each way, and a stretched one its velocity's
            // share of a step further: the sphere through its corners.
            const float reach = 1.5f * p.displaySize + (system->stretch ? length(p.velocity) * (1.0f / 120.0f) : 0.0f);
            if (!drawBudget.take(DrawKind::Particles,
                                 visibleLists->spherePixels(p.position, reach, renderWidth, renderHeight)))
                break;
            taken++;
        }
        const int count = taken == built ? -1 : taken * particleIndices;
        if (count != 0)
            context->drawTriangles(mesh, TMat4(), count);
    }
}

void Renderer::budgetWaters(TArray<RenderWater>& out)
{
    out.clear();
    TArray<RenderWater> waters;
    world->collectWaters(waters);
    auto depthOf = [&](const RenderWater& water) { return visibleLists->boxDepth(water.bounds); };
    std::stable_sort(waters.begin(), waters.end(),
                     [&](const RenderWater& a, const RenderWater& b) { return depthOf(a) < depthOf(b); });
    for (const RenderWater& water : waters) {
        if (water.indices->getCount() == 0 || !visibleLists->boxInFrustum(water.bounds))
            continue;
        if (!drawBudget.take(DrawKind::Water, visibleLists->boxPixels(water.bounds, renderWidth, renderHeight)))
            break;
        out.append(water);
    }
}

void Renderer::drawWater()
{
    if (!context || !gBuffer.isCreated() || !world || !visibleLists || world->waterCount() == 0)
        return;
    copyTarget(gBuffer, depthTarget, depthCopyTarget);
    copyTarget(gBuffer, 0, diffuseTarget);

    TShader& shader = gbufferWaterShader;
    context->setTarget(gBuffer);
    TRenderState state;
    state.shader = &shader;
    state.cull = TCullMode::Front;
    state.depthWrite = true;
    state.depthTest = true;
    state.setTexture("uFoamTexture", &foamTexture);
    state.setTexture("uDepth", depthCopyTarget);
    state.setTexture("uColor", diffuseTarget);
    context->apply(state);
    shader.setUniformMat4("uStableVpMatrix", stableVpMatrix);
    shader.setUniformMat4("uOldStableVpMatrix", oldStableVpMatrix);
    shader.setUniformFloat("uTime", frameView.gameTime);
    setCommonUniforms(shader);

    TArray<RenderWater> waters;
    budgetWaters(waters);
    for (int w = 0; w < waters.count(); w++) {
        const RenderWater* water = &waters[w];
        setWaterUniforms(shader, *water);
        context->drawTriangles(*water->vertices, water->indices, TMat4());
    }
}
