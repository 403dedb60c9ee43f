// The edit view's gizmos: the walk over the document that draws each entity in lines, queues its voxel
// volumes and water, and finds what lies under the mouse; the line primitives; the axis gizmos.
#include "editor/Editor.h"

#include "core/geometry/TAabb.h"
#include "core/math/TMat4.h"
#include "editor/EditorEntityType.h"
#include "editor/Entity.h"
#include "editor/EntityKinds.h"
#include "editor/PropertyRef.h"
#include "editor/VoxelShapeList.h"
#include "game/Camera.h"
#include "voxel/VoxelVolume.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float pi = 3.14159265358979f;

TVec3 rotatedBy(const TQuat& q, const TVec3& v)
{
    TVec3 out;
    q.rotate(out, v);
    return out;
}

TTransform composed(const TTransform& parent, const TTransform& local)
{
    TTransform out;
    parent.multiply(out, local);
    return out;
}

TColor brighter(const TColor& c)
{
    return TColor(std::min(c.r * 1.2f, 1.0f), std::min(c.g * 1.2f, 1.0f), std::min(c.b * 1.2f, 1.0f), c.a);
}

// The colour of an entity's lines by its kind; white for kinds without one.
TColor kindColor(int type)
{
    switch (type) {
    case EditorGroup: return TColor(1.0f, 1.0f, 0.0f, 1.0f);
    case EditorCompound: return TColor(1.0f, 0.7f, 0.5f, 1.0f);
    case EditorVox:
    case EditorVoxBox:
    case EditorPrismel: return TColor(0.0f, 1.0f, 1.0f, 1.0f);
    case EditorVoxScript:
    case EditorScript: return TColor(1.0f, 0.5f, 0.0f, 1.0f);
    case EditorLight: return TColor(1.0f, 0.0f, 1.0f, 1.0f);
    case EditorJoint: return TColor(0.0f, 0.5f, 1.0f, 1.0f);
    case EditorWater: return TColor(0.0f, 0.2f, 1.0f, 1.0f);
    case EditorTrigger: return TColor(0.5f, 1.0f, 0.0f, 1.0f);
    case EditorRope: return TColor(0.5f, 0.7f, 0.4f, 1.0f);
    case EditorBoundary: return TColor(1.0f, 1.0f, 0.0f, 1.0f);
    default: return TColor(1.0f, 1.0f, 1.0f, 1.0f);
    }
}

bool isEmptyOnAnAxis(const TAabb& box)
{
    return !(box.max.x > box.min.x) || !(box.max.y > box.min.y) || !(box.max.z > box.min.z);
}

} // namespace

void Editor::addLine(const TVec3& from, const TVec3& to, const TColor& color, bool thick)
{
    TMesh& mesh = thick ? thickLines : thinLines;
    // The meshes get their format with the view's resources; a headless editor collects nothing.
    if (mesh.format.getCount() == 0)
        return;
    const uint32_t first = uint32_t(mesh.vertices.getCount());
    mesh.vertices.beginVertex();
    mesh.vertices.put(from);
    mesh.vertices.put(color);
    mesh.vertices.beginVertex();
    mesh.vertices.put(to);
    mesh.vertices.put(color);
    mesh.indices.addLine(first, first + 1);
}

void Editor::addBox(const TTransform& pose, const TVec3& halfExtents, const TColor& color, bool thick)
{
    TVec3 corners[8];
    for (int i = 0; i < 8; i++) {
        const TVec3 local((i & 1) ? halfExtents.x : -halfExtents.x, (i & 2) ? halfExtents.y : -halfExtents.y,
                          (i & 4) ? halfExtents.z : -halfExtents.z);
        corners[i] = pose.position + rotatedBy(pose.rotation, local);
    }
    static const int edges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7}, {7, 6}, {6, 4},
                                     {0, 4}, {1, 5}, {3, 7}, {2, 6}};
    for (const auto& edge : edges)
        addLine(corners[edge[0]], corners[edge[1]], color, thick);
}

void Editor::addCircle(const TVec3& centre, float radius, const TColor& color, bool thick)
{
    const TQuat facing = camera ? camera->pose.rotation : TQuat();
    TVec3 previous = centre + rotatedBy(facing, TVec3(radius, 0.0f, 0.0f));
    for (int i = 1; i <= 32; i++) {
        const float a = float(i) * 2.0f * pi / 32.0f;
        const TVec3 point = centre + rotatedBy(facing, TVec3(std::cos(a) * radius, std::sin(a) * radius, 0.0f));
        addLine(previous, point, color, thick);
        previous = point;
    }
}

void Editor::drawAxisGizmo(const TVec3& origin, const TVec3& xEnd, const TVec3& yEnd, const TVec3& zEnd, int mode)
{
    const TVec3 ends[3] = {xEnd, yEnd, zEnd};
    if (dragMode == dragNone) {
        for (int axis = 0; axis < 3; axis++) {
            if (!pickSegment(origin, ends[axis]))
                continue;
            gizmoDragOrigin = origin;
            gizmoAxis = axis;
            const TVec3 direction = ends[axis] - origin;
            gizmoAxisDirection = lengthSquared(direction) > 0.0f ? normalize(direction) : g_axisZ;
            gizmoMode = mode;
            hovered = nullptr;
            break;
        }
    }
    const TColor normal[3] = {TColor(0.8f, 0.0f, 0.0f, 1.0f), TColor(0.0f, 0.8f, 0.0f, 1.0f), TColor(0.0f, 0.0f, 0.8f, 1.0f)};
    const TColor picked(1.0f, 1.0f, 0.0f, 1.0f);
    for (int axis = 0; axis < 3; axis++)
        addLine(origin, ends[axis], gizmoAxis == axis && gizmoMode == mode ? picked : normal[axis], true);
}

