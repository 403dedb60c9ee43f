#include "document/PropertySet.h"

#include "core/data/TXmlReader.h"
#include "core/data/TXmlWriter.h"
#include "document/EntitySchema.h"
#include "document/NamedValues.h"
#include "document/Template.h"

#include <cstring>
#include <utility>

namespace {

template <int N>
void removeNamedValue(TArray<TStringPair, N>& list, const char* name)
{
    const int i = findNamedValue(list, name);
    if (i >= 0)
        list.removeAt(i, false);
}

// Setting an own value or an override: an empty text removes, an existing pair is replaced, a new pair
// is added only for a declared name. A value handed over as a temporary is moved in, not copied: the
// reader sets every attribute of every node this way. nameLength is name's length, or -1 to measure it
// only when the schema is searched. A new pair copies its name from the declaration, whose length is
// known, rather than measuring the text again.
template <int N, class Value>
void setNamedValue(TArray<TStringPair, N>& list, const EntitySchema* schema, const char* name, int nameLength,
                   Value&& value)
{
    // Empty without measuring: every attribute read comes through here.
    if (value.c_str()[0] == 0) {
        removeNamedValue(list, name);
        return;
    }
    const int i = findNamedValue(list, name);
    if (i >= 0) {
        list[i].value = std::forward<Value>(value);
        return;
    }
    if (!schema)
        return;
    const int declaration = nameLength >= 0 ? schema->find(name, nameLength) : schema->find(name);
    if (declaration < 0)
        return;
    TStringPair& pair = list.add();
    pair.name = schema->declarations[declaration].name;
    pair.value = std::forward<Value>(value);
}

} // namespace

TString PropertySet::get(const char* name) const
{
    const TString* value = resolved(name);
    return value ? *value : TString();
}

const TString* PropertySet::resolved(const char* name) const
{
    const int own = findNamedValue(values, name);
    if (own >= 0)
        return &values[own].value;
    if (const TString* value = inherited(name))
        return value;
    return schema ? schema->findDefault(name) : nullptr;
}

const TString* PropertySet::resolvedDeclaration(int i) const
{
    const char* name = schema->declarations[i].name.c_str();
    const int own = findNamedValue(values, name);
    if (own >= 0)
        return &values[own].value;
    if (const TString* value = inherited(name))
        return value;
    return schema->defaultOfDeclaration(i);
}

const TString* PropertySet::inherited(const char* name) const
{
    const int i = findNamedValue(overrides, name);
    if (i >= 0)
        return &overrides[i].value;
    return templateNode ? templateNode->valueOf(name) : nullptr;
}

void PropertySet::resolveDeclarations(TArray<const TString*, 64>& out) const
{
    const int count = declarationCount();
    out.clear();
    out.resize(count);
    // Plain pointers into the lists: the loops run for every node written, and stores through out's own
    // buffer would make the compiler reload everything else.
    const TString** result = out.data();
    for (int i = 0; i < count; i++)
        result[i] = nullptr;
    // The own values, then the overrides: each pair finds its declaration once by name, rather than each
    // declaration being compared with every pair. The first pair of a name counts, as in resolved().
    const EntitySchema& declared = *schema;
    const auto take = [&declared, result](const TStringPair& pair) {
        const int i = declared.find(pair.name.c_str(), pair.name.length());
        if (i >= 0 && !result[i])
            result[i] = &pair.value;
    };
    for (const TStringPair& pair : values)
        take(pair);
    for (const TStringPair& pair : overrides)
        take(pair);
    const PropertyDeclaration* declarations = declared.declarations.data();
    for (int i = 0; i < count; i++) {
        if (result[i])
            continue;
        // A name declared again resolves as its first declaration does.
        const int first = declarations[i].firstOfName;
        if (first >= 0 && first < i) {
            result[i] = result[first];
            continue;
        }
        const TString* value = templateNode ? templateNode->valueOf(declarations[i].name.c_str()) : nullptr;
        result[i] = value ? value : declared.defaultOfDeclaration(i);
    }
}

void PropertySet::set(const char* name, const TString& value)
{
    setNamedValue(values, schema, name, -1, value);
}

void PropertySet::set(const char* name, TString&& value)
{
    setNamedValue(values, schema, name, -1, std::move(value));
}

void PropertySet::set(const char* name, int nameLength, TString&& value)
{
    setNamedValue(values, schema, name, nameLength, std::move(value));
}

void PropertySet::removeValue(const char* name)
{
    removeNamedValue(values, name);
}

