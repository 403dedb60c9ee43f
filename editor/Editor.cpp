#include "editor/Editor.h"

#include "core/data/TUndoHistory.h"
#include "editor/EntityKinds.h"
#include "editor/Template.h"
#include "editor/EntitySchema.h"

#include <cmath>
#include <cstring>

namespace {

const char* const groupPropNames[] = {"prop0", "prop1", "prop2", "prop3"};

// A number as written into a property text: whole numbers without a point, others by the float append.
// Only values within the int range are converted, so huge inputs stay defined.
TString voxelNumberText(float m)
{
    const float whole = std::trunc(m);
    if (!(std::fabs(m - whole) < 0.01f))
        return TString() + m;
    if (std::fabs(whole) < 2147483520.0f)
        return TString() + static_cast<int>(whole);
    return TString::fromFloat(whole, 0);
}

// Applies convert to each blank-separated number of text; results joined by single spaces.
template <class Convert>
TString convertNumbers(const TString& text, Convert convert)
{
    TString result;
    const int count = text.tokenCount();
    for (int i = 0; i < count; i++) {
        if (i > 0)
            result += " ";
        result += convert(text.token(i).toFloat());
    }
    result.trim();
    return result;
}

// Copies text into a fixed edit buffer, cut to the buffer with its terminating zero.
void copyToBuffer(char (&buffer)[Editor::propertyBufferSize], const TString& text)
{
    const size_t length = std::strlen(text.c_str());
    const size_t kept = length < sizeof buffer - 1 ? length : sizeof buffer - 1;
    std::memcpy(buffer, text.c_str(), kept);
    buffer[kept] = 0;
}

bool contains(const TArray<Editor::Entity*, 0>& list, const Editor::Entity* e)
{
    for (const Editor::Entity* item : list) {
        if (item == e)
            return true;
    }
    return false;
}

} // namespace

// Not a delegating constructor: naming the member before any construction has begun is undefined.
Editor::Editor() : levelId(mOwnLevelId)
{
    new TUndoHistory(undoHistory, this, undoSteps);
    undoHistory->push();
}

Editor::Editor(TString& sharedLevelId) : levelId(sharedLevelId)
{
    new TUndoHistory(undoHistory, this, undoSteps);
    undoHistory->push();
}

Editor::~Editor()
{
    delete undoHistory;
    reset();
    freeEntitySchemas();
}

void Editor::deleteEntity(Entity* e)
{
    if (!e)
        return;
    while (!e->children.empty()) {
        Entity* child = e->children[0];
        // The child unlinks itself from its parent; a stale parent link would leave it in the list forever.
        child->parent = e;
        deleteEntity(child);
    }
    if (Entity* parent = e->parent) {
        for (int i = parent->children.count() - 1; i >= 0; i--) {
            if (parent->children[i] == e)
                parent->children.removeAt(i, true);
        }
    }
    forget(e);
    delete e;
}

void Editor::forget(const Entity* e)
{
    if (root == e)
        root = nullptr;
    if (current == e)
        current = nullptr;
    for (int i = 0; i < selection.count();) {
        if (selection[i] == e)
            selection.removeAt(i, false);
        else
            i++;
    }
    // These are compared by address later: a new node at the freed address must not inherit them.
    if (hot == e)
        hot = nullptr;
    if (hovered == e)
        hovered = nullptr;
    if (scrollTo == e)
        scrollTo = nullptr;
}

void Editor::clearTree()
{
    deleteEntity(root);
    root = nullptr;
    current = nullptr;
    selection.clear();
    dragMode = 0;
    layers.clear();
    hoveredVertex = -1;
    hoveredEdge = -1;
}

void Editor::reset()
{
    clearTree();
    clearVoxCaches();
}

TString Editor::groupOverride(Entity* from, const TString& name) const
{
    for (Entity* e = from; e; e = e->parent) {
        if (e->type != EditorGroup)
            continue;
        for (const char* prop : groupPropNames) {
            const TString assignment = e->properties.get(prop);
            const int equals = assignment.find("=", 0, true);
            if (equals >= 0 && assignment.substr(0, equals) == name.c_str())
                return assignment.substr(equals + 1);
        }
    }
    return TString();
}

