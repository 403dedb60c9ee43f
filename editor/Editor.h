// editor/Editor.h
// The level editor: the one document of typed entities (a tree under `root`) and the state of its edit
// view. The entity classes of the document are nested here (Editor::Entity and its kinds, declared in
// editor/Entity.h and editor/EntityKinds.h), so that the editor object and its vocabulary share one name.
// Threads: main thread only.
#pragma once
#include "core/containers/TArray.h"
#include "core/containers/THashMap.h"
#include "core/data/TUndoable.h"
#include "core/math/TTransform.h"
#include "core/text/TString.h"
#include "core/text/TStringPair.h"
#include "graphics/GlFeatures.h"
// The edit view's parts.
#include "core/math/TColor.h"
#include "core/math/TViewProjection.h"
#include "editor/EditorPickView.h"
#include "graphics/TFrameBuffer.h"
#include "graphics/TMesh.h"
#include "graphics/TShader.h"
#include "platform/Input.h"

#include <cstdint>

class Camera;
class EditorGui;
class TInputStream;
class TRenderContext;
class VoxelVolume;
class TOutputStream;
class TUndoHistory;
class TXmlReader;
class TXmlWriter;
class VoxFileCache;
class EntityBlocks;
class VoxelShapeList;
struct EditorVoxScriptRecord;
struct Template;

class Editor : public TUndoable
{
public:
    class Entity;
    class Shape;
    class Scene;
    class Environment;
    class Group;
    class Compound;
    class Instance;
    class Body;
    class Vox;
    class Light;
    class SpawnPoint;
    class Location;
    class Enemy;
    class VoxScript;
    class Joint;
    class Water;
    class VoxBox;
    class Prismel;
    class Rope;
    class Boundary;
    class Vehicle;
    class Wheel;
    class Screen;
    class Trigger;
    class Script;

    // The property edit buffers: 32 for the current entity's properties, then 32 for a voxel script's
    // parameters, 256 bytes each.
    static constexpr int propertyBufferCount = 32;
    static constexpr int propertyBufferSize = 256;

    // The version of the level documents written.
    static constexpr int levelXmlVersion = 3;
    // The undo history keeps the base state and this many steps.
    static constexpr int undoSteps = 64;
    // The most entities one read of a document (a level, a clipboard, a snapshot, a prefab reload) may
    // make, the content of every prefab instance included. The largest levels people build hold tens
    // of thousands; a chain of prefabs that each place the next several times would otherwise grow
    // exponentially. Past it the read is refused with one printed line.
    static constexpr int maxDocumentEntities = 250000;
    // The deepest entities of one read may nest, counting through prefab content: reading recurses per
    // level, and a chain of distinct prefab files each nesting the next has no other bound. People nest
    // a few dozen levels at most. Past it the read is refused with one printed line.
    static constexpr int maxDocumentDepth = 1024;

    // A new empty document (a "scene" root, no path), nothing selected or hovered, positions shown in
    // voxels; an undo history holding one snapshot of that document. The editor keeps a level id of its
    // own.
    Editor();
    // The same, sharing the game's level id: the level played and the document read for it resolve
    // "LEVEL" names alike, whichever of the two last set it. sharedLevelId must outlive the editor.
    explicit Editor(TString& sharedLevelId);
    // Deletes the document and the editor's templates. The schemas are shared by every editor and stay.
    ~Editor() override;
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    // Deletes e with its subtree (null does nothing), unlinks it from its parent keeping the order of the
    // other children, and forgets every deleted node wherever the editor points at it: current, the
    // selection (the last selected node moves into a freed place), hot, hovered and scrollTo. Linear in
    // the nodes deleted plus e's siblings.
    void deleteEntity(Entity* e);
    // Deletes the document and resets the edit state: nothing selected, hovered or dragged, no layers;
    // then releases the preview caches.
    void reset();
    // The same without releasing the caches.
    void clearTree();
    // Releases the previews shared by the document's nodes: the game's palettes, every cached .vox list
    // and the game's brushes, so that the next document reads its files again.
    void clearVoxCaches();

