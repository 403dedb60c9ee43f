// document/EditorDocument.h
// The level editor's document: one tree of typed entities under `root` with the selection, the property
// edit buffers and the layer filter; its level XML (document/LevelXml.cpp), templates, prefabs and clipboard
// (document/Prefabs.cpp), undo snapshots (document/UndoSnapshots.cpp) and shape previews
// (document/ShapePreviews.cpp). The game loads every level through it. Its nodes are DocEntity and its
// kinds (document/DocEntity.h, document/EntityKinds.h); the edit session (editor/Editor.h) derives from
// the document.
// The document knows nothing of the edit view or the panels: what they keep of the tree (hover, drag) is
// dropped through the hooks at the end of the public section.
// Threads: main thread only.
#pragma once
#include "core/containers/TArray.h"
#include "core/containers/THashMap.h"
#include "core/data/TUndoable.h"
#include "core/math/TTransform.h"
#include "core/text/TString.h"
#include "core/text/TStringPair.h"

#include <cstdint>
#include <functional>

class TInputStream;
class TOutputStream;
class TUndoHistory;
class TXmlReader;
class TXmlWriter;
class VoxFileCache;
class BrushLibrary;
class EditorDocument;
class EntityBlocks;
class PaletteStore;
class VoxelShapeList;
struct EditorVoxScriptRecord;
struct Template;

// The document's kinds of node (document/DocEntity.h, document/EntityKinds.h), named apart from the
// runtime's classes they become when a level is played.
class DocEntity;
class DocShape;
class DocScene;
class DocEnvironment;
class DocGroup;
class DocCompound;
class DocInstance;
class DocBody;
class DocVox;
class DocLight;
class DocSpawnPoint;
class DocLocation;
class DocEnemy;
class DocVoxScript;
class DocJoint;
class DocWater;
class DocVoxBox;
class DocPrismel;
class DocRope;
class DocBoundary;
class DocVehicle;
class DocWheel;
class DocScreen;
class DocTrigger;
class DocWater;
class DocScript;

// What the nodes' rebuilds make their previews from: the game's document (its .vox cache, level id and
// kept voxel script results), the game's palettes and brushes, and whether the previews are drawn (a
// headless game builds them without uploading them). All empty without a game or an edit session.
struct PreviewSources
{
    EditorDocument* document = nullptr;
    PaletteStore* palettes = nullptr;
    BrushLibrary* brushes = nullptr;
    bool drawn = false;
};

class EditorDocument : public TUndoable
{
public:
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
    // What a level read by loadLevel may make the process hold, when the caller gives no smaller bound:
    // a document may hold far more than its file (a group's value copied into every node below it, a
    // prefab's content into every instance), so the read itself is watched.
    static constexpr int64_t maxDocumentBytes = int64_t(1) << 30;

    // A new empty document (a "scene" root, no path), nothing selected, positions shown in voxels; an
    // undo history holding one snapshot of that document. The document keeps a level id of its own.
    EditorDocument();
    // The same, sharing the game's level id: the level played and the document read for it resolve
    // "LEVEL" names alike, whichever of the two last set it. sharedLevelId must outlive the document.
    explicit EditorDocument(TString& sharedLevelId);
    // Deletes the document and its templates. The schemas are shared by every document and stay.
    ~EditorDocument() override;
    EditorDocument(const EditorDocument&) = delete;
    EditorDocument& operator=(const EditorDocument&) = delete;

    // Deletes e with its subtree (null does nothing), unlinks it from its parent keeping the order of the
    // other children, and forgets every deleted node wherever the document or the edit session points at
    // it: current, the selection (the last selected node moves into a freed place), scrollTo and
    // forgetEditState. Linear in the nodes deleted plus e's siblings.
    void deleteEntity(DocEntity* e);
    // When the game would build nothing of voxels in e's subtree where e stands (outside every body, and
    // no prop), e goes into a new static body in its place, at e's parent's origin, and the body is
    // returned; otherwise e. What the editor leaves, makes, pastes or duplicates, the game builds.
    DocEntity* keepVoxelsBuilt(DocEntity* e);
    // Deletes the document and resets the edit state: nothing selected, hovered or dragged, no layers;
    // then releases the preview caches.
    void reset();
    // The same once a level load has filled the game's palettes and brushes anew: only the document's own
    // .vox lists are released, and what the new level made stays.
    void resetAfterLevelLoad();
    // The same without releasing the caches.
    void clearTree();
    // Releases the previews shared by the document's nodes: the game's palettes, every cached .vox list
    // and the game's brushes, so that the next document reads its files again.
    void clearVoxCaches();
    // Releases every cached .vox list alone.
    void clearVoxShapeLists();

