// Reading and writing level documents: the element per entity, the upgrades of older versions while
// reading, the document and resolved writer modes, the layer filter, and loading and saving level files.
#include "document/EditorDocument.h"

#include "core/data/TUndoHistory.h"
#include "core/data/TXmlReader.h"
#include "core/data/TXmlWriter.h"
#include "core/files/DataPath.h"
#include "core/files/FileSystem.h"
#include "core/files/LevelFile.h"
#include "core/memory/Memory.h"
#include "core/streams/TFileOutputStream.h"
#include "core/system/Print.h"
#include "document/EntityBlocks.h"
#include "document/EntityKinds.h"
#include "document/EntitySchema.h"
#include "document/LevelFile.h"
#include "document/NamedValues.h"
#include "document/PropertyRef.h"
#include "document/Template.h"
#include "voxel/VoxFile.h"
#include "voxel/VoxFileCache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// The rotation of a version 0 "rot" (degrees about the fixed X axis first, then Y, then Z) in the Euler
// angles of the current order, each with five decimals.
TString upgradeRotation(const TVec3& degrees)
{
    const float half = 3.1415927f * 0.0027777778f;
    const float hx = degrees.x * half, hy = degrees.y * half, hz = degrees.z * half;
    const float sx = std::sin(hx), cx = std::cos(hx);
    const float sy = std::sin(hy), cy = std::cos(hy);
    const float sz = std::sin(hz), cz = std::cos(hz);
    const TQuat q(sx * cy * cz - cx * sy * sz, cx * sy * cz + sx * cy * sz, cx * cy * sz - sx * sy * cz,
                  cx * cy * cz + sx * sy * sz);
    TVec3 angles;
    q.normalizedSafe().toEuler(angles);
    const float toDegrees = 180.0f * 0.31830987f;
    // Adding 0 turns a negative zero into 0.0 rather than -0.0.
    return TString::fromFloat(angles.x * toDegrees + 0.0f, 5) + " " + TString::fromFloat(angles.y * toDegrees + 0.0f, 5) +
           " " + TString::fromFloat(angles.z * toDegrees + 0.0f, 5);
}

void placeAt(DocEntity* e, const TVec3& position)
{
    PropertyRef{&e->properties, "pos"}.setVec3(position);
    PropertyRef{&e->properties, "rot"}.setQuat(TQuat());
    e->transform = TTransform(position, TQuat());
}

// The blanks that separate the tokens of a property text.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// True when the text of that length is exactly name.
bool isName(const char* text, int length, const char* name, int nameLength)
{
    return length == nameLength && std::memcmp(text, name, size_t(length)) == 0;
}

// These are read by their parent: the parameters and outline by the entity, the layers by readXml. Every
// element of a level is asked, so a name is compared in full only where its first character and length
// agree.
bool isReadByParent(const char* text, int length)
{
    switch (text[0]) {
    case 'p':
        return isName(text, length, "parameters", 10);
    case 'v':
        return isName(text, length, "vertex", 6);
    case 'l':
        return isName(text, length, "layers", 6);
    default:
        return false;
    }
}

// The outline a kind stores, whatever its "type" says now: a trigger or water becomes a polygon through a
// group override that is applied only once the document is read, and its points must be there by then.
TArray<TVec2, 16>* storedOutline(DocEntity* e)
{
    switch (e->type) {
    case EditorTrigger:
        return &static_cast<DocTrigger*>(e)->vertices;
    case EditorWater:
        return &static_cast<DocWater*>(e)->vertices;
    default:
        return e->polygonVertices();
    }
}

template <class T, int N>
int64_t heapBytes(const TArray<T, N>& list)
{
    return list.capacity() > N ? int64_t(list.capacity()) * int64_t(sizeof(T)) : 0;
}

// A text longer than its inline room keeps a buffer of its own.
int64_t heapBytes(const TString& text)
{
    return text.capacity() > 16 ? text.capacity() : 0;
}

template <int N>
int64_t heapBytes(const TArray<TStringPair, N>& pairs)
{
    int64_t bytes = heapBytes<TStringPair, N>(pairs);
    for (const TStringPair& pair : pairs)
        bytes += heapBytes(pair.name) + heapBytes(pair.value);
    return bytes;
}