    // ---- Shape previews (editor/ShapePreviews.cpp) ----
    // The preview of a .vox file ("vox/" is put in front unless the name starts with it), its object
    // when one is named, at scale, shared by every node asking for the same key. Read (and its textures
    // uploaded) on the first request; a file that cannot be read gives an empty list, which is kept too,
    // so the file is tried once per key. Never null.
    VoxelShapeList* loadVoxShapes(const TString& file, const TString& object, float scale);
    // The cache key of loadVoxShapes: path[:object]:scale, the scale as the float append writes it.
    static TString voxCacheKey(const TString& file, const TString& object, float scale);
    // Uploads the texture of every volume of list through the game's renderer; nothing without one (a
    // headless editor builds its previews without drawing them).
    void uploadPreview(VoxelShapeList& list) const;

    // The value that the nearest Group at or above from assigns to name through "prop0".."prop3"
    // ("name=value"; the lowest prop number of a group wins); empty when none does or from is null.
    TString groupOverride(Entity* from, const TString& name) const;
    // Refreshes the group overrides of e and its subtree: every declared name gets the override found
    // from e's parent, or loses its override when there is none. Null does nothing.
    void applyGroupOverrides(Entity* e);

    // Opens every ancestor of current and copies current's own values into the property buffers (a voxel
    // script's parameter values into the parameter buffers), each cut to fit its buffer. Nothing without
    // a current entity.
    void fillPropertyBuffers();
    // Each number of text (metres) as tenths of a voxel rounded half up, whole voxels written as integers,
    // joined by single spaces: "1.25 0 -0.3" gives "12.5 0 -3".
    static TString metresToVoxelText(const TString& text);

    // e or one of its ancestors is selected.
    bool isSelectedOrInSelection(const Entity* e) const;
    // current is e or lies below e.
    bool isCurrentWithin(const Entity* e) const;
    // Every Instance among e and its ancestors is selected; true for null.
    bool instancesSelected(const Entity* e) const;
    // The selection is not empty and its first entity has e's parent.
    bool sharesParentWithSelection(const Entity* e) const;

    // 0 when no drag is under way.
    int dragMode = 0;
    // The document's top node (an Editor::Scene), owned; null when there is no document.
    Entity* root = nullptr;
    // The one selected entity; null when none or several are selected.
    Entity* current = nullptr;
    // The selected entities in the order they were selected.
    TArray<Entity*, 0> selection;
    // 0..31 property values of current in schema order, 32..63 a voxel script's parameter values.
    char propertyText[2 * propertyBufferCount][propertyBufferSize] = {};
    // The entity under the mouse as of the last draw, and as collected during the current one.
    Entity* hot = nullptr;
    Entity* hovered = nullptr;
    // Polygon vertex and edge of current under the mouse; -1 for none.
    int hoveredVertex = -1;
    int hoveredEdge = -1;
    // The entity the tree view scrolls to on its next draw.
    Entity* scrollTo = nullptr;
    // The property text shows "pos" in voxels rather than metres.
    bool positionsInVoxels = true;
    // Layer name to visibility.
    THashMap<TString, bool> layers;

