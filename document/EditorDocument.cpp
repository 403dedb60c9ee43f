#include "document/EditorDocument.h"

#include "core/data/TUndoHistory.h"
#include "document/EntityKinds.h"
#include "document/EntitySchema.h"
#include "document/NamedValues.h"
#include "document/Template.h"

#include <cmath>
#include <cstring>
#include <utility>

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

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Applies convert to each blank-separated number of text; results joined by single spaces. One pass over
// the text and the result: asking for each token by index, or appending to a string that measures itself
// per append, would cost the square of a long text.
template <class Convert>
TString convertNumbers(const TString& text, Convert convert)
{
    TArray<char, 64> result;
    const char* const chars = text.c_str();
    for (int i = 0; chars[i];) {
        if (isBlank(chars[i])) {
            i++;
            continue;
        }
        int end = i;
        while (chars[end] && !isBlank(chars[end]))
            end++;
        if (!result.empty())
            result.append(' ');
        const TString converted = convert(TString(chars + i, end - i).toFloat());
        for (const char* c = converted.c_str(); *c; c++)
            result.append(*c);
        i = end;
    }
    return TString(result.data(), result.count());
}

// Copies text into a fixed edit buffer, cut to the buffer with its terminating zero.
void copyToBuffer(char (&buffer)[EditorDocument::propertyBufferSize], const TString& text)
{
    const size_t length = std::strlen(text.c_str());
    const size_t kept = length < sizeof buffer - 1 ? length : sizeof buffer - 1;
    std::memcpy(buffer, text.c_str(), kept);
    buffer[kept] = 0;
}

// The index of the assignment of name among list[begin .. end - 1], or -1.
int findAssignment(const TArray<TStringPair, 8>& list, const char* name, int begin, int end)
{
    for (int i = begin; i < end; i++) {
        const char* own = list[i].name.c_str();
        if (own[0] == name[0] && sameText(own, name))
            return i;
    }
    return -1;
}

// Whether some kind declares name: an assignment of any other name reaches no node.
bool isDeclaredByAnySchema(const char* name)
{
    // Measured once for every schema asked: each group of a level asks for each of its assignments.
    const int length = int(std::strlen(name));
    for (const EntitySchema* schema = g_entitySchemas; schema; schema = schema->next) {
        if (schema->find(name, length) >= 0)
            return true;
    }
    return false;
}

bool contains(const TArray<DocEntity*, 0>& list, const DocEntity* e)
{
    for (const DocEntity* item : list) {
        if (item == e)
            return true;
    }
    return false;
}

// Whether the game builds the voxels of e where it stands: a "vox", "voxbox", "prismel" or "compound"
// inside a body or as a prop (a body of its own), a "voxscript" inside a body. Other kinds hold no voxels.
bool gameBuildsVoxelsOf(const DocEntity* e)
{
    const bool propKind =
        e->type == EditorVox || e->type == EditorVoxBox || e->type == EditorPrismel || e->type == EditorCompound;
    if (!propKind && e->type != EditorVoxScript)
        return true;
    if (propKind && e->properties.get("prop") == "true")
        return true;
    for (const DocEntity* p = e->parent; p; p = p->parent) {
        if (p->type == EditorBody)
            return true;
    }
    return false;
}

// Whether the game builds the voxels of e and of everything below it where they stand.
bool gameBuildsVoxelsBelow(const DocEntity* e)
{
    TArray<const DocEntity*> stack;
    stack.append(e);
    while (!stack.empty()) {
        const DocEntity* next = stack.removeAt(stack.count() - 1, true);
        if (!gameBuildsVoxelsOf(next))
            return false;
        for (const DocEntity* child : next->children)
            stack.append(child);
    }
    return true;
}

} // namespace

// Not a delegating constructor: naming the member before any construction has begun is undefined.
EditorDocument::EditorDocument() : levelId(mOwnLevelId)
{
    startDocument();
}

EditorDocument::EditorDocument(TString& sharedLevelId) : levelId(sharedLevelId)
{
    startDocument();
}

