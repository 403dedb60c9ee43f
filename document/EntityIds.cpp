// The document's entity ids: every id the editor gives is drawn from the document's own generator and
// redrawn until no entity of the document holds it, so undo's selection, the voxel script results kept
// across a restore and the run's body poses each find the one entity they were taken from.
#include "document/EditorDocument.h"

#include "document/DocEntity.h"

#include <chrono>

namespace {

// The ids a level file may hold: the game reads them as a signed 32-bit number.
constexpr uint32_t maxEntityId = 0x7ffffffe;

// Adds the id of from and of everything below it to used, leaving out skip's subtree. A node without an id
// adds its placeholder too: one value fewer to draw from costs nothing.
void collectIds(const DocEntity* from, const DocEntity* skip, THashMap<uint32_t, bool>& used)
{
    if (!from)
        return;
    TArray<const DocEntity*> stack;
    stack.append(from);
    while (!stack.empty()) {
        const DocEntity* e = stack.removeAt(stack.count() - 1, true);
        if (e == skip)
            continue;
        used.set({e->id, true});
        for (const DocEntity* child : e->children)
            stack.append(child);
    }
}

bool isWithin(const DocEntity* e, const DocEntity* ancestor)
{
    for (; e; e = e->parent) {
        if (e == ancestor)
            return true;
    }
    return false;
}

} // namespace

void EditorDocument::seedEntityIds()
{
    // Sessions draw apart from each other, so that prefabs made in one rarely bring ids another drew.
    const uint64_t time = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    mIdState = time ^ (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)) << 16);
}

uint32_t EditorDocument::drawUnusedId(THashMap<uint32_t, bool>& used)
{
    for (;;) {
        // splitmix64 (Steele, Lea and Flood, 2014): every 64-bit state in turn, its top 31 bits evenly spread.
        mIdState += 0x9e3779b97f4a7c15ull;
        uint64_t z = mIdState;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        z ^= z >> 31;
        const uint32_t id = static_cast<uint32_t>(z >> 33);
        if (id > maxEntityId || used.find(id))
            continue;
        used.set({id, true});
        return id;
    }
}

void EditorDocument::assignNewIds(DocEntity* e)
{
    if (!e)
        return;
    THashMap<uint32_t, bool> used;
    collectIds(root, e, used);
    TArray<DocEntity*> stack;
    stack.append(e);
    while (!stack.empty()) {
        DocEntity* next = stack.removeAt(stack.count() - 1, true);
        next->id = drawUnusedId(used);
        next->hasId = true;
        for (DocEntity* child : next->children)
            stack.append(child);
    }
}

void EditorDocument::assignMissingIds(DocEntity* e)
{
    if (!e)
        return;
    THashMap<uint32_t, bool> used;
    collectIds(root, nullptr, used);
    if (!isWithin(e, root))
        collectIds(e, nullptr, used);
    TArray<DocEntity*> stack;
    stack.append(e);
    while (!stack.empty()) {
        DocEntity* next = stack.removeAt(stack.count() - 1, true);
        if (!next->hasId) {
            next->id = drawUnusedId(used);
            next->hasId = true;
        }
        next->hasId = true;
        for (DocEntity* child : next->children)
            stack.append(child);
    }
}
