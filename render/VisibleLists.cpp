#include "render/VisibleLists.h"

#include "core/geometry/TAabb.h"
#include "core/math/TTransform.h"
#include "core/math/TVec4.h"
#include "entity/Entity.h"
#include "render/RenderWorld.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <algorithm>
#include <cmath>

namespace {

// The distance fade of a voxel shape at depth u ahead of the camera; 1 for shapes that are never culled.
// The seen area a (in voxel faces, half of the three projected face areas) sets where fading starts.
float shapeFade(const Shape& shape, const Body* body, const TVec3& toShape, float depth)
{
    if ((shape.Entity::flags & EntityNoCull) != 0 ||
        (body != nullptr && (body->Entity::flags & EntityNoCull) != 0))
        return 1.0f;
    const float length = std::sqrt(dot(toShape, toShape));
    const TVec3 d = length > 0.0f ? toShape * (1.0f / length) : TVec3(0.0f, 0.0f, 1.0f);
    TTransform pose;
    shape.worldTransform(pose);
    TVec3 axisX, axisY, axisZ;
    pose.rotation.rotate(axisX, TVec3(1.0f, 0.0f, 0.0f));
    pose.rotation.rotate(axisY, TVec3(0.0f, 1.0f, 0.0f));
    pose.rotation.rotate(axisZ, TVec3(0.0f, 0.0f, 1.0f));
    const float nx = float(shape.volume->sizeX), ny = float(shape.volume->sizeY), nz = float(shape.volume->sizeZ);
    const float area = 0.5f * (std::fabs(dot(axisY, d)) * nz * nx + std::fabs(dot(axisX, d)) * ny * nz +
                               std::fabs(dot(axisZ, d)) * ny * nx);
    float visible = area > 10.0f ? area : 10.0f;
    if (body != nullptr && body->dynamic && shape.firstJoint != nullptr)
        visible *= 2.0f;
    if (!(depth > visible))
        return 1.0f;
    float r = 0.1f * (depth - visible);
    r = r < 0.0f ? 0.0f : (r > 1.0f ? 1.0f : r);
    const float awake = float(body != nullptr ? body->awakeCountdown.load(std::memory_order_relaxed) : 0) / 60.0f;
    const float fade = std::sqrt(1.0f - r) + awake;
    return fade < 1.0f ? fade : 1.0f;
}

// Out-of-view debris the scene may drop: a piece split off by breaking, alone on its dynamic body.
bool isDroppableDebris(const Shape& shape, const Body* body)
{
    if (body == nullptr || (shape.flags & ShapeDebris) == 0 || !body->dynamic)
        return false;
    if ((shape.Entity::flags & EntitySplitOff) == 0 || (body->Entity::flags & EntitySplitOff) == 0)
        return false;
    TArray<Shape*, 2> shapes;
    body->getShapes(shapes);
    return shapes.count() == 1;
}

} // namespace

void VisibleLists::build(const TMat4& projection, const TMat4& view, RenderWorld* world)
{
    for (TArray<VisibleShape>& bucket : buckets)
        bucket.clear();
    convexShapes.clear();
    lights.clear();
    visibleCount = 0;

    setView(projection, view);
    const TVec3 position = eye;

    int queued = 0;
    for (Entity* entity : world->shapeEntities()) {
        Shape* shape = static_cast<Shape*>(entity);
        Body* body = shape->body();
        if (!boxInFrustum(shape->worldBounds)) {
            if (queued < maxDebrisRemovals && isDroppableDebris(*shape, body)) {
                world->queueBodyRemoval(body);
                queued++;
            }
            continue;
        }
        if (shape->volume != nullptr) {
            const VoxelVolume& volume = *shape->volume;
            if (volume.sizeX == 0 || volume.sizeY == 0 || volume.sizeZ == 0)
                continue;
            const TVec3 center = (shape->worldBounds.min + shape->worldBounds.max) * 0.5f;
            const TVec3 toShape = center - position;
            const float depth = dot(toShape, forward);
            const float fade = shapeFade(*shape, body, toShape, depth);
            if (fade < 0.1f)
                continue;
            const float slice = std::trunc(depth / bucketMetres);
            const int bucket = slice > 0.0f ? (slice < float(bucketCount - 1) ? int(slice) : bucketCount - 1) : 0;
            buckets[bucket].append({shape, fade, depth});
        } else if (shape->convex != nullptr) {
            convexShapes.append(shape);
        }
        visibleCount++;
    }

    // Front to back within each slice, so that what stands behind the first shapes finds their depth.
    for (TArray<VisibleShape>& bucket : buckets) {
        std::stable_sort(bucket.begin(), bucket.end(),
                         [](const VisibleShape& a, const VisibleShape& b) { return a.depth < b.depth; });
    }

    levelLights.clear();
    world->collectLights(levelLights);
    for (const RenderLight& light : levelLights) {
        if (!light.enabled || light.emissiveScale == 0.0f)
            continue;
        TAabb box;
        light.volumeBounds.transformed(box, light.world);
        if (boxInFrustum(box))
            lights.append(light);
    }
}

