// The edit view's gizmos: the walk over the document that draws each entity in lines, queues its voxel
// volumes and water, and finds what lies under the mouse; the line primitives; the axis gizmos.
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
#include "gameplay/Light.h"
#include "render/LineBatch.h"
#include "voxel/VoxelVolume.h"

#include <algorithm>
#include <cmath>

namespace {

// Draws the document as lines by walking the tree from parent to child, composing world poses on
// the way, and tests the same shapes against the mouse as it draws them. A hit sets the shared
// hovered entity, and a later hit replaces an earlier one. Voxel volumes and water meshes are not
// drawn here but appended to queues of parallel arrays, whose entries must stay matched by index.
// The axis and rotate gizmos clear hovered when the mouse is on them and record the axis, origin
// and mode that a drag needs.
constexpr float pi = 3.14159265358979f;

TTransform composed(const TTransform& parent, const TTransform& local)
{
    TTransform out;
    parent.multiply(out, local);
    return out;
}

// The entity colour: selection colours first, then the kind colours, which apply either way; hot or
// selected entities brightened by 1.2 (each channel kept within 1, as packing clamps it).
TColor entityColor(const DocEntity* e, bool selected, bool emphasis)
{
    // White remains for kinds that neither the selection colours nor the switch below name.
    TColor c(1.0f, 1.0f, 1.0f, 1.0f);
    if (selected) {
        if (e->type == EditorGroup)
            c = TColor(1.0f, 1.0f, 0.0f, 1.0f);
        else if (e->type == EditorVoxScript)
            c = TColor(1.0f, 0.5f, 0.0f, 1.0f);
        else if (e->isShape())
            c = TColor(0.0f, 1.0f, 1.0f, 1.0f);
    }
    // Runs after the selection colours and overrides them, so a selected light stays magenta;
    // groups and voxel scripts are not listed and keep theirs.
    switch (e->type) {
    case EditorCompound: c = TColor(1.0f, 0.7f, 0.5f, 1.0f); break;
    case EditorLight: c = TColor(1.0f, 0.0f, 1.0f, 1.0f); break;
    case EditorSpawnPoint:
    case EditorLocation: c = TColor(0.0f, 1.0f, 0.0f, 1.0f); break;
    case EditorEnemy: c = TColor(1.0f, 0.0f, 0.0f, 1.0f); break;
    case EditorJoint: c = TColor(0.0f, 0.5f, 1.0f, 1.0f); break;
    case EditorWater: c = TColor(0.0f, 0.2f, 1.0f, 1.0f); break;
    case EditorTrigger: c = TColor(0.5f, 1.0f, 0.0f, 1.0f); break;
    case EditorRope: c = TColor(0.5f, 0.7f, 0.4f, 1.0f); break;
    case EditorBoundary: c = TColor(1.0f, 1.0f, 0.0f, 1.0f); break;
    default: break;
    }
    // Alpha is left alone. A compound's 0.7 becomes 0.84, while channels already at 1 cannot get
    // brighter.
    if (emphasis)
        c = TColor(std::min(c.r * 1.2f, 1.0f), std::min(c.g * 1.2f, 1.0f), std::min(c.b * 1.2f, 1.0f), c.a);
    return c;
}

// The negated comparisons make a flat box, an inverted one and one with NaN bounds all count as
// empty.
bool isEmptyOnAnAxis(const TAabb& box)
{
    return !(box.max.x > box.min.x) || !(box.max.y > box.min.y) || !(box.max.z > box.min.z);
}

// Reads one number of a property that may hold several, so "size" with index 1 is its second.
// Infinities and NaN become 0, which keeps them out of the line vertices.
float number(DocEntity* e, const char* name, int index)
{
    const float value = e->properties.get(name).token(index).toFloat();
    return std::isfinite(value) ? value : 0.0f;
}

// Compares the "type" property, such as "cone" or "hinge", which is separate from the entity kind
// in e->type.
bool isType(DocEntity* e, const char* type)
{
    return e->properties.get("type") == type;
}

} // namespace

// Thickness is chosen by batch, not per line, so thick and thin lines are collected apart.
void EditorView::addLine(const TVec3& from, const TVec3& to, const TColor& color, bool thick)
{
    appendLine(thick ? thickLines : thinLines, from, color, to, color);
}

