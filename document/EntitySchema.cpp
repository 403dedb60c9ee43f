#include "document/EntitySchema.h"

#include "document/NamedValues.h"

#include <cstring>

EntitySchema* g_entitySchemas = nullptr;

int EntitySchema::find(const char* name) const
{
    return find(name, int(std::strlen(name)));
}

namespace {

// The first slot of a name of that length and prefix: the top bits of a multiplicative hash.
int firstNameSlot(uint64_t prefix, int length)
{
    return int(((prefix ^ uint64_t(length)) * 0x9e3779b97f4a7c15ull) >> 58);
}

static_assert(EntitySchema::nameSlotCount == 64, "firstNameSlot keeps six bits");

} // namespace

void EntitySchema::hashNames()
{
    hashed = false;
    if (declarations.count() > maxHashedDeclarations)
        return;
    std::memset(nameSlots, noDeclaration, sizeof nameSlots);
    for (int i = 0; i < declarations.count(); i++) {
        const PropertyDeclaration& declaration = declarations[i];
        for (int slot = firstNameSlot(declaration.prefix, declaration.nameLength);;
             slot = (slot + 1) % nameSlotCount) {
            if (nameSlots[slot] == noDeclaration) {
                nameSlots[slot] = uint8_t(i);
                break;
            }
            // A later declaration of the same name is never found, as in a search of the list.
            if (sameName(declarations[nameSlots[slot]], declaration.name.c_str(), declaration.nameLength,
                         declaration.prefix))
                break;
        }
    }
    hashed = true;
}

int EntitySchema::find(const char* name, int length) const
{
    // Every attribute of every node read is looked up here: by length and prefix, which leaves one
    // candidate as a rule and settles names of up to eight characters alone.
    if (length <= 0)
        return -1;
    const uint64_t prefix = namePrefix(name, length);
    if (hashed) {
        for (int slot = firstNameSlot(prefix, length);; slot = (slot + 1) % nameSlotCount) {
            const int i = nameSlots[slot];
            if (i == noDeclaration)
                return -1;
            if (sameName(declarations[i], name, length, prefix))
                return i;
        }
    }
    for (int i = 0; i < declarations.count(); i++) {
        if (sameName(declarations[i], name, length, prefix))
            return i;
    }
    return -1;
}

TString EntitySchema::defaultOf(const char* name) const
{
    const TString* value = findDefault(name);
    return value ? *value : TString();
}

const TString* EntitySchema::findDefault(const char* name) const
{
    const int i = findNamedValue(defaults, name);
    return i >= 0 ? &defaults[i].value : nullptr;
}

EntitySchema* findEntitySchema(const char* typeName)
{
    // Every node's construction looks up the base kind first, the oldest schema: it is known to the
    // newest. Its other kinds are found from their bases (EntitySchema::derived) or searched among a
    // few dozen schemas, by the same constant text each time.
    if (g_entitySchemas && g_entitySchemas->oldest->declaredName == typeName)
        return g_entitySchemas->oldest;
    for (EntitySchema* s = g_entitySchemas; s; s = s->next) {
        if (s->declaredName == typeName)
            return s;
    }
    for (EntitySchema* s = g_entitySchemas; s; s = s->next) {
        if (s->typeName.c_str()[0] == typeName[0] && s->typeName == typeName)
            return s;
    }
    return nullptr;
}

void freeEntitySchemas()
{
    while (g_entitySchemas) {
        EntitySchema* next = g_entitySchemas->next;
        delete g_entitySchemas;
        g_entitySchemas = next;
    }
}