// What the nodes of the tree below root hold on the heap besides their objects: the lists and texts
// that grow with what the level gives them. One pass, with a list of its own: a document nests deep.
int64_t heldBelow(DocEntity* root)
{
    int64_t bytes = 0;
    TArray<DocEntity*> open;
    if (root)
        open.append(root);
    while (!open.empty()) {
        DocEntity* e = open.removeAt(open.count() - 1, false);
        bytes += heapBytes(e->properties.values) + heapBytes(e->properties.overrides) + heapBytes(e->children);
        if (const TArray<TVec2, 16>* vertices = storedOutline(e))
            bytes += heapBytes(*vertices);
        if (e->type == EditorVoxScript) {
            const auto& parameters = static_cast<DocVoxScript*>(e)->parameterValues;
            bytes += int64_t(parameters.capacity()) * int64_t(sizeof(TStringPair) + sizeof(uint32_t));
            for (const auto& pair : parameters)
                bytes += heapBytes(pair.key) + heapBytes(pair.value);
        }
        for (DocEntity* child : e->children)
            open.append(child);
    }
    return bytes;
}

// What the notice of a document that does not parse says: the reader's first line, with the line of the
// fault its second line gives ("Parse error on line 20: expected >"); the first line alone when the
// fault has no one place ("Line: 0").
TString readErrorForNotice(const TString& error)
{
    const int lineEnd = error.find("\n", 0, true);
    if (lineEnd < 0)
        return error;
    const TString first = error.substr(0, lineEnd);
    const TString where = error.substr(lineEnd + 1);
    const int line = where.startsWith("Line: ", true) ? where.substr(6).toInt() : 0;
    if (line <= 0)
        return first;
    const TString parseError = "Parse error: ";
    if (first.startsWith(parseError, true))
        return TString("Parse error on line ") + line + ": " + first.substr(parseError.length());
    return first + " (line " + line + ")";
}

} // namespace

DocEntity* EditorDocument::readXml(TInputStream& stream, int size)
{
    readingDocument = true;
    overridesSetAsRead = nullptr;
    // The nodes of one read are made in blocks of their own, each freed with the last node in it.
    EntityBlocks blocks;
    EntityBlocks* const outerBlocks = readBlocks;
    if (!readBlocks)
        readBlocks = &blocks;
    startRead();
    DocEntity* e = nullptr;
    TXmlReader reader;
    if (size >= 0 && reader.load(stream, size) && reader.isValid()) {
        int version = levelXmlVersion;
        if (reader.getName() == "scene") {
            version = 0;
            reader.getAttribute("version", version);
        }
        e = readEntityXml(reader, version);
        // Layers belong to a level: a clipboard or a duplicated entity holding "layers" (or a scene
        // nested below its root) must not change the open level's, which it could not write back.
        if (e && e->type == EditorScene && !loadingPrefab && !readRefused)
            readLayers(reader);
    } else {
        TString error = size >= 0 ? reader.getError() : TString("Read error: the document's size is unknown");
        if (error.length() == 0)
            error = "Parse error: the document has no element";
        printText(error.endsWith("\n", true) ? error : error + "\n");
        readError = readErrorForNotice(error);
    }
    readingDocument = false;
    if (readBlocks == &blocks)
        readNodeBytes = int64_t(blocks.bytesTaken());
    readBlocks = outerBlocks;
    if (readRefused) {
        deleteEntity(e);
        e = nullptr;
    }
    endRead();
    // The root's children have theirs already; the root has no group above it, so it keeps none.
    if (e && e == overridesSetAsRead)
        e->properties.overrides.clear();
    else
        applyGroupOverrides(e);
    overridesSetAsRead = nullptr;
    assignMissingIds(e);
    return e;
}

void EditorDocument::startRead()
{
    entitiesRead = 0;
    readRefused = false;
    readError = TString();
}

void EditorDocument::endRead()
{
    readRefused = false;
    for (auto& pair : prefabReaders)
        delete pair.value;
    prefabReaders.clear();
}

bool EditorDocument::countEntity()
{
    if (readRefused || !readWithinBound())
        return false;
    if (entitiesRead >= maxDocumentEntities) {
        refuseRead(TString("more than ") + maxDocumentEntities + " entities");
        return false;
    }
    entitiesRead++;
    return true;
}

