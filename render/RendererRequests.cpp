/*
 * Collects per-frame drawing requests (sprites, outlines, lines, debug lines, point lights) and
 * decides how much of them and of the sun's light the draw budget can pay for. The methods that
 * draw sprites, outlines and lines also empty their queues, so a request lasts for one frame and
 * has to be made again. Light budgeting serves the sun first and then the other lights from near
 * to far, counting both pixels and ray steps. Outlines and highlights are keyed by shape pointers,
 * which forgetShape removes. A small pool hands out GL texture names that are generated in
 * batches.
 */
#include "render/Renderer.h"

#include "core/math/TMat3.h"
#include "core/math/TVec4.h"
#include "core/system/Print.h"
#include "graphics/TRenderContext.h"
#include "graphics/TRenderState.h"
#include "physics/PhysicsWorld.h"
#include "render/RenderWorld.h"
#include "render/ShadowVolume.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"
#include "render/LineBatch.h"
#include "render/VisibleLists.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Texture unit of the shape volume the outline program walks (the occupancy volume's unit).
constexpr int outlineVolumeUnit = 7;
// A unit left without a texture, for a sprite that has none.
constexpr int emptyUnit = 14;

// Overwrites three diagonal entries of a default matrix and leaves the rest of it as constructed.
TMat4 scaleMatrix(float x, float y, float z)
{
    TMat4 m;
    m.m[0] = x;
    m.m[5] = y;
    m.m[10] = z;
    return m;
}

// The transform's matrix times a scale.
TMat4 scaledTransform(const TTransform& transform, float x, float y, float z)
{
    TMat4 placed;
    mat4FromTransform(placed, transform);
    TMat4 out;
    // The scale is the right-hand factor, so it acts on the mesh first, along the object's own
    // axes, before the transform turns and moves it.
    placed.multiply(out, scaleMatrix(x, y, z));
    return out;
}

// Which lines of a queue go into a mesh: Any ignores the depthTest flag, the other two split a
// queue by it without overlap.
enum class LineKind
{
    Any,
    DepthTested,
    Overlay,
};

// Fills a line mesh from the lines of a queue of that kind: two vertices and one line each. False when the
// mesh was never given its format (a renderer whose meshes are not made draws no lines).
bool fillLineMesh(TMesh& mesh, const TArray<RenderLine>& queue, LineKind kind)
{
    clearLines(mesh);
    // The mesh is already emptied at this point, so a refusal leaves no old lines in it. A true
    // result does not mean that there are lines: a queue without a matching one also gives true.
    if (mesh.format.getCount() == 0)
        return false;
    for (const RenderLine& line : queue) {
        if ((kind == LineKind::DepthTested && !line.depthTest) || (kind == LineKind::Overlay && line.depthTest))
            continue;
        appendLine(mesh, line.a, line.colorA, line.b, line.colorB);
    }
    uploadLines(mesh);
    return true;
}

// Enough for comparing distances, and it saves the square root.
float distanceSquared(const TVec3& a, const TVec3& b)
{
    const TVec3 d = a - b;
    return dot(d, d);
}

} // namespace

// The diagonal of the shadow volume, which is the longest straight ray that fits inside it. A
// volume of 100 by 100 by 50 texels of size 0.2 measures 20 by 20 by 10, so the result is 30. Zero
// without a volume or when the size is not finite.
float Renderer::volumeExtent() const
{
    if (!shadowVolume)
        return 0.0f;
    const double t = shadowVolume->texelSize;
    const double x = shadowVolume->sizeX * t, y = shadowVolume->sizeY * t, z = shadowVolume->sizeZ * t;
    const double extent = std::sqrt(x * x + y * y + z * z);
    return std::isfinite(extent) ? float(extent) : 0.0f;
}