void EditorDocument::startDocument()
{
    new TUndoHistory(undoHistory, this, undoSteps);
    seedEntityIds();
    // A save or an undo before the first load must find a document: without one the level file would be
    // replaced by nothing.
    newDocument();
    undoHistory->clear();
    undoHistory->push();
    undoHistory->markSaved();
}

EditorDocument::~EditorDocument()
{
    delete undoHistory;
    reset();
    freeTemplates(templates);
}

void EditorDocument::deleteEntity(DocEntity* e)
{
    if (!e)
        return;
    // One pass over the parent's children keeps the others' order. Unlinking each deleted node from its
    // own parent instead would rescan the siblings per node: quadratic in a wide tree.
    if (DocEntity* parent = e->parent) {
        TArray<DocEntity*, 0>& siblings = parent->children;
        int kept = 0;
        for (int i = 0; i < siblings.count(); i++) {
            if (siblings[i] != e)
                siblings[kept++] = siblings[i];
        }
        siblings.resize(kept);
    }
    e->parent = nullptr;
    deleteSubtree(e);
}

void EditorDocument::deleteChildren(DocEntity* e)
{
    for (DocEntity* child : e->children)
        deleteSubtree(child);
    e->children.clear();
}

void EditorDocument::deleteSubtree(DocEntity* top)
{
    // An explicit stack: a document nested thousands deep must not exhaust the call stack.
    TArray<DocEntity*> stack;
    stack.append(top);
    while (!stack.empty()) {
        DocEntity* e = stack.removeAt(stack.count() - 1, false);
        for (DocEntity* child : e->children)
            stack.append(child);
        e->children.clear();
        forget(e);
        delete e;
    }
}

void EditorDocument::forget(const DocEntity* e)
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
    // Compared by address later: a new node at the freed address must not inherit it.
    if (scrollTo == e)
        scrollTo = nullptr;
    forgetEditState(e);
}

DocEntity* EditorDocument::keepVoxelsBuilt(DocEntity* e)
{
    DocEntity* parent = e->parent;
    if (!parent || gameBuildsVoxelsBelow(e))
        return e;
    // The body's id is drawn while e still stands in the document, so that the two differ; e keeps its own.
    DocEntity* body = createEditorEntity("body");
    assignNewIds(body);
    body->rebuild(previewSources());
    body->open = true;
    parent->insertChildAfter(body, e);
    parent->removeChild(e);
    body->insertChildAfter(e, nullptr);
    if (!readingDocument)
        applyGroupOverrides(body);
    return body;
}

void EditorDocument::clearTree()
{
    deleteEntity(root);
    root = nullptr;
    current = nullptr;
    selection.clear();
    layers.clear();
    clearEditState();
}

void EditorDocument::reset()
{
    clearTree();
    clearVoxCaches();
}

void EditorDocument::resetAfterLevelLoad()
{
    clearTree();
    clearVoxShapeLists();
}