bool EditorDocument::readWithinBound()
{
    if (readBound == INT64_MAX)
        return true;
    if (readRefused)
        return false;
    if (++readChecksSkipped < readCheckInterval)
        return true;
    readChecksSkipped = 0;
    if (readCheck) {
        const TString why = readCheck();
        if (why.length() > 0) {
            readError = why;
            readStopped = true;
            readRefused = true;
            return false;
        }
    }
    const int64_t now = memProcessBytes();
    readGrowth = now >= 0 ? now - readStartBytes : 0;
    if (readGrowth <= readBound)
        return true;
    readRefused = true;
    return false;
}

void EditorDocument::refuseRead(const TString& reason)
{
    if (readRefused)
        return;
    readRefused = true;
    readError = "Refused a document of " + reason + " (prefab instances included)";
    printText("Error: " + readError + "\n");
}

void EditorDocument::readLayers(TXmlReader& reader)
{
    if (!reader.enter())
        return;
    for (; reader.isValid(); reader.next()) {
        // Every top-level node is asked: the name is compared in place.
        int length = 0;
        const char* name = reader.nameText(length);
        if (!isName(name, length, "layers", 6) || !reader.enter())
            continue;
        for (; reader.isValid(); reader.next()) {
            if (reader.getName() != "layer")
                continue;
            TString name;
            bool visible = false;
            reader.getAttribute("name", name);
            reader.getAttribute("visible", visible);
            layers.set({name, visible});
        }
        reader.leave();
    }
    reader.leave();
}

namespace {

// One pass over the attributes: the edit state's own ones take their first occurrence, as a lookup by
// name would, and every attribute is offered to the properties, which keep the declared ones. Then the
// template the properties name, if any.
void readAttributes(TXmlReader& reader, DocEntity* e, Template* templates)
{
    const int attributeCount = reader.getAttributeCount();
    // Room for every attribute at once, rather than growing the list by copies as they come.
    e->properties.values.reserve(attributeCount);
    bool idSeen = false, openSeen = false, hiddenSeen = false;
    for (int i = 0; i < attributeCount; i++) {
        // Both texts are read in place in one call: every attribute of every node comes through here.
        const char* nameText = nullptr;
        const char* valueText = nullptr;
        int nameLength = 0, valueLength = 0;
        reader.attributeText(i, nameText, nameLength, valueText, valueLength);
        TString value(valueText, valueLength);
        if (nameText[0] == 'i' && !idSeen && nameLength == 3 && std::memcmp(nameText, "id_", 3) == 0) {
            idSeen = true;
            e->id = static_cast<uint32_t>(value.toInt64());
            e->hasId = true;
        } else if (nameText[0] == 'o' && !openSeen && nameLength == 5 && std::memcmp(nameText, "open_", 5) == 0) {
            openSeen = true;
            e->open = value == "true";
        } else if (nameText[0] == 'h' && !hiddenSeen && nameLength == 7 &&
                   std::memcmp(nameText, "hidden_", 7) == 0) {
            hiddenSeen = true;
            e->hidden = value == "true";
        }
        e->properties.set(nameText, nameLength, std::move(value));
    }
    // Read in place: most nodes follow no template, and the name is needed only when one does.
    const TString* templateName = e->properties.resolved("template");
    if (templateName && templateName->length() > 0)
        e->properties.setTemplate(templates, templateName->c_str());
}

// A voxel script's parameter values from its "parameters" child element. Only that element: whatever
// else comes first is a child entity, not parameters.
void readScriptParameters(TXmlReader& reader, DocVoxScript* script)
{
    script->parameterValues.clear();
    if (!reader.enter())
        return;
    while (reader.isValid() && reader.getName() != "parameters")
        reader.next();
    if (reader.isValid()) {
        const int count = reader.getAttributeCount();
        for (int i = 0; i < count; i++)
            script->parameterValues.set({reader.getAttributeName(i), reader.getAttribute(i)});
    }
    reader.leave();
}

// The points of an outline from its "vertex" child elements.
void readOutline(TXmlReader& reader, TArray<TVec2, 16>& vertices)
{
    vertices.clear();
    if (!reader.enter())
        return;
    for (; reader.isValid(); reader.next()) {
        // Compared in place: an outline has a node per point.
        int length = 0;
        const char* vertexName = reader.nameText(length);
        if (!isName(vertexName, length, "vertex", 6))
            continue;
        float pos[2] = {0.0f, 0.0f};
        reader.getAttribute("pos", pos, 2);
        vertices.append(TVec2(pos[0], pos[1]));
    }
    reader.leave();
}

} // namespace