// The steps charged for one ray: two for each texel of its length plus traceStepsToClimb, at most
// maxTraceSteps. The length is first cut to the volume's diagonal. In a large enough volume with
// texels of 0.25, a length of 3 covers 12 texels and costs 24 steps plus the climb, if that is
// under the cap.
int64_t Renderer::traceSteps(float length) const
{
    const float texel = shadowVolume ? shadowVolume->texelSize : 0.0f;
    const float bounded = std::min(length > 0.0f ? length : 0.0f, volumeExtent());
    // Nothing to trace still costs one step, so a pixel is never free. The negated comparisons
    // also catch NaN.
    if (!(texel > 0.0f) || !(bounded > 0.0f))
        return 1;
    const double texels = std::ceil(double(bounded) / double(texel));
    return std::min(int64_t(texels) * 2 + traceStepsToClimb, maxTraceSteps);
}

// Sets sunTraceLength to the full length if the budget allows it, else to the longest that the
// remaining steps can pay for. It stays 0 when the sun is black or not even one texel fits.
void Renderer::budgetSun()
{
    sunTraceLength = 0.0f;
    const RenderEnvironment* environment = world ? world->environmentView() : nullptr;
    const bool sunOn = environment && (environment->sunColor.x != 0.0f || environment->sunColor.y != 0.0f ||
                                       environment->sunColor.z != 0.0f);
    if (!sunOn)
        return;
    // The sun's light over the view, and its fog over a quarter of it (the fog's target is half each way).
    const int64_t pixels = int64_t(renderWidth) * renderHeight;
    // With fog on, 1920 by 1080 counts as 2073600 + 518400 = 2592000 rays.
    const int64_t traced = pixels + (qualitySettings.volumetricFog ? pixels / 4 : 0);
    float length = std::min(environment->sunLength > 0.0f ? environment->sunLength : 0.0f, volumeExtent());
    if (drawBudget.takeIfFits(DrawKind::Traces, traced * traceSteps(length))) {
        sunTraceLength = length;
        return;
    }
    // What the budget leaves, in steps a pixel: the sun is traced as many texels as those steps walk.
    const int64_t left = drawBudget.pixelLimit(DrawKind::Traces) - drawBudget.pixelsTaken(DrawKind::Traces);
    const int64_t steps = traced > 0 ? left / traced : 0;
    // The inverse of traceSteps: take off the fixed climb, then allow two steps a texel. With 50
    // steps a pixel left, and if the climb were 10, the sun would get 20 texels. Fewer steps than
    // the climb give zero or less, which the test below turns away.
    const int64_t texels = (steps - traceStepsToClimb) / 2;
    const float texel = shadowVolume ? shadowVolume->texelSize : 0.0f;
    if (texels < 1 || !(texel > 0.0f))
        return;
    length = std::min(length, float(texels) * texel);
    // The budget is asked again because float rounding of the shortened length can make traceSteps
    // count one more texel. A refusal leaves sunTraceLength at 0.
    if (drawBudget.takeIfFits(DrawKind::Traces, traced * traceSteps(length)))
        sunTraceLength = length;
}

