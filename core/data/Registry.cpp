// core/data/Registry.cpp
#include "core/data/Registry.h"

#include "core/data/LevelAccount.h"

#include "core/files/FileReplace.h"
#include "core/files/FileSystem.h"
#include "core/memory/Memory.h"
#include "core/system/Print.h"
#include "core/streams/TFileInputStream.h"
#include "core/streams/TMemoryStream.h"
#include "core/text/TVersion.h"
#include "core/data/TXmlReader.h"
#include "core/data/TXmlWriter.h"

#include <cstring>
#include <new>

namespace {

constexpr const char* writtenVersion = "0.4.6";

// steps counts the children compared.
RegistryNode* findChildOf(const RegistryNode* node, const char* name, int length, int64_t& steps)
{
    for (RegistryNode* child = node->firstChild; child; child = child->nextSibling) {
        ++steps;
        const char* childName = child->name.c_str();
        if (std::strncmp(childName, name, size_t(length)) == 0 && childName[length] == '\0')
            return child;
    }
    return nullptr;
}

// A new last child of parent; its flags are left to the caller.
RegistryNode* appendChild(RegistryNode* parent, const TString& name)
{
    RegistryNode* node = new (memAllocInternal(sizeof(RegistryNode))) RegistryNode();
    node->parent = parent;
    node->name = name;
    RegistryNode** link = &parent->firstChild;
    while (*link)
        link = &(*link)->nextSibling;
    *link = node;
    return node;
}

// Children first (the first, then its siblings in order), then the node itself. Iterative through the
// parent links: any depth costs no stack.
void destroyNode(RegistryNode* top)
{
    RegistryNode* node = top;
    for (;;) {
        while (node->firstChild)
            node = node->firstChild;
        RegistryNode* parent = node->parent;
        const bool last = node == top;
        if (!last)
            parent->firstChild = node->nextSibling;
        node->~RegistryNode();
        memFree(node);
        if (last)
            return;
        node = parent;
    }
}

void unlink(RegistryNode* node)
{
    RegistryNode** link = &node->parent->firstChild;
    while (*link != node)
        link = &(*link)->nextSibling;
    *link = node->nextSibling;
    node->nextSibling = nullptr;
}

// Walks the parts of key from the root; see the header for how a key splits.
RegistryNode* walk(RegistryNode* root, const TString& key, bool create, int64_t& steps)
{
    const TString lower = key.toLower();
    const char* text = lower.c_str();
    const int length = lower.length();
    RegistryNode* node = root;
    for (int start = 0; start < length;) {
        const void* dot = std::memchr(text + start, '.', size_t(length - start));
        const int end = dot ? int(static_cast<const char*>(dot) - text) : length;
        RegistryNode* child = findChildOf(node, text + start, end - start, steps);
        if (!child) {
            if (!create)
                return nullptr;
            child = appendChild(node, TString(text + start, end - start));
            child->markChanged();
        }
        node = child;
        start = end + 1;
    }
    return node;
}

// Appends the dotted key of node and of every node below it, depth first, parents before children.
// Iterative, so any depth costs no stack; prefixLengths holds where each open level's key ends.
void appendKeys(const RegistryNode* top, TArray<TString>& out)
{
    TString key = top->name;
    TArray<int> prefixLengths;
    const RegistryNode* node = top;
    for (;;) {
        out.append(key);
        if (node->firstChild) {
            prefixLengths.append(key.length());
            node = node->firstChild;
            key += ".";
            key += node->name;
            continue;
        }
        while (node != top && !node->nextSibling) {
            node = node->parent;
            prefixLengths.resize(prefixLengths.count() - 1);
        }
        if (node == top)
            return;
        node = node->nextSibling;
        key = key.substr(0, prefixLengths[prefixLengths.count() - 1]) + "." + node->name;
    }
}

// The dotted key of node, built once from its ancestors' names (not prefixed part by part: a deep key
// would cost its depth squared).
TString keyOf(const RegistryNode* node)
{
    TArray<const RegistryNode*> path;
    for (const RegistryNode* up = node; up && up->parent; up = up->parent)
        path.append(up);
    TString key;
    for (int i = path.count() - 1; i >= 0; --i) {
        key += path[i]->name;
        if (i > 0)
            key += ".";
    }
    return key;
}

// The start of a key for a printed line: the first 64 bytes, "..." after a longer one.
TString keyExcerpt(const TString& key)
{
    constexpr int excerptBytes = 64;
    return key.length() > excerptBytes ? key.substr(0, excerptBytes) + "..." : key;
}

// Whether a node name can be written as an element name that reads back as the same name: not empty,
// without blanks, control characters or the characters that mean something in markup. A digit may come
// first (keys such as "savegame.slot.1" are in use); the reader accepts such names.
bool isSavableName(const TString& name)
{
    const char* c = name.c_str();
    if (*c == '\0')
        return false;
    for (; *c; ++c) {
        const unsigned char byte = static_cast<unsigned char>(*c);
        if (byte <= ' ' || byte == 0x7F || std::strchr("<>&\"'/=?!", byte))
            return false;
    }
    return true;
}

struct SkippedNodes
{
    int count = 0;
    TString firstKey;

