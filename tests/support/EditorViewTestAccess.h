// tests/support/EditorViewTestAccess.h
// What a test reaches inside an EditorView: the orbit camera it places, the state the last update and
// draw left (hover, gizmo axis, drag, the mouse ray), single steps of the draw and the line meshes they
// fill, and the GL resources the first draw made. The EditorView names this struct its friend;
// insideOf(view) gives one for a statement.
// Threads: main thread (the GL resources with the context current).
#pragma once
#include "editor/EditorView.h"

struct EditorViewTestAccess
{
    explicit EditorViewTestAccess(EditorView& view) : v(view) {}
    EditorView& v;

    // --- Steps of the draw
    void addBox(const TTransform& pose, const TVec3& halfExtents, const TColor& color, bool thick)
    {
        v.addBox(pose, halfExtents, color, thick);
    }
    void drawEntity(const TTransform& parentWorld, DocEntity* e) { v.drawEntity(parentWorld, e); }
    void drawGrid() { v.drawGrid(); }
    float frameSelection() { return v.frameSelection(); }
    bool pickVoxels(const TVec3& origin, const TVec3& direction, DocEntity*& outEntity, float& outDistance)
    {
        return v.pickVoxels(origin, direction, outEntity, outDistance);
    }
    void prepareView() { v.prepareView(); }

    // --- State, meshes and resources
    Camera*& camera = v.camera;
    int& dragMode = v.dragMode;
    TFrameBuffer& gbuffer = v.gbuffer;
    int& gizmoAxis = v.gizmoAxis;
    int& gizmoMode = v.gizmoMode;
    DocEntity*& hot = v.hot;
    DocEntity*& hovered = v.hovered;
    int& hoveredEdge = v.hoveredEdge;
    int& hoveredVertex = v.hoveredVertex;
    TShader& lightingShader = v.lightingShader;
    TShader& lineShader = v.lineShader;
    TVec3& pickRayOrigin = v.pickRayOrigin;
    EditorPickView& pickView = v.pickView;
    int& selectedVertex = v.selectedVertex;
    TVec3& sizeOffset = v.sizeOffset;
    TMesh& thickLines = v.thickLines;
    TMesh& thinLines = v.thinLines;
    TShader& voxelShader = v.voxelShader;
};

inline EditorViewTestAccess insideOf(EditorView& view)
{
    return EditorViewTestAccess(view);
}
