// The edit view's controls: the orbit camera, the mouse ray, selection by clicking, gizmo drags that
// move, turn or resize the selection, polygon vertex drags (one undo step each), and the undo, redo and
// save keys.
#include "editor/Editor.h"

#include "core/data/TUndoHistory.h"
#include "core/math/TMat4.h"
#include "core/system/Print.h"
#include "document/DocEntity.h"
#include "document/EditorEntityType.h"
#include "document/EntityKinds.h"
#include "document/PropertyRef.h"
#include "editor/EditorDrag.h"
#include "editor/EditorGui.h"
#include "editor/ImGuiInput.h"
#include "game/Camera.h"
#include "game/Game.h"

#include <algorithm>
#include <cmath>

namespace {

// Whether a mouse button went down this frame on one of the panels' windows, at the place where it went
// down: the mouse may have reached the panel within the frame, after the panels last said they take it.
bool pressedOnPanel(const Input& input, const EditorGui& gui)
{
    int x = input.getMouseX(), y = input.getMouseY();
    // Where the frame's events left the mouse before each press; a press without a move before it in the
    // frame is taken where the mouse is now.
    bool moved = false;
    int movedX = 0, movedY = 0;
    for (int i = 0; i < input.getEventCount(); i++) {
        const InputEvent* event = input.getEvent(i);
        if (event->kind == InputEventKind::MouseMoveTo) {
            moved = true;
            movedX = event->b;
            movedY = event->c;
        } else if (event->kind == InputEventKind::MouseDown && gui.covers(moved ? movedX : x, moved ? movedY : y)) {
            return true;
        }
    }
    return false;
}

} // namespace

float closestPointOnAxis(const TVec3& axisOrigin, const TVec3& axisDirection, const TVec3& rayOrigin,
                         const TVec3& rayDirection, bool& outValid)
{
    const TVec3 w0 = axisOrigin - rayOrigin;
    const float a = dot(axisDirection, axisDirection), b = dot(axisDirection, rayDirection);
    const float c = dot(rayDirection, rayDirection);
    const float d = dot(axisDirection, w0), e = dot(rayDirection, w0);
    const float denominator = a * c - b * b;
    // An axis seen end-on (parallel to the ray) has no one nearest point.
    outValid = denominator > 1e-6f * a * c && std::isfinite(denominator);
    return outValid ? (b * e - c * d) / denominator : 0.0f;
}

float angleAboutAxis(const TVec3& centre, const TVec3& axis, const TVec3& rayOrigin, const TVec3& rayDirection,
                     bool& outValid)
{
    const float facing = dot(rayDirection, axis);
    outValid = std::fabs(facing) > 1e-4f;
    if (!outValid)
        return 0.0f;
    const float t = dot(centre - rayOrigin, axis) / facing;
    const TVec3 offset = rayOrigin + rayDirection * t - centre;
    // Any two axes across the turning one measure the angle alike; only differences of it are used.
    const TVec3 helper = std::fabs(axis.x) < 0.9f ? g_axisX : g_axisY;
    const TVec3 u = normalize(cross(axis, helper));
    const TVec3 v = cross(axis, u);
    return std::atan2(dot(offset, v), dot(offset, u));
}

float snapToStep(float value, float step)
{
    if (!(step > 0.0f))
        return value;
    return std::floor(value / step + 0.5f) * step;
}

