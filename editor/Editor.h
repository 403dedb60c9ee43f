// editor/Editor.h
// The level editor: the one document of typed entities (a tree under `root`) and the state of its edit
// view. The entity classes of the document are nested here (Editor::Entity and its kinds, declared in
// editor/Entity.h and editor/EntityKinds.h), so that the editor object and its vocabulary share one name.
// Threads: main thread only.
#pragma once
#include "core/containers/TArray.h"
#include "core/containers/THashMap.h"
#include "core/text/TString.h"

class Editor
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

    // No document yet (root null), nothing selected or hovered, positions shown in voxels.
    Editor();
    // Deletes the document, then every schema and template: no entity may outlive the editor.
    virtual ~Editor();
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    // Deletes e with its subtree (null does nothing), unlinks it from its parent keeping the order of the
    // other children, and forgets every deleted node wherever the editor points at it: current, the
    // selection (the last selected node moves into a freed place), hot, hovered and scrollTo.
    void deleteEntity(Entity* e);
    // Deletes the document and resets the edit state: nothing selected, hovered or dragged, no layers;
    // then releases the preview caches.
    void reset();
    // The same without releasing the caches.
    void clearTree();
    // Releases the voxel previews kept for the document (none are kept yet).
    void clearVoxCaches();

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

private:
    // Drops every pointer of the edit state that points at e, which is about to be destroyed.
    void forget(const Entity* e);
};

// Each number of text (voxels) as metres rounded half up to centimetres, joined by single spaces.
TString voxelTextToMetres(const TString& text);
