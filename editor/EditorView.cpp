// The edit view: its programs and targets, the frame (voxel pass, lighting, meshes, lines, grid), the
// mouse ray over the document and the screen-space hover tests.
#include "editor/Editor.h"

#include "core/geometry/TAabb.h"
#include "core/math/TMat4.h"
#include "document/DocEntity.h"
#include "document/EditorEntityType.h"
#include "document/EntityKinds.h"
#include "document/PropertyRef.h"
#include "document/VoxelShapeList.h"
#include "editor/EditorBoxEdges.h"
#include "game/Camera.h"
#include "game/Game.h"
#include "graphics/ShaderSource.h"
#include "graphics/TRenderContext.h"
#include "graphics/TRenderState.h"
#include "graphics/TVolumeTexture.h"
#include "render/LineBatch.h"
#include "render/Renderer.h"
#include "render/VisibleLists.h"
#include "voxel/PaletteStore.h"
#include "voxel/QueryFilter.h"
#include "voxel/VoxelVolume.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr float hoverTolerance = 8.0f;
constexpr float pi = 3.14159265358979f;

// What drawing a volume whose texture spans box costs the drawing budget: the pixels of the box's projection
// cut to the view, as play charges its shapes, times the steps a ray takes through it. In perspective those
// are play's steps from the eye; in the iso view every ray runs along forward, so its path through the box
// is at most each side over forward's share along that side's axis (a thin ground costs a step or two).
// A volume holding see-through voxels walks through them a voxel at a time, as play's shapes do.
int64_t viewVolumeCost(const VisibleLists& view, const TVec3* isoForward, const TAabb& box, float voxelSize,
                       bool seeThrough, int width, int height)
{
    const int64_t pixels = view.worldBoxPixels(box, width, height);
    const TVec3 size = box.max - box.min;
    if (!isoForward)
        return pixels * view.boxMarchSteps(TTransform(box.min, TQuat()), size, voxelSize, seeThrough);
    const float sides[3] = {size.x, size.y, size.z};
    const float along[3] = {std::fabs(isoForward->x), std::fabs(isoForward->y), std::fabs(isoForward->z)};
    double path = std::sqrt(double(size.x) * size.x + double(size.y) * size.y + double(size.z) * size.z);
    for (int i = 0; i < 3; i++) {
        if (along[i] > 1e-6f)
            path = std::min(path, double(std::max(sides[i], 0.0f)) / double(along[i]));
    }
    return pixels * (seeThrough ? VisibleLists::seeThroughSteps(path, voxelSize) : VisibleLists::pathSteps(path, voxelSize));
}

// m × scale(s) on each axis.
TMat4 scaledMatrix(const TMat4& m, const TVec3& s)
{
    TMat4 out = m;
    for (int row = 0; row < 4; row++) {
        out(row, 0) *= s.x;
        out(row, 1) *= s.y;
        out(row, 2) *= s.z;
    }
    return out;
}

TMat4 inverseOf(const TMat4& m)
{
    TMat4 out;
    if (!mat4Inverse(m, out))
        out = TMat4();
    return out;
}

// The uniforms the voxel and lighting passes share.
void setViewUniforms(TShader& shader, const TViewProjection& view)
{
    TMat4 vp;
    view.projection.multiply(vp, view.view);
    const TMat4 viewInverse = inverseOf(view.view);
    shader.setUniformVec3("uCameraPos", TVec3(viewInverse.m[12], viewInverse.m[13], viewInverse.m[14]));
    shader.setUniformFloat("uNear", EditorView::viewNear);
    shader.setUniformFloat("uFar", EditorView::viewFar);
    shader.setUniformMat4("uVpMatrix", vp);
    shader.setUniformMat4("uVpInvMatrix", inverseOf(vp));
    shader.setUniformVec3("uLightDir", normalize(TVec3(0.5f, -1.0f, 0.7f)));
}

// The window pixel (y down) of a clip-space point in front of the camera.
TVec2 clipToPixel(const TVec4& c, int width, int height)
{
    return TVec2((c.x / c.w * 0.5f + 0.5f) * float(width), (-c.y / c.w * 0.5f + 0.5f) * float(height));
}

} // namespace