TString EditorDocument::groupOverride(DocEntity* from, const TString& name) const
{
    for (DocEntity* e = from; e; e = e->parent) {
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

void EditorDocument::applyGroupOverrides(DocEntity* e)
{
    if (!e)
        return;
    // The assignments of the groups above, nearest group first and "prop0" first within a group: the
    // first one of a name is what groupOverride finds. Collected once per subtree rather than per name.
    TArray<TStringPair, 8> assignments;
    for (DocEntity* a = e->parent; a; a = a->parent)
        appendAssignments(a, assignments, assignments.count());
    applyOverridesBelow(e, assignments);
}

void EditorDocument::appendAssignments(DocEntity* group, TArray<TStringPair, 8>& assignments, int searched)
{
    if (group->type != EditorGroup)
        return;
    const int first = assignments.count();
    for (const char* prop : groupPropNames) {
        // Read in place: every group of a level is asked for each of its assignments, most of them unset.
        const TString* assignment = group->properties.resolved(prop);
        if (!assignment)
            continue;
        const int equals = assignment->find("=", 0, true);
        if (equals < 0)
            continue;
        TString name = assignment->substr(0, equals);
        if (!isDeclaredByAnySchema(name.c_str()) || findAssignment(assignments, name.c_str(), 0, searched) >= 0 ||
            findAssignment(assignments, name.c_str(), first, assignments.count()) >= 0)
            continue;
        TStringPair& pair = assignments.add();
        pair.name = std::move(name);
        pair.value = assignment->substr(equals + 1);
    }
}

void EditorDocument::applyOverridesBelow(DocEntity* e, const TArray<TStringPair, 8>& inherited)
{
    // A level's group may give its values to more nodes than the process can hold copies for.
    if (!readWithinBound())
        return;
    PropertySet& properties = e->properties;
    if (inherited.empty()) {
        // Overrides hold declared names only, so none is left. Most nodes have none to clear.
        if (!properties.overrides.empty())
            properties.overrides.clear();
    } else {
        // Each declared name takes the assignment of that name, or loses its override. The assignments
        // hold one per name and are few, the declarations dozens: overrides without an assignment go,
        // then each assignment sets its override, which keeps declared names only. This runs for every
        // node of every level loaded.
        TArray<TStringPair, 2>& overrides = properties.overrides;
        for (int i = 0; i < overrides.count();) {
            if (findAssignment(inherited, overrides[i].name.c_str(), 0, inherited.count()) < 0)
                overrides.removeAt(i, false);
            else
                i++;
        }
        for (const TStringPair& assignment : inherited)
            properties.setOverride(assignment.name.c_str(), assignment.value);
    }
    if (e->children.empty())
        return;
    if (e->type != EditorGroup) {
        for (DocEntity* child : e->children)
            applyOverridesBelow(child, inherited);
        return;
    }
    // The group's own assignments first, then those from above that it does not shadow: one per name,
    // and only names some kind declares, so the list stays short however deep the groups nest.
    TArray<TStringPair, 8> assignments;
    appendAssignments(e, assignments, 0);
    const int own = assignments.count();
    for (const TStringPair& pair : inherited) {
        if (findAssignment(assignments, pair.name.c_str(), 0, own) < 0)
            assignments.append(pair);
    }
    for (DocEntity* child : e->children)
        applyOverridesBelow(child, assignments);
}

void EditorDocument::fillPropertyBuffers()
{
    if (!current)
        return;
    for (DocEntity* ancestor = current->parent; ancestor; ancestor = ancestor->parent)
        ancestor->open = true;

    const PropertySet& properties = current->properties;
    int count = properties.declarationCount();
    if (count > propertyBufferCount)
        count = propertyBufferCount;
    for (int i = 0; i < count; i++) {
        const TString name = properties.declarationName(i);
        // The value the element plays with: its own, else what its groups, its template or its kind
        // give it, which the game builds it with as well.
        TString text = properties.get(name.c_str());
        if (positionsInVoxels && name == "pos")
            text = metresToVoxelText(text);
        copyToBuffer(propertyText[i], text);
    }

    if (current->type != EditorVoxScript)
        return;
    DocVoxScript* script = dynamic_cast<DocVoxScript*>(current);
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

TString EditorDocument::metresToVoxelText(const TString& text)
{
    return convertNumbers(text, [](float n) { return voxelNumberText(std::floor(n * 10.0f * 10.0f + 0.5f) * 0.1f); });
}

TString voxelTextToMetres(const TString& text)
{
    return convertNumbers(text, [](float n) { return TString() + std::floor(n * 0.1f * 100.0f + 0.5f) * 0.01f; });
}

bool EditorDocument::isSelectedOrInSelection(const DocEntity* e) const
{
    for (const DocEntity* a = e; a; a = a->parent) {
        if (contains(selection, a))
            return true;
    }
    return false;
}

bool EditorDocument::isCurrentWithin(const DocEntity* e) const
{
    for (const DocEntity* a = current; a; a = a->parent) {
        if (a == e)
            return true;
    }
    return false;
}

bool EditorDocument::instancesSelected(const DocEntity* e) const
{
    for (const DocEntity* a = e; a; a = a->parent) {
        if (a->type == EditorInstance && !contains(selection, a))
            return false;
    }
    return true;
}

bool EditorDocument::sharesParentWithSelection(const DocEntity* e) const
{
    return e && !selection.empty() && selection[0]->parent == e->parent;
}