void EditorView::addBox(const TTransform& pose, const TVec3& halfExtents, const TColor& color, bool thick)
{
    TVec3 corners[8];
    boxCorners(pose, halfExtents, corners);
    for (const auto& edge : boxEdges)
        addLine(corners[edge[0]], corners[edge[1]], color, thick);
}

// The circle lies across the view, turned with the camera, so it looks round from anywhere and can
// stand for a sphere. Without a camera it lies in the world's xy plane.
void EditorView::addCircle(const TVec3& centre, float radius, const TColor& color, bool thick)
{
    const TQuat facing = camera ? camera->pose.rotation : TQuat();
    TVec3 previous = centre + rotated(facing, TVec3(radius, 0.0f, 0.0f));
    // Step 32 is a full turn, so the last segment ends at the starting point and closes the
    // circle.
    for (int i = 1; i <= 32; i++) {
        const float a = float(i) * 2.0f * pi / 32.0f;
        const TVec3 point = centre + rotated(facing, TVec3(std::cos(a) * radius, std::sin(a) * radius, 0.0f));
        addLine(previous, point, color, thick);
        previous = point;
    }
}

void EditorView::addCone(const TTransform& apex, float radius, float halfAngle, const TColor& color, bool thick)
{
    const auto point = [&](const TVec3& local) { return apex.position + rotated(apex.rotation, local); };
    TVec3 ring[16];
    for (int i = 0; i < 16; i++) {
        const float a = float(i) * 2.0f * pi / 16.0f;
        ring[i] = point(TVec3(std::cos(a) * radius * std::sin(halfAngle), std::sin(a) * radius * std::sin(halfAngle),
                              radius * std::cos(halfAngle)));
    }
    for (int i = 0; i < 16; i++)
        addLine(ring[(i + 1) % 16], ring[i], color, thick);
    for (int i = 0; i < 16; i++)
        addLine(apex.position, ring[i], color, thick);
    // Sixteen arcs over the rounded end, each from the axis (polar 0) to the rim (polar =
    // halfAngle). Every point is radius away from the apex, so the arcs meet the ring drawn above.
    for (int k = 0; k < 16; k++) {
        const float meridian = float(k) * 2.0f * pi / 16.0f;
        const auto capPoint = [&](int l) {
            const float polar = float(l) * halfAngle / 16.0f;
            return point(TVec3(std::cos(meridian) * std::sin(polar), std::sin(meridian) * std::sin(polar),
                               std::cos(polar)) * radius);
        };
        for (int l = 0; l < 16; l++)
            addLine(capPoint(l), capPoint(l + 1), color, thick);
    }
}

// The ends are points, not directions, and set the relative lengths of the arms. At a distance of
// 20 the scale is 2, so an end 1 away from origin is drawn 2 away.
void EditorView::drawAxisGizmo(const TVec3& origin, const TVec3& xEnd, const TVec3& yEnd, const TVec3& zEnd, int mode)
{
    // A tenth of the distance to the camera: the gizmo keeps its size on the screen.
    const float s = 0.1f * length(pickRayOrigin - origin);
    const TVec3 ends[3] = {origin + (xEnd - origin) * s, origin + (yEnd - origin) * s, origin + (zEnd - origin) * s};
    // Picking stops during a drag, so the axis being dragged cannot change when the mouse passes
    // over another.
    if (dragMode == dragNone) {
        for (int axis = 0; axis < 3; axis++) {
            // The first arm hit wins, in the order x, y, z.
            if (!pickSegment(origin, ends[axis]))
                continue;
            gizmoDragOrigin = origin;
            gizmoAxis = axis;
            const TVec3 direction = (axis == 0 ? xEnd : axis == 1 ? yEnd : zEnd) - origin;
            // An end that coincides with the origin has no direction to normalize, so the z axis
            // stands in.
            gizmoAxisDirection = lengthSquared(direction) > 0.0f ? normalize(direction) : g_axisZ;
            // The gizmo takes precedence over an entity found under the mouse before it.
            hovered = nullptr;
            gizmoMode = mode;
            break;
        }
    }
    const TColor highlighted[3] = {TColor(1.0f, 0.5f, 0.5f, 1.0f), TColor(0.5f, 1.0f, 0.5f, 1.0f),
                                   TColor(0.5f, 0.5f, 1.0f, 1.0f)};
    const TColor normal[3] = {TColor(0.7f, 0.0f, 0.0f, 1.0f), TColor(0.0f, 0.5f, 0.0f, 1.0f), TColor(0.0f, 0.0f, 0.8f, 1.0f)};
    // Both axis and mode must match, because gizmos of other modes share gizmoAxis and would light
    // up along with this one.
    for (int axis = 0; axis < 3; axis++)
        addLine(origin, ends[axis], gizmoAxis == axis && gizmoMode == mode ? highlighted[axis] : normal[axis], true);
}

