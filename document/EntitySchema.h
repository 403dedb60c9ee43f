// document/EntitySchema.h
// The property vocabulary of one entity kind: the names its nodes may hold, in the order the editor lists
// them (the base kind's names first), with a help text, a value kind and a default text for each. Every
// node of the kind shares its schema. Schemas are made by the first construction of their kind
// (PropertySet::declareType) and never change once closed. They are the process's, not an editor's: every
// node of every editor shares them, so they live in g_entitySchemas until the process ends (no editor
// frees them, or a second editor's nodes would lose theirs).
// Cost: a closed schema of up to 48 names finds a declaration by a small hash table of them; the other
// lookups are linear searches over at most a few dozen names. Threads: main thread only.
#pragma once
#include "core/containers/TArray.h"
#include "core/data/TXmlWriter.h"
#include "core/text/TString.h"
#include "core/text/TStringPair.h"

#include <bit>
#include <cstdint>
#include <cstring>

// How a property's text is meant: plain text, "true"/"false", or a colour of three numbers 0..1.
// PropertyUnwritten is a flag added to the kind of a declaration that PropertySet::writeAttributes
// leaves out.
enum PropertyKind : int
{
    PropertyText = 0,
    PropertyUnwritten = 2,
    PropertyBoolean = 4,
    PropertyColor = 8,
};

struct PropertyDeclaration
{
    TString name;
    // For the level author; may be empty.
    TString help;
    int kind = PropertyText;
    // The length of name, so that a search compares only names of the same length.
    int nameLength = 0;
    // namePrefix of name: most names are compared by it alone.
    uint64_t prefix = 0;
    // The index of this name's default in the schema's defaults, -1 for none; set when the schema
    // closes, so that writing every declaration of a node needs no search by name.
    int defaultIndex = -1;
    // The index of the schema's first declaration of this name (its own, unless the name is declared
    // twice); set when the schema closes, -1 before.
    int firstOfName = -1;
    // Where ' name="default"' as the XML writer prints it ("" without a default) starts in the schema's
    // printedDefaults; set when the schema closes.
    int printedDefaultStart = 0;
};

// The first eight characters of a name of that length as one number (zeros past its end): names of one
// length that differ in their first eight characters differ in it, so most comparisons of names take
// one step.
inline uint64_t namePrefix(const char* name, int length)
{
    // Byte k at bits 8k, as a little-endian load puts it. Only the name's own bytes are read: loads that
    // overlap put the same byte at the same place, so a name of four to seven characters takes two loads
    // and a shorter one three bytes.
    static_assert(std::endian::native == std::endian::little, "the prefix is built from little-endian loads");
    if (length >= 8) {
        uint64_t prefix;
        std::memcpy(&prefix, name, 8);
        return prefix;
    }
    if (length >= 4) {
        uint32_t low, high;
        std::memcpy(&low, name, 4);
        std::memcpy(&high, name + length - 4, 4);
        return uint64_t(low) | uint64_t(high) << (8 * (length - 4));
    }
    if (length <= 0)
        return 0;
    const auto byte = [name](int k) { return uint64_t(static_cast<unsigned char>(name[k])) << (8 * k); };
    return byte(0) | byte(length / 2) | byte(length - 1);
}

// Whether a name of that length and prefix is the declared name: the characters past the eighth are
// compared only where the prefix agrees.
inline bool sameName(const PropertyDeclaration& declaration, const char* name, int length, uint64_t prefix)
{
    return declaration.nameLength == length && declaration.prefix == prefix &&
           (length <= 8 || std::memcmp(declaration.name.c_str() + 8, name + 8, size_t(length - 8)) == 0);
}

struct EntitySchema
{
    // The next older schema of g_entitySchemas.
    EntitySchema* next = nullptr;
    // Declarations are complete; later constructions of the kind only bind the schema.
    bool closed = false;
    // The class name without "EditorDocument::": "Entity", "Shape", "VoxBox", ...
    TString typeName;
    // The text the schema was first declared with (a kind's constant name): the same text found again
    // is compared by address, before any characters are.
    const char* declaredName = nullptr;
    TArray<PropertyDeclaration, 16> declarations;
    // Only the declarations whose default text is not empty.
    TArray<TStringPair, 2> defaults;
    // The schemas declared on top of this one: a node's construction declares its kinds from the base
    // down, and the next node of the same kind finds its schema here by its name's address, without a
    // search of every schema.
    TArray<EntitySchema*, 8> derived;
    // The oldest schema of g_entitySchemas while this one is the newest: the base kind that every node's
    // construction declares first, found without walking the list.
    EntitySchema* oldest = nullptr;
    // Once closed: the declarations by a hash of their name's length and prefix, open addressing, the
    // first declaration of a name kept, noDeclaration where a slot is free. Only while the schema holds
    // at most maxHashedDeclarations, so that a free slot is always met; find searches the list
    // otherwise. Every attribute of every node read is looked up here.
    static constexpr int nameSlotCount = 64;
    static constexpr int maxHashedDeclarations = 48;
    static constexpr uint8_t noDeclaration = 0xff;
    bool hashed = false;
    uint8_t nameSlots[nameSlotCount] = {};
    // Once closed: every declaration's name and default printed as the XML writer prints them, joined
    // in order, and the length of each. A resolved level writes most declarations of most nodes with
    // their default, in runs that go out in one copy each.
    TString printedDefaults;
    TArray<TXmlWriter::PrintedAttribute, 16> printedShapes;

    // Fills nameSlots from the declarations, when they are few enough; for the schema's closing.
    void hashNames();
    // The index of the declaration of name, or -1.
    int find(const char* name) const;
    // The same for a name whose length is known (the characters past it are not read).
    int find(const char* name, int length) const;
    // The default text of name; empty when it has none.
    TString defaultOf(const char* name) const;
    // The same without a copy; null when name has no default.
    const TString* findDefault(const char* name) const;
    // findDefault of declaration i's name, without the search once the schema is closed.
    const TString* defaultOfDeclaration(int i) const;
};

inline const TString* EntitySchema::defaultOfDeclaration(int i) const
{
    // Inline: the level writer asks this for every declaration of every node.
    if (!closed)
        return findDefault(declarations[i].name.c_str());
    const int index = declarations[i].defaultIndex;
    return index >= 0 ? &defaults[index].value : nullptr;
}

// Every schema made so far, newest first.
extern EntitySchema* g_entitySchemas;

// The schema of that type name, or null.
EntitySchema* findEntitySchema(const char* typeName);
// Deletes every schema, so that the next constructions make them afresh. Only while no node exists
// (every node points at its schema); for tests of the declaration steps.
void freeEntitySchemas();
