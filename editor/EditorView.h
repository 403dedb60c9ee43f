// editor/EditorView.h
// The editor's edit view: the orbit camera and its controls, the picking of entities, gizmo axes and
// polygon vertices under the mouse, the move, turn, size and vertex drags, and the GL resources the
// view is drawn with: voxel previews lit with a fixed sun into a small G-buffer, water meshes, gizmo lines
// and the ground grid. Its parts: editor/EditorView.cpp (picking, resources, the draw),
// editor/EditorGizmos.cpp (lines and gizmos), editor/EditorInteraction.cpp (controls and drags).
// Threads: main thread; draw and the resources with the GL context current.
#pragma once
#include "core/geometry/TAabb.h"
#include "core/math/TColor.h"
#include "core/math/TViewProjection.h"
#include "document/EditorDocument.h"
#include "editor/EditorPickView.h"
#include "graphics/TFrameBuffer.h"
#include "graphics/TMesh.h"
#include "graphics/TShader.h"
#include "platform/Input.h"

class Camera;
class Editor;
class TRenderContext;
class VoxelVolume;
struct TQuat;

class EditorView
{
public:

    // The view of editor, which must outlive it: an orbit camera, line meshes given their format (no
    // GL); programs and targets wait for the first draw.
    explicit EditorView(Editor& editor);
    // Deletes the camera.
    ~EditorView();
    EditorView(const EditorView&) = delete;
    EditorView& operator=(const EditorView&) = delete;

    // What a drag of the mouse is doing (dragMode): nothing, moving the selection along a gizmo axis,
    // turning it about one, resizing current along a size gizmo axis; 5 while a polygon vertex of current
    // is selected (and dragged while the button is held).
    static constexpr int dragNone = 0;
    static constexpr int dragMove = 1;
    static constexpr int dragRotate = 2;
    static constexpr int dragSize = 3;
    static constexpr int dragVertex = 5;
    // The edit camera's field of view (degrees) and the view's near and far planes (metres).
    static constexpr float viewFov = 60.0f;
    static constexpr float viewNear = 0.1f;
    static constexpr float viewFar = 1000.0f;
    // The ground grid reaches at most this far each way (metres).
    static constexpr float maxGridHalfExtent = 10000.0f;

    // ---- The frame (editor/EditorInteraction.cpp, editor/EditorView.cpp) ----
    // One frame of the edit view's controls: the view's own input becomes a copy of frameInput, the
    // orbit camera follows the mouse (right button turns, middle pans, wheel zooms), viewProjection (in
    // the iso view an orthographic one, as wide at the orbit centre as the perspective one) and the
    // mouse ray follow the camera, a left click selects what the last draw found under the mouse (with
    // Ctrl added to the selection), starts a gizmo drag or picks a polygon vertex of current; a drag
    // moves, turns or resizes the selection or moves the vertex, and its release is one undo step.
    // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo, Ctrl+S saves the level (Editor::saveInPlace), each taken
    // when its letter went down with Ctrl held, however short the frame. Mouse and keys that the
    // editor's panels take are left to them.
    void update(Input& frameInput);
    // Renders the edit view into the window of the game's size: voxel previews lit with a fixed sun and
    // ambient occlusion, drawn at the game's render scale (as the play view is) and brought up to the
    // window with their depth; then, at the window's own size, water meshes, the gizmo lines over
    // everything and the ground grid. The view's programs and targets are made on the first draw (a
    // headless editor never makes them), and again when the window's size or the render scale changed.
    void draw(TRenderContext& context);

    // ---- What the edit session and its panels ask of the view ----
    // The view's copy of the frame's input: the keys held and the characters typed this frame.
    const Input& frameInput() const { return input; }
    // The entity under the mouse as of the last draw; null for none.
    DocEntity* hotEntity() const { return hot; }
    // Snapping step of drags in voxels (tenths of a metre).
    float snapStep() const { return gridStep; }
    // While a polygon vertex of current is selected (dragMode 5): removes it, rebuilds current and
    // leaves the vertex selection; false, changing nothing, when no vertex is selected.
    bool deleteSelectedVertex();
    // e is about to be deleted: the view no longer holds it as hot or hovered.
    void forgetEntity(const DocEntity* e);
    // Nothing hovered: no entity, polygon vertex or edge.
    void clearHover();
    // The tree was cleared: no drag, and no polygon vertex or edge hovered.
    void clearEditState();
    // The selection changed: the hovered polygon vertex and edge of the old current entity go.
    void selectionChanged();

    // The View menu: hidden entities shown, the iso view, marker voxels drawn.
    struct Options
    {
        bool showHidden = false;
        bool isoView = false;
        bool drawMarkerVoxels = true;
    };
    // The View menu's options, which the panels' menu items edit in place.
    Options& options() { return viewOptions; }

private:
    // Tests read and seed the view's state through this one friend (tests/support/EditorViewTestAccess.h).
    friend struct EditorViewTestAccess;