void EditorView::update(Input& frameInput)
{
    input = frameInput;
    if (!camera)
        return;
    const int width = g_game ? g_game->width() : 0, height = g_game ? g_game->height() : 0;
    // What the panels took last frame is theirs, and so is a press on a panel: the view neither turns nor
    // selects nor takes keys then.
    const EditorGui* gui = mEditor.panels.gui;
    const bool panelMouse = gui && (gui->wantsMouse || pressedOnPanel(input, *gui));
    viewKeysTaken = mEditor.panels.gui && mEditor.panels.gui->wantsKeyboard;
    if (panelMouse) {
        Input still;
        still = input;
        still.clear();
        still.beginFrame();
        camera->update(g_game ? g_game->frameTime() : 0.0f, still);
    } else {
        camera->update(g_game ? g_game->frameTime() : 0.0f, input);
    }
    if (width > 0 && height > 0) {
        const float aspect = float(width) / float(height);
        // The iso view shows at the orbit centre as much as the perspective view does there.
        if (viewOptions.isoView)
            mat4OrthographicHalfWidth(viewProjection.projection, aspect,
                                      camera->orbitDistance * std::tan(viewFov * 0.5f * 3.14159265358979f / 180.0f),
                                      viewNear, viewFar);
        else
            mat4Perspective(viewProjection.projection, aspect, viewFov, viewNear, viewFar);
    }
    viewProjection.setViewFromPose(camera->pose.position, camera->pose.rotation);
    setPickRay(input.getMousePos());

    // A vertex stays selected only on the entity it belongs to (the panels may have selected another).
    DocEntity* current = mEditor.current;
    if (dragMode == dragVertex && (!current || current->id != vertexOwnerId || !current->polygonVertices()))
        clearVertexSelection();

    const bool ctrl = viewKeyDown(KeyCode::Ctrl);
    const bool idle = dragMode == dragNone || (dragMode == dragVertex && !vertexDragging);
    if (idle && !viewKeysTaken) {
        // Taken when the letter went down with Ctrl held, even when both went up again within the frame.
        const auto pressedWith = [&](int key, int modifiers) { return shortcutPressed(input, key, modifiers); };
        const bool redo = pressedWith('z', ShortcutModifier::Ctrl | ShortcutModifier::Shift) ||
                          pressedWith('y', ShortcutModifier::Ctrl);
        const bool undo = !redo && pressedWith('z', ShortcutModifier::Ctrl);
        const bool save = pressedWith('s', ShortcutModifier::Ctrl);
        // The snapshot may hold another polygon: the selected vertex is let go first.
        if (redo || undo)
            clearVertexSelection();
        if (redo)
            mEditor.undoHistory->redo();
        else if (undo)
            mEditor.undoHistory->undo();
        else if (save && mEditor.levelPath.length() > 0)
            mEditor.saveInPlace();
    }

    if (input.isMousePressed(1) && idle && !panelMouse) {
        TArray<TVec2, 16>* polygon = mEditor.current ? mEditor.current->polygonVertices() : nullptr;
        if (gizmoAxis >= 0 && !mEditor.selection.empty()) {
            // An axis under the mouse wins over a vertex and over the entity behind it.
            clearVertexSelection();
            if (gizmoMode == 0 || gizmoMode == 2)
                beginDrag();
            else if (gizmoMode == 1)
                beginSizeDrag();
        } else if (polygon && hoveredVertex >= 0 && hoveredVertex < polygon->count()) {
            beginVertexDrag(hoveredVertex);
        } else {
            if (dragMode == dragVertex) {
                clearVertexSelection();
                // hot stood still while the vertex was selected; the last draw's hover is the one now.
                hot = hovered;
            }
            if (hot || !ctrl)
                mEditor.select(hot, true, ctrl);
        }
    }
    if ((dragMode == dragMove || dragMode == dragRotate) && input.isMouseDown(1))
        continueDrag();
    if ((dragMode == dragMove || dragMode == dragRotate) && !input.isMouseDown(1)) {
        if (dragChanged)
            mEditor.undoHistory->push();
        dragMode = dragNone;
        dragChanged = false;
    }
    if (dragMode == dragSize) {
        if (input.isMouseDown(1))
            continueSizeDrag();
        else
            endSizeDrag();
    }
    if (dragMode == dragVertex && vertexDragging) {
        if (input.isMouseDown(1)) {
            continueVertexDrag();
        } else {
            // The vertex stays selected (for Delete) once the button is up.
            if (dragChanged)
                mEditor.undoHistory->push();
            vertexDragging = false;
            dragChanged = false;
        }
    }
}

bool EditorView::viewKeyDown(int key) const
{
    return !viewKeysTaken && input.isKeyDown(key);
}

void EditorView::beginDrag()
{
    bool valid = false;
    dragAxisOrigin = gizmoDragOrigin;
    dragAxisDirection = gizmoAxisDirection;
    if (gizmoMode == 2)
        dragStartParameter = angleAboutAxis(dragAxisOrigin, dragAxisDirection, pickRayOrigin, pickRayDirection, valid);
    else
        dragStartParameter = closestPointOnAxis(dragAxisOrigin, dragAxisDirection, pickRayOrigin, pickRayDirection, valid);
    if (!valid)
        return;
    dragStartPoses.clear();
    for (DocEntity* e : mEditor.selection)
        dragStartPoses.append(e->transform);
    dragMode = gizmoMode == 2 ? dragRotate : dragMove;
    dragChanged = false;
}