EditorView::EditorView(Editor& editor) : mEditor(editor)
{
    camera = new Camera();
    camera->setMode(CameraMode::Orbit, false);
    initLineMeshes();
}

EditorView::~EditorView()
{
    delete camera;
}

TVec2 EditorPickView::project(const TVec3& point) const
{
    TVec2 out;
    viewProjection.projectToPixels(out, point, width, height);
    return out;
}

bool EditorPickView::pickSegment(const TVec3& a, const TVec3& b, float tolerance) const
{
    // Only what lies in front of the near plane (clip z >= -w) is on screen: a point behind the camera
    // projects to a mirrored pixel. The segment is cut at the plane in clip space, where the cut is linear.
    TMat4 combined;
    viewProjection.projection.multiply(combined, viewProjection.view);
    TVec4 ca = combined * TVec4(a, 1.0f), cb = combined * TVec4(b, 1.0f);
    const float frontA = ca.z + ca.w, frontB = cb.z + cb.w;
    if (!(frontA >= 0.0f) && !(frontB >= 0.0f))
        return false;
    if (frontA < 0.0f)
        ca = cb + (ca - cb) * (frontB / (frontB - frontA));
    else if (frontB < 0.0f)
        cb = ca + (cb - ca) * (frontA / (frontA - frontB));
    const TVec2 pa = clipToPixel(ca, width, height), pb = clipToPixel(cb, width, height);
    const TVec2 d(pb.x - pa.x, pb.y - pa.y);
    const TVec2 m(mouse.x - pa.x, mouse.y - pa.y);
    const float dd = d.x * d.x + d.y * d.y;
    TVec2 nearest = pa;
    if (dd != 0.0f) {
        const float t = (m.x * d.x + m.y * d.y) / dd;
        if (t > 1.0f)
            nearest = pb;
        else if (t >= 0.0f)
            nearest = TVec2(pa.x + d.x * t, pa.y + d.y * t);
    }
    const float dx = mouse.x - nearest.x, dy = mouse.y - nearest.y;
    return dx * dx + dy * dy < tolerance * tolerance;
}

bool EditorView::pickSegment(const TVec3& a, const TVec3& b) const
{
    return pickView.pickSegment(a, b, hoverTolerance);
}

bool EditorView::pickBox(const TTransform& pose, const TVec3& halfExtents) const
{
    TVec3 corners[8];
    boxCorners(pose, halfExtents, corners);
    for (const auto& edge : boxEdges) {
        if (pickView.pickSegment(corners[edge[0]], corners[edge[1]], hoverTolerance))
            return true;
    }
    return false;
}

bool EditorView::pickCircle(const TVec3& centre, float radius) const
{
    const TQuat facing = camera ? camera->pose.rotation : TQuat();
    TVec3 previous = centre + rotated(facing, TVec3(radius, 0.0f, 0.0f));
    for (int i = 1; i <= 16; i++) {
        const float a = float(i) * 2.0f * pi / 16.0f;
        const TVec3 point = centre + rotated(facing, TVec3(std::cos(a) * radius, std::sin(a) * radius, 0.0f));
        if (pickView.pickSegment(previous, point, hoverTolerance))
            return true;
        previous = point;
    }
    return false;
}

void EditorView::setPickRay(const TVec2& mouse)
{
    const int width = g_game ? g_game->width() : 0, height = g_game ? g_game->height() : 0;
    pickRayOrigin = camera ? camera->pose.position : TVec3();
    pickRayDirection = TVec3();
    if (!(width > 0 && height > 0))
        return;
    if (!viewOptions.isoView) {
        viewProjection.screenRayDirection(pickRayDirection, mouse, width, height);
        return;
    }
    // The iso view's rays run parallel: from the pixel on the near plane to the same pixel on the far one.
    TMat4 inverse;
    viewProjection.projection.multiply(inverse, viewProjection.view);
    if (!inverse.invert())
        return;
    const float x = 2.0f * mouse.x / float(width) - 1.0f, y = 1.0f - 2.0f * mouse.y / float(height);
    const TVec4 nearPoint = inverse * TVec4(x, y, -1.0f, 1.0f), farPoint = inverse * TVec4(x, y, 1.0f, 1.0f);
    if (!(nearPoint.w != 0.0f) || !(farPoint.w != 0.0f))
        return;
    const TVec3 from = TVec3(nearPoint.x, nearPoint.y, nearPoint.z) * (1.0f / nearPoint.w);
    const TVec3 to = TVec3(farPoint.x, farPoint.y, farPoint.z) * (1.0f / farPoint.w);
    pickRayOrigin = from;
    pickRayDirection = normalize(to - from);
}