    // ---- Controls and drags (editor/EditorInteraction.cpp) ----
    // A press on the gizmo axis under the mouse starts moving or turning the selection; continueDrag
    // follows the mouse from the poses at that press.
    void beginDrag();
    void continueDrag();
    // A press on an axis of the size gizmo starts resizing current (a voxel box's "size", a voxel script's
    // "size" parameter): the drag shows the new size in sizeOffset (whole voxels, at least one), and its
    // release writes it, rebuilds current and takes one undo step.
    void beginSizeDrag();
    void continueSizeDrag();
    void endSizeDrag();
    // The size text the size gizmo edits: a DocVoxBox's "size", a DocVoxScript's "size" parameter; empty for
    // other kinds and null.
    static TString sizeTextOf(DocEntity* e);
    // A press on a polygon vertex of current selects it (dragMode 5) and drags it in the polygon's plane;
    // the release of a drag that moved it is one undo step.
    void beginVertexDrag(int vertex);
    void continueVertexDrag();
    // Where the mouse ray meets the plane of current's polygon, in current's frame (x, z); false when
    // the ray runs within or away from the plane.
    bool pickPolygonPlane(TVec2& outPoint) const;
    // Leaves the polygon vertex selection (dragMode 5).
    void clearVertexSelection();
    // A key of the view's controls is held: never while the panels take the keyboard (a letter typed
    // into a text field is the field's).
    bool viewKeyDown(int key) const;

    // ---- Picking, resources and the draw (editor/EditorView.cpp) ----
    // The picking and gizmo step of draw: hover from the mouse ray, the document walk, the move and size
    // gizmos of the selection.
    void prepareView();
    // The drawing steps of draw after prepareView, in its order.
    void clearTargets(TRenderContext& context);
    void drawVolumeQueue(TRenderContext& context);
    void drawLitImage(TRenderContext& context);
    void copyLitImage(TRenderContext& context, int width, int height);
    void drawMeshQueue(TRenderContext& context);
    // The nearest voxel hit of the ray over the visible document: the entity and the distance; false when
    // nothing is hit or the direction has no length.
    bool pickVoxels(const TVec3& origin, const TVec3& direction, DocEntity*& outEntity, float& outDistance);
    // Screen-space hover tests against the mouse, 8 pixels of tolerance.
    bool pickSegment(const TVec3& a, const TVec3& b) const;
    bool pickBox(const TTransform& pose, const TVec3& halfExtents) const;
    bool pickCircle(const TVec3& centre, float radius) const;
    // The ground grid from the root's "shadowVolume"; nothing without a root or for a size that is not
    // finite, and at most maxGridHalfExtent metres each way.
    void drawGrid();
    // Uploads and draws both line meshes, thick lines 2 pixels wide, then empties them.
    void flushLines(TRenderContext& context, bool depthTest);
    // Aims the camera at the selection's box (the whole document's without one); returns the orbit
    // distance, the box diagonal + 1.
    float frameSelection();
    // The pick ray of the mouse at pixel (window pixels, y down) through viewProjection: from the camera,
    // or in the iso view from the pixel on the near plane along the view.
    void setPickRay(const TVec2& mouse);
    // Makes the view's programs, line meshes and targets for a window of width × height drawn at the
    // game's render scale (again when either changed). Failures are not reported: a program that does not
    // build draws nothing.
    void createViewResources(int width, int height);
    // Gives both line meshes their format and room (no GL).
    void initLineMeshes();

    // ---- Lines and gizmos (editor/EditorGizmos.cpp) ----
    // The lines and gizmos of e and its visible subtree under parentWorld, hover-tested.
    void drawEntity(const TTransform& parentWorld, DocEntity* e);
    void addLine(const TVec3& from, const TVec3& to, const TColor& color, bool thick);
    // Corners (±1, ±1, ±1) × halfExtents through pose; the four edges of the -z face, then of the +z
    // face, then the four joining them.
    void addBox(const TTransform& pose, const TVec3& halfExtents, const TColor& color, bool thick);
    // 32 segments in the plane facing the camera.
    void addCircle(const TVec3& centre, float radius, const TColor& color, bool thick);
    // Opening along the pose's +Z: 16 ring points, the apex lines and a 16 × 16 spherical cap.
    void addCone(const TTransform& apex, float radius, float halfAngle, const TColor& color, bool thick);
    // The lines of e's kind (lights, joints, ropes, triggers, locations, screens, ...) at its world pose,
    // hover-tested; water queues its surface for the mesh pass.
    void drawKindGizmo(DocEntity* e, const TTransform& world, const TColor& color, bool emphasis);
    // The outline and vertex handles of the current entity's polygon; sets hoveredEdge and hoveredVertex.
    void drawPolygonHandles(DocEntity* e, const TTransform& world, const TArray<TVec2, 16>& polygon,
                            const TColor& color);
    // The three-axis gizmo at origin (mode 0 move, 1 size), its axes a tenth of the camera distance long
    // per metre of (end - origin); while no drag is under way the first axis under the mouse becomes
    // gizmoAxis with its unit direction.
    void drawAxisGizmo(const TVec3& origin, const TVec3& xEnd, const TVec3& yEnd, const TVec3& zEnd, int mode);
    // The rotate gizmo: a circle about each of the three axes at origin (radius from the camera distance),
    // hover-tested like the move gizmo's axes.
    void drawRotateGizmo(const TVec3& origin, const TQuat& axes);