void EditorView::continueDrag()
{
    bool valid = false;
    if (dragMode == dragMove) {
        const float s = closestPointOnAxis(dragAxisOrigin, dragAxisDirection, pickRayOrigin, pickRayDirection, valid);
        if (!valid)
            return;
        const float moved = snapToStep(s - dragStartParameter, gridStep * 0.1f);
        for (int i = 0; i < mEditor.selection.count() && i < dragStartPoses.count(); i++) {
            DocEntity* e = mEditor.selection[i];
            const TQuat parentRotation = e->parent ? e->parent->worldTransform().rotation : TQuat();
            TTransform local = dragStartPoses[i];
            local.position += inverseRotated(parentRotation, dragAxisDirection * moved);
            setEntityTransform(*e, local);
        }
        dragChanged = dragChanged || moved != 0.0f;
        // The Properties panel follows the drag.
        mEditor.fillPropertyBuffers();
        return;
    }
    const float angle = angleAboutAxis(dragAxisOrigin, dragAxisDirection, pickRayOrigin, pickRayDirection, valid);
    if (!valid)
        return;
    // Whole degrees: the level text keeps tenths, and a hand on the mouse aims no finer.
    const float degree = 3.14159265358979f / 180.0f;
    const float turned = snapToStep(std::remainder(angle - dragStartParameter, 2.0f * 3.14159265358979f), degree);
    const TQuat turn = quatAxisAngle(dragAxisDirection, turned);
    for (int i = 0; i < mEditor.selection.count() && i < dragStartPoses.count(); i++) {
        DocEntity* e = mEditor.selection[i];
        const TTransform parentWorld = e->parent ? e->parent->worldTransform() : TTransform();
        TTransform startWorld;
        parentWorld.multiply(startWorld, dragStartPoses[i]);
        // The turn is about the gizmo's origin, so that several selected entities turn as one.
        const TTransform world(dragAxisOrigin + rotated(turn, startWorld.position - dragAxisOrigin),
                               quatProduct(turn, startWorld.rotation).normalizedSafe());
        TTransform parentInverse, local;
        parentWorld.inverse(parentInverse);
        parentInverse.multiply(local, world);
        setEntityTransform(*e, local);
    }
    dragChanged = dragChanged || turned != 0.0f;
    mEditor.fillPropertyBuffers();
}

TString EditorView::sizeTextOf(DocEntity* e)
{
    if (!e)
        return TString();
    if (e->type == EditorVoxBox)
        return PropertyRef{&e->properties, "size"}.text();
    if (e->type == EditorVoxScript)
        return static_cast<DocVoxScript*>(e)->getParameter("size");
    return TString();
}

void EditorView::beginSizeDrag()
{
    const TString text = sizeTextOf(mEditor.current);
    if (text.length() == 0 || gizmoAxis < 0 || gizmoAxis > 2)
        return;
    bool valid = false;
    dragAxisOrigin = gizmoDragOrigin;
    dragAxisDirection = gizmoAxisDirection;
    dragStartParameter = closestPointOnAxis(dragAxisOrigin, dragAxisDirection, pickRayOrigin, pickRayDirection, valid);
    if (!valid)
        return;
    sizeExtent = TVec3(text.token(0).toFloat(), text.token(1).toFloat(), text.token(2).toFloat()) * 0.1f;
    sizeOffset = TVec3();
    dragSizeAxis = gizmoAxis;
    dragMode = dragSize;
    dragChanged = false;
}

void EditorView::continueSizeDrag()
{
    bool valid = false;
    const float s = closestPointOnAxis(dragAxisOrigin, dragAxisDirection, pickRayOrigin, pickRayDirection, valid);
    if (!valid)
        return;
    // The gizmo stands on the box's far corner with its axes pointing back into the box: a move along an
    // axis takes that much off the size. Whole voxels, and never less than one.
    const float moved = snapToStep(s - dragStartParameter, 0.1f * std::max(1.0f, std::round(gridStep)));
    float extent[3] = {sizeExtent.x, sizeExtent.y, sizeExtent.z};
    float offset[3] = {0.0f, 0.0f, 0.0f};
    const float wanted = std::max(std::round((extent[dragSizeAxis] - moved) * 10.0f), 1.0f) * 0.1f;
    offset[dragSizeAxis] = wanted - extent[dragSizeAxis];
    sizeOffset = TVec3(offset[0], offset[1], offset[2]);
}