    // ---- Shape previews (document/ShapePreviews.cpp) ----
    // The preview of a .vox file ("vox/" is put in front unless the name starts with it), its object
    // when one is named, at scale, shared by every node asking for the same key. Read (and its textures
    // uploaded) on the first request; a file that cannot be read gives an empty list, which is kept too,
    // so the file is tried once per key. Never null.
    VoxelShapeList* loadVoxShapes(const TString& file, const TString& object, float scale);
    // The cache key of loadVoxShapes: path[:object]:scale, the scale as the float append writes it.
    static TString voxCacheKey(const TString& file, const TString& object, float scale);
    // Uploads the texture of every volume of list for drawing. The document alone draws nothing; the
    // edit session uploads through the game's renderer when there is one (a headless editor builds its
    // previews without drawing them).
    virtual void uploadPreview(VoxelShapeList&) const {}
    // Uploads the surface water's rebuild made for drawing; the session keeps the GL mesh until the node
    // goes or is rebuilt. Called only when the previews are drawn.
    virtual void uploadWaterPreview(const DocWater&) {}
    // What the nodes' rebuilds and previews of this document are made from; the caller hands them to
    // DocEntity::rebuild, voxelShapes and localBounds. A plain document has none (its nodes make no
    // voxels); the edit session gives the game's (editor/EditorPreviews.cpp): the document knows no game.
    virtual PreviewSources previewSources() const { return PreviewSources(); }

    // The value that the nearest DocGroup at or above from assigns to name through "prop0".."prop3"
    // ("name=value"; the lowest prop number of a group wins); empty when none does or from is null.
    TString groupOverride(DocEntity* from, const TString& name) const;
    // Refreshes the group overrides of e and its subtree: every declared name gets the override found
    // from e's parent, or loses its override when there is none. Null does nothing.
    void applyGroupOverrides(DocEntity* e);

    // Opens every ancestor of current and copies the values current plays with (its own, else those its
    // groups, its template or its kind give it, as the game resolves them) into the property buffers (a voxel
    // script's parameter values into the parameter buffers), each cut to fit its buffer. Nothing without
    // a current entity.
    void fillPropertyBuffers();
    // Each number of text (metres) as tenths of a voxel rounded half up, whole voxels written as integers,
    // joined by single spaces: "1.25 0 -0.3" gives "12.5 0 -3".
    static TString metresToVoxelText(const TString& text);

    // e or one of its ancestors is selected.
    bool isSelectedOrInSelection(const DocEntity* e) const;
    // current is e or lies below e.
    bool isCurrentWithin(const DocEntity* e) const;
    // Every DocInstance among e and its ancestors is selected; true for null.
    bool instancesSelected(const DocEntity* e) const;
    // The selection is not empty and its first entity has e's parent.
    bool sharesParentWithSelection(const DocEntity* e) const;

    // The document's top node (a DocScene), owned; null when there is no document.
    DocEntity* root = nullptr;
    // The one selected entity; null when none or several are selected.
    DocEntity* current = nullptr;
    // The selected entities in the order they were selected.
    TArray<DocEntity*, 0> selection;
    // 0..31 property values of current in schema order, 32..63 a voxel script's parameter values.
    char propertyText[2 * propertyBufferCount][propertyBufferSize] = {};
    // The entity the tree view scrolls to on its next draw.
    DocEntity* scrollTo = nullptr;
    // The property text shows "pos" in voxels rather than metres.
    bool positionsInVoxels = true;
    // Layer name to visibility.
    THashMap<TString, bool> layers;