// Cuts the visible lights and the point lights down to what the budget takes, and leaves both
// lists sorted nearest first. The sun is charged before them, so they share what it leaves.
// visibleLists must be set.
void Renderer::budgetLights()
{
    budgetSun();
    const int width = renderWidth, height = renderHeight;
    // A light's rays: its shadow over each pixel of its volume, and in the fog (a quarter of the pixels)
    // one ray for each of its samples.
    const bool fogOn = qualitySettings.volumetricFog;
    auto traceCost = [&](int64_t pixels, float reach, float fogSamples) {
        // Capping the samples at 4096 bounds the cost of one light. With 8 samples the fog part is
        // 2, so 1000 pixels cost 3000 rays, each multiplied by the steps for the reach.
        const double fog = fogOn && fogSamples > 0.0f ? std::min(double(fogSamples), 4096.0) / 4.0 : 0.0;
        return int64_t(double(pixels) * (1.0 + fog)) * traceSteps(reach);
    };
    // Both the light's pixels and its rays fit, or neither is taken: the refusal goes to the kind that
    // does not fit.
    auto takeLight = [&](int64_t pixels, int64_t traces) {
        if (!drawBudget.fits(DrawKind::Lights, pixels))
            return drawBudget.take(DrawKind::Lights, pixels);
        if (!drawBudget.take(DrawKind::Traces, traces))
            return false;
        // Nothing has been charged to Lights since the fits() test above, so the pixels still fit
        // and the traces already taken are not wasted.
        return drawBudget.take(DrawKind::Lights, pixels);
    };
    TArray<RenderLight>& lights = visibleLists->lights;
    // Nearest first, so the closest lights are the first to ask for budget. The sort is stable:
    // lights at equal distance keep their order in the list.
    std::stable_sort(lights.begin(), lights.end(), [&](const RenderLight& a, const RenderLight& b) {
        return distanceSquared(a.world.position, cameraPosition) < distanceSquared(b.world.position, cameraPosition);
    });
    std::stable_sort(pointLights.begin(), pointLights.end(), [&](const RenderPointLight& a, const RenderPointLight& b) {
        return distanceSquared(a.position, cameraPosition) < distanceSquared(b.position, cameraPosition);
    });
    // The two lists by distance in turn, as one list nearest first.
    TArray<RenderLight> keptLights;
    TArray<RenderPointLight> keptPoints;
    int l = 0, p = 0;
    while (l < lights.count() || p < pointLights.count()) {
        // Merges two sorted lists, a tie going to the level light. Squared distances of 4 and 25
        // in lights and 9 in pointLights are handled as 4, 9, 25. A refused light does not end the
        // loop, so a farther one still gets to ask.
        const bool takeLevel = p >= pointLights.count() ||
                               (l < lights.count() && distanceSquared(lights[l].world.position, cameraPosition) <=
                                                          distanceSquared(pointLights[p].position, cameraPosition));
        if (takeLevel) {
            const RenderLight& light = lights[l++];
            // volumeBounds is relative to the light, while boxPixels is given a box in world
            // space.
            TAabb box;
            light.volumeBounds.transformed(box, light.world);
            const int64_t pixels = visibleLists->boxPixels(box, width, height);
            const float fogSamples = light.fogScale != 0.0f ? light.fogIterations : 0.0f;
            if (takeLight(pixels, traceCost(pixels, light.size + light.reach, fogSamples)))
                keptLights.append(light);
        } else {
            const RenderPointLight& point = pointLights[p++];
            const int64_t pixels = visibleLists->spherePixels(point.position, point.size + point.reach, width, height);
            // A point light is charged for at most one fog sample, whatever its fogAmount.
            if (takeLight(pixels, traceCost(pixels, point.size + point.reach, point.fogAmount > 0.0f ? 1.0f : 0.0f)))
                keptPoints.append(point);
        }
    }
    // Replaced only if something was dropped; otherwise the sorted list already holds the same
    // lights. lights is a reference, so this changes visibleLists itself.
    if (keptLights.count() < lights.count())
        lights = std::move(keptLights);
    if (keptPoints.count() < pointLights.count())
        pointLights = std::move(keptPoints);
}

// Returns false once maxSprites are queued, and the sprite is then dropped. The message is printed
// at the first refusal, not for each sprite.
bool Renderer::requestSprite(const RenderSprite& sprite)
{
    if (sprites.count() < maxSprites) {
        sprites.append(sprite);
        return true;
    }
    if (!spriteLimitSaid)
        printText(TString("Renderer: more than ") + maxSprites + " sprites in a frame; the rest are not drawn\n");
    spriteLimitSaid = true;
    spritesShed = true;
    return false;
}