void EditorView::endSizeDrag()
{
    dragMode = dragNone;
    const TString text = sizeTextOf(mEditor.current);
    const float extent[3] = {sizeExtent.x, sizeExtent.y, sizeExtent.z};
    const float offset[3] = {sizeOffset.x, sizeOffset.y, sizeOffset.z};
    sizeOffset = TVec3();
    if (!mEditor.current || text.length() == 0 || offset[dragSizeAxis] == 0.0f)
        return;
    // Only the dragged axis is written again; the other two keep their text as the author wrote it.
    TString size;
    for (int axis = 0; axis < 3; axis++) {
        const int voxels = int(std::lround((extent[axis] + offset[axis]) * 10.0f));
        const TString token = text.token(axis);
        if (axis > 0)
            size += " ";
        if (axis == dragSizeAxis || token.length() == 0)
            size += TString() + voxels;
        else
            size += token;
    }
    if (mEditor.current->type == EditorVoxScript)
        static_cast<DocVoxScript*>(mEditor.current)->parameterValues.set({"size", size});
    else
        mEditor.current->properties.set("size", size);
    mEditor.current->rebuild(mEditor.previewSources());
    mEditor.fillPropertyBuffers();
    mEditor.undoHistory->push();
}

bool EditorView::pickPolygonPlane(TVec2& outPoint) const
{
    if (!mEditor.current)
        return false;
    const TTransform world = mEditor.current->worldTransform();
    const TVec3 normal = rotated(world.rotation, g_axisY);
    const float facing = dot(pickRayDirection, normal);
    if (!(std::fabs(facing) > 1e-4f))
        return false;
    const float t = dot(world.position - pickRayOrigin, normal) / facing;
    if (!(t > 0.0f) || !std::isfinite(t))
        return false;
    const TVec3 local = inverseRotated(world.rotation, pickRayOrigin + pickRayDirection * t - world.position);
    outPoint = TVec2(local.x, local.z);
    return true;
}

void EditorView::beginVertexDrag(int vertex)
{
    TArray<TVec2, 16>* polygon = mEditor.current ? mEditor.current->polygonVertices() : nullptr;
    if (!polygon || vertex < 0 || vertex >= polygon->count())
        return;
    dragMode = dragVertex;
    selectedVertex = vertex;
    vertexOwnerId = mEditor.current->id;
    dragChanged = false;
    // Seen edge-on the plane gives no point to follow: the vertex is selected without a drag.
    vertexDragging = pickPolygonPlane(dragPlaneStart);
    dragVertexStart = (*polygon)[vertex];
}

void EditorView::continueVertexDrag()
{
    TArray<TVec2, 16>* polygon = mEditor.current ? mEditor.current->polygonVertices() : nullptr;
    TVec2 point(0.0f, 0.0f);
    if (!polygon || selectedVertex < 0 || selectedVertex >= polygon->count() || !pickPolygonPlane(point))
        return;
    const float step = gridStep * 0.1f;
    const TVec2 moved(snapToStep(point.x - dragPlaneStart.x, step), snapToStep(point.y - dragPlaneStart.y, step));
    const TVec2 placed(dragVertexStart.x + moved.x, dragVertexStart.y + moved.y);
    TVec2& vertex = (*polygon)[selectedVertex];
    if (vertex.x == placed.x && vertex.y == placed.y)
        return;
    vertex = placed;
    mEditor.current->rebuild(mEditor.previewSources());
    dragChanged = true;
}

bool EditorView::deleteSelectedVertex()
{
    DocEntity* current = mEditor.current;
    TArray<TVec2, 16>* polygon = current ? current->polygonVertices() : nullptr;
    if (!polygon || dragMode != dragVertex || selectedVertex < 0)
        return false;
    if (selectedVertex < polygon->count()) {
        polygon->removeAt(selectedVertex, true);
        current->rebuild(mEditor.previewSources());
    }
    dragMode = dragNone;
    selectedVertex = -1;
    return true;
}

void EditorView::forgetEntity(const DocEntity* e)
{
    // Compared by address later: a new node at the freed address must not inherit them.
    if (hot == e)
        hot = nullptr;
    if (hovered == e)
        hovered = nullptr;
}

void EditorView::clearHover()
{
    hot = nullptr;
    hovered = nullptr;
    hoveredVertex = -1;
    hoveredEdge = -1;
}

void EditorView::clearEditState()
{
    dragMode = dragNone;
    hoveredVertex = -1;
    hoveredEdge = -1;
}

void EditorView::selectionChanged()
{
    hoveredVertex = -1;
    hoveredEdge = -1;
}

void EditorView::clearVertexSelection()
{
    if (dragMode == dragVertex)
        dragMode = dragNone;
    selectedVertex = -1;
    vertexDragging = false;
}