bool EditorView::pickVoxels(const TVec3& origin, const TVec3& direction, DocEntity*& outEntity, float& outDistance)
{
    outEntity = nullptr;
    outDistance = FLT_MAX;
    // A ray without a direction hits nothing (the volume queries expect unit directions).
    const float directionLength = length(direction);
    if (!mEditor.root || !g_game || !g_game->paletteStore() || !(directionLength > 0.0f) || !std::isfinite(directionLength))
        return false;
    const TVec3 unit = direction * (1.0f / directionLength);
    const PreviewSources sources = mEditor.previewSources();
    QueryFilter filter;
    TArray<DocEntity*, 32> stack;
    stack.append(mEditor.root);
    while (!stack.empty()) {
        DocEntity* e = stack.removeAt(stack.count() - 1, false);
        if (e->hidden || !mEditor.isLayerVisible(e))
            continue;
        for (DocEntity* child : e->children)
            stack.append(child);
        VoxelShapeList* shapes = e->voxelShapes(sources);
        if (!shapes)
            continue;
        const TTransform world = e->worldTransform();
        const TVec3 entityOrigin = inverseRotated(world.rotation, origin - world.position);
        const TVec3 entityDirection = inverseRotated(world.rotation, unit);
        for (int i = 0; i < shapes->volumes.count(); i++) {
            const TTransform& local = shapes->transforms[i];
            const TVec3 o = inverseRotated(local.rotation, entityOrigin - local.position);
            const TVec3 d = inverseRotated(local.rotation, entityDirection);
            float distance = FLT_MAX;
            if (shapes->volumes[i]->segmentQuery(*g_game->paletteStore(), o, d, 1000.0f, &distance, nullptr, filter,
                                                 nullptr) &&
                distance < outDistance) {
                outDistance = distance;
                outEntity = e;
            }
        }
    }
    return outEntity != nullptr;
}

void EditorView::initLineMeshes()
{
    initLineMesh(thinLines, 0x8000);
    initLineMesh(thickLines, 0x8000);
}

void EditorView::createViewResources(int width, int height)
{
    // The voxels are ray-marched and lit per pixel, the view's whole cost on a slow GPU: they are drawn
    // at the render scale the player chose for the play view, whose renderer keeps it within its range.
    const Renderer* renderer = g_game ? g_game->renderer() : nullptr;
    const float asked = renderer ? renderer->drawScale() : 1.0f;
    const float scale = asked > 0.0f && asked < 1.0f ? asked : 1.0f;
    const int renderWidth = std::clamp(int(float(std::max(width, 1)) * scale), 1, std::max(width, 1));
    const int renderHeight = std::clamp(int(float(std::max(height, 1)) * scale), 1, std::max(height, 1));
    if (viewResourcesMade && width == viewWidth && height == viewHeight && renderWidth == drawWidth &&
        renderHeight == drawHeight)
        return;
    if (!viewResourcesMade) {
        lineShader.loadUnlit(3, false, true, false);
        meshShader.loadLit(false, true, true, true);
        loadShaderSource(mEditor.levelId, voxelShader, "editorvox.glsl", "", "");
        loadShaderSource(mEditor.levelId, isoVoxelShader, "editorvox.glsl", "", "ISO=1");
        loadShaderSource(mEditor.levelId, lightingShader, "editorlighting.glsl", "", "");
        loadShaderSource(mEditor.levelId, isoLightingShader, "editorlighting.glsl", "", "ISO=1");
        loadShaderSource(mEditor.levelId, copyShader, "editorlighting.glsl", "", "COPY=1");
        loadShaderSource(mEditor.levelId, isoCopyShader, "editorlighting.glsl", "", "COPY=1 ISO=1");
    }
    const TFrameBufferFormat formats[3] = {TFrameBufferFormat::Rgb8, TFrameBufferFormat::Rgb16F, TFrameBufferFormat::R16};
    gbuffer.create(formats, 3, renderWidth, renderHeight, true, false);
    if (litImage.create(TFrameBufferFormat::Rgb8, renderWidth, renderHeight, false, false))
        litImage.setFilter(true, true, 0);
    viewResourcesMade = true;
    viewWidth = width;
    viewHeight = height;
    drawWidth = renderWidth;
    drawHeight = renderHeight;
}