void Renderer::drawSprites()
{
    context->setTarget(compositeTarget);
    TRenderState state;
    state.setTexture("uDepth", gBuffer.getColorTexture(4));
    for (const RenderSprite& sprite : sprites) {
        // The quad's bounding sphere: its centre and half its diagonal.
        const float radius = 0.5f * std::sqrt(sprite.width * sprite.width + sprite.height * sprite.height);
        // A 3 by 4 sprite has a radius of 2.5. The first refusal drops the rest of the queue, but
        // leaves by break so that the clean-up below still runs.
        if (!drawBudget.take(DrawKind::Sprites,
                             visibleLists->spherePixels(sprite.transform.position, radius, renderWidth, renderHeight)))
            break;
        TShader& shader = sprite.depthTest ? spriteDepthShader : spriteShader;
        state.shader = &shader;
        state.setTexture("uTexture", sprite.texture);
        state.blend = sprite.additive ? TBlendMode::Additive : TBlendMode::Alpha;
        context->apply(state);
        if (sprite.texture == nullptr) {
            // Not the unit of the sprite before: a sprite without a texture samples none.
            shader.setUniformInt("uTexture", emptyUnit);
            glActiveTexture(GL_TEXTURE0 + emptyUnit);
            glBindTexture(GL_TEXTURE_2D, 0);
            glActiveTexture(GL_TEXTURE0);
        }
        setCommonUniforms(shader);
        shader.setUniformColor("uColor", sprite.color);
        // The z scale is 0 because the quad is flat, so this matrix has no inverse.
        context->drawTriangles(quadMesh, scaledTransform(sprite.transform, sprite.width * 0.5f, sprite.height * 0.5f, 0.0f));
    }
    sprites.clear();
    // Carries the overflow of this frame into the next so that a steady one is reported once. If
    // frames 1, 2 and 4 overflow and 3 does not, the message appears in frames 1 and 4.
    spriteLimitSaid = spritesShed;
    spritesShed = false;
}

// First draws each outlined shape in its colour into outlineTarget, then adds the rim program's
// result to finalTarget. With no outlines it returns before it touches a target or the view.
void Renderer::drawOutlines()
{
    if (outlines.count() == 0)
        return;
    context->viewProjection = drawViewProjection;
    context->setTarget(outlineTarget);
    // Clears the colour left from the last time, or old shapes would still be outlined.
    context->clear(true, false, false, TColor(0.0f, 0.0f, 0.0f, 0.0f));
    TRenderState mask;
    mask.shader = &outlineVoxShader;
    // Drawing the back faces keeps the box visible when the camera is inside it.
    mask.cull = TCullMode::Front;
    context->apply(mask);
    setCommonUniforms(outlineVoxShader);
    TShader& vox = outlineVoxShader;
    vox.setUniformMat4("uStableVpMatrix", stableVpMatrix);
    vox.setUniformMat4("uOldStableVpMatrix", oldStableVpMatrix);
    vox.setUniformInt("uVolTex", outlineVolumeUnit);
    for (const auto& entry : outlines) {
        const Shape* shape = entry.key;
        const VoxelVolume* volume = shape->volume;
        if (volume == nullptr || volume->texture == 0)
            continue;
        // Out of budget, the remaining shapes get no outline, but the rim pass still runs for
        // those already drawn.
        if (!drawBudget.take(DrawKind::Outlines, visibleLists->boxPixels(shape->worldBounds, renderWidth, renderHeight)))
            break;
        TTransform world;
        shape->worldTransform(world);
        TTransform old = shape->localTransform;
        // The placing one step back, from the body's previousTransform. A shape without a body
        // uses its local transform alone.
        if (const Body* body = shape->body())
            body->previousTransform.multiply(old, shape->localTransform);
        TMat4 volMatrix, volMatrixInv, oldVolMatrix;
        mat4FromTransform(volMatrix, world);
        mat4Inverse(volMatrix, volMatrixInv);
        mat4FromTransform(oldVolMatrix, old);
        const TVec3 padded(float(volume->textureSize[0]), float(volume->textureSize[1]), float(volume->textureSize[2]));
        vox.setUniformMat4("uVolMatrix", volMatrix);
        vox.setUniformMat4("uVolMatrixInv", volMatrixInv);
        vox.setUniformMat4("uOldVolMatrix", oldVolMatrix);
        vox.setUniformVec3("uVolResolution", padded);
        vox.setUniformFloat("uVolTexelSize", volume->voxelSize);
        vox.setUniformColor("uColor", entry.value);
        // The volume is a 3D texture, so it is bound by hand and not through the render state.
        glActiveTexture(GL_TEXTURE0 + outlineVolumeUnit);
        glBindTexture(GL_TEXTURE_3D, volume->texture);
        glActiveTexture(GL_TEXTURE0);
        const float s = volume->voxelSize;
        // The box covers the whole texture, not just the filled voxels: 16 by 16 by 32 texels with
        // a voxelSize of 0.1 give a scale of 1.6, 1.6, 3.2.
        context->drawTriangles(cubeMesh, scaledTransform(world, s * padded.x, s * padded.y, s * padded.z));
    }

    context->viewProjection.resetProjection();
    context->viewProjection.resetView();
    context->setTarget(finalTarget);
    TRenderState rim;
    rim.shader = &outlineShader;
    rim.blend = TBlendMode::Additive;
    rim.setTexture("uOutline", outlineTarget);
    context->apply(rim);
    context->drawTriangles(quadMesh, TMat4());
    outlines.clear();
}