    // ---- Level XML (document/LevelXml.cpp) ----
    // Parses size bytes of a level, prefab or clipboard document and returns its root entity (the entities
    // whose elements had no "id_" given unused ids, see assignMissingIds), or null
    // when the text does not parse (the parse error is printed), its root is no entity, or it would make
    // more than maxDocumentEntities entities or nest deeper than maxDocumentDepth (a line is printed).
    // Older versions are brought to the current one while reading; group overrides are applied at the
    // end. Only a "scene" root's "layers" child fills the layer map.
    DocEntity* readXml(TInputStream& stream, int size);
    // The entity of the reader's current element with its subtree, read as of version; null for elements
    // that are no entity ("layers", "vertex", "parameters", unknown names: skipped with their subtree)
    // and once the read is refused (past maxDocumentEntities or maxDocumentDepth).
    DocEntity* readEntityXml(TXmlReader& reader, int version);
    // Writes e and its subtree as one element under the writer's cursor. Document mode writes own values
    // and no prefab content; resolved mode writes every declared value, instance content inline, and
    // leaves out the groups the layer filter rejects.
    void writeEntityXml(TXmlWriter& writer, DocEntity* e, bool resolved);
    // The whole document of root into out; false when out refuses bytes, and false, writing nothing,
    // when root is null (no document is no level).
    bool writeLevelXml(TOutputStream& out, DocEntity* root, bool resolved);
    // Replaces the document by the level file at path (the .vox cache emptied, templates reloaded), its
    // entities without an "id_" given new ids. The file is read whole before the open document is left:
    // false, with the document, its templates, layers, level id, path and undo history untouched, when
    // the file does not open, does not parse or is refused (the reader prints why), or when what the read
    // document holds (heldBytes) passes maxHeldBytes: the game's bound for a level, whose document would
    // be refused by the level's account after the open one was left (one line, and readError says it).
    // The read stops as soon as the process has grown by more than that bound (or maxDocumentBytes),
    // however the document's file would go on to multiply what it holds.
    // Unless temporary: levelId and levelPath follow the path and the undo history restarts from it.
    bool loadLevel(const TString& path, bool temporary, int64_t maxHeldBytes = INT64_MAX);
    // The names of the objects in a .vox file given relative to the data folder (see listVoxObjects).
    static bool listVoxFileObjects(const TString& name, TArray<TString>& outNames);
    // Writes the document to path through a temporary file renamed over the old one once it is whole, so
    // a failed save leaves the old file as it was. False, printing nothing, when it could not be written
    // or there is no document (the file is then untouched). Unless temporary: levelPath and levelId
    // follow the path.
    bool saveLevel(const TString& path, bool resolved, bool temporary);
    // An empty "scene" document: the tree, selection, drag, hover and layers cleared, no path.
    void newDocument();
    // The document holds changes its file lacks: its undo history stands elsewhere than at the state last
    // loaded or saved in place (loadLevel and saveLevel unless temporary, or a new document). Undoing back
    // to that state makes it unmodified again.
    bool isModified() const;
    // The layer filter's verdict on a group's "layer" tokens; true for every other kind. Names the map
    // lacks are added as invisible.
    bool isLayerVisible(DocEntity* e);
    // False for a hidden entity unless ignoreHidden; else the layer filter's verdict.
    bool isEntityVisible(DocEntity* e, bool ignoreHidden);

