// Templates, prefabs and the clipboard: reuse built on the level XML reader and writer.
#include "document/EditorDocument.h"

#include "core/data/TUndoHistory.h"
#include "core/data/TXmlReader.h"
#include "core/data/TXmlWriter.h"
#include "core/files/DataPath.h"
#include "core/files/LevelFile.h"
#include "core/streams/TFileOutputStream.h"
#include "core/streams/TMemoryStream.h"
#include "core/system/Print.h"
#include "document/EditorEntityType.h"
#include "document/EntityKinds.h"
#include "document/LevelFile.h"
#include "document/PropertyRef.h"
#include "document/Template.h"

#include <utility>

namespace {

// Moves the reader's cursor to the first element child of the current node; false when there is none
// (the cursor then stands where it stood).
bool enterFirstElement(TXmlReader& reader)
{
    if (!reader.enter())
        return false;
    while (reader.isValid() && reader.getName().length() == 0)
        reader.next();
    if (reader.isValid())
        return true;
    reader.leave();
    return false;
}

} // namespace

void EditorDocument::loadTemplates()
{
    freeTemplates(templates);
    templateFileBytes = 0;
    LevelFile file;
    TXmlReader reader;
    if (!file.open(LevelFileKind::LevelXml, dataPath(levelId, "templates.xml")) || !reader.load(file, int(file.size())))
        return;
    templateFileBytes = file.size();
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
            for (int i = 0; i < count; i++)
                Template::setValue(templates, name, reader.getAttributeName(i), reader.getAttribute(i));
        }
        reader.leave();
    }
    reader.leave();
}

void EditorDocument::loadPrefab(DocEntity* instance)
{
    deleteChildren(instance);
    const TString file = instance->properties.get("file");
    if (file.length() == 0)
        return;
    const TString path = dataPath(levelId, "prefab/" + file);
    for (const TString& loading : prefabsLoading) {
        if (loading == path.c_str()) {
            printText("Prefab includes itself: " + path + "\n");
            return;
        }
    }

    // A reload from the editor is a read of its own, with its own entity budget and parsed prefabs;
    // inside a document or an outer prefab those of that read go on.
    const bool outermost = !readingDocument && prefabsLoading.empty();
    if (outermost)
        startRead();
    TXmlReader* parsed = prefabReader(path);
    if (!parsed) {
        printText("Coult not find prefab: " + path + "\n");
        if (outermost)
            endRead();
        return;
    }
    const bool wasLoadingPrefab = loadingPrefab;
    loadingPrefab = true;
    prefabsLoading.append(path);
    DocEntity* read = nullptr;
    TXmlReader& reader = *parsed;
    reader.reset();
    if (reader.isValid()) {
        const TString rootName = reader.getName();
        if (rootName == "scene") {
            int version = 0;
            reader.getAttribute("version", version);
            read = readEntityXml(reader, version);
        } else if (rootName == "group") {
            read = readEntityXml(reader, 2);
        } else if (enterFirstElement(reader)) {
            int version = levelXmlVersion;
            reader.getAttribute("version", version);
            read = readEntityXml(reader, version);
            reader.leave();
        }
    }
    // Past the budget the content is cut short: the instance stays empty rather than holding part of it.
    if (read && !readRefused) {
        // Moved in one pass: taking the first child each time would shift the rest per child.
        const int first = instance->children.count();
        for (DocEntity* child : read->children) {
            child->parent = instance;
            instance->children.append(child);
        }
        read->children.clear();
        if (!readingDocument) {
            for (int i = first; i < instance->children.count(); i++)
                applyGroupOverrides(instance->children[i]);
        }
    }
    deleteEntity(read);
    prefabsLoading.removeAt(prefabsLoading.count() - 1, true);
    loadingPrefab = wasLoadingPrefab;
    if (outermost) {
        endRead();
        // A document read gives its missing ids once it is whole (loadLevel); a reload gives its own.
        assignMissingIds(instance);
    }
}

TXmlReader* EditorDocument::prefabReader(const TString& path)
{
    if (THashMap<TString, TXmlReader*>::Pair* known = prefabReaders.find(path))
        return known->value;
    LevelFile stream;
    if (!stream.open(LevelFileKind::Prefab, path))
        return nullptr;
    // A file that does not parse is kept too: its reader stands on nothing and gives no entity.
    TXmlReader* reader = new TXmlReader;
    reader->load(stream, int(stream.size()));
    prefabReaders.set({path, reader});
    return reader;
}

