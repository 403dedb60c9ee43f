// Templates, prefabs and the clipboard: reuse built on the level XML reader and writer.
#include "editor/Editor.h"

#include "core/data/TUndoHistory.h"
#include "core/data/TXmlReader.h"
#include "core/data/TXmlWriter.h"
#include "core/files/DataPath.h"
#include "core/math/Random.h"
#include "core/streams/TFileInputStream.h"
#include "core/streams/TFileOutputStream.h"
#include "core/streams/TMemoryStream.h"
#include "core/system/Print.h"
#include "editor/EditorEntityType.h"
#include "editor/EntityKinds.h"
#include "editor/LevelFile.h"
#include "editor/PropertyRef.h"
#include "editor/Template.h"

namespace {

// Writes the pose twice, as property text and as e.transform, so that saving and the live entity
// agree. The text is coarser: setQuat rounds to tenths of a degree, so a turn of 0.5 radians about
// one axis is stored as 28.6 while e.transform keeps the unrounded value.
void setEntityTransform(Editor::Entity& e, const TTransform& t)
{
    PropertyRef{&e.properties, "pos"}.setVec3(t.position);
    PropertyRef{&e.properties, "rot"}.setQuat(t.rotation);
    e.transform = t;
}

// Moves the reader's cursor to the first element child of the current node; false when there is none
// (the cursor then stands where it stood).
bool enterFirstElement(TXmlReader& reader)
{
    if (!reader.enter())
        return false;
    // Nodes without a name are not elements and are passed over.
    while (reader.isValid() && reader.getName().length() == 0)
        reader.next();
    if (reader.isValid())
        return true;
    // Undoes the enter above; after a true result the caller has to make this leave itself.
    reader.leave();
    return false;
}

} // namespace

void Editor::loadTemplates()
{
    // The old templates go before the file is opened, so a level without a readable
    // "templates.xml" ends up with none.
    freeTemplates();
    TXmlReader reader;
    if (!reader.load(dataPath(levelId, "templates.xml")))
        return;
    if (!reader.enter())
        return;
    for (; reader.isValid(); reader.next()) {
        if (reader.getName() != "template")
            continue;
        TString name;
        reader.getAttribute("name", name);
        if (!reader.enter())
            continue;
        for (; reader.isValid(); reader.next()) {
            if (reader.getName() != "properties")
                continue;
            const int count = reader.getAttributeCount();
            // A template comes into being with its first value, so one without any property
            // attributes is never made. A name met again overwrites the earlier value.
            for (int i = 0; i < count; i++)
                Template::setValue(name, reader.getAttributeName(i), reader.getAttribute(i));
        }
        // Back to the template element, so that the outer loop's next moves to its sibling.
        reader.leave();
    }
    reader.leave();
}

// Rebuilds the instance's children from its "file" property. The old children are deleted first,
// so an empty name, a missing file or a cyclic include leaves the instance empty.
void Editor::loadPrefab(Entity* instance)
{
    while (!instance->children.empty())
        deleteEntity(instance->children[instance->children.count() - 1]);
    const TString file = instance->properties.get("file");
    if (file.length() == 0)
        return;
    const TString path = dataPath(levelId, "prefab/" + file);
    TFileInputStream stream(path.c_str());
    if (!stream.isOpen()) {
        printText("Coult not find prefab: " + path + "\n");
        return;
    }
    // prefabsLoading is the stack of prefabs being read at this moment. If A holds an instance of
    // B and B one of A, the inner load finds A's path here and stops instead of recursing without
    // end.
    for (const TString& loading : prefabsLoading) {
        if (loading == path.c_str()) {
            printText("Prefab includes itself: " + path + "\n");
            return;
        }
    }

    // Reading can load nested prefabs, so the former value is put back at the end rather than
    // plain false.
    const bool wasLoadingPrefab = loadingPrefab;
    loadingPrefab = true;
    prefabsLoading.append(path);
    Entity* read = nullptr;
    const int size = stream.size();
    TXmlReader reader;
    if (size >= 0 && reader.load(stream, size)) {
        const TString rootName = reader.getName();
        if (rootName == "scene") {
            int version = 0;
            reader.getAttribute("version", version);
            read = readEntityXml(reader, version);
        } else if (rootName == "group") {
            // Any other root, such as the "prefab" element savePrefab writes, is a wrapper whose
            // first element child is the entity.
            read = readEntityXml(reader, 2);
        } else if (enterFirstElement(reader)) {
            int version = levelXmlVersion;
            reader.getAttribute("version", version);
            read = readEntityXml(reader, version);
            reader.leave();
        }
    }
    // The entity read is only a carrier: its children move to the instance and it is deleted, so
    // its own pose and properties are dropped. Each child is detached before it is inserted, which
    // also shortens the list until the loop ends.
    if (read) {
        while (!read->children.empty()) {
            Entity* child = read->children[0];
            read->removeChild(child);
            instance->insertChildAfter(child, nullptr);
            if (!readingDocument)
                applyGroupOverrides(child);
        }
        deleteEntity(read);
    }
    prefabsLoading.removeAt(prefabsLoading.count() - 1, true);
    loadingPrefab = wasLoadingPrefab;
}