void EditorView::draw(TRenderContext& context)
{
    if (!g_game)
        return;
    const int width = g_game->width(), height = g_game->height();
    createViewResources(width, height);
    if (g_game->paletteStore())
        g_game->paletteStore()->upload();

    // The matrices and the screen the hover tests run in.
    context.viewProjection = viewProjection;
    pickView.width = width;
    pickView.height = height;
    pickView.viewProjection = viewProjection;
    pickView.mouse = g_game->input() ? g_game->input()->getMousePos() : input.getMousePos();
    hovered = nullptr;

    prepareView();

    // Without its targets (a driver that refused them) the view draws nothing.
    if (!gbuffer.isCreated() || !litImage.isCreated()) {
        volumeQueue.clear();
        volumeMatrices.clear();
        volumeColors.clear();
        meshQueue.clear();
        meshMatrices.clear();
        meshColors.clear();
        meshBoxes.clear();
        flushLines(context, false);
        if (dragMode == dragNone)
            hot = hovered;
        return;
    }

    clearTargets(context);
    // The level's voxels are drawn on the budget play draws them on, over the window's pixels: the edit
    // view's frame begins the world's kinds as the renderer's draw does in play.
    if (Renderer* renderer = g_game->renderer())
        renderer->drawBudget.beginWorld(int64_t(width) * int64_t(height), int64_t(width) * int64_t(height));
    drawVolumeQueue(context);
    drawLitImage(context);
    copyLitImage(context, width, height);
    drawMeshQueue(context);
    // The gizmos over everything, then the depth-tested grid.
    flushLines(context, false);
    drawGrid();
    flushLines(context, true);

    if (dragMode == dragNone)
        hot = hovered;
}

// Clears the view's targets, the linear depth to the far plane.
void EditorView::clearTargets(TRenderContext& context)
{
    context.setTarget(gbuffer);
    context.clear(true, true, true, TColor(0.0f, 0.0f, 0.0f, 1.0f));
    context.drawIntoAttachmentOnly(2);
    context.clear(true, false, false, TColor(1.0f, 1.0f, 1.0f, 1.0f));
    context.drawIntoAttachments(gbuffer.getColorCount());
}