DocEntity* EditorDocument::readEntityXml(TXmlReader& reader, int version)
{
    DocEntity* e = createReadEntity(reader, version);
    if (!e)
        return nullptr;
    readDepth++;
    readAttributes(reader, e, templates);
    if (e->type == EditorInstance)
        loadPrefab(e);
    if (e->type == EditorVoxScript)
        readScriptParameters(reader, static_cast<DocVoxScript*>(e));
    if (TArray<TVec2, 16>* vertices = storedOutline(e))
        readOutline(reader, *vertices);
    if (version < 1)
        e->properties.set("rot", upgradeRotation(PropertyRef{&e->properties, "rot"}.toVec3()));

    // The pose follows the text in every state: pasting, duplicating and prefab saving place nodes by
    // it. The kinds' previews are built by their own rebuilds, which only the edit state runs.
    e->DocEntity::rebuild(previewSources());

    if (e->type == EditorRope && version < 2)
        addOldRopeEnds(reader, e);
    readChildEntities(reader, e, version);
    readDepth--;
    return e;
}

DocEntity* EditorDocument::createReadEntity(TXmlReader& reader, int version)
{
    if (readRefused)
        return nullptr;
    int elementLength = 0;
    const char* elementName = reader.nameText(elementLength);
    if (isReadByParent(elementName, elementLength))
        return nullptr;
    TString name(elementName, elementLength);
    if (version < 3 && name == "script")
        name = "voxscript";
    DocEntity* e = createEditorEntity(name, readBlocks);
    if (!e)
        return nullptr;
    if (!countEntity()) {
        delete e;
        return nullptr;
    }
    if (readDepth >= maxDocumentDepth) {
        refuseRead(TString("entities nested more than ") + maxDocumentDepth + " deep");
        delete e;
        return nullptr;
    }
    return e;
}

void EditorDocument::addOldRopeEnds(TXmlReader& reader, DocEntity* rope)
{
    float end[3] = {0.0f, 0.0f, 0.0f};
    reader.getAttribute("pos1", end, 3);
    const TVec3 ends[2] = {TVec3(0.0f, 0.0f, 0.0f), TVec3(end[0], end[1], end[2])};
    for (const TVec3& position : ends) {
        if (!countEntity())
            break;
        DocEntity* location = createEditorEntity("location", readBlocks);
        placeAt(location, position);
        rope->insertChildAfter(location, nullptr);
        if (!readingDocument)
            applyGroupOverrides(location);
    }
}

void EditorDocument::readChildEntities(TXmlReader& reader, DocEntity* e, int version)
{
    // The group overrides of a document's nodes are set as each child of its root is read, while the
    // child's subtree is still in cache, rather than in a pass over the whole document at the end. The
    // root has no parent and its properties are final by now, so its children take its own assignments
    // as the whole pass would give them, and nothing read later changes an earlier child's subtree.
    // Children made before the loop (a prefab's content, an old rope's ends) take them here.
    const bool overridesAsRead = readingDocument && readDepth == 1;
    TArray<TStringPair, 8> rootAssignments;
    if (overridesAsRead) {
        appendAssignments(e, rootAssignments, 0);
        for (DocEntity* child : e->children)
            applyOverridesBelow(child, rootAssignments);
        overridesSetAsRead = e;
    }

    // Room for every child at once: the list would otherwise grow by copies as they come. The children
    // of a kind with an outline are mostly its points, which are no entities.
    if (!storedOutline(e))
        e->children.reserve(e->children.count() + reader.getChildCount());
    if (!reader.enter())
        return;
    for (; reader.isValid() && !readRefused; reader.next()) {
        // Text between the elements has no name.
        int nameLength = 0;
        reader.nameText(nameLength);
        if (nameLength == 0)
            continue;
        DocEntity* child = readEntityXml(reader, version);
        if (!child)
            continue;
        e->insertChildAfter(child, nullptr);
        if (!readingDocument)
            applyGroupOverrides(child);
        else if (overridesAsRead)
            applyOverridesBelow(child, rootAssignments);
    }
    reader.leave();
}

// The filter's verdict on a text stays the same for the whole write: its tokens are in the layer map
// after the first verdict, and the write adds only names it lacked, as invisible. Beyond the room kept
// the filter is asked every time.
struct EditorDocument::LayerVerdicts
{
    static constexpr int room = 16;
    TArray<TString, room> texts;
    TArray<bool, room> visible;

