// document/PropertySet.h
// The settings of one document node: named text values, resolved in the order own value, group override,
// template value, schema default. Only names the node's schema declares are stored; names compare exactly
// and case-sensitively. Also the schema declaration steps the entity kinds' constructors run.
// Cost: small inline lists, linear searches. Threads: main thread only.
#pragma once
#include "core/containers/TArray.h"
#include "core/text/TString.h"
#include "core/text/TStringPair.h"

struct EntitySchema;
struct Template;
class TXmlReader;
class TXmlWriter;

class PropertySet
{
public:
    // The effective value: own value, else override, else template value, else schema default, else "".
    TString get(const char* name) const;
    // The value get() gives, without a copy; null where get() gives "". Valid while the set, its
    // template and its schema stay as they are.
    const TString* resolved(const char* name) const;
    // resolved() of the schema's declaration i (0 .. declarationCount() - 1), with the default found
    // without a search by name: the level writer asks this for every declaration of every node.
    const TString* resolvedDeclaration(int i) const;
    // resolvedDeclaration of every declaration at once into out[0 .. declarationCount() - 1]: each own
    // value and override is found once by name, rather than each declaration searched for among them.
    void resolveDeclarations(TArray<const TString*, 64>& out) const;
    // An empty value removes the own value. Otherwise the own value is replaced, or added when the
    // schema declares name; an undeclared name is dropped without a message.
    void set(const char* name, const TString& value);
    // The same, taking value's characters without a copy.
    void set(const char* name, TString&& value);
    // The same for a name whose length is known, as the level reader has it for every attribute.
    void set(const char* name, int nameLength, TString&& value);
    // Removes the own value of name; the last own value moves into its place.
    void removeValue(const char* name);
    // The own value only; empty when absent.
    TString getOwn(const char* name) const;
    // As set and removeValue, on the group overrides.
    void setOverride(const char* name, const TString& value);
    void removeOverride(const char* name);
    // Follows the first template of that name in list (the editor's templates); false, with no
    // template, when there is none.
    bool setTemplate(Template* list, const char* templateName);

    // The schema's declarations in order; 0 and empty texts without a schema. i lies in 0 .. count - 1.
    int declarationCount() const;
    TString declarationName(int i) const;
    TString declarationHelp(int i) const;
    // The declared kind of name; 0 when undeclared.
    int kindOf(const char* name) const;
    // The schema's default of name; empty when there is none.
    TString schemaDefault(const char* name) const;
    // What name resolves to without an own value: override, else template value, else "".
    TString inheritedValue(const char* name) const;

    // set() with every attribute of the reader's current element whose name and text are not empty.
    void readAttributes(const TXmlReader& reader);
    // One attribute per non-empty own value, in own-value order, unless its declaration is unwritten.
    void writeAttributes(TXmlWriter& writer) const;
    // Forgets every own value.
    void clearValues();
    // Forgets every own value, the schema and the template.
    void reset();

    // Schema declaration, run by the entity kinds' constructors in the order declareType,
    // declareProperty for each property, closeSchema. declareType binds the schema of typeName, making
    // it first (a copy of the schema bound so far, the base kind's) when there is none yet. typeName is
    // constant text that lives as long as the process (a kind's name): schemas are found again by its
    // address.
    void declareType(const char* typeName);
    // Appends a declaration; nothing once the schema is closed. An empty default stores none.
    void declareProperty(const char* name, const char* defaultText, int kind, const char* help);
    void closeSchema();

    // The kind's declarations and defaults; not owned.
    EntitySchema* schema = nullptr;
    // The template followed, or null; not owned.
    Template* templateNode = nullptr;
    // Own values, at most one per name. Room for four inside: most nodes of a level set no more, and
    // tens of thousands of them are read per level.
    TArray<TStringPair, 4> values;
    // Values imposed by the groups above, written only by EditorDocument::applyGroupOverrides.
    TArray<TStringPair, 2> overrides;

private:
    // The override of name, else the template's value; null when neither has one.
    const TString* inherited(const char* name) const;
};
