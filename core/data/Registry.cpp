// core/data/Registry.cpp
#include "core/data/Registry.h"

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

RegistryNode* findChildOf(const RegistryNode* node, const char* name, int length)
{
    for (RegistryNode* child = node->firstChild; child; child = child->nextSibling) {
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

// Children first (the first, then its siblings in order), then the node itself.
void destroyNode(RegistryNode* node)
{
    RegistryNode* child = node->firstChild;
    while (child) {
        RegistryNode* next = child->nextSibling;
        destroyNode(child);
        child = next;
    }
    node->~RegistryNode();
    memFree(node);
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
RegistryNode* walk(RegistryNode* root, const TString& key, bool create)
{
    const TString lower = key.toLower();
    const char* text = lower.c_str();
    const int length = lower.length();
    RegistryNode* node = root;
    for (int start = 0; start < length;) {
        const void* dot = std::memchr(text + start, '.', size_t(length - start));
        const int end = dot ? int(static_cast<const char*>(dot) - text) : length;
        RegistryNode* child = findChildOf(node, text + start, end - start);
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

void appendKeys(const RegistryNode* node, const TString& key, TArray<TString>& out)
{
    out.append(key);
    for (const RegistryNode* child = node->firstChild; child; child = child->nextSibling)
        appendKeys(child, key + "." + child->name, out);
}

TString keyOf(const RegistryNode* node)
{
    TString key = node->name;
    for (const RegistryNode* up = node->parent; up && up->parent; up = up->parent)
        key = up->name + "." + key;
    return key;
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
};

void writeSubtree(TXmlWriter& writer, const RegistryNode* node, SkippedNodes& skipped)
{
    if (!isSavableName(node->name)) {
        // Only a change is worth a warning: an old unsavable node would otherwise be reported at every save.
        if (node->changed) {
            if (skipped.count == 0)
                skipped.firstKey = keyOf(node);
            ++skipped.count;
        }
        return;
    }
    writer.enter(node->name);
    if (node->value.length() > 0)
        writer.setAttribute("value", node->value.c_str());
    for (const RegistryNode* child = node->firstChild; child; child = child->nextSibling)
        writeSubtree(writer, child, skipped);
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
    for (RegistryNode* node = this; node; node = node->parent)
        node->changed = true;
}

void RegistryNode::clearChanged()
{
    changed = false;
    for (RegistryNode* child = firstChild; child; child = child->nextSibling)
        child->clearChanged();
}

RegistryNode* RegistryNode::findChild(const TString& childName) const
{
    return findChildOf(this, childName.c_str(), childName.length());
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
    return walk(mRoot, key, create);
}

RegistryNode* Registry::find(const TString& key) const
{
    return walk(mRoot, key, false);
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
        appendKeys(child, child->name, out);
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
    SkippedNodes skipped;
    if (top)
        writeSubtree(writer, top, skipped);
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
    if (skipped.count > 0)
        printText(TString("Warning: ") + skipped.count + " registry keys were not saved to " + path +
                  " because their names cannot be XML names, such as \"" + skipped.firstKey + "\"\n");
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