// Writes e to a prefab file and puts an instance of that file in its place. A null e or the root
// has no parent and fails here; on any failure the tree stays as it was.
bool Editor::savePrefab(Entity* e, const TString& file)
{
    Entity* parent = e ? e->parent : nullptr;
    const TString name = "prefab/" + file;
    // The name comes from document text: it may not leave the prefab folder.
    const bool written = parent && isContainedPath(file) &&
                         writeFileReplacing(dataPath(levelId, name), [&](TOutputStream& out) {
                             TXmlWriter writer;
                             writer.enter("prefab");
                             writer.setAttribute("version", levelXmlVersion);
                             writeEntityXml(writer, e, false);
                             writer.leave();
                             return writer.save(out);
                         });
    if (!written) {
        printText("Could not save to prefab: " + file + "\n");
        return false;
    }

    Entity* instance = createEditorEntity("instance");
    // loadPrefab keeps only the children of the saved entity, so the instance has to carry its
    // pose.
    setEntityTransform(*instance, e->transform);
    instance->properties.set("file", file);
    // e is still in the list here because it marks the place; it is removed only afterwards.
    parent->insertChildAfter(instance, e);
    if (!readingDocument)
        applyGroupOverrides(instance);
    parent->removeChild(e);
    deleteEntity(e);

    TArray<Entity*> instances;
    collectAllOfType(EditorInstance, instances);
    for (Entity* other : instances) {
        if (other->properties.get("file") == file.c_str())
            loadPrefab(other);
    }
    select(instance, true, false);
    return true;
}

void Editor::copySelection()
{
    if (selection.empty())
        return;
    Entity* first = selection[0];
    // One origin serves the whole selection, since select lets only entities of the same parent be
    // selected together.
    clipboardOrigin = first->parent ? first->parent->worldTransform() : TTransform();
    Group group;
    for (Entity* e : selection)
        group.children.append(e);
    const TString path = userPath(levelId, "clipboard.xml");
    TXmlWriter writer;
    writeEntityXml(writer, &group, false);
    TFileOutputStream file;
    if (!file.open(path.c_str(), false) || !writer.save(file) || !file.close())
        printText("Could not write the clipboard: " + path + "\n");
    // The group only borrowed the entities, which still belong to their parents, so it must let go
    // of them before it is destroyed.
    group.children.clear();
}