bool EditorDocument::savePrefab(DocEntity* e, const TString& file)
{
    DocEntity* parent = e ? e->parent : nullptr;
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

    DocEntity* instance = createEditorEntity("instance");
    setEntityTransform(*instance, e->transform);
    instance->properties.set("file", file);
    parent->insertChildAfter(instance, e);
    assignNewIds(instance);
    if (!readingDocument)
        applyGroupOverrides(instance);
    parent->removeChild(e);
    deleteEntity(e);

    TArray<DocEntity*> instances;
    collectAllOfType(EditorInstance, instances);
    for (DocEntity* other : instances) {
        if (other->properties.get("file") == file.c_str())
            loadPrefab(other);
    }
    select(instance, true, false);
    return true;
}

void EditorDocument::copySelection()
{
    if (selection.empty())
        return;
    DocEntity* first = selection[0];
    clipboardOrigin = first->parent ? first->parent->worldTransform() : TTransform();
    DocGroup group;
    for (DocEntity* e : selection)
        group.children.append(e);
    const TString path = userPath(levelId, "clipboard.xml");
    TXmlWriter writer;
    writeEntityXml(writer, &group, false);
    TFileOutputStream file;
    if (!file.open(path.c_str(), false) || !writer.save(file) || !file.close())
        printText("Could not write the clipboard: " + path + "\n");
    group.children.clear();
}

void EditorDocument::pasteClipboard(bool keepPlacement)
{
    DocEntity* target = current;
    if (!target)
        return;
    LevelFile file;
    if (!file.open(LevelFileKind::Prefab, userPath(levelId, "clipboard.xml")))
        return;
    DocEntity* clip = readXml(file, int(file.size()));
    if (!clip)
        return;

    TArray<DocEntity*> pasted;
    const TTransform targetWorld = target->worldTransform();
    // Taken in order in one pass: removing the first child each time would shift the rest per child.
    TArray<DocEntity*, 0> clipped = std::move(clip->children);
    clip->children.clear();
    for (DocEntity* e : clipped) {
        assignNewIds(e);
        e->parent = nullptr;
        target->insertChildAfter(e, nullptr);
        if (!readingDocument)
            applyGroupOverrides(e);
        if (keepPlacement) {
            TTransform world;
            clipboardOrigin.multiply(world, e->transform);
            TTransform local;
            targetWorld.relativeTo(local, world);
            setEntityTransform(*e, local);
        }
        // Voxels pasted where the game builds nothing of them come in a body of their own.
        keepVoxelsBuilt(e);
        pasted.append(e);
    }
    deleteEntity(clip);
    selectNewEntities(pasted);
}

void EditorDocument::duplicateSelection()
{
    TArray<DocEntity*> copies;
    const TArray<DocEntity*, 0> sources = selection;
    for (DocEntity* source : sources) {
        // The root has no parent to hold a copy.
        if (!source->parent)
            continue;
        TMemoryStream stream;
        {
            TXmlWriter writer;
            writeEntityXml(writer, source, false);
            writer.save(stream);
        }
        DocEntity* copy = readXml(stream, static_cast<int>(stream.size()));
        if (!copy)
            continue;
        assignNewIds(copy);
        source->parent->insertChildAfter(copy, current);
        if (!readingDocument)
            applyGroupOverrides(copy);
        keepVoxelsBuilt(copy);
        copies.append(copy);
    }
    if (!copies.empty())
        selectNewEntities(copies);
}

void EditorDocument::selectNewEntities(const TArray<DocEntity*>& entities)
{
    current = nullptr;
    selection.clear();
    selectionChanged();
    for (DocEntity* e : entities)
        select(e, true, true);
    undoHistory->push();
}

void EditorDocument::collectAllOfType(int type, TArray<DocEntity*>& out)
{
    if (!root)
        return;
    TArray<DocEntity*> stack;
    stack.append(root);
    while (!stack.empty()) {
        DocEntity* e = stack.removeAt(stack.count() - 1, true);
        if (e->type == type)
            out.append(e);
        for (DocEntity* child : e->children)
            stack.append(child);
    }
}

void EditorDocument::select(DocEntity* e, bool scroll, bool add)
{
    for (DocEntity* a = e ? e->parent : nullptr; a; a = a->parent) {
        if (a->type == EditorInstance) {
            e = a;
            break;
        }
    }
    // Ctrl held in the view adds as the add argument does.
    if (add || selectionKeyHeld()) {
        if (!e)
            return;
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
            if (!selection.empty() && selection[0]->parent != e->parent)
                return;
            selection.append(e);
        }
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
    selectionChanged();
}