    // The verdict on e from the filter, once per distinct text.
    bool isVisible(EditorDocument& document, DocEntity* e)
    {
        if (e->type != EditorGroup)
            return true;
        const TString* text = e->properties.resolved("layer");
        const char* chars = text ? text->c_str() : "";
        for (int i = 0; i < texts.count(); i++) {
            if (sameText(texts[i].c_str(), chars))
                return visible[i];
        }
        const bool verdict = document.isLayerVisible(e);
        if (texts.count() < room) {
            texts.append(TString(chars));
            visible.append(verdict);
        }
        return verdict;
    }
};

void EditorDocument::writeEntityXml(TXmlWriter& writer, DocEntity* e, bool resolved)
{
    LayerVerdicts verdicts;
    writeEntityXml(writer, e, resolved, verdicts);
}

void EditorDocument::writeEntityXml(TXmlWriter& writer, DocEntity* e, bool resolved, LayerVerdicts& verdicts)
{
    if (resolved && !verdicts.isVisible(*this, e))
        return;
    writer.enter(editorTypeName(e->type));
    writer.setAttribute("id_", static_cast<long long>(e->id));
    if (!resolved && e->open)
        writer.setAttribute("open_", true);
    if (!resolved && e->hidden)
        writer.setAttribute("hidden_", true);
    if (e->type == EditorScene)
        writer.setAttribute("version", levelXmlVersion);

    // A level holds thousands of nodes with dozens of declarations each: names and values are read in
    // place.
    const PropertySet& properties = e->properties;
    const int count = properties.declarationCount();
    if (resolved && count > 0) {
        TArray<const TString*, 64> values;
        properties.resolveDeclarations(values);
        const EntitySchema& schema = *properties.schema;
        // Most values are the schema's default (or none): each run of them goes out as printed when the
        // schema closed.
        const auto isDefault = [&](int i) {
            return schema.closed && (!values[i] || values[i] == schema.defaultOfDeclaration(i));
        };
        for (int i = 0; i < count;) {
            int end = i;
            while (end < count && isDefault(end))
                end++;
            if (end > i) {
                const char* printed = schema.printedDefaults.c_str() + schema.declarations[i].printedDefaultStart;
                writer.setPrintedAttributes(printed, &schema.printedShapes[i], end - i);
                i = end;
                continue;
            }
            writer.setAttribute(schema.declarations[i].name, values[i] ? *values[i] : TString());
            i++;
        }
    }
    for (int i = 0; i < count && !resolved; i++) {
        const TString& name = properties.schema->declarations[i].name;
        const TString own = properties.getOwn(name.c_str());
        if (own.length() > 0 && !(properties.kindOf(name.c_str()) & PropertyUnwritten))
            writer.setAttribute(name, own);
    }

    if (e->type == EditorVoxScript) {
        writer.enter("parameters");
        for (const auto& pair : static_cast<DocVoxScript*>(e)->parameterValues)
            writer.setAttribute(pair.key, pair.value);
        writer.leave();
    }

    // Every stored point, also of a trigger or water whose type is not a polygon now: what was read is
    // written back, and switching the type back finds the outline again.
    if (TArray<TVec2, 16>* vertices = storedOutline(e)) {
        for (const TVec2& v : *vertices) {
            writer.enter("vertex");
            const float pos[2] = {v.x, v.y};
            writer.setAttribute("pos", pos, 2);
            writer.leave();
        }
    }

    if (resolved || e->type != EditorInstance) {
        for (DocEntity* child : e->children)
            writeEntityXml(writer, child, resolved, verdicts);
    }

    if (e->type == EditorScene) {
        writer.enter("layers");
        for (const auto& layer : layers) {
            writer.enter("layer");
            writer.setAttribute("name", layer.key.c_str());
            writer.setAttribute("visible", layer.value);
            writer.leave();
        }
        writer.leave();
    }
    writer.leave();
}

bool EditorDocument::writeLevelXml(TOutputStream& out, DocEntity* documentRoot, bool resolved)
{
    // No document is no level: writing it would empty the file it replaces.
    if (!documentRoot)
        return false;
    TXmlWriter writer;
    writeEntityXml(writer, documentRoot, resolved);
    return writer.saveAndReset(out);
}

