// editor/Editor.h
// The level editor's edit session: the document (document/EditorDocument.h) with its edit view
// (editor/EditorView.h: camera, picking, gizmos, drags, GL resources) and its panels
// (editor/EditorPanels.h: the ImGui tree and property windows), and the structural edits
// (editor/EditorEdits.cpp) that the view's keys and the panels' menus make to the selection. Code that
// only reads or writes levels includes the document's header alone.
// Threads: main thread only.
#pragma once
#include "document/EditorDocument.h"
#include "editor/EditorPanels.h"
#include "editor/EditorView.h"
#include "graphics/GlFeatures.h"

#include <memory>
#include <vector>

class TMesh;
struct LevelBuildContext;

class Editor : public EditorDocument
{
public:
    // A new empty document, its view and panels; nothing hovered or dragged. The editor keeps a level id
    // of its own.
    Editor();
    // The same, sharing the game's level id (see EditorDocument). sharedLevelId must outlive the editor.
    explicit Editor(TString& sharedLevelId);
    // Deletes the panels, the view and the document.
    ~Editor() override;
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    // The edit view: camera, picking, gizmos, drags and its GL resources.
    EditorView view{*this};
    // The tree and property windows over the view.
    EditorPanels panels{*this};

    // Writes the document over its own file (levelPath), as Ctrl+S and the menu's Save do: prints
    // "Saved <path>" and shows it over the view for a few seconds, or prints the failure. False without a
    // path or when the file could not be written (the file is then as it was).
    bool saveInPlace();

    // ---- Structural edits (editor/EditorEdits.cpp) ----
    // The polygon vertex being dragged (the view's vertex mode) when there is one, else every selected entity.
    void deleteSelection();
    // Copy, delete, one undo step.
    void cutSelection();
    // Replaces current by its children in its parent (after it, in order, keeping their world poses);
    // current is deleted. A child whose voxels the game would build nothing of there comes in a new
    // static body (see keepVoxelsBuilt).
    void deleteKeepChildren();
    // The selection moves next to its parent, after it (in reverse selection order), keeping world poses;
    // each moved entity whose voxels the game would build nothing of there comes in a new static body.
    void moveOutOfParent();
    // A new entity of that element after the first selected one takes the selection as children, its origin
    // put at their content; selected; one undo step.
    void putInNewParent(const TString& elementName);
    // Moves e's origin to the bottom centre of its content, rounded down to 0.1 m per axis, the content
    // staying where it is.
    void placeOriginAtContent(DocEntity* e);
    // The bodies, vox and voxbox nodes below current that the last run moved take their recorded poses;
    // one undo step.
    void arrangeFromLastRun();
    // A new entity of that element as current's last child (a rope with its two ends), selected; one
    // undo step. Voxels the game builds only inside a body ("vox", "voxbox", "prismel", "compound" that
    // are no prop, "voxscript") made outside every body come inside a new static body, which is the child
    // then. Returns the new entity (not its body); null without current.
    DocEntity* addNewEntity(const TString& elementName);
    void setHiddenRecursive(DocEntity* e, bool hide);
    void setOpenRecursive(DocEntity* e, bool isOpen);
    bool isSelected(const DocEntity* e) const;
    bool isAddToSelectionHeld() const;
    bool isWithinHot(const DocEntity* e) const;
    void translateEntity(DocEntity* e, const TVec3& delta);
    // Each component to the nearest view.snapStep() tenths of a metre, halves up.
    TVec3 snapToGrid(const TVec3& v) const;

    // The world pose of each body moved in the last run, by editor id.
    THashMap<uint32_t, TTransform> playTransforms;

    // ---- Previews (editor/EditorPreviews.cpp) ----
    // The GL features the preview textures are made with (bindless handles when it offers them); the
    // game sets them from its render context, the default is the plain 3.3 path.
    GlFeatures previewFeatures;
    // The game's sources, read as they stand: its editor document (which may be another editor than
    // this one), palettes and brushes, and whether it has a renderer; empty without a game.
    PreviewSources previewSources() const override;
    // Uploads the texture of every volume of list through the game's renderer; nothing without one.
    void uploadPreview(VoxelShapeList& list) const override;
    // Uploads water's surface into the GL mesh the session keeps for it, replacing the one it had (a
    // surface without triangles keeps none); nothing without the game's renderer.
    void uploadWaterPreview(const DocWater& water) override;
    // Notes in ctx, as the game's build of the level does, each model, brush and voxel script the open
    // document names and its previews could not load (for the level's "plays without" notice).
    void noteMissingFiles(LevelBuildContext& ctx);
    // The uploaded surface of water that the view draws; null before its upload, without triangles, or
    // once the node is deleted.
    TMesh* waterPreviewMesh(const DocEntity* water) const;

protected:
    // The edit session's part of the tree's changes (see EditorDocument).
    void forgetEditState(const DocEntity* e) override;
    void clearEditState() override;
    void selectionChanged() override;
    bool selectionKeyHeld() const override;

private:
    // The water surfaces uploaded for drawing, by node address: a node's entry goes with the node, so a
    // new node at a freed address starts without one.
    struct WaterPreview
    {
        const DocEntity* water;
        std::unique_ptr<TMesh> mesh;
    };
    std::vector<WaterPreview> mWaterPreviews;
    void forgetWaterPreview(const DocEntity* water);
};