TString PropertySet::getOwn(const char* name) const
{
    const int i = findNamedValue(values, name);
    return i >= 0 ? values[i].value : TString();
}

void PropertySet::setOverride(const char* name, const TString& value)
{
    setNamedValue(overrides, schema, name, -1, value);
}

void PropertySet::removeOverride(const char* name)
{
    removeNamedValue(overrides, name);
}

bool PropertySet::setTemplate(Template* list, const char* templateName)
{
    templateNode = Template::find(list, templateName);
    return templateNode != nullptr;
}

int PropertySet::declarationCount() const
{
    return schema ? schema->declarations.count() : 0;
}

TString PropertySet::declarationName(int i) const
{
    return schema ? schema->declarations[i].name : TString();
}

TString PropertySet::declarationHelp(int i) const
{
    return schema ? schema->declarations[i].help : TString();
}

int PropertySet::kindOf(const char* name) const
{
    const int i = schema ? schema->find(name) : -1;
    return i >= 0 ? schema->declarations[i].kind : PropertyText;
}

TString PropertySet::schemaDefault(const char* name) const
{
    return schema ? schema->defaultOf(name) : TString();
}

TString PropertySet::inheritedValue(const char* name) const
{
    const TString* value = inherited(name);
    return value ? *value : TString();
}

void PropertySet::readAttributes(const TXmlReader& reader)
{
    const int count = reader.getAttributeCount();
    for (int i = 0; i < count; i++) {
        const TString name = reader.getAttributeName(i);
        const TString text = reader.getAttribute(i);
        if (name.length() > 0 && text.length() > 0)
            set(name.c_str(), text);
    }
}

void PropertySet::writeAttributes(TXmlWriter& writer) const
{
    for (const TStringPair& pair : values) {
        if (pair.value.length() == 0 || (kindOf(pair.name.c_str()) & PropertyUnwritten))
            continue;
        writer.setAttribute(pair.name, pair.value);
    }
}

void PropertySet::clearValues()
{
    values.clear();
}

void PropertySet::reset()
{
    values.clear();
    schema = nullptr;
    templateNode = nullptr;
}

void PropertySet::declareType(const char* typeName)
{
    // Declared names are unique to their schema, so the one remembered by the base is the one the search
    // finds. A level's nodes come in many kinds on a few bases, in turns.
    EntitySchema* base = schema;
    if (base) {
        for (EntitySchema* derived : base->derived) {
            if (derived->declaredName == typeName) {
                schema = derived;
                return;
            }
        }
    }
    EntitySchema* found = findEntitySchema(typeName);
    if (!found) {
        found = new EntitySchema;
        found->typeName = typeName;
        found->declaredName = typeName;
        if (base) {
            found->declarations = base->declarations;
            found->defaults = base->defaults;
        }
        found->next = g_entitySchemas;
        found->oldest = g_entitySchemas ? g_entitySchemas->oldest : found;
        g_entitySchemas = found;
    }
    // Not among the base's yet, or the loop above would have found it. One found by its name's
    // characters from another text is searched for again next time, as before.
    if (base && found->declaredName == typeName)
        base->derived.append(found);
    schema = found;
}

void PropertySet::declareProperty(const char* name, const char* defaultText, int kind, const char* help)
{
    if (!schema || schema->closed)
        return;
    PropertyDeclaration& declaration = schema->declarations.add();
    declaration.name = name;
    declaration.nameLength = declaration.name.length();
    declaration.prefix = namePrefix(name, declaration.nameLength);
    declaration.help = help;
    declaration.kind = kind;
    if (defaultText && defaultText[0])
        storeNamedValue(schema->defaults, name, defaultText);
}

void PropertySet::closeSchema()
{
    if (!schema || schema->closed)
        return;
    // Defaults are final now: each declaration keeps where its name's default stands.
    schema->printedDefaults = TString();
    schema->printedShapes.clear();
    int printedLength = 0;
    for (PropertyDeclaration& declaration : schema->declarations) {
        declaration.firstOfName = schema->find(declaration.name.c_str(), declaration.nameLength);
        declaration.defaultIndex = findNamedValue(schema->defaults, declaration.name.c_str());
        const int index = declaration.defaultIndex;
        const TString printed =
            TXmlWriter::printAttribute(declaration.name, index >= 0 ? schema->defaults[index].value : TString());
        const int length = printed.length();
        declaration.printedDefaultStart = printedLength;
        schema->printedDefaults += printed;
        schema->printedShapes.append({length, declaration.nameLength});
        printedLength += length;
    }
    schema->hashNames();
    schema->closed = true;
}