    // ---- Level XML (editor/LevelXml.cpp) ----
    // Parses size bytes of a level, prefab or clipboard document and returns its root entity, or null
    // when the text does not parse (the parse error is printed), its root is no entity, or it would make
    // more than maxDocumentEntities entities or nest deeper than maxDocumentDepth (a line is printed).
    // Older versions are brought to the current one while reading; group overrides are applied at the
    // end. Only a "scene" root's "layers" child fills the layer map.
    Entity* readXml(TInputStream& stream, int size);
    // The entity of the reader's current element with its subtree, read as of version; null for elements
    // that are no entity ("layers", "vertex", "parameters", unknown names: skipped with their subtree)
    // and once the read is refused (past maxDocumentEntities or maxDocumentDepth).
    Entity* readEntityXml(TXmlReader& reader, int version);
    // Writes e and its subtree as one element under the writer's cursor. Document mode writes own values
    // and no prefab content; resolved mode writes every declared value, instance content inline, and
    // leaves out the groups the layer filter rejects.
    void writeEntityXml(TXmlWriter& writer, Entity* e, bool resolved);
    // The whole document of root into out; false when out refuses bytes, and false, writing nothing,
    // when root is null (no document is no level).
    bool writeLevelXml(TOutputStream& out, Entity* root, bool resolved);
    // Replaces the document by the level file at path (the .vox cache emptied, templates reloaded). False,
    // with the document and templates untouched, when the file does not open; false with no root when it
    // does not parse.
    // Unless temporary: levelId and levelPath follow the path and the undo history restarts from it.
    bool loadLevel(const TString& path, bool temporary);
    // The names of the objects in a .vox file given relative to the data folder (see listVoxObjects).
    static bool listVoxFileObjects(const TString& name, TArray<TString>& outNames);
    // Writes the document to path through a temporary file renamed over the old one once it is whole, so
    // a failed save leaves the old file as it was. False, printing nothing, when it could not be written
    // or there is no document (the file is then untouched). Unless temporary: levelPath and levelId
    // follow the path.
    bool saveLevel(const TString& path, bool resolved, bool temporary);
    // An empty "scene" document: the tree, selection, drag, hover and layers cleared, no path.
    void newDocument();
    // The layer filter's verdict on a group's "layer" tokens; true for every other kind. Names the map
    // lacks are added as invisible.
    bool isLayerVisible(Entity* e);
    // False for a hidden entity unless ignoreHidden; else the layer filter's verdict.
    bool isEntityVisible(Entity* e, bool ignoreHidden);

    // ---- Templates, prefabs and clipboard (editor/Prefabs.cpp) ----
    // Reads "templates.xml" of the data folder into a fresh template store; a missing file leaves it empty.
    void loadTemplates();
    // Replaces the instance's children by the content of its prefab file ("prefab/" + its "file"). A
    // missing file prints a line; a prefab that would load itself again (directly or through others)
    // prints a line and stays empty; so does content past the budgets (maxDocumentEntities,
    // maxDocumentDepth) of the read it belongs to (a reload from the editor is a read of its own).
    void loadPrefab(Entity* instance);
    // Writes e as the prefab file, replaces e by an instance of it and reloads every instance of that
    // file. False, with the tree unchanged, when e is the root (no parent) or the file cannot be written
    // (a line is printed); the name may not leave the prefab folder.
    bool savePrefab(Entity* e, const TString& file);
    // Writes the selection to the user folder's "clipboard.xml"; nothing without a selection.
    void copySelection();
    // Appends the clipboard's entities, with new ids, under current and selects them; with keepPlacement
    // they keep their world pose as of the copy. Nothing without current or without a readable clipboard.
    void pasteClipboard(bool keepPlacement);
    // A copy with new ids of each selected entity next to it, then selected. Entities without a parent
    // (the root) are not copied.
    void duplicateSelection();
    // Gives e and every entity below it a new random id.
    static void assignNewIds(Entity* e);
    // Appends every entity of the document of that type, in no particular order.
    void collectAllOfType(int type, TArray<Entity*>& out);
    // The selection rule: e (its nearest instance ancestor instead, when inside a prefab) added to or
    // toggled in the selection with add, else the only selected entity; scrollTo marks it for the tree view.
    void select(Entity* e, bool scrollTo, bool add);