void Renderer::drawLines()
{
    if (lines.empty())
        return;
    // If the first mesh has no format the second is not filled, and no lines are drawn. The queue
    // is emptied either way, so it cannot grow from frame to frame.
    const bool filled = fillLineMesh(depthLineMesh, lines, LineKind::DepthTested) &&
                        fillLineMesh(overlayLineMesh, lines, LineKind::Overlay);
    lines.clear();
    if (!filled)
        return;

    context->setTarget(finalTarget);
    glLineWidth(4.0f);
    TRenderState state;
    state.shader = &depthLineShader;
    state.blend = TBlendMode::Alpha;
    state.setTexture("uDepth", gBuffer.getColorTexture(4));
    context->apply(state);
    setCommonUniforms(depthLineShader);
    context->drawLines(depthLineMesh, TMat4());
    state.shader = &lineShader;
    context->apply(state);
    setCommonUniforms(lineShader);
    context->drawLines(overlayLineMesh, TMat4());
    // Line width is state of the GL context, so without this the lines of drawDebug() would also
    // come out 4 wide.
    glLineWidth(1.0f);
    clearLines(depthLineMesh);
    clearLines(overlayLineMesh);
}

// Turns the enabled debug views into entries in debugLines; drawDebug() calls it before it fills
// its mesh.
void Renderer::queueDebugViews()
{
    if (world == nullptr)
        return;
    if (debugBounds) {
        for (Entity* entity : world->shapeEntities()) {
            const Shape* shape = static_cast<const Shape*>(entity);
            const TAabb& bounds = shape->worldBounds;
            // A box with min above max is empty and has nothing to show; NaN bounds are skipped
            // too.
            if (!(bounds.min.x <= bounds.max.x))
                continue;
            // The alpha falls with distance from the camera: 0.75 at 8 units, and nothing is drawn
            // from 32 on.
            const float c = 1.0f - length((bounds.min + bounds.max) * 0.5f - cameraPosition) / 32.0f;
            if (!(c > 0.0f))
                continue;
            const Body* body = shape->body();
            const bool awake = body != nullptr && body->isAwake();
            debugBox(bounds.min, bounds.max, TTransform(), awake ? TColor(0.0f, 1.0f, 0.0f, c) : TColor(0.0f, 0.0f, 1.0f, c));
        }
    }
    if (debugBodies) {
        for (Entity* entity : world->bodyEntities()) {
            const Body* body = static_cast<const Body*>(entity);
            const TVec3& inertia = body->invInertia;
            // A body that cannot turn about an axis (or has no mass) has no mass box: its sizes would
            // be infinite over infinite.
            if (!body->dynamic || body->invMass == 0.0f || inertia.x == 0.0f || inertia.y == 0.0f || inertia.z == 0.0f)
                continue;
            TVec3 size;
            massBoxSize(body->invMass, inertia, size);
            TTransform frame;
            // The mass box is drawn in the body's mass frame, placed in the world by the body's
            // transform.
            body->transform.multiply(frame, body->massFrame);
            debugBox(size * -0.5f, size * 0.5f, frame, TColor(1.0f, 1.0f, 0.0f, 1.0f));
        }
    }
    if (debugContacts && world->physics() != nullptr) {
        const TColor yellow(1.0f, 1.0f, 0.0f, 1.0f);
        for (const DebugContact& contact : world->physics()->debugContacts) {
            const TVec3& p = contact.point;
            debugLine(p - TVec3(0.01f, 0.0f, 0.0f), p + TVec3(0.01f, 0.0f, 0.0f), yellow);
            debugLine(p - TVec3(0.0f, 0.0f, 0.01f), p + TVec3(0.0f, 0.0f, 0.01f), yellow);
            debugLine(p - contact.normal * 0.05f, p + contact.normal * 0.05f, yellow);
            // Green along the normal for a depth of zero or more; a negative depth gives a red
            // line that points against the normal.
            debugLine(p, p + contact.normal * contact.depth,
                      contact.depth >= 0.0f ? TColor(0.0f, 1.0f, 0.0f, 1.0f) : TColor(1.0f, 0.0f, 0.0f, 1.0f));
        }
    }
}