// The queued voxel previews into the view's targets, then the queue emptied. Each is ray-marched over every
// pixel of its box, so each is charged to the renderer's drawing budget of shapes as play charges its
// shapes: the pixels of its box in the window times the steps of its march, nearest first, so that what a
// level holds past the budget is left out from the farthest, and the frame stays bounded whatever it holds.
void EditorView::drawVolumeQueue(TRenderContext& context)
{
    Renderer* renderer = g_game->renderer();
    PaletteStore* palettes = g_game->paletteStore();
    TShader& voxels = viewOptions.isoView ? isoVoxelShader : voxelShader;
    if (renderer && palettes && voxels.getProgram() != 0) {
        TRenderState state;
        state.shader = &voxels;
        state.blend = TBlendMode::Off;
        state.cull = TCullMode::Front;
        state.depthTest = true;
        state.depthWrite = true;
        state.setTexture("uColor", &palettes->colorTexture);
        state.setTexture("uMaterial", &palettes->materialTexture);
        context.apply(state);
        setViewUniforms(voxels, viewProjection);
        voxels.setUniformUint("uMaxValue", viewOptions.drawMarkerVoxels ? 255u : 254u);
        const TVec3 isoForward = camera ? -rotated(camera->pose.rotation, g_axisZ) : TVec3(0.0f, 0.0f, -1.0f);
        if (viewOptions.isoView && camera)
            voxels.setUniformVec3("uIsoForward", isoForward);
        voxels.setUniformInt("uVolTex", 7);
        VisibleLists charged;
        charged.setView(viewProjection.projection, viewProjection.view);
        const auto worldBox = [&](int i) {
            const VoxelVolume* volume = volumeQueue[i];
            const TVec3 size = TVec3(volume->textureResolution[0], volume->textureResolution[1],
                                     volume->textureResolution[2]) * volume->voxelSize;
            TAabb box;
            for (int corner = 0; corner < 8; corner++) {
                const TVec4 at = volumeMatrices[i] * TVec4((corner & 1) ? size.x : 0.0f, (corner & 2) ? size.y : 0.0f,
                                                           (corner & 4) ? size.z : 0.0f, 1.0f);
                box.includePoint(TVec3(at.x, at.y, at.z));
            }
            return box;
        };
        // A volume not yet on the graphics card is not drawn, and costs nothing.
        volumeOrder.clear();
        for (int i = 0; i < volumeQueue.count(); i++) {
            if (volumeQueue[i]->texture != 0)
                volumeOrder.append({i, charged.boxDepth(worldBox(i))});
        }
        std::stable_sort(volumeOrder.begin(), volumeOrder.end(),
                         [](const QueuedDepth& a, const QueuedDepth& b) { return a.depth < b.depth; });
        const int width = g_game->width(), height = g_game->height();
        for (const QueuedDepth& queued : volumeOrder) {
            const int i = queued.index;
            const VoxelVolume* volume = volumeQueue[i];
            const int64_t cost = viewVolumeCost(charged, viewOptions.isoView && camera ? &isoForward : nullptr,
                                                worldBox(i), volume->voxelSize, volume->seeThrough, width, height);
            // A volume that does not fit is left out alone: the farther ones that fit still draw.
            if (!renderer->drawBudget.takeIfFits(DrawKind::Shapes, cost))
                continue;
            const TVec3 resolution(volume->textureResolution[0], volume->textureResolution[1], volume->textureResolution[2]);
            voxels.setUniformColor("uMultColor", volumeColors[i]);
            voxels.setUniformMat4("uVolMatrix", volumeMatrices[i]);
            voxels.setUniformMat4("uVolMatrixInv", inverseOf(volumeMatrices[i]));
            voxels.setUniformInt("uPalette", volume->paletteIndex);
            voxels.setUniformVec3("uVolResolution", resolution);
            voxels.setUniformFloat("uVolTexelSize", volume->voxelSize);
            bindVolumeTextureToUnit(7, volume->texture);
            context.drawTriangles(renderer->cubeMesh, scaledMatrix(volumeMatrices[i], resolution * volume->voxelSize));
        }
        bindVolumeTextureToUnit(7, 0);
    }
    volumeQueue.clear();
    volumeMatrices.clear();
    volumeColors.clear();
}

// The view's targets lit with the fixed sun and ambient occlusion, into the lit image at the render size.
void EditorView::drawLitImage(TRenderContext& context)
{
    Renderer* renderer = g_game->renderer();
    context.setTarget(litImage);
    context.clear(true, false, false, TColor(0.0f, 0.0f, 0.0f, 1.0f));
    context.viewProjection = TViewProjection();
    TShader& lighting = viewOptions.isoView ? isoLightingShader : lightingShader;
    if (renderer && lighting.getProgram() != 0) {
        TRenderState state;
        state.shader = &lighting;
        state.setTexture("uTexture", gbuffer.getColorTexture(0));
        state.setTexture("uNormal", gbuffer.getColorTexture(1));
        state.setTexture("uDepth", gbuffer.getColorTexture(2));
        state.setTexture("uBlueNoise", &renderer->blueNoiseTexture);
        context.apply(state);
        setViewUniforms(lighting, viewProjection);
        lighting.setUniformVec2("uPixelSize", TVec2(1.0f / float(litImage.getWidth()), 1.0f / float(litImage.getHeight())));
        context.drawTriangles(renderer->quadMesh, TMat4());
    }
}

// The lit image brought up to the window with the hardware depth of its linear depth, so that the meshes
// and lines drawn at the window's size are hidden behind voxels.
void EditorView::copyLitImage(TRenderContext& context, int width, int height)
{
    Renderer* renderer = g_game->renderer();
    context.setTarget(0u, 0, 0, width, height);
    context.clear(true, true, true, TColor(0.0f, 0.0f, 0.0f, 1.0f));
    context.viewProjection = TViewProjection();
    TShader& copy = viewOptions.isoView ? isoCopyShader : copyShader;
    if (renderer && copy.getProgram() != 0) {
        TRenderState state;
        state.shader = &copy;
        state.depthTest = true;
        state.depthWrite = true;
        state.setTexture("uTexture", litImage.getColorTexture(0));
        state.setTexture("uDepth", gbuffer.getColorTexture(2));
        context.apply(state);
        setViewUniforms(copy, viewProjection);
        context.drawTriangles(renderer->quadMesh, TMat4());
    }
}

