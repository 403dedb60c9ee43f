// The structural edits of the tree view (delete, keep children, move out, put in a new parent, place an
// origin, arrange from the last run), the tree utilities and the snapping helpers.
#include "editor/Editor.h"

#include "core/data/TUndoHistory.h"
#include "core/files/FileSystem.h"
#include "core/geometry/TAabb.h"
#include "document/DocEntity.h"
#include "document/EditorEntityType.h"
#include "document/EntityKinds.h"
#include "document/PropertyRef.h"
#include "editor/EditorEdits.h"

#include <cmath>
#include <cstring>

namespace {

// Edits the document's node tree in place, working from the shared selection and current node.
// When children are kept or nodes move out, each is detached, given its parent's transform
// composed with its own so that it stays put in the world, reinserted, and only then passed on for
// group overrides and voxel upkeep. Cutting, wrapping, arranging and adding end with an undo push,
// after the last change to the tree; deleteSelection, deleteKeepChildren and moveOutOfParent
// contain no push of their own.
TTransform composed(const TTransform& parent, const TTransform& local)
{
    TTransform out;
    parent.multiply(out, local);
    return out;
}

} // namespace

// Sets both derivatives of the squared distance to zero and solves the two equations for t and s.
// Example: the x axis against a line along z through (2, 3, 0) gives a = b = 1, c = e = 0, f = -2,
// so t = 2, s = 0 and the result is 9.
float closestPointsOnLines(const TVec3& p1, const TVec3& p2, const TVec3& p3, const TVec3& p4, float* outT, float* outS)
{
    const TVec3 d1 = p2 - p1, d2 = p4 - p3, r = p1 - p3;
    const float a = dot(d2, d2), b = dot(d1, d1), c = dot(d1, d2), e = dot(d2, r), f = dot(d1, r);
    const float det = a * b - c * c;
    float t = 0.0f, s = 0.0f;
    // The bound is absolute, so very short lines can land in the parallel branches too, where t
    // stays 0.
    if (det >= 1.1920929e-7f) {
        t = (e * c - f * a) / det;
        // For parallel lines f / c and e / a are the same value; the larger divisor is taken. Here
        // c exceeds a, which is never negative, so c cannot be 0.
        s = (e * b - f * c) / det;
    } else if (a < c) {
        s = f / c;
    } else if (a != 0.0f) {
        // A second line of no length would divide 0 by 0: its one point is s = 0.
        s = e / a;
    }
    if (outT)
        *outT = t;
    if (outS)
        *outS = s;
    return lengthSquared(d1 * t + r - d2 * s);
}

// Halves go up for negative values as well: 0.25 becomes 0.3, but -0.25 becomes -0.2.
TVec3 roundToDecimetre(const TVec3& v)
{
    return TVec3(std::floor(v.x * 10.0f + 0.5f) * 0.1f, std::floor(v.y * 10.0f + 0.5f) * 0.1f,
                 std::floor(v.z * 10.0f + 0.5f) * 0.1f);
}

// The walk starts at b's parent, so a node is not its own ancestor; a null b gives false.
bool isAncestor(const DocEntity* a, const DocEntity* b)
{
    for (const DocEntity* p = b ? b->parent : nullptr; p; p = p->parent) {
        if (p == a)
            return true;
    }
    return false;
}

// A set name skips the file lookup entirely. An unnamed vox of file "door.vox" and object "frame"
// reads "door:frame [vox]".
TString treeLabel(const Editor& editor, DocEntity* e)
{
    TString label = e->properties.get("name");
    if (label.length() == 0) {
        label = "unnamed";
        const auto fileWithout = [](const TString& path, const char* extension) {
            TString name = pathFileName(path);
            const int cut = int(std::strlen(extension));
            if (name.endsWith(extension, true))
                name = name.substr(0, name.length() - cut);
            return name;
        };
        switch (e->type) {
        case EditorVox: {
            label = fileWithout(e->properties.get("file"), ".vox");
            const TString object = e->properties.get("object");
            if (object.length() > 0)
                label = label + ":" + object;
            break;
        }
        case EditorVoxScript:
        case EditorScript: label = fileWithout(e->properties.get("file"), ".lua"); break;
        // The scene's file is the level being edited, so its path comes from the editor and not
        // from a property.
        case EditorScene: label = fileWithout(editor.levelPath, ".xml"); break;
        case EditorInstance: label = fileWithout(e->properties.get("file"), ".xml"); break;
        default: break;
        }
    }
    label = label + " [" + editorTypeName(e->type) + "]";
    if (e->type == EditorGroup) {
        const TString layer = e->properties.get("layer");
        if (layer.length() > 0)
            label = label + " (" + layer + ")";
    }
    return label;
}

bool Editor::isSelected(const DocEntity* e) const
{
    for (const DocEntity* s : selection) {
        if (s == e)
            return true;
    }
    return false;
}