    // ---- What the mouse is over ----
    // The entity under the mouse as of the last draw, and as collected during the current one.
    DocEntity* hot = nullptr;
    DocEntity* hovered = nullptr;
    // Polygon vertex and edge of current under the mouse; -1 for none.
    int hoveredVertex = -1;
    int hoveredEdge = -1;

    // The mouse ray of the frame: the camera position and a unit direction (zero before the first update).
    TVec3 pickRayOrigin;
    TVec3 pickRayDirection;
    EditorPickView pickView;
    // Where the mouse ray hit voxels.
    TVec3 pickPoint;
    // The axis of the gizmo under the mouse (0 x, 1 y, 2 z, -1 none), its origin, unit direction and mode.
    int gizmoAxis = -1;
    TVec3 gizmoDragOrigin;
    TVec3 gizmoAxisDirection;
    int gizmoMode = 0;
    TVec3 sizeExtent;
    TVec3 sizeOffset;
    int selectedVertex = -1;

    // ---- The drag under way ----
    // One of the drag modes above; dragNone when no drag is under way.
    int dragMode = dragNone;
    // The axis parameter of the mouse where it began (metres, or radians for a turn),
    // the axis, the selection's local poses then, and whether anything moved.
    float dragStartParameter = 0.0f;
    TVec3 dragAxisOrigin;
    TVec3 dragAxisDirection;
    TArray<TTransform, 0> dragStartPoses;
    bool dragChanged = false;
    // The size drag's axis (0 x, 1 y, 2 z of current's frame).
    int dragSizeAxis = 0;
    // The vertex drag: the mouse held since the press on the vertex, the vertex and the plane point then,
    // and the id of the entity whose vertex is selected.
    bool vertexDragging = false;
    TVec2 dragVertexStart = TVec2(0.0f, 0.0f);
    TVec2 dragPlaneStart = TVec2(0.0f, 0.0f);
    uint32_t vertexOwnerId = 0;
    // Snapping step of drags in voxels (tenths of a metre).
    float gridStep = 1.0f;

    // ---- Camera and input ----
    // The orbit camera of the view; owned.
    Camera* camera = nullptr;
    TViewProjection viewProjection;
    // The view's own copy of the frame's input.
    Input input;
    // The panels took the keyboard in the last frame: the view reads no keys (viewKeyDown).
    bool viewKeysTaken = false;

    // ---- GL resources and this draw's queues ----
    TMesh thinLines;
    TMesh thickLines;
    TShader lineShader;
    TShader meshShader;
    TShader voxelShader;
    TShader isoVoxelShader;
    TShader lightingShader;
    // Colour RGB8, world normal RGB16F, linear depth R16, with a depth buffer; at the render size.
    TFrameBuffer gbuffer;
    // The lighting pass of the iso view ("editorlighting.glsl" with "ISO=1"): the depth of its
    // orthographic projection, no ambient occlusion.
    TShader isoLightingShader;
    // The lit image (RGB8, filtered when brought up) at the render size, and the passes that bring it
    // to the window with the hardware depth of the linear depth ("editorlighting.glsl" with "COPY=1",
    // and "ISO=1" for the iso view's depth).
    TFrameBuffer litImage;
    TShader copyShader;
    TShader isoCopyShader;
    // The view's programs and targets exist (made on the first draw), for this window size and the
    // render size its targets have (the window's × the renderer's render scale).
    bool viewResourcesMade = false;
    int viewWidth = 0;
    int viewHeight = 0;
    int drawWidth = 0;
    int drawHeight = 0;
    // This draw's meshes and voxel volumes with their world matrices and colours.
    TArray<TMesh*, 0> meshQueue;
    TArray<TMat4, 0> meshMatrices;
    TArray<TColor, 0> meshColors;
    TArray<TAabb, 0> meshBoxes;  // world boxes, for the drawing budget
    TArray<VoxelVolume*, 0> volumeQueue;
    TArray<TMat4, 0> volumeMatrices;
    TArray<TColor, 0> volumeColors;
    // The queued volumes' places in the queue, nearest first, as the drawing budget takes them.
    struct QueuedDepth
    {
        int index;
        float depth;
    };
    TArray<QueuedDepth, 0> volumeOrder;

    // The View menu's options.
    Options viewOptions;

    Editor& mEditor;
};