// Water and other queued meshes over the lit image, then the queue emptied. Each surface is charged to the
// renderer's drawing budget of water as play charges its surfaces, by the pixels of its box.
void EditorView::drawMeshQueue(TRenderContext& context)
{
    context.viewProjection = viewProjection;
    if (meshShader.getProgram() != 0 && !meshQueue.empty()) {
        TRenderState state;
        state.shader = &meshShader;
        state.blend = TBlendMode::Alpha;
        state.depthTest = true;
        state.depthWrite = true;
        context.apply(state);
        meshShader.setUniformVec3("uLightDir", normalize(TVec3(0.5f, -1.0f, 0.7f)));
        Renderer* renderer = g_game->renderer();
        VisibleLists charged;
        charged.setView(viewProjection.projection, viewProjection.view);
        for (int i = 0; i < meshQueue.count(); i++) {
            const int64_t pixels =
                charged.worldBoxPixels(meshBoxes[i], g_game->width(), g_game->height());
            if (renderer && !renderer->drawBudget.take(DrawKind::Water, pixels))
                break;
            meshShader.setUniformColor("uColor", meshColors[i]);
            context.drawTriangles(*meshQueue[i], meshMatrices[i]);
        }
    }
    meshQueue.clear();
    meshMatrices.clear();
    meshColors.clear();
    meshBoxes.clear();
}

void EditorView::prepareView()
{
    hovered = nullptr;
    DocEntity* hit = nullptr;
    float distance = 0.0f;
    if (pickVoxels(pickRayOrigin, pickRayDirection, hit, distance)) {
        pickPoint = pickRayOrigin + normalizeSafe(pickRayDirection) * distance;
        if (viewKeyDown(KeyCode::Ctrl) && !mEditor.selection.empty()) {
            // The hit's ancestor that is a sibling of the first selected entity, or nothing.
            DocEntity* sibling = hit;
            while (sibling && sibling->parent != mEditor.selection[0]->parent)
                sibling = sibling->parent;
            hovered = sibling;
        } else {
            hovered = hit;
        }
    }

    if (mEditor.root)
        drawEntity(TTransform(), mEditor.root);
    if (dragMode == dragNone)
        gizmoAxis = -1;

    DocEntity* first = mEditor.selection.empty() ? nullptr : mEditor.selection[0];
    if (!first || first == mEditor.root)
        return;
    const TTransform world = first->worldTransform();
    const bool ownAxes = viewKeyDown('s') || (viewKeyDown(KeyCode::AnyShift) && viewKeyDown(KeyCode::Ctrl));
    const TQuat axes = ownAxes || !first->parent ? world.rotation : first->parent->worldTransform().rotation;
    if (viewKeyDown('r')) {
        drawRotateGizmo(world.position, axes);
    } else if (!viewKeyDown('m')) {
        drawAxisGizmo(world.position, world.position + rotated(axes, g_axisX),
                      world.position + rotated(axes, g_axisY), world.position + rotated(axes, g_axisZ), 0);
    }

    // The size gizmo of a voxel box or script, on the far corner of its box (following a size drag).
    if ((viewKeyDown('s') || dragMode == dragSize) && mEditor.current) {
        const TString sizeText = sizeTextOf(mEditor.current);
        const TTransform pose = mEditor.current->worldTransform();
        TVec3 origin = world.position;
        TVec3 ends[3] = {origin + rotated(axes, g_axisX), origin + rotated(axes, g_axisY),
                         origin + rotated(axes, g_axisZ)};
        if (sizeText.length() > 0) {
            // While a drag is under way its start size stays the measure; the text changes on release.
            if (dragMode != dragSize)
                sizeExtent = TVec3(sizeText.token(0).toFloat(), sizeText.token(1).toFloat(),
                                   sizeText.token(2).toFloat()) * 0.1f;
            origin = pose.position + rotated(pose.rotation, sizeExtent + sizeOffset);
            ends[0] = origin + rotated(pose.rotation, -g_axisX);
            ends[1] = origin + rotated(pose.rotation, -g_axisY);
            ends[2] = origin + rotated(pose.rotation, -g_axisZ);
        }
        drawAxisGizmo(origin, ends[0], ends[1], ends[2], 1);
    }
    DocEntity* current = mEditor.current;
    const bool sizeGizmoAsked = dragMode == dragNone && current && current->type == EditorVoxScript && viewKeyDown('s');
    if (current && (dragMode == dragSize || sizeGizmoAsked)) {
        const TTransform pose = current->worldTransform();
        const TVec3 half = (sizeOffset + sizeExtent) * 0.5f;
        addBox(TTransform(pose.position + rotated(pose.rotation, half), pose.rotation), half,
               TColor(1.0f, 1.0f, 0.0f, 1.0f), false);
    }
}