// Ctrl counts only while something is selected; with an empty selection this is false.
bool Editor::isAddToSelectionHeld() const
{
    return view.frameInput().isKeyDown(KeyCode::Ctrl) && !selection.empty();
}

bool Editor::isWithinHot(const DocEntity* e) const
{
    DocEntity* hot = view.hotEntity();
    return hot && (e == hot || isAncestor(hot, e));
}

// The pose is held twice, as the transform and as the "pos" property, and both must change
// together. delta is in the parent's frame, like the position.
void Editor::translateEntity(DocEntity* e, const TVec3& delta)
{
    e->transform.position += delta;
    PropertyRef{&e->properties, "pos"}.setVec3(e->transform.position);
}

TVec3 Editor::snapToGrid(const TVec3& v) const
{
    // The view's step counts tenths: 5 gives a grid of 0.5, on which 1.3 goes to 1.5. The negated
    // test also returns v unchanged for a NaN step.
    const float step = view.snapStep() * 0.1f;
    if (!(step > 0.0f))
        return v;
    return TVec3(std::floor(v.x / step + 0.5f) * step, std::floor(v.y / step + 0.5f) * step,
                 std::floor(v.z / step + 0.5f) * step);
}

// Uses its own stack in place of recursion, so a deep tree costs no call depth. Hiding leaves the
// ancestors alone; showing clears their flags but not those of their other children.
void Editor::setHiddenRecursive(DocEntity* e, bool hide)
{
    TArray<DocEntity*> stack;
    stack.append(e);
    while (!stack.empty()) {
        DocEntity* next = stack.removeAt(stack.count() - 1, false);
        next->hidden = hide;
        for (DocEntity* child : next->children)
            stack.append(child);
    }
    // Shown again: so is the way down to it.
    if (!hide) {
        for (DocEntity* p = e->parent; p; p = p->parent)
            p->hidden = false;
    }
}

// Unlike showing, opening does not touch the ancestors.
void Editor::setOpenRecursive(DocEntity* e, bool isOpen)
{
    TArray<DocEntity*> stack;
    stack.append(e);
    while (!stack.empty()) {
        DocEntity* next = stack.removeAt(stack.count() - 1, false);
        next->open = isOpen;
        for (DocEntity* child : next->children)
            stack.append(child);
    }
}

void Editor::deleteSelection()
{
    // A selected polygon vertex takes the delete for itself, and the entities stay.
    if (view.deleteSelectedVertex())
        return;
    // deleteEntity drops each deleted entity from the selection, so the first entry is always the next.
    while (!selection.empty()) {
        const int before = selection.count();
        deleteEntity(selection[0]);
        // An entry that deleteEntity left selected is dropped here, otherwise the loop would not
        // end.
        if (selection.count() == before)
            selection.removeAt(0, true);
    }
    current = nullptr;
}

void Editor::cutSelection()
{
    // Copying comes first because deleting empties the selection it reads.
    copySelection();
    deleteSelection();
    undoHistory->push();
}

void Editor::deleteKeepChildren()
{
    // Kept in a local because current is cleared below, before the node is used.
    DocEntity* c = current;
    if (!c || !c->parent)
        return;
    DocEntity* parent = c->parent;
    current = nullptr;
    selection.clear();
    view.clearHover();
    for (DocEntity* child : c->children)
        select(child, false, true);
    // Goes from the last child to the first, each inserted directly after c, which keeps their
    // order: from A, B, C the siblings become c, C, then c, B, C, then c, A, B, C.
    while (!c->children.empty()) {
        DocEntity* child = c->children[c->children.count() - 1];
        c->removeChild(child);
        setEntityTransform(*child, composed(c->transform, child->transform));
        parent->insertChildAfter(child, c);
        if (!readingDocument)
            applyGroupOverrides(child);
        keepVoxelsBuilt(child);
    }
    // The emptied node leaves the document: selecting its children may have mapped them to it (an
    // instance), and a node left selected without a parent would be edited again later.
    deleteEntity(c);
}

// The first selected entity decides which parent is left; entries under other parents are skipped.
// Without a grandparent there is nowhere to go, so children of the root stay.
void Editor::moveOutOfParent()
{
    if (selection.empty())
        return;
    DocEntity* parent = selection[0]->parent;
    DocEntity* grandParent = parent ? parent->parent : nullptr;
    if (!grandParent)
        return;
    for (DocEntity* e : selection) {
        if (e->parent != parent)
            continue;
        parent->removeChild(e);
        setEntityTransform(*e, composed(parent->transform, e->transform));
        grandParent->insertChildAfter(e, parent);
        if (!readingDocument)
            applyGroupOverrides(e);
        keepVoxelsBuilt(e);
    }
    fillPropertyBuffers();
}