    // Only a change is worth a warning: an old unsavable node would otherwise be reported at every save.
    void add(const RegistryNode* node)
    {
        if (!node->changed)
            return;
        if (count == 0)
            firstKey = keyOf(node);
        ++count;
    }
};

// depth is the element depth of node in the file, the "registry" element being 1. Recursion stops at
// the reader's depth, so it is bounded.
void writeSubtree(TXmlWriter& writer, const RegistryNode* node, int depth, SkippedNodes& unnamable,
                  SkippedNodes& tooDeep)
{
    if (!isSavableName(node->name)) {
        unnamable.add(node);
        return;
    }
    if (depth > TXmlReader::maxDepth) {
        tooDeep.add(node);
        return;
    }
    writer.enter(node->name);
    if (node->value.length() > 0)
        writer.setAttribute("value", node->value.c_str());
    for (const RegistryNode* child = node->firstChild; child; child = child->nextSibling)
        writeSubtree(writer, child, depth + 1, unnamable, tooDeep);
    writer.leave();
}

// Reads the element under the cursor into node, and its elements below it into new children; text in
// between is not a node. Iterative, so the depth of a file costs no stack here.
void readSubtree(TXmlReader& reader, RegistryNode* top)
{
    reader.getAttribute("value", top->value);
    RegistryNode* node = top;
    reader.enter();
    for (;;) {
        if (!reader.isValid()) {
            reader.leave();
            if (node == top)
                return;
            node = node->parent;
            reader.next();
            continue;
        }
        const TString name = reader.getName();
        if (name.length() == 0) {
            reader.next();
            continue;
        }
        RegistryNode* child = appendChild(node, name);
        reader.getAttribute("value", child->value);
        reader.enter();
        node = child;
    }
}

// The number of parts key splits into (see the header).
int partCount(const char* text, int length)
{
    int parts = 0;
    for (int start = 0; start < length; ++parts) {
        const void* dot = std::memchr(text + start, '.', size_t(length - start));
        start = (dot ? int(static_cast<const char*>(dot) - text) : length) + 1;
    }
    return parts;
}

// Whether key lies under "savegame", the progress the game saves to its file.
bool isProgressKey(const TString& lowerKey)
{
    return lowerKey == "savegame" || lowerKey.startsWith("savegame.", true);
}

// What a level pays for a node's name: its bytes, or under "savegame" the most the node's element can
// take in the file: indentation before the opening and the closing tag (one tab per part), both tags
// with the name and the markup around the value.
int64_t nameCost(int nameBytes, int partIndex, bool progress)
{
    return progress ? 2 * int64_t(nameBytes) + 2 * int64_t(partIndex + 1) + 16 : nameBytes;
}

// What a level pays for a value: its bytes, or under "savegame" the bytes it takes escaped in the file.
int64_t valueCost(const TString& value, bool progress)
{
    if (!progress)
        return value.length();
    int64_t bytes = 0;
    for (const char* c = value.c_str(); *c; ++c) {
        switch (*c) {
        case '"': case '\'': bytes += 6; break;
        case '&': case '\r': case '\n': bytes += 5; break;
        case '<': case '>': case '\t': bytes += 4; break;
        default: bytes += 1; break;
        }
    }
    return bytes;
}

// What setting key to value would add to a level's account: the nodes it creates, the cost of their
// names, and the cost of the value less what the level paid for the value it replaces (less than 0 when
// the value shrinks).
struct WriteCost
{
    int64_t keys = 0;
    int64_t bytes = 0;
};

WriteCost costOfSetting(const RegistryNode* root, const TString& lowerKey, const TString& value, bool progress,
                        int64_t& steps)
{
    const char* text = lowerKey.c_str();
    const int length = lowerKey.length();
    WriteCost cost;
    const RegistryNode* node = root;
    int partIndex = 0;
    for (int start = 0; start < length; ++partIndex) {
        const void* dot = std::memchr(text + start, '.', size_t(length - start));
        const int end = dot ? int(static_cast<const char*>(dot) - text) : length;
        const RegistryNode* child = cost.keys == 0 ? findChildOf(node, text + start, end - start, steps) : nullptr;
        if (child) {
            node = child;
        } else {
            ++cost.keys;
            cost.bytes += nameCost(end - start, partIndex, progress);
        }
        start = end + 1;
    }
    cost.bytes += valueCost(value, progress) - (cost.keys == 0 ? node->levelValueBytes : 0);
    return cost;
}

// The keys levels added in a subtree and the bytes they paid for it. Iterative.
WriteCost levelSizeOf(const RegistryNode* top)
{
    WriteCost size;
    const RegistryNode* node = top;
    for (;;) {
        size.keys += node->levelAdded ? 1 : 0;
        size.bytes += int64_t(node->levelNameBytes) + node->levelValueBytes;
        if (node->firstChild) {
            node = node->firstChild;
            continue;
        }
        while (node != top && !node->nextSibling)
            node = node->parent;
        if (node == top)
            return size;
        node = node->nextSibling;
    }
}


int indexOf(const TArray<TString>& paths, const TString& path)
{
    for (int i = 0; i < paths.count(); ++i)
        if (paths[i].compare(path, true) == 0)
            return i;
    return -1;
}

} // namespace