void EditorView::drawGrid()
{
    if (!mEditor.root)
        return;
    const TVec3 extent = PropertyRef{&mEditor.root->properties, "shadowVolume"}.toVec3();
    const float hx = extent.x * 0.5f, hz = extent.z * 0.5f;
    // The size is level text: a huge, infinite or NaN size draws no grid rather than looping forever.
    if (!(std::fabs(hx) <= maxGridHalfExtent) || !(std::fabs(hz) <= maxGridHalfExtent))
        return;
    const TColor line(1.0f, 1.0f, 1.0f, 0.1f);
    for (int i = int(std::trunc(-hx)); float(i) <= hx; i++)
        addLine(TVec3(float(i), 0.0f, -hz), TVec3(float(i), 0.0f, hz), line, false);
    for (int j = int(std::trunc(-hz)); float(j) <= hz; j++)
        addLine(TVec3(-hx, 0.0f, float(j)), TVec3(hx, 0.0f, float(j)), line, false);
    const TColor axis(1.0f, 1.0f, 1.0f, 0.2f);
    addLine(TVec3(hx, 0.0f, 0.0f), TVec3(-hx, 0.0f, 0.0f), axis, false);
    addLine(TVec3(0.0f, 0.0f, hz), TVec3(0.0f, 0.0f, -hz), axis, false);
}

void EditorView::flushLines(TRenderContext& context, bool depthTest)
{
    if (lineShader.getProgram() != 0 && (thinLines.indices.getCount() > 0 || thickLines.indices.getCount() > 0)) {
        uploadLines(thinLines);
        uploadLines(thickLines);
        TRenderState state;
        state.shader = &lineShader;
        state.blend = TBlendMode::Alpha;
        state.depthWrite = true;
        state.depthTest = depthTest;
        context.apply(state);
        if (thinLines.indices.getCount() > 0)
            context.drawLines(thinLines, TMat4());
        if (thickLines.indices.getCount() > 0) {
            context.setLineWidth(2.0f);
            context.drawLines(thickLines, TMat4());
            context.setLineWidth(1.0f);
        }
    }
    clearLines(thinLines);
    clearLines(thickLines);
}

float EditorView::frameSelection()
{
    TAabb box;
    bool any = false;
    auto addEntity = [&](DocEntity* e) {
        TAabb local;
        e->localBounds(local, mEditor.previewSources());
        const TTransform world = e->worldTransform();
        for (int i = 0; i < 8; i++) {
            const TVec3 corner((i & 1) ? local.max.x : local.min.x, (i & 2) ? local.max.y : local.min.y,
                               (i & 4) ? local.max.z : local.min.z);
            const TVec3 p = world.position + rotated(world.rotation, corner);
            if (!any) {
                box.min = p;
                box.max = p;
                any = true;
            } else {
                box.min = TVec3(std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z));
                box.max = TVec3(std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z));
            }
        }
    };
    if (mEditor.selection.empty()) {
        if (mEditor.root)
            addEntity(mEditor.root);
    } else {
        for (DocEntity* e : mEditor.selection)
            addEntity(e);
    }
    if (!any)
        return camera ? camera->orbitDistance : 0.0f;
    const float distance = length(box.max - box.min) + 1.0f;
    if (camera) {
        camera->orbitCentre = (box.min + box.max) * 0.5f;
        camera->orbitDistance = distance;
    }
    return distance;
}