    // ---- Undo snapshots (editor/UndoSnapshots.cpp) ----
    // The document in document mode.
    void saveSnapshot(TOutputStream& stream) override;
    // Replaces the document by the snapshot and selects again what was selected, by id.
    void restoreSnapshot(TInputStream& stream, int size) override;
    void saveSelectionIds();
    void restoreSelection();
    // Moves every voxel script's results into voxScriptRecords under its id, for the rebuilds of a restore.
    void keepVoxScriptResults();
    // Rebuilds e and every node below it from its properties, previews included (the edit state's view of
    // a document the reader made); null does nothing.
    void rebuildPreviews(Entity* e);
    // Deletes every record left in voxScriptRecords with its shapes.
    void clearVoxScriptStash();
    // The script's file name followed by each parameter name and value, each field ended by a unit
    // separator (0x1F, which XML text cannot hold), so that {"ab": "c"} and {"a": "bc"} differ:
    // a script runs again only when it changes.
    static TString voxScriptSignature(VoxScript* script);

    // The templates of "templates.xml" (loadTemplates), newest first; owned. Each editor has its own, so
    // one editor reading its templates again never frees what another editor's nodes follow.
    Template* templates = nullptr;
    // The game's .vox file cache, emptied when a level loads so its models are read again; the game sets
    // it, and it stays null without one.
    VoxFileCache* voxFileCache = nullptr;
    // The current document's file; empty for a new one.
    TString levelPath;
    // The level's name: its path without "data/level/" and ".xml"; names marked "LEVEL" resolve under it.
    // The game's own string when the editor was made with it, else the editor's.
    TString& levelId;
    // True while readXml runs: the nodes read get their group overrides once at the end.
    bool readingDocument = false;
    // While readXml runs, the blocks its nodes are made in (nodes read otherwise come from the heap);
    // not owned, null outside a read.
    EntityBlocks* readBlocks = nullptr;
    // True while a prefab file is read: its "layers" element is skipped.
    bool loadingPrefab = false;
    // The prefab files being read, outermost first; a file met again is a cycle.
    TArray<TString, 4> prefabsLoading;
    // The world pose of the parent of the first entity copied.
    TTransform clipboardOrigin;
    // Whole-document snapshots; owned.
    TUndoHistory* undoHistory = nullptr;
    // The ids selected before a restore.
    TArray<uint32_t> savedSelectionIds;
    // Voxel script results kept across a restore, by entity id; empty outside restoreSnapshot.
    THashMap<uint32_t, EditorVoxScriptRecord*> voxScriptRecords;
    // The .vox previews by loadVoxShapes key, and every list the cache made (owned).
    THashMap<TString, VoxelShapeList*> voxCache;
    TArray<VoxelShapeList*> voxShapeLists;
    // The GL features the preview textures are made with (bindless handles when it offers them); the
    // game sets them from its render context, the default is the plain 3.3 path.
    GlFeatures previewFeatures;

    // ---- Edit view (editor/EditorView.cpp, editor/EditorGizmos.cpp, editor/EditorInteraction.cpp) ----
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