void VisibleLists::setView(const TMat4& projection, const TMat4& view)
{
    TMat4 camera;
    mat4Inverse(view, camera);
    eye = TVec3(camera.m[12], camera.m[13], camera.m[14]);
    forward = TVec3(-camera.m[8], -camera.m[9], -camera.m[10]);
    projection.multiply(viewProjection, view);
    focalX = projection.m[0];
    focalY = projection.m[5];
}

int64_t VisibleLists::pathSteps(double path, float voxelSize)
{
    const double cell = 4.0 * double(voxelSize);
    // A box or an eye that is not finite, or no cell: the worst a ray may take, the program's cap.
    constexpr int64_t stepCap = 4096;
    if (!std::isfinite(path) || !(cell > 0.0))
        return stepCap;
    return std::min(1 + int64_t(std::ceil(std::max(path, 0.0) / cell)), stepCap);
}

int64_t VisibleLists::seeThroughSteps(double path, float voxelSize)
{
    const int64_t hit = pathSteps(path, voxelSize);
    constexpr int64_t stepCap = 4096;
    if (!std::isfinite(path) || !(voxelSize > 0.0f))
        return stepCap;
    // Two passes a voxel on the half of the pixels that walk through.
    const double walk = std::ceil(std::max(path, 0.0) / double(voxelSize));
    return std::min(hit + int64_t(std::min(walk, double(stepCap))), stepCap);
}

bool VisibleLists::boxInFrustum(const TAabb& box) const
{
    TVec3 corners[8];
    box.corners(corners);
    int outside[6] = {};
    for (const TVec3& corner : corners) {
        const TVec4 clip = viewProjection * TVec4(corner.x, corner.y, corner.z, 1.0f);
        outside[0] += clip.x > clip.w;
        outside[1] += clip.x < -clip.w;
        outside[2] += clip.y > clip.w;
        outside[3] += clip.y < -clip.w;
        outside[4] += clip.z > clip.w;
        outside[5] += clip.z < -clip.w;
    }
    for (int count : outside) {
        if (count == 8)
            return false;
    }
    return true;
}

int64_t VisibleLists::spherePixels(const TVec3& center, float radius, int width, int height) const
{
    const double view = double(width > 0 ? width : 0) * double(height > 0 ? height : 0);
    const TVec4 clip = viewProjection * TVec4(center.x, center.y, center.z, 1.0f);
    const bool finite = std::isfinite(clip.x) && std::isfinite(clip.y) && std::isfinite(clip.w) &&
                        std::isfinite(radius);
    if (!finite)
        return int64_t(view);
    // clip.w is the depth ahead of the camera: a sphere wholly behind it covers nothing, one about the
    // camera may cover it all.
    if (clip.w < -radius)
        return 0;
    if (clip.w <= radius || clip.w <= 0.0f)
        return int64_t(view);
    const double r = radius > 0.0f ? double(radius) : 0.0;
    const double x = double(clip.x) / clip.w, y = double(clip.y) / clip.w;
    const double hx = r * std::fabs(focalX) / clip.w, hy = r * std::fabs(focalY) / clip.w;
    const double x0 = std::max(x - hx, -1.0), x1 = std::min(x + hx, 1.0);
    const double y0 = std::max(y - hy, -1.0), y1 = std::min(y + hy, 1.0);
    if (!(x0 < x1) || !(y0 < y1))
        return 0;
    return int64_t((x1 - x0) * (y1 - y0) * 0.25 * view);
}

int64_t VisibleLists::boxPixels(const TAabb& box, int width, int height) const
{
    return spherePixels((box.min + box.max) * 0.5f, length(box.max - box.min) * 0.5f, width, height);
}