void RegistryNode::markChanged()
{
    // A flagged node's ancestors are flagged already: a new key's parts, each appended below the last,
    // cost one step each, not a walk to the root each.
    for (RegistryNode* node = this; node && !node->changed; node = node->parent)
        node->changed = true;
}

void RegistryNode::clearChanged()
{
    RegistryNode* node = this;
    for (;;) {
        node->changed = false;
        if (node->firstChild) {
            node = node->firstChild;
            continue;
        }
        while (node != this && !node->nextSibling)
            node = node->parent;
        if (node == this)
            return;
        node = node->nextSibling;
    }
}

RegistryNode* RegistryNode::findChild(const TString& childName) const
{
    int64_t steps = 0;
    return findChildOf(this, childName.c_str(), childName.length(), steps);
}

Registry::Registry()
    : mRoot(new (memAllocInternal(sizeof(RegistryNode))) RegistryNode())
{
    mRoot->name = "root";
}

Registry::~Registry()
{
    destroyNode(mRoot);
}

RegistryNode* Registry::findNode(const TString& key, bool create)
{
    return walk(mRoot, key, create, mLookupSteps);
}

RegistryNode* Registry::find(const TString& key) const
{
    return walk(mRoot, key, false, mLookupSteps);
}

TString Registry::getString(const TString& key) const
{
    const RegistryNode* node = find(key);
    return node ? node->value : TString();
}

int Registry::getInt(const TString& key) const
{
    const RegistryNode* node = find(key);
    return node ? node->value.toInt() : 0;
}

float Registry::getFloat(const TString& key) const
{
    const RegistryNode* node = find(key);
    return node ? node->value.toFloat() : 0.0f;
}

bool Registry::getBool(const TString& key) const
{
    const RegistryNode* node = find(key);
    return node && node->value == "1";
}

bool Registry::hasKey(const TString& key) const
{
    return find(key) != nullptr;
}

bool Registry::isChanged(const TString& key) const
{
    const RegistryNode* node = find(key);
    return node && node->changed;
}

void Registry::setString(const TString& key, const TString& value)
{
    RegistryNode* node = findNode(key, true);
    if (node->value.compare(value, true) == 0)
        return;
    node->value = value;
    node->markChanged();
}

void Registry::setInt(const TString& key, int value)
{
    setString(key, TString() + value);
}