    // One frame of the edit view's controls: the editor's own input becomes a copy of frameInput, the
    // orbit camera follows the mouse (right button turns, middle pans, wheel zooms), viewProjection (in
    // the iso view an orthographic one, as wide at the orbit centre as the perspective one) and the
    // mouse ray follow the camera, a left click selects what the last draw found under the mouse (with
    // Ctrl added to the selection), starts a gizmo drag or picks a polygon vertex of current; a drag
    // moves, turns or resizes the selection or moves the vertex, and its release is one undo step.
    // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo, Ctrl+S saves the level. Mouse and keys that the
    // editor's panels take are left to them.
    void update(Input& frameInput);
    // Renders the edit view into the window of the game's size: voxel previews lit with a fixed sun and
    // ambient occlusion, water meshes, the gizmo lines over everything and the ground grid. The view's
    // programs and targets are made on the first draw (a headless editor never makes them).
    void draw(TRenderContext& context);
    // The picking and gizmo step of draw: hover from the mouse ray, the document walk, the move and size
    // gizmos of the selection.
    void prepareView();
    // The nearest voxel hit of the ray over the visible document: the entity and the distance; false when
    // nothing is hit or the direction has no length.
    bool pickVoxels(const TVec3& origin, const TVec3& direction, Entity*& outEntity, float& outDistance);
    // Screen-space hover tests against the mouse, 8 pixels of tolerance.
    bool pickSegment(const TVec3& a, const TVec3& b) const;
    bool pickBox(const TTransform& pose, const TVec3& halfExtents) const;
    bool pickCircle(const TVec3& centre, float radius) const;
    // The ground grid from the root's "shadowVolume"; nothing without a root or for a size that is not
    // finite, and at most maxGridHalfExtent metres each way.
    void drawGrid();
    static constexpr float maxGridHalfExtent = 10000.0f;
    // Uploads and draws both line meshes, thick lines 2 pixels wide, then empties them.
    void flushLines(TRenderContext& context, bool depthTest);
    // Aims the camera at the selection's box (the whole document's without one); returns the orbit
    // distance, the box diagonal + 1.
    float frameSelection();
    // The view's line and mesh producers (editor/EditorGizmos.cpp).
    void drawEntity(const TTransform& parentWorld, Entity* e);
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
    void drawKindGizmo(Entity* e, const TTransform& world, const TColor& color, bool emphasis);
    // The outline and vertex handles of the current entity's polygon; sets hoveredEdge and hoveredVertex.
    void drawPolygonHandles(Entity* e, const TTransform& world, const TArray<TVec2, 16>& polygon, const TColor& color);
    // The three-axis gizmo at origin (mode 0 move, 1 size), its axes a tenth of the camera distance long
    // per metre of (end - origin); while no drag is under way the first axis under the mouse becomes
    // gizmoAxis with its unit direction.
    void drawAxisGizmo(const TVec3& origin, const TVec3& xEnd, const TVec3& yEnd, const TVec3& zEnd, int mode);
    // The rotate gizmo: a circle about each of the three axes at origin (radius from the camera distance),
    // hover-tested like the move gizmo's axes.
    void drawRotateGizmo(const TVec3& origin, const TQuat& axes);
    // The pick ray of the mouse at pixel (window pixels, y down) through viewProjection: from the camera,
    // or in the iso view from the pixel on the near plane along the view.
    void setPickRay(const TVec2& mouse);
    // Makes the view's programs, line meshes and targets for a window of width × height (again when the
    // size changed). Failures are not reported: a program that does not build draws nothing.
    void createViewResources(int width, int height);
    // ---- Panels (editor/EditorPanels.cpp) ----
    // The panels' ImGui frame over the view (after draw; with draw false laid out only, without GL).
    void drawGui(const Input& frameInput, bool draw);
    // The "Tree" and "Properties" windows into the caller's ImGui frame.
    void drawPanels();
    // One node of the tree view with its context menu and open children: a click selects it (Ctrl adds,
    // Shift toggles the siblings from current to it).
    void drawTreeNode(Entity* e);
    void clickTreeNode(Entity* e);
    // The node's right-click menu; true when one of its items changed the document.
    bool drawContextMenu(Entity* e);
    // The current entity's template choice and one text field per property.
    void drawPropertyRows();
    // The name asked for by "Convert to new prefab...": a plain asset name, saved below "prefab/".
    void drawNewPrefabDialog();
    // An instance becomes a group "instance=<file>" holding its content, and back again.
    void convertInstanceToGroup(Entity* c);
    void revertGroupToInstance(Entity* c);
    // Writes property buffer index back into current's property of that schema place ("pos" from voxels
    // when positionsInVoxels), rebuilds current and takes one undo step; false when nothing changed.
    bool applyPropertyText(int index);
    // A file browser of the data folder: the "...##label" button opens the popup label, listing "LEVEL"
    // (for an empty path) or "[parent]", folders, and files ending in extension below folder. A chosen
    // file's path relative to folder goes into buffer (bufferSize bytes, zero-terminated); a path that
    // does not fit, or names no safe asset, is refused and the buffer kept. True when the buffer changed.
    bool filePicker(const char* label, char* buffer, int bufferSize, const TString& folder, const TString& extension);
    // A menu item with its shortcut text ("ctrl+z", "ctrl+shift+z"): true when clicked, or when the
    // shortcut's keys are pressed (Ctrl and Shift exactly as the text asks, the last character pressed
    // this frame) while the panels do not take the keyboard. Disabled items do neither.
    bool menuShortcut(bool showItem, const char* label, const char* shortcut, bool enabled);

