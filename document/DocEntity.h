// document/DocEntity.h
// One node of the level document: a typed entity whose settings are the text values of its property set,
// with a local pose derived from "pos" and "rot", an id that finds it again after the document is read
// anew, and its children in document order. The kinds (document/EntityKinds.h) add their declarations and
// members. A node owns its children but deletes them only through EditorDocument::deleteEntity; its
// destructor releases its own storage alone.
// Threads: main thread only.
#pragma once
#include "core/containers/TArray.h"
#include "core/geometry/TAabb.h"
#include "core/math/TTransform.h"
#include "core/math/TVec2.h"
#include "document/EditorDocument.h"
#include "document/PropertySet.h"

#include <cstddef>
#include <cstdint>

class EntityBlocks;
class VoxelShapeList;

class DocEntity
{
public:
    // Declares the "Entity" schema (first construction only); the node has no id until a document gives
    // it one (EditorDocument::assignNewIds) or a file does. Not attached: whoever creates the node appends it to a parent's children and sets parent.
    explicit DocEntity(int type);
    // Releases the node's own storage; its children must already be gone.
    virtual ~DocEntity();
    DocEntity(const DocEntity&) = delete;
    DocEntity& operator=(const DocEntity&) = delete;

    // Made on the heap alone, or by a document read in its blocks (document/EntityBlocks.h); delete gives
    // the room back either way.
    static void* operator new(size_t size);
    static void* operator new(size_t size, EntityBlocks& blocks);
    static void operator delete(void* object, size_t size);
    static void operator delete(void* object, EntityBlocks& blocks);

    // True for DocShape and its kinds.
    virtual bool isShape() const { return false; }
    // Re-derives the node from its properties: transform from "pos" (metres) and "rot" (degrees); the
    // kinds build their previews from sources (those of the document the caller holds, see
    // EditorDocument::previewSources).
    virtual void rebuild(const PreviewSources& sources);
    // The node's outline polygon, or null for kinds without one; the caller may change it and rebuild.
    virtual TArray<TVec2, 16>* polygonVertices() { return nullptr; }
    // The voxel volumes of the node's preview, or null; a .vox node finds its list in the caches of
    // sources' document.
    virtual VoxelShapeList* voxelShapes(const PreviewSources&) { return nullptr; }
    // The box of the node and its whole subtree in the node's own frame: its volumes, the extent its kind
    // gives it, each child's box moved by the child's transform; ±0.2 when nothing gives one.
    void localBounds(TAabb& out, const PreviewSources& sources);

    // Appends every child of that type in order, and with recursive the matching nodes of each child's
    // subtree right after it (depth first, pre-order). The node itself is not tested.
    void collectByType(int wantedType, TArray<DocEntity*>& out, bool recursive);

    // Puts child into the children right after after (appended when after is null, first when after is
    // not a child) and sets its parent. Group overrides are the caller's: EditorDocument::applyGroupOverrides
    // unless the editor is reading a document.
    void insertChildAfter(DocEntity* child, DocEntity* after);
    // Removes every occurrence of child from the children, keeping the others' order; child's parent
    // becomes null.
    void removeChild(DocEntity* child);
    // The local transform composed with every ancestor's.
    TTransform worldTransform() const;

    PropertySet properties;
    // Null for the root and for a node not yet attached.
    DocEntity* parent = nullptr;
    TArray<DocEntity*, 0> children;
    // Local pose relative to the parent.
    TTransform transform;
    // Written to level files as "id_". Unique among the ids the editor gives; a level file may bring
    // duplicates, which are kept, and every instance of a prefab holds its file's ids.
    uint32_t id = 0;
    // Expanded in the tree view ("open_").
    bool open = false;
    // Hidden by the author ("hidden_").
    bool hidden = false;
    // The last rebuild failed to produce the node's voxel content.
    bool broken = false;
    // id holds an id: read from "id_" or given by a document. A read gives the nodes it made without one
    // an unused id once it is whole.
    bool hasId = false;
    // An EditorEntityType.
    int type = 0;
};

// Writes "pos" and "rot" of t into e's properties and makes t e's local transform.
void setEntityTransform(DocEntity& e, const TTransform& t);