// Needs all three inverse inertias to be non-zero, which the caller checks.
void Renderer::massBoxSize(float invMass, const TVec3& invInertia, TVec3& out)
{
    // I = M (b² + c²) / 12 about x, so 12 m / ix = b² + c² with m = 1 / M; likewise for y and z.
    const float x = 12.0f * invMass / invInertia.x;
    const float y = 12.0f * invMass / invInertia.y;
    const float z = 12.0f * invMass / invInertia.z;
    // Solves the three sums for each side: a² = (y - x + z) / 2. A 1 by 2 by 3 box of mass 1 has x
    // = 13, y = 10, z = 5, which gives back 1, 2 and 3. fabs keeps the root real when the inertia
    // fits no real box.
    out = TVec3(std::sqrt(std::fabs(y - x + z) * 0.5f), std::sqrt(std::fabs(x - y + z) * 0.5f),
                std::sqrt(std::fabs(x + y - z) * 0.5f));
}

void Renderer::drawDebug()
{
    queueDebugViews();
    const bool filled = fillLineMesh(debugLineMesh, debugLines, LineKind::Any);
    debugLines.clear();
    // fillLineMesh also returns true for an empty queue, hence the index test. The lines go to
    // whichever target is set at this point.
    if (!filled || debugLineMesh.indices.getCount() == 0)
        return;
    TRenderState state;
    state.shader = &debugLineShader;
    state.blend = TBlendMode::Alpha;
    context->apply(state);
    context->drawLines(debugLineMesh, TMat4());
    clearLines(debugLineMesh);
}

// screen.target and screen.mesh must not be null; the first test only asks whether they have been
// built.
void Renderer::drawFocusedScreen(const RenderScreen& screen)
{
    // A screen whose picture or mesh is not built has nothing to fade in.
    if (!context || !screen.target->isCreated() || screen.mesh->indices.getCount() == 0)
        return;
    context->setTarget(finalTarget);
    TRenderState state;
    state.shader = &texturedColor3dShader;
    state.blend = TBlendMode::Additive;
    state.cull = TCullMode::Back;
    state.depthWrite = true;
    state.depthTest = true;
    state.setTexture("uTexture", *screen.target);
    context->apply(state);
    texturedColor3dShader.setUniformColor("uColor", TColor(1.0f, 1.0f, 1.0f, screenFocusFade()));
    TMat4 model;
    mat4FromTransform(model, screen.world);
    context->drawTriangles(*screen.mesh, model);
}

// Blends one colour over the target that is currently set. The view and projection stay reset
// afterwards, so a caller that goes on to draw in the world must set them again.
void Renderer::fillScreen(const TColor& color)
{
    context->viewProjection.resetProjection();
    context->viewProjection.resetView();
    TRenderState state;
    state.shader = &flatShader;
    state.blend = TBlendMode::Alpha;
    context->apply(state);
    flatShader.setUniformColor("uColor", color);
    context->drawTriangles(quadMesh, TMat4());
}