    // ---- Templates, prefabs and clipboard (document/Prefabs.cpp) ----
    // Reads "templates.xml" of the data folder into a fresh template store; a missing file leaves it empty.
    void loadTemplates();
    // Replaces the instance's children by the content of its prefab file ("prefab/" + its "file"). A
    // missing file prints a line; a prefab that would load itself again (directly or through others)
    // prints a line and stays empty; so does content past the budgets (maxDocumentEntities,
    // maxDocumentDepth) of the read it belongs to (a reload from the editor is a read of its own).
    void loadPrefab(DocEntity* instance);
    // Writes e as the prefab file, replaces e by an instance of it and reloads every instance of that
    // file. False, with the tree unchanged, when e is the root (no parent) or the file cannot be written
    // (a line is printed); the name may not leave the prefab folder.
    bool savePrefab(DocEntity* e, const TString& file);
    // Writes the selection to the user folder's "clipboard.xml"; nothing without a selection.
    void copySelection();
    // Appends the clipboard's entities, with new ids, under current and selects them; with keepPlacement
    // they keep their world pose as of the copy. Nothing without current or without a readable clipboard.
    // One pasted where the game would build nothing of its voxels comes in a new static body
    // (keepVoxelsBuilt).
    void pasteClipboard(bool keepPlacement);
    // A copy with new ids of each selected entity next to it, then selected; a copy whose voxels the game
    // would build nothing of there comes in a new static body. Entities without a parent (the root) are
    // not copied.
    void duplicateSelection();
    // Appends every entity of the document of that type, in no particular order.
    void collectAllOfType(int type, TArray<DocEntity*>& out);
    // The selection rule: e (its nearest instance ancestor instead, when inside a prefab) added to or
    // toggled in the selection with add, else the only selected entity; scrollTo marks it for the tree view.
    void select(DocEntity* e, bool scrollTo, bool add);

    // ---- Entity ids (document/EntityIds.cpp) ----
    // Gives e and every entity below it an id in 0 .. 0x7ffffffe that no other entity of the document
    // holds (e's own subtree aside, attached or not): every node the editor makes, pastes or copies takes
    // its ids here. Null does nothing. Linear in the document.
    void assignNewIds(DocEntity* e);
    // The same for each entity of e's subtree still without one (its element had no "id_"); ids already
    // held stay, duplicates included. Null does nothing.
    void assignMissingIds(DocEntity* e);

    // ---- Undo snapshots (document/UndoSnapshots.cpp) ----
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
    void rebuildPreviews(DocEntity* e);
    // Deletes every record left in voxScriptRecords with its shapes.
    void clearVoxScriptStash();
    // The script's file name followed by each parameter name and value, each field ended by a unit
    // separator (0x1F, which XML text cannot hold), so that {"ab": "c"} and {"a": "bc"} differ:
    // a script runs again only when it changes.
    static TString voxScriptSignature(DocVoxScript* script);