int64_t VisibleLists::orientedBoxPixels(const TTransform& pose, const TVec3& size, int width, int height) const
{
    const double view = double(width > 0 ? width : 0) * double(height > 0 ? height : 0);
    // The corners in clip space: corner k lies at size's x, y, z where bits 1, 2, 4 of k are set.
    TVec4 clip[8];
    for (int k = 0; k < 8; k++) {
        const TVec3 local((k & 1) ? size.x : 0.0f, (k & 2) ? size.y : 0.0f, (k & 4) ? size.z : 0.0f);
        const TVec3 world = transformPoint(pose, local);
        clip[k] = viewProjection * TVec4(world.x, world.y, world.z, 1.0f);
        if (!std::isfinite(clip[k].x) || !std::isfinite(clip[k].y) || !std::isfinite(clip[k].z) ||
            !std::isfinite(clip[k].w))
            return int64_t(view);
    }
    // Before the near plane where z + w >= 0 (and w > 0 there for a perspective projection).
    auto before = [](const TVec4& c) { return c.z + c.w; };
    double x0 = 1e30, x1 = -1e30, y0 = 1e30, y1 = -1e30;
    bool any = false;
    auto include = [&](const TVec4& c) {
        if (!(c.w > 0.0f))
            return;
        const double x = double(c.x) / c.w, y = double(c.y) / c.w;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
        any = true;
    };
    for (int k = 0; k < 8; k++) {
        if (before(clip[k]) >= 0.0f)
            include(clip[k]);
        // Each edge from k to a corner one bit higher, cut where it passes the near plane.
        for (int bit = 1; bit < 8; bit <<= 1) {
            if (k & bit)
                continue;
            const TVec4& a = clip[k];
            const TVec4& b = clip[k | bit];
            const float da = before(a), db = before(b);
            if ((da < 0.0f) == (db < 0.0f))
                continue;
            const float t = da / (da - db);
            include(TVec4(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                          a.w + (b.w - a.w) * t));
        }
    }
    if (!any)
        return 0;
    x0 = std::max(x0, -1.0);
    x1 = std::min(x1, 1.0);
    y0 = std::max(y0, -1.0);
    y1 = std::min(y1, 1.0);
    if (!(x0 < x1) || !(y0 < y1))
        return 0;
    return int64_t(std::ceil((x1 - x0) * (y1 - y0) * 0.25 * view));
}

int64_t VisibleLists::worldBoxPixels(const TAabb& box, int width, int height) const
{
    return orientedBoxPixels(TTransform(box.min, TQuat()), box.max - box.min, width, height);
}

int64_t VisibleLists::boxMarchSteps(const TTransform& pose, const TVec3& size, float voxelSize, bool seeThrough) const
{
    const double path = boxMarchPath(pose, size);
    return seeThrough ? seeThroughSteps(path, voxelSize) : pathSteps(path, voxelSize);
}

double VisibleLists::boxMarchPath(const TTransform& pose, const TVec3& size) const
{
    const TVec3 e = inverseTransformPoint(pose, eye);
    const float sides[3] = {size.x, size.y, size.z};
    const float at[3] = {e.x, e.y, e.z};
    float gap[3], far[3];
    for (int i = 0; i < 3; i++) {
        const float side = std::max(sides[i], 0.0f);
        gap[i] = at[i] < 0.0f ? -at[i] : (at[i] > side ? at[i] - side : 0.0f);
        far[i] = std::max(std::fabs(at[i]), std::fabs(at[i] - side));
    }
    const double farthest = std::sqrt(double(far[0]) * far[0] + double(far[1]) * far[1] + double(far[2]) * far[2]);
    const double nearest = std::sqrt(double(gap[0]) * gap[0] + double(gap[1]) * gap[1] + double(gap[2]) * gap[2]);
    const double diagonal =
        std::sqrt(double(sides[0]) * sides[0] + double(sides[1]) * sides[1] + double(sides[2]) * sides[2]);
    double path = std::min(diagonal, farthest - nearest);
    for (int i = 0; i < 3; i++) {
        if (gap[i] > 0.0f)
            path = std::min(path, double(std::max(sides[i], 0.0f)) * farthest / double(gap[i]));
    }
    // A ray of the view leans from the forward direction by at most the frustum's corner: its share along
    // forward is at least c. Its path through the box goes no farther along forward than the box's extent
    // along it, so the path is at most that extent over c: a tall, thin column beside the eye costs a few
    // steps, whatever its height.
    TVec3 f;
    pose.rotation.inverseRotate(f, forward);
    const double extent = double(std::max(sides[0], 0.0f)) * std::fabs(f.x) +
                          double(std::max(sides[1], 0.0f)) * std::fabs(f.y) +
                          double(std::max(sides[2], 0.0f)) * std::fabs(f.z);
    const double tanX = focalX != 0.0f ? 1.0 / double(focalX) : 0.0, tanY = focalY != 0.0f ? 1.0 / double(focalY) : 0.0;
    const double c = 1.0 / std::sqrt(1.0 + tanX * tanX + tanY * tanY);
    if (c > 0.0)
        path = std::min(path, extent / c);
    return path;
}

int64_t VisibleLists::shapeCost(const Shape& shape, int width, int height) const
{
    const VoxelVolume* volume = shape.volume;
    if (!volume)
        return worldBoxPixels(shape.worldBounds, width, height);
    TTransform pose;
    shape.worldTransform(pose);
    const TVec3 size(volume->textureResolution[0] * volume->voxelSize, volume->textureResolution[1] * volume->voxelSize,
                     volume->textureResolution[2] * volume->voxelSize);
    return orientedBoxPixels(pose, size, width, height) *
           boxMarchSteps(pose, size, volume->voxelSize, volume->seeThrough);
}

float VisibleLists::boxDepth(const TAabb& box) const
{
    return dot((box.min + box.max) * 0.5f - eye, forward);
}