void Editor::drawRotateGizmo(const TVec3& origin, const TQuat& axes)
{
    // A ring about each axis, a fifth of the camera distance across, of 32 segments.
    const float radius = std::max(0.2f * length(pickRayOrigin - origin), 0.01f);
    const TColor normal[3] = {TColor(0.8f, 0.0f, 0.0f, 1.0f), TColor(0.0f, 0.8f, 0.0f, 1.0f), TColor(0.0f, 0.0f, 0.8f, 1.0f)};
    const TColor picked(1.0f, 1.0f, 0.0f, 1.0f);
    for (int axis = 0; axis < 3; axis++) {
        TVec3 u, v, w;
        axes.axis(u, (axis + 1) % 3);
        axes.axis(v, (axis + 2) % 3);
        axes.axis(w, axis);
        bool hit = false;
        TVec3 points[33];
        for (int i = 0; i <= 32; i++) {
            const float a = float(i) * 2.0f * pi / 32.0f;
            points[i] = origin + (u * std::cos(a) + v * std::sin(a)) * radius;
            if (i > 0 && !hit && dragMode == dragNone && gizmoAxis < 0 && pickSegment(points[i - 1], points[i]))
                hit = true;
        }
        if (hit) {
            gizmoDragOrigin = origin;
            gizmoAxis = axis;
            gizmoAxisDirection = w;
            gizmoMode = 2;
            hovered = nullptr;
        }
        const TColor color = gizmoAxis == axis && gizmoMode == 2 ? picked : normal[axis];
        for (int i = 1; i <= 32; i++)
            addLine(points[i - 1], points[i], color, true);
    }
}

void Editor::drawEntity(const TTransform& parentWorld, Entity* e)
{
    if (!isLayerVisible(e) || (e->hidden && !showHidden))
        return;
    // A trigger shows only when it or an ancestor is selected; a location under a rope only while that
    // rope is current or holds current.
    if (e->type == EditorTrigger && !isSelectedOrInSelection(e))
        return;
    if (e->type == EditorLocation) {
        Entity* rope = e->parent;
        while (rope && rope->type != EditorRope)
            rope = rope->parent;
        if (rope && !isCurrentWithin(rope))
            return;
    }

    const TTransform world = composed(parentWorld, e->transform);
    bool selected = false;
    for (Entity* s : selection)
        selected = selected || s == e;
    const bool emphasis = selected || e == hot;
    TColor color = kindColor(e->type);
    if (emphasis)
        color = brighter(color);
    color.a = e->hidden ? 0.5f : 1.0f;

    // The content box of a selected entity, or of the children of current.
    const bool near = (e->parent && e->parent == current) ||
                      (e->type == EditorCompound && isCurrentWithin(e));
    if ((selected || near) && e != root && !e->hidden) {
        TAabb bounds;
        e->localBounds(bounds);
        if (!isEmptyOnAnAxis(bounds)) {
            const TVec3 centre = (bounds.min + bounds.max) * 0.5f;
            const TVec3 half = (bounds.max - bounds.min) * 0.5f;
            const TTransform boxPose(world.position + rotatedBy(world.rotation, centre), world.rotation);
            TColor boxColor = color;
            boxColor.a = 0.5f;
            if (pickBox(boxPose, half)) {
                boxColor.a = 1.0f;
                hovered = e;
            }
            addBox(boxPose, half, boxColor, false);
        }
    }

    // The kind's own gizmo, unless it lies inside an unselected prefab instance.
    if (instancesSelected(e->parent)) {
        switch (e->type) {
        case EditorScene: {
            const TVec3 size = PropertyRef{&e->properties, "shadowVolume"}.toVec3() * 0.5f;
            if (std::isfinite(size.x) && std::isfinite(size.y) && std::isfinite(size.z))
                addBox(TTransform(world.position + TVec3(0.0f, size.y, 0.0f), TQuat()), size,
                       TColor(1.0f, 1.0f, 1.0f, 0.2f), false);
            break;
        }
        case EditorLight:
            addCircle(world.position, PropertyRef{&e->properties, "size"}.toVec2().x, color, emphasis);
            break;
        case EditorSpawnPoint:
            addCircle(world.position, 0.3f, TColor(0.0f, 1.0f, 0.0f, color.a), false);
            break;
        case EditorLocation:
            addBox(world, TVec3(0.1f, 0.1f, 0.1f), color, emphasis);
            addLine(world.position, world.position + rotatedBy(world.rotation, TVec3(0.0f, 0.0f, -0.5f)), color, emphasis);
            break;
        case EditorEnemy:
            addBox(world, TVec3(1.0f, 1.0f, 1.0f), color, false);
            break;
        default:
            break;
        }
    }

    // The voxel previews.
    if (VoxelShapeList* shapes = e->voxelShapes()) {
        for (int i = 0; i < shapes->volumes.count(); i++) {
            TMat4 matrix;
            mat4FromTransform(matrix, composed(world, shapes->transforms[i]));
            volumeQueue.append(shapes->volumes[i]);
            volumeMatrices.append(matrix);
            volumeColors.append(TColor(1.0f, 1.0f, 1.0f, color.a));
        }
    }

    if (e->broken) {
        const TColor red(1.0f, 0.0f, 0.0f, 1.0f);
        if (pickBox(world, TVec3(0.2f, 0.2f, 0.2f)))
            hovered = e;
        addBox(world, TVec3(0.2f, 0.2f, 0.2f), red, emphasis);
    }

    for (Entity* child : e->children)
        drawEntity(world, child);
}