    // ---- Structural edits (editor/EditorEdits.cpp) ----
    // The polygon vertex being dragged (dragMode 5) when there is one, else every selected entity.
    void deleteSelection();
    // Copy, delete, one undo step.
    void cutSelection();
    // Replaces current by its children in its parent (after it, in order, keeping their world poses);
    // current is deleted.
    void deleteKeepChildren();
    // The selection moves next to its parent, after it (in reverse selection order), keeping world poses.
    void moveOutOfParent();
    // A new entity of that element after the first selected one takes the selection as children, its origin
    // put at their content; selected; one undo step.
    void putInNewParent(const TString& elementName);
    // Moves e's origin to the bottom centre of its content, rounded down to 0.1 m per axis, the content
    // staying where it is.
    void placeOriginAtContent(Entity* e);
    // The bodies, vox and voxbox nodes below current that the last run moved take their recorded poses;
    // one undo step.
    void arrangeFromLastRun();
    // A new entity of that element as current's last child (a rope with its two ends), selected; one
    // undo step. Null without current.
    Entity* addNewEntity(const TString& elementName);
    void setHiddenRecursive(Entity* e, bool hide);
    void setOpenRecursive(Entity* e, bool isOpen);
    bool isSelected(const Entity* e) const;
    bool isAddToSelectionHeld() const;
    bool isWithinHot(const Entity* e) const;
    void translateEntity(Entity* e, const TVec3& delta);
    // Each component to the nearest gridStep tenths of a metre, halves up.
    TVec3 snapToGrid(const TVec3& v) const;