void Registry::setFloat(const TString& key, float value)
{
    setString(key, TString::fromFloat(value, 5));
}

void Registry::setBool(const TString& key, bool value)
{
    setString(key, value ? "1" : "0");
}

void Registry::clearKey(const TString& key)
{
    RegistryNode* node = find(key);
    if (!node || node == mRoot)
        return;
    node->parent->markChanged();
    unlink(node);
    destroyNode(node);
}

bool Registry::fitsLevelKey(const TString& key)
{
    const int keyBytes = key.length();
    return keyBytes <= maxLevelKeyBytes && partCount(key.c_str(), keyBytes) <= maxLevelKeyParts;
}

bool Registry::setLevelString(const TString& key, const TString& value, LevelAccount& account)
{
    if (!fitsLevelKey(key)) {
        refuseLevelWrite(TString("a level's keys are at most ") + maxLevelKeyBytes + " bytes and " +
                         maxLevelKeyParts + " parts (\"" + keyExcerpt(key) + "\")");
        return false;
    }
    if (value.length() > maxLevelValueBytes) {
        refuseLevelWrite(TString("a level's values are at most ") + maxLevelValueBytes + " bytes (\"" +
                         keyExcerpt(key) + "\")");
        return false;
    }
    const TString lower = key.toLower();
    const bool progress = isProgressKey(lower);
    const WriteCost cost = costOfSetting(mRoot, lower, value, progress, mLookupSteps);
    RegistryWriteAccount& written = progress ? mLevelWrites.progress : mLevelWrites.scene;
    if (progress && written.bytes + cost.bytes > maxLevelProgressFileBytes) {
        refuseLevelWrite(TString("what levels add to the progress file takes at most ") +
                         static_cast<long long>(maxLevelProgressFileBytes) + " bytes of it (\"" + keyExcerpt(key) +
                         "\")");
        return false;
    }
    if (!progress && (written.keys + cost.keys > maxLevelAddedKeys || written.bytes + cost.bytes > maxLevelAddedBytes)) {
        refuseLevelWrite(TString("a level's scripts add at most ") + int(maxLevelAddedKeys) + " keys and " +
                         static_cast<long long>(maxLevelAddedBytes) + " bytes (\"" + keyExcerpt(key) + "\")");
        return false;
    }
    if (cost.bytes > 0 && !account.charge(LevelAccount::Held::Registry, cost.bytes, "Registry write"))
        return false;
    if (cost.bytes < 0)
        account.release(LevelAccount::Held::Registry, -cost.bytes);
    setString(key, value);
    written.add(cost.keys, cost.bytes);

    // What the level paid is kept on the nodes it paid for: the value's node and the ones it created.
    RegistryNode* node = find(key);
    node->levelValueBytes = int32_t(valueCost(value, progress));
    int partIndex = partCount(lower.c_str(), lower.length()) - 1;
    for (int64_t i = 0; i < cost.keys; ++i, --partIndex, node = node->parent) {
        node->levelAdded = true;
        node->levelNameBytes = int32_t(nameCost(node->name.length(), partIndex, progress));
    }
    return true;
}

void Registry::clearLevelKey(const TString& key, LevelAccount& account)
{
    const RegistryNode* node = find(key);
    if (!node || node == mRoot)
        return;
    const WriteCost size = levelSizeOf(node);
    clearKey(key);
    RegistryWriteAccount& written = isProgressKey(key.toLower()) ? mLevelWrites.progress : mLevelWrites.scene;
    written.add(-size.keys, -size.bytes);
    account.release(LevelAccount::Held::Registry, size.bytes);
}

void RegistryWriteAccount::add(int64_t addedKeys, int64_t addedBytes)
{
    keys = keys + addedKeys > 0 ? keys + addedKeys : 0;
    bytes = bytes + addedBytes > 0 ? bytes + addedBytes : 0;
}

void Registry::startLevelWrites(const TString& levelId)
{
    mLevelWrites.levelId = levelId;
    mLevelWrites.scene = RegistryWriteAccount();
    mLevelWrites.refusalPrinted = false;
}

int64_t Registry::takeLookupSteps()
{
    const int64_t steps = mLookupSteps;
    mLookupSteps = 0;
    return steps;
}