bool EditorDocument::loadLevel(const TString& path, bool temporary, int64_t maxHeldBytes)
{
    LevelFile file;
    if (!file.open(LevelFileKind::LevelXml, path)) {
        readError = file.refused() ? file.refusal() : TString("the file does not open");
        return false;
    }
    // The new level is read beside the open document, which a refused file must leave whole with its
    // undo history: its nodes point at the templates and its layers, so both are set aside meanwhile.
    Template* keptTemplates = templates;
    templates = nullptr;
    THashMap<TString, bool> keptLayers = std::move(layers);
    layers.clear();
    loadTemplates();
    const TString keptLevelId = levelId;
    if (!temporary)
        levelId = levelIdOfPath(path);
    const int64_t bound = std::min(maxHeldBytes, maxDocumentBytes);
    readBound = bound;
    readStartBytes = memProcessBytes();
    readChecksSkipped = 0;
    readGrowth = 0;
    readStopped = false;
    DocEntity* read = readXml(file, int(file.size()));
    // The read's end forgets that it was refused; what it saw last says why.
    const bool pastBound = readGrowth > readBound;
    readBound = INT64_MAX;
    // Stopped as it passed the bound, the document held at least what the process grew by.
    const int64_t held = pastBound ? readGrowth : read ? readNodeBytes + heldBelow(read) + templateFileBytes : 0;
    if (held > bound) {
        readError = "Refused " + path + ": its document holds " + TString::fromMegabytes(held, TString::Rounding::Up) +
                    ", more than a level may hold (" + TString::fromMegabytes(bound, TString::Rounding::Down) + ")";
        printText("Error: " + readError + "\n");
        deleteEntity(read);
        read = nullptr;
    }
    if (!read) {
        freeTemplates(templates);
        templates = keptTemplates;
        layers = std::move(keptLayers);
        levelId = keptLevelId;
        return false;
    }
    heldBytes = held;
    THashMap<TString, bool> readLayers = std::move(layers);
    clearTree();
    freeTemplates(keptTemplates);
    if (voxFileCache != nullptr)
        voxFileCache->clearAll();
    layers = std::move(readLayers);
    root = read;
    if (!temporary) {
        levelPath = path;
        undoHistory->clear();
        undoHistory->push();
        undoHistory->markSaved();
    }
    return true;
}

bool EditorDocument::listVoxFileObjects(const TString& name, TArray<TString>& outNames)
{
    return listVoxObjects(dataPath("", name), outNames);
}

bool EditorDocument::saveLevel(const TString& path, bool resolved, bool temporary)
{
    if (!root)
        return false;
    if (!temporary) {
        levelPath = path;
        levelId = levelIdOfPath(path);
    }
    const bool written =
        writeFileReplacing(path, [&](TOutputStream& out) { return writeLevelXml(out, root, resolved); });
    // The file now holds the document as it stands.
    if (written && !temporary)
        undoHistory->markSaved();
    return written;
}

bool EditorDocument::isModified() const
{
    return undoHistory && !undoHistory->atSavedState();
}

void EditorDocument::newDocument()
{
    clearTree();
    root = createEditorEntity("scene");
    assignNewIds(root);
    levelPath = TString();
}

bool EditorDocument::isLayerVisible(DocEntity* e)
{
    if (e->type != EditorGroup)
        return true;
    const TString text = e->properties.get("layer");
    const char* const chars = text.c_str();
    const int length = text.length();
    bool rejected = false;
    // The tokens in one pass: asking for token i each time would rescan the text per token.
    for (int start = 0; start < length;) {
        if (isBlank(chars[start])) {
            start++;
            continue;
        }
        int end = start;
        while (end < length && !isBlank(chars[end]))
            end++;
        const bool negated = chars[start] == '-';
        // Copied from the characters: substr would measure the whole text per token.
        const int from = negated ? start + 1 : start;
        const TString token(chars + from, end - from);
        start = end;
        bool existed = false;
        const THashMap<TString, bool>::Pair* layer = layers.insert({token, false}, existed);
        const bool visible = layer && layer->value;
        if (negated && visible)
            return false;
        if (!negated && visible)
            return true;
        if (!negated)
            rejected = true;
    }
    return !rejected;
}

bool EditorDocument::isEntityVisible(DocEntity* e, bool ignoreHidden)
{
    if (e->hidden && !ignoreHidden)
        return false;
    return isLayerVisible(e);
}