    // Gives both line meshes their format and room (no GL).
    void initLineMeshes();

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
    // The size text the size gizmo edits: a VoxBox's "size", a VoxScript's "size" parameter; empty for
    // other kinds and null.
    static TString sizeTextOf(Entity* e);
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
    // Snapping step of drags in voxels (tenths of a metre).
    float gridStep = 1.0f;
    // The editor's own copy of the frame's input.
    Input input;
    TMesh thinLines;
    TMesh thickLines;
    TShader lineShader;
    TShader meshShader;
    TShader voxelShader;
    TShader isoVoxelShader;
    TShader lightingShader;
    // Colour RGB8, world normal RGB16F, linear depth R16, with a depth buffer.
    TFrameBuffer gbuffer;
    // The lighting pass of the iso view ("editorlighting.glsl" with "ISO=1"): the depth of its
    // orthographic projection, no ambient occlusion.
    TShader isoLightingShader;
    // The orbit camera of the view; owned.
    Camera* camera = nullptr;
    TViewProjection viewProjection;
    bool showHidden = false;
    bool newPrefabRequested = false;
    TString newPrefabName;
    // The new-prefab dialog's name field.
    char newPrefabText[propertyBufferSize] = {};
    // This draw's meshes and voxel volumes with their world matrices and colours.
    TArray<TMesh*, 0> meshQueue;
    TArray<TMat4, 0> meshMatrices;
    TArray<TColor, 0> meshColors;
    TArray<VoxelVolume*, 0> volumeQueue;
    TArray<TMat4, 0> volumeMatrices;
    TArray<TColor, 0> volumeColors;
    bool isoView = false;
    bool drawMarkerVoxels = true;
    // The world pose of each body moved in the last run, by editor id.
    THashMap<uint32_t, TTransform> playTransforms;
    // The drag under way: the axis parameter of the mouse where it began (metres, or radians for a turn),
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
    // The panels took the keyboard in the last frame: the view reads no keys (viewKeyDown).
    bool viewKeysTaken = false;
    // The panels' ImGui frame; owned, made on first use.
    EditorGui* gui = nullptr;
    // The view's programs and targets exist (made on the first draw), at this window size.
    bool viewResourcesMade = false;
    int viewWidth = 0;
    int viewHeight = 0;

private:
    // The level id of an editor made without the game's.
    TString mOwnLevelId;
    // Both constructors: the undo history, a new empty document and its first snapshot.
    void startDocument();
    // Appends group's "name=value" assignments of "prop0".."prop3" in that order, leaving out names no
    // kind declares and names already among the first searched assignments or appended before; nothing
    // for other kinds.
    static void appendAssignments(Entity* group, TArray<TStringPair, 8>& assignments, int searched);
    // Sets e's overrides from the assignments of the groups above it (nearest first), then its subtree's.
    void applyOverridesBelow(Entity* e, const TArray<TStringPair, 8>& inherited);
    // The entities just pasted or duplicated become the selection, and the change one undo step.
    void selectNewEntities(const TArray<Entity*>& entities);
    // Drops every pointer of the edit state that points at e, which is about to be destroyed.
    void forget(const Entity* e);
    // Deletes e and everything below it, forgetting each node; e must already be unlinked from its parent.
    // Linear in the nodes deleted.
    void deleteSubtree(Entity* e);
    // Deletes every child of e with its subtree; e stays, with no children.
    void deleteChildren(Entity* e);
    // Starts the entity budget of a new read; endRead forgets the read's budget and parsed prefabs.
    void startRead();
    void endRead();
    // The parsed prefab file at path, its cursor anywhere, parsed on the read's first request; null when
    // the file does not open. A reader stands on nothing when its file did not parse. Each file is
    // opened and parsed once per read however many instances place it; a prefab never includes itself,
    // so no reader is walked by two loads at once.
    TXmlReader* prefabReader(const TString& path);
    // Counts one more entity made by the current read; false, printing the refusal once, when that would
    // pass maxDocumentEntities. From then on the read makes nothing more.
    bool countEntity();
    // Refuses the current read with one printed line (the first reason only): it makes nothing more.
    void refuseRead(const TString& reason);
    // Reads the "layer" elements of every "layers" child of the reader's current element into the map.
    void readLayers(TXmlReader& reader);

    // The layer filter's verdicts on the "layer" texts one write has met (editor/LevelXml.cpp).
    struct LayerVerdicts;
    // writeEntityXml, asking the filter once per distinct "layer" text of the write: a level has a few
    // such texts on thousands of groups.
    void writeEntityXml(TXmlWriter& writer, Entity* e, bool resolved, LayerVerdicts& verdicts);

    // Entities made by the current read, and whether it passed the budget.
    int entitiesRead = 0;
    bool readRefused = false;
    // The nesting of the entity being read, prefab content included.
    int readDepth = 0;
    // The root of the document readXml is reading once its children's group overrides are set as they
    // are read (readEntityXml); readXml then settles the root alone. Null otherwise.
    Entity* overridesSetAsRead = nullptr;
    // The prefab files parsed by the current read, by path; owned.
    THashMap<TString, TXmlReader*> prefabReaders;
};

// The entity with that id: e itself, else the first match depth-first among its children; null when none.
Editor::Entity* findEntityById(uint32_t id, Editor::Entity* e);

// Each number of text (voxels) as metres rounded half up to centimetres, joined by single spaces.
TString voxelTextToMetres(const TString& text);