void Editor::pasteClipboard(bool keepPlacement)
{
    // current is null while several entities are selected, so pasting then does nothing.
    Entity* target = current;
    if (!target)
        return;
    TFileInputStream file(userPath(levelId, "clipboard.xml").c_str());
    if (!file.isOpen())
        return;
    Entity* clip = readXml(file, file.size());
    if (!clip)
        return;

    TArray<Entity*> pasted;
    const TTransform targetWorld = target->worldTransform();
    while (!clip->children.empty()) {
        Entity* e = clip->children[0];
        assignNewIds(e);
        clip->removeChild(e);
        target->insertChildAfter(e, nullptr);
        if (!readingDocument)
            applyGroupOverrides(e);
        // Keeps the place in the world under a new parent. Without rotation, an entity at x 2
        // copied from a parent at x 10 stands at 12; under a target at x 5 it gets the local x 7.
        // Otherwise the local pose stays as copied.
        if (keepPlacement) {
            TTransform world;
            clipboardOrigin.multiply(world, e->transform);
            TTransform local;
            targetWorld.relativeTo(local, world);
            setEntityTransform(*e, local);
        }
        pasted.append(e);
    }
    deleteEntity(clip);
    selectNewEntities(pasted);
}

void Editor::duplicateSelection()
{
    TArray<Entity*> copies;
    const TArray<Entity*, 0> sources = selection;
    for (Entity* source : sources) {
        // The root has no parent to hold a copy.
        if (!source->parent)
            continue;
        // Writing and reading back as XML copies the whole subtree; the ids come along, hence
        // assignNewIds below.
        TMemoryStream stream;
        {
            TXmlWriter writer;
            writeEntityXml(writer, source, false);
            writer.save(stream);
        }
        Entity* copy = readXml(stream, static_cast<int>(stream.size()));
        if (!copy)
            continue;
        assignNewIds(copy);
        source->parent->insertChildAfter(copy, current);
        if (!readingDocument)
            applyGroupOverrides(copy);
        copies.append(copy);
    }
    if (!copies.empty())
        selectNewEntities(copies);
}

void Editor::selectNewEntities(const TArray<Entity*>& entities)
{
    // Starts from an empty selection because adding toggles entities and refuses those of another
    // parent. One push at the end makes the whole paste or duplication a single undo step.
    current = nullptr;
    selection.clear();
    hoveredVertex = -1;
    hoveredEdge = -1;
    for (Entity* e : entities)
        select(e, true, true);
    undoHistory->push();
}

// Gives e and all its descendants random ids, walking with an explicit stack so that depth costs
// no recursion.
void Editor::assignNewIds(Entity* e)
{
    TArray<Entity*> stack;
    stack.append(e);
    while (!stack.empty()) {
        Entity* next = stack.removeAt(stack.count() - 1, true);
        next->id = static_cast<uint32_t>(randomInt(0, 2147483647));
        for (Entity* child : next->children)
            stack.append(child);
    }
}

// Appends to out without clearing it, the root included when it matches. The last child is taken
// from the stack first, so siblings come in reverse order.
void Editor::collectAllOfType(int type, TArray<Entity*>& out)
{
    if (!root)
        return;
    TArray<Entity*> stack;
    stack.append(root);
    while (!stack.empty()) {
        Entity* e = stack.removeAt(stack.count() - 1, true);
        if (e->type == type)
            out.append(e);
        for (Entity* child : e->children)
            stack.append(child);
    }
}

void Editor::select(Entity* e, bool scroll, bool add)
{
    // Content of a prefab instance is not selected by itself: the nearest instance above it takes
    // its place.
    for (Entity* a = e ? e->parent : nullptr; a; a = a->parent) {
        if (a->type == EditorInstance) {
            e = a;
            break;
        }
    }
    if (add) {
        if (!e)
            return;
        // Adding an entity that is already selected takes it out again.
        bool found = false;
        for (int i = 0; i < selection.count();) {
            if (selection[i] == e) {
                selection.removeAt(i, false);
                found = true;
            } else {
                i++;
            }
        }
        if (!found) {
            // Keeps all selected entities under one parent; a refused entity leaves everything as
            // it was.
            if (!selection.empty() && selection[0]->parent != e->parent)
                return;
            selection.append(e);
        }
        // current stands for a single selected entity only, and is null for none or several.
        current = selection.count() == 1 ? selection[0] : nullptr;
    } else {
        selection.clear();
        if (e)
            selection.append(e);
        current = e;
    }
    if (scroll && current)
        scrollTo = current;
    fillPropertyBuffers();
    hoveredVertex = -1;
    hoveredEdge = -1;
}