void Editor::putInNewParent(const TString& elementName)
{
    if (selection.empty())
        return;
    DocEntity* first = selection[0];
    DocEntity* parent = first->parent;
    if (!parent)
        return;
    DocEntity* made = createEditorEntity(elementName);
    if (!made)
        return;
    // Inserted while first is still a child of parent, since first marks the place.
    parent->insertChildAfter(made, first);
    assignNewIds(made);
    if (!readingDocument)
        applyGroupOverrides(made);
    // The loop below runs over a copy, so it does not depend on the selection staying the same
    // while nodes change parent.
    TArray<DocEntity*> moved;
    for (DocEntity* e : selection)
        moved.append(e);
    for (DocEntity* e : moved) {
        if (e->parent != parent)
            continue;
        parent->removeChild(e);
        made->children.append(e);
        // Appending to the list does not set the link back, so the parent is set by hand. The
        // local transforms are kept as they are.
        e->parent = made;
        if (!readingDocument)
            applyGroupOverrides(e);
    }
    // Needs the children in place, as their bounds decide the origin.
    placeOriginAtContent(made);
    select(made, true, false);
    undoHistory->push();
}

// Moves the origin to the middle of the bottom of the world bounds and moves the direct children
// back by the same amount, so they stay where they are.
void Editor::placeOriginAtContent(DocEntity* e)
{
    if (!e || e == root || !e->parent)
        return;
    TAabb local, box;
    e->localBounds(local, previewSources());
    const TTransform world = e->worldTransform();
    local.transformed(box, world);
    const TVec3 reference((box.min.x + box.max.x) * 0.5f, box.min.y, (box.min.z + box.max.z) * 0.5f);
    const TVec3 offset = reference - world.position;
    // Rounded down to tenths, so the shift is a whole number of them: 0.37 gives 0.3 and -0.37
    // gives -0.4.
    const TVec3 delta(std::floor(offset.x * 10.0f) * 0.1f, std::floor(offset.y * 10.0f) * 0.1f,
                      std::floor(offset.z * 10.0f) * 0.1f);
    // Stops a box without finite bounds from being written into the positions.
    if (!isFinite(delta))
        return;
    // The node's position is in its parent's frame and the children's are in the node's own, so
    // the one world delta is turned into each frame separately.
    translateEntity(e, inverseRotated(e->parent->worldTransform().rotation, delta));
    const TVec3 childDelta = inverseRotated(world.rotation, delta);
    for (DocEntity* child : e->children)
        translateEntity(child, -childDelta);
    fillPropertyBuffers();
}

void Editor::arrangeFromLastRun()
{
    DocEntity* c = current;
    if (!c)
        return;
    const auto arrange = [&](DocEntity* e) {
        const THashMap<uint32_t, TTransform>::Pair* recorded = playTransforms.find(e->id);
        if (!recorded || !e->parent)
            return;
        TTransform local;
        // The recorded pose is in world space: with an unturned parent at x = 2, a record at x = 5
        // becomes a local x of 3.
        e->parent->worldTransform().relativeTo(local, recorded->value);
        setEntityTransform(*e, local);
    };
    // Bodies go before shapes, because a shape's local pose is worked out from its parent's world
    // pose, which must be final by then.
    TArray<DocEntity*> bodies;
    c->collectByType(EditorBody, bodies, true);
    for (DocEntity* e : bodies)
        arrange(e);
    for (int type : {int(EditorVox), int(EditorVoxBox)}) {
        TArray<DocEntity*> shapes;
        c->collectByType(type, shapes, true);
        for (DocEntity* e : shapes) {
            // Only an explicit "0" keeps a shape where it is; an absent property does not.
            if (e->properties.get("prop") != "0")
                arrange(e);
        }
    }
    undoHistory->push();
}

DocEntity* Editor::addNewEntity(const TString& elementName)
{
    DocEntity* parent = current;
    if (!parent)
        return nullptr;
    DocEntity* e = createEditorEntity(elementName);
    if (!e)
        return nullptr;
    e->rebuild(previewSources());
    parent->insertChildAfter(e, nullptr);
    if (!readingDocument)
        applyGroupOverrides(e);
    // Voxels that the game would build nothing of (outside every body, and no prop) come in a new static
    // body of their own, which takes their place: what the editor makes, the game builds.
    assignNewIds(e);
    keepVoxelsBuilt(e);
    if (e->type == EditorRope) {
        // A rope needs its two ends to be one.
        for (float x : {0.0f, 1.0f}) {
            DocEntity* end = createEditorEntity("location");
            setEntityTransform(*end, TTransform(TVec3(x, 0.0f, 0.0f), TQuat()));
            e->insertChildAfter(end, nullptr);
            if (!readingDocument)
                applyGroupOverrides(end);
        }
    }
    // The rope's ends were made after e received its ids, so they get theirs here.
    for (DocEntity* end : e->children)
        assignNewIds(end);
    select(e, true, false);
    undoHistory->push();
    return e;
}
