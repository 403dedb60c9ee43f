/*
 * Keeps a node's property texts, its local pose and its tree links in step. The texts are the
 * lasting form: rebuild parses them into the transform, while setEntityTransform writes a new pose
 * to both. Tree edits change the child list and the parent pointer together, because
 * worldTransform climbs parents while collectByType descends children.
 */
#include "document/DocEntity.h"

#include "core/system/Assert.h"
#include "document/EntityBlocks.h"
#include "document/EntitySchema.h"
#include "document/PropertyRef.h"
#include "document/PropertyRow.h"

namespace {

const PropertyRow entityRows[] = {
    {"template", "", PropertyText,
     ""},
    {"name", "", PropertyText,
     "Only used to more easily locate item in editor treeview"},
    {"tags", "", PropertyText,
     "Available tags:\n"
     "explosive (body or shape) - explode when destroyed\n"
     "item (body) - collectable target in collection missions\n"
     "goal (location) - extraction point in collection missions"},
    {"pos", "0 0 0", PropertyText,
     "Position in voxels"},
    {"rot", "0 0 0", PropertyText,
     "Rotation as euler angles around x, y and z axis"},
};

} // namespace

DocEntity::DocEntity(int type) : type(type)
{
    declareRows(properties, "Entity", entityRows);
}

DocEntity::~DocEntity()
{
    // EditorDocument::deleteSubtree empties this list before it deletes the node.
    TASSERT(children.empty());
}

void* DocEntity::operator new(size_t size)
{
    return EntityBlocks::allocateAlone(size);
}

void* DocEntity::operator new(size_t size, EntityBlocks& blocks)
{
    return blocks.allocate(size);
}

void DocEntity::operator delete(void* object, size_t size)
{
    // The virtual destructor makes size that of the derived kind, even when deleted through a
    // DocEntity pointer.
    EntityBlocks::release(object, size);
}

void DocEntity::operator delete(void* object, EntityBlocks&)
{
    // Only for a construction that did not finish, which nothing here can cause: its size is unknown.
    EntityBlocks::release(object, 0);
}

void DocEntity::rebuild(const PreviewSources&)
{
    transform.position = PropertyRef{&properties, "pos"}.toVec3();
    transform.rotation = PropertyRef{&properties, "rot"}.toQuat();
}

void DocEntity::collectByType(int wantedType, TArray<DocEntity*>& out, bool recursive)
{
    for (DocEntity* child : children) {
        if (child->type == wantedType)
            out.append(child);
        // Descends whether or not the child matched, so a match below another kind is found too.
        if (recursive)
            child->collectByType(wantedType, out, true);
    }
}

void DocEntity::insertChildAfter(DocEntity* child, DocEntity* after)
{
    int index = children.count();
    if (after) {
        // With children {a, b}, after = a gives index 1 and {a, child, b}.
        index = 0;
        for (int i = 0; i < children.count(); i++) {
            if (children[i] == after) {
                index = i + 1;
                break;
            }
        }
    }
    children.insert(index, child);
    // An earlier parent's list is not touched; call removeChild there first, as it nulls this
    // pointer.
    child->parent = this;
}

void DocEntity::removeChild(DocEntity* child)
{
    // Backwards, so a removal shifts only entries already checked.
    for (int i = children.count() - 1; i >= 0; i--) {
        if (children[i] == child)
            children.removeAt(i, true);
    }
    child->parent = nullptr;
}

TTransform DocEntity::worldTransform() const
{
    if (!parent)
        return transform;
    TTransform world;
    // Recomputed up to the root on each call, so an ancestor's move needs no update here.
    parent->worldTransform().multiply(world, transform);
    return world;
}

void setEntityTransform(DocEntity& e, const TTransform& t)
{
    PropertyRef{&e.properties, "pos"}.setVec3(t.position);
    PropertyRef{&e.properties, "rot"}.setQuat(t.rotation);
    e.transform = t;
}
