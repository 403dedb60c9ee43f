// The edit view's controls: the orbit camera, the mouse ray, selection by clicking, gizmo drags that
// move or turn the selection (one undo step each), and the undo, redo and save keys.
#include "editor/Editor.h"

#include "core/data/TUndoHistory.h"
#include "core/math/TMat4.h"
#include "core/system/Print.h"
#include "editor/EditorDrag.h"
#include "editor/EditorGui.h"
#include "editor/Entity.h"
#include "editor/PropertyRef.h"
#include "game/Camera.h"
#include "game/Game.h"

#include <cmath>

namespace {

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

void Editor::update(Input& frameInput)
{
    input = frameInput;
    if (!camera)
        return;
    const int width = g_game ? g_game->width : 0, height = g_game ? g_game->height : 0;
    // What the panels took last frame is theirs: the view neither turns nor selects nor takes keys then.
    const bool panelMouse = gui && gui->wantsMouse;
    const bool panelKeys = gui && gui->wantsKeyboard;
    if (panelMouse) {
        Input still;
        still = input;
        still.clear();
        still.beginFrame();
        camera->update(g_game ? g_game->frameTime : 0.0f, still);
    } else {
        camera->update(g_game ? g_game->frameTime : 0.0f, input);
    }
    if (width > 0 && height > 0)
        mat4Perspective(viewProjection.projection, float(width) / float(height), viewFov, viewNear, viewFar);
    viewProjection.setViewFromPose(camera->pose.position, camera->pose.rotation);
    setPickRay(input.getMousePos());

    const bool ctrl = input.isKeyDown(KeyCode::Ctrl);
    const bool shift = input.isKeyDown(KeyCode::AnyShift);
    if (ctrl && dragMode == dragNone && !panelKeys) {
        if ((input.isKeyPressed('z') && shift) || input.isKeyPressed('y')) {
            undoHistory->redo();
        } else if (input.isKeyPressed('z')) {
            undoHistory->undo();
        } else if (input.isKeyPressed('s') && levelPath.length() > 0) {
            if (!saveLevel(levelPath, false, false))
                printText("Error: Failed to save " + levelPath + "\n");
        }
    }

    if (input.isMousePressed(1) && dragMode == dragNone && !panelMouse) {
        // A press on a gizmo axis never selects: the size gizmo's axes only show the size.
        if (gizmoAxis >= 0 && !selection.empty()) {
            if (gizmoMode == 0 || gizmoMode == 2)
                beginDrag();
        } else if (hot || !ctrl) {
            select(hot, true, ctrl);
        }
    }
    if ((dragMode == dragMove || dragMode == dragRotate) && input.isMouseDown(1))
        continueDrag();
    if ((dragMode == dragMove || dragMode == dragRotate) && !input.isMouseDown(1)) {
        if (dragChanged)
            undoHistory->push();
        dragMode = dragNone;
        dragChanged = false;
    }
}

void Editor::beginDrag()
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
    for (Entity* e : selection)
        dragStartPoses.append(e->transform);
    dragMode = gizmoMode == 2 ? dragRotate : dragMove;
    dragChanged = false;
}

void Editor::continueDrag()
{
    bool valid = false;
    if (dragMode == dragMove) {
        const float s = closestPointOnAxis(dragAxisOrigin, dragAxisDirection, pickRayOrigin, pickRayDirection, valid);
        if (!valid)
            return;
        const float moved = snapToStep(s - dragStartParameter, gridStep * 0.1f);
        for (int i = 0; i < selection.count() && i < dragStartPoses.count(); i++) {
            Entity* e = selection[i];
            const TQuat parentRotation = e->parent ? e->parent->worldTransform().rotation : TQuat();
            TTransform local = dragStartPoses[i];
            local.position += inverseRotated(parentRotation, dragAxisDirection * moved);
            setEntityTransform(*e, local);
        }
        dragChanged = dragChanged || moved != 0.0f;
        return;
    }
    const float angle = angleAboutAxis(dragAxisOrigin, dragAxisDirection, pickRayOrigin, pickRayDirection, valid);
    if (!valid)
        return;
    // Whole degrees: the level text keeps tenths, and a hand on the mouse aims no finer.
    const float degree = 3.14159265358979f / 180.0f;
    const float turned = snapToStep(std::remainder(angle - dragStartParameter, 2.0f * 3.14159265358979f), degree);
    const TQuat turn = quatAxisAngle(dragAxisDirection, turned);
    for (int i = 0; i < selection.count() && i < dragStartPoses.count(); i++) {
        Entity* e = selection[i];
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
}
