#include "editor/EntitySchema.h"

#include "editor/NamedValues.h"

EntitySchema* g_entitySchemas = nullptr;

int EntitySchema::find(const char* name) const
{
    // As findNamedValue: the full compare only where the first characters agree.
    for (int i = 0; i < declarations.count(); i++) {
        const char* own = declarations[i].name.c_str();
        if (own[0] == name[0] && std::strcmp(own, name) == 0)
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

const TString* EntitySchema::defaultOfDeclaration(int i) const
{
    if (!closed)
        return findDefault(declarations[i].name.c_str());
    const int index = declarations[i].defaultIndex;
    return index >= 0 ? &defaults[index].value : nullptr;
}

EntitySchema* findEntitySchema(const char* typeName)
{
    // Every node's construction looks up each kind it derives from among a few dozen schemas, by the
    // same constant text each time.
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