void Editor::applyGroupOverrides(Entity* e)
{
    if (!e)
        return;
    // The assignments of the groups above, nearest group first and "prop0" first within a group: the
    // first one of a name is what groupOverride finds. Collected once per subtree rather than per name.
    TArray<TStringPair, 8> assignments;
    for (Entity* a = e->parent; a; a = a->parent)
        appendAssignments(a, assignments);
    applyOverridesBelow(e, assignments);
}

void Editor::appendAssignments(Entity* group, TArray<TStringPair, 8>& assignments)
{
    if (group->type != EditorGroup)
        return;
    for (const char* prop : groupPropNames) {
        const TString assignment = group->properties.get(prop);
        const int equals = assignment.find("=", 0, true);
        if (equals < 0)
            continue;
        TStringPair& pair = assignments.add();
        pair.name = assignment.substr(0, equals);
        pair.value = assignment.substr(equals + 1);
    }
}

void Editor::applyOverridesBelow(Entity* e, const TArray<TStringPair, 8>& inherited)
{
    PropertySet& properties = e->properties;
    if (inherited.empty()) {
        // Overrides hold declared names only, so none is left.
        properties.overrides.clear();
    } else {
        const int count = properties.declarationCount();
        for (int i = 0; i < count; i++) {
            const TString name = properties.declarationName(i);
            const TString* value = nullptr;
            for (const TStringPair& pair : inherited) {
                if (pair.name == name.c_str()) {
                    value = &pair.value;
                    break;
                }
            }
            properties.setOverride(name.c_str(), value ? *value : TString());
        }
    }
    if (e->children.empty())
        return;
    if (e->type != EditorGroup) {
        for (Entity* child : e->children)
            applyOverridesBelow(child, inherited);
        return;
    }
    TArray<TStringPair, 8> assignments;
    appendAssignments(e, assignments);
    for (const TStringPair& pair : inherited)
        assignments.append(pair);
    for (Entity* child : e->children)
        applyOverridesBelow(child, assignments);
}

void Editor::fillPropertyBuffers()
{
    if (!current)
        return;
    for (Entity* ancestor = current->parent; ancestor; ancestor = ancestor->parent)
        ancestor->open = true;

    const PropertySet& properties = current->properties;
    int count = properties.declarationCount();
    if (count > propertyBufferCount)
        count = propertyBufferCount;
    for (int i = 0; i < count; i++) {
        const TString name = properties.declarationName(i);
        TString text = properties.getOwn(name.c_str());
        if (positionsInVoxels && name == "pos")
            text = metresToVoxelText(text);
        copyToBuffer(propertyText[i], text);
    }

    if (current->type != EditorVoxScript)
        return;
    VoxScript* script = dynamic_cast<VoxScript*>(current);
    if (!script)
        return;
    for (int i = 0; i < propertyBufferCount; i++)
        propertyText[propertyBufferCount + i][0] = 0;
    int parameterCount = script->parameters.count();
    if (parameterCount > propertyBufferCount)
        parameterCount = propertyBufferCount;
    for (int i = 0; i < parameterCount; i++) {
        const THashMap<TString, TString>::Pair* value = script->parameterValues.find(script->parameters[i].name);
        copyToBuffer(propertyText[propertyBufferCount + i], value ? value->value : TString());
    }
}

TString Editor::metresToVoxelText(const TString& text)
{
    return convertNumbers(text, [](float n) { return voxelNumberText(std::floor(n * 10.0f * 10.0f + 0.5f) * 0.1f); });
}

TString voxelTextToMetres(const TString& text)
{
    return convertNumbers(text, [](float n) { return TString() + std::floor(n * 0.1f * 100.0f + 0.5f) * 0.01f; });
}

bool Editor::isSelectedOrInSelection(const Entity* e) const
{
    for (const Entity* a = e; a; a = a->parent) {
        if (contains(selection, a))
            return true;
    }
    return false;
}

bool Editor::isCurrentWithin(const Entity* e) const
{
    for (const Entity* a = current; a; a = a->parent) {
        if (a == e)
            return true;
    }
    return false;
}

bool Editor::instancesSelected(const Entity* e) const
{
    for (const Entity* a = e; a; a = a->parent) {
        if (a->type == EditorInstance && !contains(selection, a))
            return false;
    }
    return true;
}

bool Editor::sharesParentWithSelection(const Entity* e) const
{
    return e && !selection.empty() && selection[0]->parent == e->parent;
}