    // The templates of "templates.xml" (loadTemplates), newest first; owned. Each editor has its own, so
    // one editor reading its templates again never frees what another editor's nodes follow.
    Template* templates = nullptr;
    // The game's .vox file cache, emptied when a level loads so its models are read again; the game sets
    // it, and it stays null without one.
    VoxFileCache* voxFileCache = nullptr;
    // The current document's file; empty for a new one.
    TString levelPath;
    // What the document read by the last loadLevel that worked holds, which the game charges to the level
    // while the level runs: its nodes (prefab content included) with their property texts, group
    // overrides, child lists and outlines, and its templates at the bytes of "templates.xml". A level
    // holds several times its file this way, and more where one group's override is copied into each
    // node below it. Counted once, as the read ends.
    int64_t heldBytes = 0;
    // The bytes of "templates.xml" the last loadTemplates read (0 when there is none).
    int64_t templateFileBytes = 0;
    // Why the last read of a document failed, in the first line the reader printed with the line of the
    // fault when it has one ("Parse error on line 20: expected >"), or "the file does not open" for a
    // level file that loadLevel could not open; "" after a read that worked. For the game's notice of a
    // refused level.
    TString readError;
    // Asked by loadLevel's read at each of its memory checkpoints: a reason (the game's load net says the
    // load has taken too long) stops the read, which then fails with that reason as readError and
    // readStopped set, printing nothing (the caller prints its line with it). Empty: nothing is asked.
    std::function<TString()> readCheck;
    bool readStopped = false;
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

protected:
    // ---- What the edit session keeps of the tree ----
    // A node is about to be deleted: the session drops whatever it keeps pointing at it. The document
    // calls these on itself; a plain document keeps nothing.
    virtual void forgetEditState(const DocEntity*) {}
    // The tree was cleared: no drag, hover or vertex selection survives it.
    virtual void clearEditState() {}
    // The selection changed: the hovered polygon vertex and edge of the old current entity go.
    virtual void selectionChanged() {}
    // The view holds Ctrl: select adds as its add argument does.
    virtual bool selectionKeyHeld() const { return false; }

private:
    // The level id of a document made without the game's.
    TString mOwnLevelId;
    // The state of the generator new entity ids are drawn from (document/EntityIds.cpp); seeded per
    // document by seedEntityIds.
    uint64_t mIdState = 0;
    void seedEntityIds();
    // An id that used lacks, added to it.
    uint32_t drawUnusedId(THashMap<uint32_t, bool>& used);
    // Both constructors: the undo history, a new empty document and its first snapshot.
    void startDocument();
    // Appends group's "name=value" assignments of "prop0".."prop3" in that order, leaving out names no
    // kind declares and names already among the first searched assignments or appended before; nothing
    // for other kinds.
    static void appendAssignments(DocEntity* group, TArray<TStringPair, 8>& assignments, int searched);
    // Sets e's overrides from the assignments of the groups above it (nearest first), then its subtree's.
    void applyOverridesBelow(DocEntity* e, const TArray<TStringPair, 8>& inherited);
    // The entities just pasted or duplicated become the selection, and the change one undo step.
    void selectNewEntities(const TArray<DocEntity*>& entities);
    // Drops every pointer of the document and the edit session that points at e, which is about to be
    // destroyed.
    void forget(const DocEntity* e);
    // Deletes e and everything below it, forgetting each node; e must already be unlinked from its parent.
    // Linear in the nodes deleted.
    void deleteSubtree(DocEntity* e);
    // Deletes every child of e with its subtree; e stays, with no children.
    void deleteChildren(DocEntity* e);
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
    // While loadLevel reads a level: false, with the read refused (without a line: loadLevel prints
    // it), once what the process holds has grown by more than readBound since the read began, and for
    // the rest of that read. True outside such a read. The process is asked every readCheckInterval
    // calls, each one made for a node read or given its group's values.
    bool readWithinBound();
    static constexpr int readCheckInterval = 64;
    // Reads the "layer" elements of every "layers" child of the reader's current element into the map.
    void readLayers(TXmlReader& reader);
    // The steps of readEntityXml (document/LevelXml.cpp), in its order. createReadEntity makes the entity
    // of the reader's element, or null for an element that is no entity, once the read is refused, or
    // when this one passes its budget or depth; addOldRopeEnds gives a rope of version 1 or older its two
    // end locations from "pos1"; readChildEntities reads the child elements below e, setting the group
    // overrides as it goes.
    DocEntity* createReadEntity(TXmlReader& reader, int version);
    void addOldRopeEnds(TXmlReader& reader, DocEntity* rope);
    void readChildEntities(TXmlReader& reader, DocEntity* e, int version);

    // The layer filter's verdicts on the "layer" texts one write has met (document/LevelXml.cpp).
    struct LayerVerdicts;
    // writeEntityXml, asking the filter once per distinct "layer" text of the write: a level has a few
    // such texts on thousands of groups.
    void writeEntityXml(TXmlWriter& writer, DocEntity* e, bool resolved, LayerVerdicts& verdicts);

    // Entities made by the current read, and whether it passed the budget.
    int entitiesRead = 0;
    bool readRefused = false;
    // The nesting of the entity being read, prefab content included.
    int readDepth = 0;
    // The root of the document readXml is reading once its children's group overrides are set as they
    // are read (readEntityXml); readXml then settles the root alone. Null otherwise.
    DocEntity* overridesSetAsRead = nullptr;
    // The prefab files parsed by the current read, by path; owned.
    THashMap<TString, TXmlReader*> prefabReaders;
    // The bytes of the blocks the last outermost readXml made its nodes in, prefab content included.
    int64_t readNodeBytes = 0;
    // The bound of the read loadLevel is making (INT64_MAX outside one), what the process held as it
    // began, the calls of readWithinBound since its last look, and the growth it last saw.
    int64_t readBound = INT64_MAX;
    int64_t readStartBytes = 0;
    int readChecksSkipped = 0;
    int64_t readGrowth = 0;
};

// The entity with that id: e itself, else the first match depth-first among its children; null when none.
DocEntity* findEntityById(uint32_t id, DocEntity* e);

// Each number of text (voxels) as metres rounded half up to centimetres, joined by single spaces.
TString voxelTextToMetres(const TString& text);
