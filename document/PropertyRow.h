// document/PropertyRow.h
// One row of an entity kind's property table as its constructor declares it, and the step that declares
// a whole table under the kind's schema name.
// Threads: main thread only.
#pragma once
#include "document/EntitySchema.h"
#include "document/PropertySet.h"

struct PropertyRow
{
    const char* name;
    // Empty for no default.
    const char* defaultText;
    int kind;
    const char* help;
};

// declareType(typeName), one declareProperty per row in order, closeSchema.
template <int N>
void declareRows(PropertySet& properties, const char* typeName, const PropertyRow (&rows)[N])
{
    properties.declareType(typeName);
    // Every construction after the kind's first finds its schema closed: nothing is left to declare.
    if (properties.schema && properties.schema->closed)
        return;
    for (const PropertyRow& row : rows)
        properties.declareProperty(row.name, row.defaultText, row.kind, row.help);
    properties.closeSchema();
}

// The same for a kind that declares nothing of its own.
inline void declareRows(PropertySet& properties, const char* typeName)
{
    properties.declareType(typeName);
    properties.closeSchema();
}