// Only queues the line, with depthTest false; drawDebug() draws it later.
void Renderer::debugLine(const TVec3& a, const TVec3& b, const TColor& color)
{
    debugLines.append({a, b, color, color, false});
}

// min and max are in the space of the transform. Corners 0 to 3 go round the side of lowest z and
// 4 to 7 the opposite one; the last four edges join them.
void Renderer::debugBox(const TVec3& min, const TVec3& max, const TTransform& transform, const TColor& color)
{
    static constexpr float signs[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                          {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    static constexpr int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                         {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    const TVec3 center = (min + max) * 0.5f;
    const TVec3 half = (max - min) * 0.5f;
    TVec3 corners[8];
    for (int i = 0; i < 8; i++) {
        // For min (0, 0, 0) and max (2, 4, 6) the centre and the half size are both (1, 2, 3), so
        // corner 6 is (2, 4, 6).
        const TVec3 local = center + TVec3(half.x * signs[i][0], half.y * signs[i][1], half.z * signs[i][2]);
        transform.rotation.rotate(corners[i], local);
        corners[i] = corners[i] + transform.position;
    }
    for (const auto& edge : edges)
        debugLine(corners[edge[0]], corners[edge[1]], color);
}

// Three lines along the world axes, each twice halfSize long.
void Renderer::debugCross(const TVec3& point, const TColor& color, float halfSize)
{
    debugLine(point - TVec3(halfSize, 0.0f, 0.0f), point + TVec3(halfSize, 0.0f, 0.0f), color);
    debugLine(point - TVec3(0.0f, halfSize, 0.0f), point + TVec3(0.0f, halfSize, 0.0f), color);
    debugLine(point - TVec3(0.0f, 0.0f, halfSize), point + TVec3(0.0f, 0.0f, halfSize), color);
}

// depthTest decides which of the two meshes in drawLines() the line ends up in.
void Renderer::drawLine(const TVec3& a, const TVec3& b, const TColor& colorA, const TColor& colorB, bool depthTest)
{
    lines.append({a, b, colorA, colorB, depthTest});
}

void Renderer::addPointLight(const TVec3& position, const TColor& color, float size, float unshadowed, float reach,
                             float fogAmount)
{
    RenderPointLight light;
    light.position = position;
    light.size = size;
    // The unshadowed radius is never smaller than the light itself: a size of 0.3 with 0.1 passed
    // in gives 0.3.
    light.unshadowed = std::max(size, unshadowed);
    light.reach = reach;
    light.color = color;
    light.fogAmount = fogAmount;
    pointLights.append(light);
}

void Renderer::highlightShape(Shape* shape, float amount)
{
    highlights.set({shape, amount});
}

// Keeps the pointer, which drawOutlines() follows later, so the shape has to live until then or be
// passed to forgetShape().
void Renderer::outlineShape(Shape* shape, const TColor& color)
{
    outlines.set({shape, color});
}

// Has to run before a shape is destroyed, or the maps would keep a dangling pointer.
void Renderer::forgetShape(Shape* shape)
{
    outlines.remove(shape);
    highlights.remove(shape);
}

// Takes a name from the pool and generates 128 more when it is empty. Needs a current GL context.
uint32_t Renderer::allocTextureName()
{
    if (textureNamePool.empty()) {
        textureNamePool.resize(128);
        glGenTextures(128, textureNamePool.data());
    }
    // Taking from the end means no other name has to move.
    return textureNamePool.removeAt(textureNamePool.count() - 1, false);
}

// Tops the pool up to count names and never shrinks it. With 30 in the pool and a count of 200, it
// generates 170 and writes them after the 30 already there.
void Renderer::reserveTextureNames(int count)
{
    const int have = textureNamePool.count();
    if (count <= have)
        return;
    textureNamePool.resize(count);
    glGenTextures(count - have, textureNamePool.data() + have);
}

// The name goes back to GL, not to the pool. GL ignores a name of 0.
void Renderer::deleteGlTexture(uint32_t name)
{
    glDeleteTextures(1, &name);
}