void EditorView::drawRotateGizmo(const TVec3& origin, const TQuat& axes)
{
    // A ring about each axis, a fifth of the camera distance across, of 32 segments.
    const float radius = std::max(0.2f * length(pickRayOrigin - origin), 0.01f);
    const TColor normal[3] = {TColor(0.8f, 0.0f, 0.0f, 1.0f), TColor(0.0f, 0.8f, 0.0f, 1.0f), TColor(0.0f, 0.0f, 0.8f, 1.0f)};
    const TColor picked(1.0f, 1.0f, 0.0f, 1.0f);
    for (int axis = 0; axis < 3; axis++) {
        TVec3 u, v, w;
        // The two following axes in cyclic order span the ring (y and z for x, z and x for y), so
        // the angle grows in the same sense about each axis.
        axes.axis(u, (axis + 1) % 3);
        axes.axis(v, (axis + 2) % 3);
        axes.axis(w, axis);
        bool hit = false;
        // One more point than segments: the last repeats the first and closes the ring.
        TVec3 points[33];
        for (int i = 0; i <= 32; i++) {
            const float a = float(i) * 2.0f * pi / 32.0f;
            points[i] = origin + (u * std::cos(a) + v * std::sin(a)) * radius;
            // Tested only while no axis is taken, so an arm already hit keeps the mouse, and after
            // one ring is hit the later rings are not tested.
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

// Each early return also leaves out everything below the entity, so a hidden parent hides its
// children whatever their own flags say.
void EditorView::drawEntity(const TTransform& parentWorld, DocEntity* e)
{
    // Not shown: entities on hidden layers, hidden ones unless asked for, the points of a rope outside the
    // current one, and triggers that are not selected.
    if (!mEditor.isLayerVisible(e) || (e->hidden && !viewOptions.showHidden))
        return;
    if (e->type == EditorLocation) {
        // Searches the whole way up, so a location nested deeper in a rope is still found to
        // belong to it. One outside any rope passes this test.
        DocEntity* rope = e->parent;
        while (rope && rope->type != EditorRope)
            rope = rope->parent;
        if (rope && !mEditor.isCurrentWithin(rope))
            return;
    }
    if (e->type == EditorTrigger && !mEditor.isSelectedOrInSelection(e))
        return;

    // Its pose in the world, and its colour by kind and selection, brighter when selected or hot.
    const TTransform world = composed(parentWorld, e->transform);
    bool selected = false;
    for (DocEntity* s : mEditor.selection)
        selected = selected || s == e;
    // Brightness follows hot and not hovered, which this walk is still changing.
    const bool emphasis = selected || e == hot;
    TColor color = entityColor(e, selected, emphasis);

    // The content box of a selected entity, or of one near the current one (hover-tested then).
    if (e != mEditor.root && !e->hidden) {
        // Near means a direct child of the current entity, or a compound that has the current one
        // within it. A box drawn only because its entity is selected is not hover-tested.
        const bool near = (e->parent && e->parent == mEditor.current) ||
                          (e->type == EditorCompound && mEditor.isCurrentWithin(e));
        if (selected || near) {
            TAabb bounds;
            e->localBounds(bounds, mEditor.previewSources());
            if (!isEmptyOnAnAxis(bounds)) {
                const TVec3 centre = (bounds.min + bounds.max) * 0.5f;
                const TVec3 half = (bounds.max - bounds.min) * 0.5f;
                // The bounds are local and need not be centred on the origin: from (0, 0, 0) to
                // (2, 4, 2) the box is placed at (1, 2, 1), turned with the entity, with half
                // extents (1, 2, 1).
                const TTransform boxPose(world.position + rotated(world.rotation, centre), world.rotation);
                TColor boxColor = color;
                boxColor.a = 0.5f;
                // A content box is half transparent until the mouse hits it.
                if (near && pickBox(boxPose, half)) {
                    hovered = e;
                    boxColor.a = 1.0f;
                }
                addBox(boxPose, half, boxColor, false);
            }
        }
    }

    // The gizmo of its kind, faded for a hidden entity shown.
    color.a = e->hidden ? 0.5f : 1.0f;
    drawKindGizmo(e, world, color, emphasis);

    // The polygon handles of the current entity.
    TArray<TVec2, 16>* polygon = e == mEditor.current ? e->polygonVertices() : nullptr;
    if (polygon && !polygon->empty())
        drawPolygonHandles(e, world, *polygon, color);

    // The voxel previews, queued for the view's voxel pass.
    if (VoxelShapeList* shapes = e->voxelShapes(mEditor.previewSources())) {
        for (int i = 0; i < shapes->volumes.count(); i++) {
            TMat4 matrix;
            // The shape transforms are relative to the entity, so its world pose is applied to
            // each. The three appends belong together: one index must name the same volume, matrix
            // and colour.
            mat4FromTransform(matrix, composed(world, shapes->transforms[i]));
            volumeQueue.append(shapes->volumes[i]);
            volumeMatrices.append(matrix);
            volumeColors.append(color);
        }
    }

    // Content that failed to build: a red box to find it by.
    if (e->broken) {
        if (pickBox(world, TVec3(0.2f, 0.2f, 0.2f)))
            hovered = e;
        addBox(world, TVec3(0.2f, 0.2f, 0.2f), TColor(1.0f, 0.0f, 0.0f, 1.0f), false);
    }

    // Children come after their parent, so where both are hit the child is the one left in
    // hovered.
    for (DocEntity* child : e->children)
        drawEntity(world, child);
}

// Draws the shape that stands for the entity's kind and sets hovered when the mouse hits it. Sizes
// come straight from the properties, read anew at each call. Kinds not listed draw nothing here.
void EditorView::drawKindGizmo(DocEntity* e, const TTransform& world, const TColor& color, bool emphasis)
{
    const TVec3& p = world.position;
    const TQuat& r = world.rotation;
    const auto at = [&](const TVec3& local) { return p + rotated(r, local); };
    // Lights, joints, ropes, locations and screens inside an unselected prefab instance keep quiet.
    const bool instanceRule = mEditor.instancesSelected(e);
    switch (e->type) {
    case EditorLight: {
        if (!instanceRule)
            break;
        const float size = number(e, "size", 0);
        // Turns the full opening angle in degrees into half of it in radians, a factor of pi /
        // 360: 60 becomes 0.5236, which is 30 degrees.
        const float halfAngle = number(e, "angle", 0) * 0.008726646f;
        if (isType(e, "cone")) {
            addCone(world, size, halfAngle, color, emphasis);
            // The hover test uses a circle about the tip, not the outline of the cone.
            if (pickCircle(p, size))
                hovered = e;
        } else if (isType(e, "area")) {
            const TVec3 half(size * 0.5f, number(e, "size", 1) * 0.5f, 0.0f);
            addBox(world, half, color, emphasis);
            if (pickBox(world, half))
                hovered = e;
        } else {
            addCircle(p, size, color, emphasis);
            if (pickCircle(p, size))
                hovered = e;
        }
        // The reach can be far larger than the light itself, so it is shown for the current light
        // only.
        if (e != mEditor.current)
            break;
        float reach = number(e, "reach", 0);
        // A reach of 0 means none was given, so it is worked out from colour and scale. A negative
        // one is kept and rejected by the test below.
        if (reach == 0.0f)
            reach = ::Light::computeRange(PropertyRef{&e->properties, "color"}.toColor(), number(e, "scale", 0));
        // A black or unlit light reaches nowhere: nothing to draw.
        if (!(reach > 0.0f) || !std::isfinite(reach))
            break;
        const TColor reachColor(0.2f, 0.2f, 0.2f, 1.0f);
        if (isType(e, "cone")) {
            addCircle(p, number(e, "unshadowed", 0), TColor(0.4f, 0.0f, 0.0f, 1.0f), false);
            addCone(world, reach, halfAngle, reachColor, emphasis);
        } else if (isType(e, "area")) {
            // One over the square root of three, so a step of v along x, y and z has the length of
            // the reach: for 3, v is 1.732 and the slanted line is 3 long.
            const float v = reach * 0.57735026f;
            const float w = size * 0.5f, h = number(e, "size", 1) * 0.5f;
            const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            // One line from each corner of the panel, spreading outward and forward along +z.
            for (const auto& sign : signs)
                addLine(at(TVec3(sign[0] * w, sign[1] * h, 0.0f)), at(TVec3(sign[0] * (w + v), sign[1] * (h + v), v)),
                        color, false);
        } else {
            addCircle(p, reach, reachColor, emphasis);
        }
        break;
    }
    case EditorSpawnPoint:
        addCircle(p, 0.3f, TColor(0.0f, 1.0f, 0.0f, 1.0f), false);
        if (pickCircle(p, 0.3f))
            hovered = e;
        break;
    case EditorJoint: {
        if (!instanceRule)
            break;
        const float size = number(e, "size", 0);
        addCircle(p, size, color, emphasis);
        if (pickCircle(p, size))
            hovered = e;
        if (e != mEditor.current)
            break;
        const TColor axisColor(1.0f, 1.0f, 0.0f, 1.0f);
        const TString limits = e->properties.get("limits");
        if (isType(e, "hinge")) {
            addLine(p, at(TVec3(0.0f, 0.0f, 1.0f)), axisColor, true);
            if (limits.length() > 0) {
                // Hinge limits are in degrees, measured from local x towards local y about the z
                // axis: 90 puts the line's end at (0, 2, 0).
                const float low = number(e, "limits", 0) * 0.01745329f, high = number(e, "limits", 1) * 0.01745329f;
                addLine(p, at(TVec3(2.0f * std::cos(low), 2.0f * std::sin(low), 0.0f)), color, false);
                addLine(p, at(TVec3(2.0f * std::cos(high), 2.0f * std::sin(high), 0.0f)), color, false);
            }
        } else if (isType(e, "prismatic") || isType(e, "slider")) {
            addLine(p, at(TVec3(0.0f, 0.0f, 1.0f)), axisColor, true);
            if (limits.length() > 0) {
                // Sliding limits are distances along the local z axis, so "-1 2" puts cross marks
                // at z = -1 and z = 2.
                const float low = number(e, "limits", 0), high = number(e, "limits", 1);
                addLine(at(TVec3(0.0f, 0.0f, low)), at(TVec3(1.0f, 0.0f, low)), color, false);
                addLine(at(TVec3(0.0f, 0.0f, high)), at(TVec3(1.0f, 0.0f, high)), color, false);
            }
        }
        break;
    }
    case EditorRope: {
        if (!instanceRule)
            break;
        TVec3 ends[2];
        int found = 0;
        // Takes the first two locations among the direct children, in their order. The bound on
        // found also keeps the writes inside ends.
        for (int i = 0; i < e->children.count() && found < 2; i++) {
            if (e->children[i]->type == EditorLocation)
                ends[found++] = composed(world, e->children[i]->transform).position;
        }
        // A rope with fewer than two ends has no line to draw or hit.
        if (found < 2)
            break;
        if (e == mEditor.current) {
            addCircle(ends[0], number(e, "size", 0), color, emphasis);
            addCircle(ends[1], number(e, "size", 0), color, emphasis);
        }
        addLine(ends[0], ends[1], color, emphasis);
        if (pickSegment(ends[0], ends[1]))
            hovered = e;
        break;
    }
    case EditorWater: {
        // Without a preview mesh nothing is queued, so the four water arrays stay equally long.
        if (TMesh* mesh = mEditor.waterPreviewMesh(e)) {
            TMat4 matrix;
            mat4FromTransform(matrix, world);
            meshQueue.append(mesh);
            meshMatrices.append(matrix);
            meshColors.append(TColor(1.0f, 1.0f, 1.0f, 1.0f));
            TAabb local, box;
            e->localBounds(local, mEditor.previewSources());
            // The queued box is in world space, unlike the bounds it is made from.
            local.transformed(box, world);
            meshBoxes.append(box);
        }
        break;
    }
    case EditorTrigger: {
        if (isType(e, "sphere")) {
            const float size = number(e, "size", 0);
            addCircle(p, size, color, emphasis);
            if (pickCircle(p, size))
                hovered = e;
        } else if (isType(e, "box")) {
            const TVec3 half(number(e, "size", 0) * 0.5f, number(e, "size", 1) * 0.5f, number(e, "size", 2) * 0.5f);
            // The trigger stands on its origin, so the centre is raised by half the height along
            // its own y axis. Size "2 3 4" gives half extents 1, 1.5 and 2 and a centre 1.5 up.
            const TTransform box(p + rotated(r, TVec3(0.0f, half.y, 0.0f)), r);
            addBox(box, half, color, emphasis);
            if (pickBox(box, half))
                hovered = e;
        } else if (isType(e, "polygon")) {
            TArray<TVec2, 16>* polygon = e->polygonVertices();
            const int n = polygon ? polygon->count() : 0;
            // The remainder joins the last vertex to the first. With no vertices the loop does not
            // run, so there is no division by zero.
            for (int i = 0; i < n; i++) {
                const TVec2& a = (*polygon)[i];
                const TVec2& b = (*polygon)[(i + 1) % n];
                const TVec3 from = at(TVec3(a.x, 0.0f, a.y)), to = at(TVec3(b.x, 0.0f, b.y));
                addLine(from, to, color, emphasis);
                if (pickSegment(from, to))
                    hovered = e;
            }
        }
        break;
    }
    case EditorScene: {
        const TVec3 half = PropertyRef{&e->properties, "shadowVolume"}.toVec3() * 0.5f;
        // Stands on the scene's position and ignores its rotation. There is no hover test, as so
        // large a box would catch the mouse nearly everywhere.
        if (isFinite(half))
            addBox(TTransform(p + TVec3(0.0f, half.y, 0.0f), TQuat()), half, TColor(1.0f, 1.0f, 1.0f, 0.2f), false);
        break;
    }
    case EditorLocation:
        if (!instanceRule)
            break;
        addBox(world, TVec3(0.1f, 0.1f, 0.1f), color, false);
        // The line shows which way local +z points, since the small cube alone looks the same on
        // every side.
        addLine(p, at(TVec3(0.0f, 0.0f, 0.5f)), color, emphasis);
        if (pickBox(world, TVec3(0.1f, 0.1f, 0.1f)))
            hovered = e;
        break;
    case EditorScreen: {
        if (!instanceRule)
            break;
        // Width and height only: the panel is flat in its local z.
        const TVec3 half(number(e, "size", 0) * 0.5f, number(e, "size", 1) * 0.5f, 0.0f);
        addBox(world, half, color, emphasis);
        addLine(p, at(TVec3(0.0f, 0.0f, 0.5f)), color, emphasis);
        if (pickBox(world, half))
            hovered = e;
        break;
    }
    case EditorEnemy:
        addBox(world, TVec3(1.0f, 1.0f, 1.0f), color, false);
        if (pickBox(world, TVec3(1.0f, 1.0f, 1.0f)))
            hovered = e;
        break;
    default:
        break;
    }
}

// Works in three passes: find the edge under the mouse, let a vertex override it, then draw with
// both results known. The caller makes sure that the polygon is not empty.
void EditorView::drawPolygonHandles(DocEntity* e, const TTransform& world, const TArray<TVec2, 16>& polygon,
                                    const TColor& color)
{
    hoveredVertex = -1;
    hoveredEdge = -1;
    // Grows with the orbit distance so that the handles stay about the same size on screen: 50
    // away gives a half size of 0.1. Without a camera a distance of 10 is assumed, giving 0.02.
    const float h = (camera ? camera->orbitDistance : 10.0f) * 0.002f;
    const int n = polygon.count();
    const auto at = [&](int i) {
        // The polygon lies in the entity's ground plane, so a vertex's second coordinate is its
        // local z.
        return world.position + rotated(world.rotation, TVec3(polygon[i].x, 0.0f, polygon[i].y));
    };
    for (int i = 0; i < n; i++) {
        if (pickSegment(at(i), at((i + 1) % n)))
            hoveredEdge = i;
    }
    for (int i = 0; i < n; i++) {
        if (pickBox(TTransform(at(i), world.rotation), TVec3(h, h, h))) {
            // A vertex also touches the ends of two edges, so hitting it clears the edge; at most
            // one of the two indices is set afterwards.
            hoveredEdge = -1;
            hoveredVertex = i;
        }
    }
    for (int i = 0; i < n; i++) {
        // An edge hit also makes the entity itself hovered, not just its edge.
        if (pickSegment(at(i), at((i + 1) % n)))
            hovered = e;
        addLine(at(i), at((i + 1) % n), color, i == hoveredEdge);
        addBox(TTransform(at(i), world.rotation), TVec3(h, h, h),
               i == hoveredVertex ? TColor(1.0f, 0.0f, 0.0f, 1.0f) : color, false);
    }
}