void Registry::refuseLevelWrite(const TString& reason)
{
    if (mLevelWrites.refusalPrinted)
        return;
    mLevelWrites.refusalPrinted = true;
    printText("Registry write refused: " + reason + "; later refusals of this level are not printed\n");
}

void Registry::listChildren(const TString& key, TArray<TString>& out) const
{
    const RegistryNode* node = find(key);
    if (!node)
        return;
    for (const RegistryNode* child = node->firstChild; child; child = child->nextSibling)
        out.append(child->name);
}

void Registry::listAllKeys(TArray<TString>& out) const
{
    for (const RegistryNode* child = mRoot->firstChild; child; child = child->nextSibling)
        appendKeys(child, out);
}

bool Registry::load(const TString& key, const TString& path)
{
    clearKey(key);
    TFileInputStream file(path.c_str());
    if (!file.isOpen())
        return false;

    TXmlReader reader;
    TString reason;
    if (!reader.load(file, file.size())) {
        // The reader's text has the line and the excerpt on a line of their own.
        reason = reader.getError().replace("\n", ", ", true);
    } else if (reader.getName() != "registry") {
        reason = TString("the root element is \"") + reader.getName() + "\", not \"registry\"";
    } else {
        TString versionText;
        reader.getAttribute("version", versionText);
        TVersion version;
        version.parse(versionText);
        TVersion oldest;
        oldest.set(0, 4, 0);
        if (version.compare(oldest) < 0)
            reason = TString("version \"") + versionText + "\" is older than 0.4.0";
    }
    if (reason.length() > 0) {
        printText(TString("Warning: registry file ") + path + " was not loaded: " + reason + "\n");
        // The owner writes defaults next; the file is kept aside then instead of being overwritten.
        if (indexOf(mUnloadableFiles, path) < 0)
            mUnloadableFiles.append(path);
        return false;
    }

    RegistryNode* top = appendChild(mRoot, key);
    reader.enter();
    while (reader.isValid() && reader.getName().length() == 0)
        reader.next();
    if (reader.isValid())
        readSubtree(reader, top);

    const int unloadable = indexOf(mUnloadableFiles, path);
    if (unloadable >= 0)
        mUnloadableFiles.removeAt(unloadable, true);
    return true;
}

bool Registry::save(const TString& key, const TString& path)
{
    RegistryNode* top = mRoot->firstChild;
    while (top && top->name.compare(key, true) != 0)
        top = top->nextSibling;

    TXmlWriter writer;
    writer.enter("registry");
    writer.setAttribute("version", writtenVersion);
    SkippedNodes unnamable;
    SkippedNodes tooDeep;
    if (top)
        writeSubtree(writer, top, 2, unnamable, tooDeep);
    writer.leave();
    TMemoryStream text;
    if (!writer.save(text))
        return false;

    // The file is replaced only by a complete copy. A file that could not be loaded is kept as ".bad"
    // once its replacement is complete.
    const int unloadable = indexOf(mUnloadableFiles, path);
    const bool replaced = writeFileReplacing(
        path, [&](TOutputStream& out) { return out.writeData(text.data(), text.size()); },
        [&] { return unloadable < 0 || !fileExists(path) || moveFile(path, path + ".bad"); });
    if (!replaced)
        return false;
    if (unloadable >= 0)
        mUnloadableFiles.removeAt(unloadable, true);

    if (top)
        top->clearChanged();
    if (unnamable.count > 0)
        printText(TString("Warning: ") + unnamable.count + " registry keys were not saved to " + path +
                  " because their names cannot be XML names, such as \"" + unnamable.firstKey + "\"\n");
    if (tooDeep.count > 0)
        printText(TString("Warning: ") + tooDeep.count + " registry keys were not saved to " + path +
                  " because they are nested deeper than the file can be read, such as \"" +
                  keyExcerpt(tooDeep.firstKey) + "\"\n");
    return true;
}

void Registry::dump(const RegistryNode* node, int depth) const
{
    TString line;
    for (int i = 0; i < depth; ++i)
        line += "  ";
    printText(line + node->name + ": " + node->value + "\n");
    for (const RegistryNode* child = node->firstChild; child; child = child->nextSibling)
        dump(child, depth + 1);
}

void Registry::dumpAll() const
{
    dump(mRoot, 0);
}
