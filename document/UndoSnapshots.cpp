// The editor's whole-document undo: snapshots are the document-mode XML of the tree; a restore reads one
// back and selects again, by id, what was selected.
#include "document/EditorDocument.h"

#include "core/data/TUndoHistory.h"
#include "core/streams/TInputStream.h"
#include "core/streams/TOutputStream.h"
#include "document/EditorEntityType.h"
#include "document/EditorVoxScriptRecord.h"
#include "document/EntityKinds.h"

EditorVoxScriptRecord::~EditorVoxScriptRecord()
{
    delete shapes;
}

void EditorDocument::saveSnapshot(TOutputStream& stream)
{
    writeLevelXml(stream, root, false);
}

void EditorDocument::restoreSnapshot(TInputStream& stream, int size)
{
    saveSelectionIds();
    keepVoxScriptResults();
    clearTree();
    root = size > 0 ? readXml(stream, size) : nullptr;
    // Undo runs in the edit state, whose previews the reader leaves to the kinds' rebuilds: the voxel
    // scripts take their kept results back here.
    rebuildPreviews(root);
    clearVoxScriptStash();
    restoreSelection();
}

void EditorDocument::saveSelectionIds()
{
    savedSelectionIds.clear();
    for (DocEntity* e : selection)
        savedSelectionIds.append(e->id);
}

void EditorDocument::restoreSelection()
{
    if (!root)
        return;
    for (uint32_t id : savedSelectionIds) {
        DocEntity* found = root->id == id ? root : nullptr;
        for (int i = 0; !found && i < root->children.count(); i++)
            found = findEntityById(id, root->children[i]);
        if (found)
            select(found, false, true);
    }
}

void EditorDocument::keepVoxScriptResults()
{
    TArray<DocEntity*> scripts;
    collectAllOfType(EditorVoxScript, scripts);
    for (DocEntity* e : scripts) {
        DocVoxScript* script = static_cast<DocVoxScript*>(e);
        EditorVoxScriptRecord* record = new EditorVoxScriptRecord;
        record->shapes = script->result;
        script->result = nullptr;
        record->signature = voxScriptSignature(script);
        record->parameters = script->parameters;
        record->values = script->parameterValues;
        // A node sharing the id of an earlier one takes the id's record over; the displaced record
        // still owns its shapes and goes with them.
        THashMap<uint32_t, EditorVoxScriptRecord*>::Pair* old = voxScriptRecords.find(e->id);
        if (old) {
            delete old->value;
            old->value = record;
        } else {
            voxScriptRecords.set({e->id, record});
        }
    }
}

void EditorDocument::clearVoxScriptStash()
{
    for (auto& pair : voxScriptRecords)
        delete pair.value;
    voxScriptRecords.clear();
}

TString EditorDocument::voxScriptSignature(DocVoxScript* script)
{
    // Joined without separators, {"ab": "c"} and {"a": "bc"} would read alike and an undo could bring
    // back the voxels of other parameters.
    const char separator = 0x1f;
    TString signature = script->properties.get("file") + separator;
    for (const auto& pair : script->parameterValues)
        signature += pair.key + separator + pair.value + separator;
    return signature;
}

DocEntity* findEntityById(uint32_t id, DocEntity* e)
{
    if (!e)
        return nullptr;
    if (e->id == id)
        return e;
    for (DocEntity* child : e->children) {
        if (DocEntity* found = findEntityById(id, child))
            return found;
    }
    return nullptr;
}

void EditorDocument::rebuildPreviews(DocEntity* e)
{
    if (!e)
        return;
    const PreviewSources sources = previewSources();
    TArray<DocEntity*> stack;
    stack.append(e);
    while (!stack.empty()) {
        DocEntity* next = stack.removeAt(stack.count() - 1, false);
        next->rebuild(sources);
        for (DocEntity* child : next->children)
            stack.append(child);
    }
}
