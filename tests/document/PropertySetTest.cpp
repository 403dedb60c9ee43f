#include "core/data/TXmlReader.h"
#include "core/data/TXmlWriter.h"
#include "core/streams/TMemoryStream.h"
#include "document/EditorEntityType.h"
#include "document/EntitySchema.h"
#include "document/PropertySet.h"
#include "document/Template.h"

#include "DocumentSupport.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::string> ownNames(const PropertySet& set)
{
    std::vector<std::string> names;
    for (const TStringPair& pair : set.values)
        names.push_back(pair.name.c_str());
    return names;
}

std::vector<std::string> schemaNames()
{
    std::vector<std::string> names;
    for (EntitySchema* s = g_entitySchemas; s; s = s->next)
        names.push_back(s->typeName.c_str());
    return names;
}

} // namespace

using PropertySetTest = DocumentTest;

TEST_F(PropertySetTest, firstConstructionMakesTheSchemasLaterOnesBindThem)
{
    // Schemas are the process's: made afresh here, with no node left to point at the old ones.
    document.clearTree();
    freeEntitySchemas();
    ASSERT_EQ(g_entitySchemas, nullptr);
    DocBody first;
    EXPECT_EQ(schemaNames(), (std::vector<std::string>{"Body", "Entity"}));
    EXPECT_EQ(first.properties.schema, g_entitySchemas);
    std::vector<std::string> declared;
    for (int i = 0; i < first.properties.declarationCount(); i++)
        declared.push_back(first.properties.declarationName(i).c_str());
    EXPECT_EQ(declared, (std::vector<std::string>{"template", "name", "tags", "pos", "rot", "dynamic", "desc"}));

    DocBody second;
    EXPECT_EQ(second.properties.schema, first.properties.schema);
    EXPECT_EQ(schemaNames(), (std::vector<std::string>{"Body", "Entity"}));
    EXPECT_EQ(second.properties.declarationCount(), 7);

    // A shape kind made first brings the "Shape" schema between its own and "Entity".
    DocVoxBox box;
    EXPECT_EQ(schemaNames(), (std::vector<std::string>{"VoxBox", "Shape", "Body", "Entity"}));

    // Kinds made in turn on the same base each bind their own schema, the one a search by name finds.
    DocBody third;
    DocVoxBox secondBox;
    DocBody fourth;
    EXPECT_EQ(third.properties.schema, findEntitySchema("Body"));
    EXPECT_EQ(fourth.properties.schema, findEntitySchema("Body"));
    EXPECT_EQ(secondBox.properties.schema, findEntitySchema("VoxBox"));
    EXPECT_EQ(secondBox.properties.schema, box.properties.schema);
    EXPECT_EQ(schemaNames(), (std::vector<std::string>{"VoxBox", "Shape", "Body", "Entity"}));
}

// get: own value, then group override, then template value, then schema default.
TEST_F(PropertySetTest, resolutionOrder)
{
    struct Case
    {
        const char* name;
        const char* own;
        const char* override;
        const char* templateValue; // null: the template does not hold "scale"
        const char* expected;
    };
    const Case cases[] = {
        {"schema default", "", "", nullptr, "1"},
        {"template beats default", "", "", "2", "2"},
        {"an empty template value is a value", "", "", "", ""},
        {"override beats template", "", "3", "2", "3"},
        {"own beats override", "4", "3", "2", "4"},
        {"own beats default", "4", "", nullptr, "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freeTemplates(document.templates);
        DocVox vox;
        if (c.templateValue) {
            Template::setValue(document.templates, "crate", "scale", c.templateValue);
            ASSERT_TRUE(vox.properties.setTemplate(document.templates, "crate"));
        }
        vox.properties.setOverride("scale", c.override);
        vox.properties.set("scale", c.own);
        EXPECT_EQ(std::string(vox.properties.get("scale").c_str()), c.expected);
        EXPECT_EQ(std::string(vox.properties.getOwn("scale").c_str()), c.own);
        TArray<const TString*, 64> all;
        vox.properties.resolveDeclarations(all);
        ASSERT_EQ(all.count(), vox.properties.declarationCount());
        for (int i = 0; i < vox.properties.declarationCount(); i++) {
            const TString* byName = vox.properties.resolved(vox.properties.declarationName(i).c_str());
            EXPECT_EQ(vox.properties.resolvedDeclaration(i), byName);
            EXPECT_EQ(all[i], byName);
        }
    }
}

// The writer's lookups by declaration, one at a time and all at once, find what the lookup by name
// finds, for every declaration of every kind, bases' defaults and kinds that replace a base's default,
// own values and overrides included.
TEST_F(PropertySetTest, resolvingADeclarationFindsWhatTheNameFinds)
{
    for (int type = 1; type < EditorTypeCount; type++) {
        // Base kinds ("entity", "shape") make no node of their own.
        DocEntity* e = createEditorEntity(editorTypeName(type));
        if (!e)
            continue;
        // Own values of some names, and overrides of some of them and of others.
        PropertySet& properties = e->properties;
        ASSERT_GT(properties.declarationCount(), 0);
        for (int i = 0; i < properties.declarationCount(); i += 3)
            properties.set(properties.declarationName(i).c_str(), "own");
        for (int i = 0; i < properties.declarationCount(); i += 2)
            properties.setOverride(properties.declarationName(i).c_str(), "override");
        TArray<const TString*, 64> all;
        properties.resolveDeclarations(all);
        ASSERT_EQ(all.count(), properties.declarationCount());
        for (int i = 0; i < properties.declarationCount(); i++) {
            const TString name = properties.declarationName(i);
            SCOPED_TRACE(std::string(editorTypeName(type).c_str()) + " " + name.c_str());
            EXPECT_EQ(properties.resolvedDeclaration(i), properties.resolved(name.c_str()));
            EXPECT_EQ(all[i], properties.resolved(name.c_str()));
        }
        document.deleteEntity(e);
    }
}

// Names are told apart by length and their first eight characters, then by the rest: names that share
// all of the first eight, or differ only past them, or only in length, each find their own.
TEST_F(PropertySetTest, namesSharingTheirFirstEightCharactersStayApart)
{
    const char* names[] = {"abcdefgh", "abcdefgh1", "abcdefgh2", "abcdefghij", "abcdefgi", "abc", "abcdefgh12345678"};
    PropertySet properties;
    properties.declareType("NamePrefixTestKind");
    for (const char* name : names)
        properties.declareProperty(name, "", PropertyText, "");
    properties.closeSchema();
    for (const char* name : names)
        properties.set(name, (std::string("value of ") + name).c_str());
    TArray<const TString*, 64> all;
    properties.resolveDeclarations(all);
    for (int i = 0; i < int(std::size(names)); i++) {
        const char* name = names[i];
        SCOPED_TRACE(name);
        EXPECT_EQ(properties.schema->find(name), i);
        EXPECT_EQ(properties.schema->find(name, int(std::strlen(name))), i);
        EXPECT_EQ(std::string(properties.get(name).c_str()), std::string("value of ") + name);
        ASSERT_NE(all[i], nullptr);
        EXPECT_EQ(std::string(all[i]->c_str()), std::string("value of ") + name);
    }
    EXPECT_EQ(properties.schema->find("abcdefgh3"), -1);
    EXPECT_EQ(properties.schema->find("abcdefgh123456789"), -1);
    EXPECT_EQ(properties.schema->find("abcdefgh1234567X"), -1);
    // The characters past the length given are not read.
    EXPECT_EQ(properties.schema->find("abcdefgh1", 8), 0);
    // The prefix of every length is the first eight characters byte by byte, zeros past the end.
    const char text[] = "\x81\xfe" "cdefghijk";
    for (int length = 0; length <= 11; length++) {
        uint64_t expected = 0;
        for (int k = 0; k < length && k < 8; k++)
            expected |= uint64_t(static_cast<unsigned char>(text[k])) << (8 * k);
        EXPECT_EQ(namePrefix(text, length), expected) << length;
    }
}

// A schema too long for the name table is searched as a list, and a name declared twice resolves at
// both places to what a lookup by name gives, its first declaration found in either kind of schema.
TEST_F(PropertySetTest, longSchemasAndRepeatedNamesResolveAsALookupByName)
{
    struct Case
    {
        const char* kind;
        int extraNames;
    };
    const Case cases[] = {{"RepeatedNameShortKind", 4}, {"RepeatedNameLongKind", 70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        PropertySet properties;
        properties.declareType(c.kind);
        std::vector<std::string> names;
        for (int i = 0; i < c.extraNames; i++)
            names.push_back("name" + std::to_string(i));
        names.push_back("twice");
        names.push_back("name1");
        names.push_back("twice");
        for (const std::string& name : names)
            properties.declareProperty(name.c_str(), name == "twice" ? "default" : "", PropertyText, "");
        properties.closeSchema();
        properties.set("name1", "own");
        properties.setOverride("twice", "override");
        TArray<const TString*, 64> all;
        properties.resolveDeclarations(all);
        ASSERT_EQ(all.count(), int(names.size()));
        for (int i = 0; i < int(names.size()); i++) {
            SCOPED_TRACE(names[i]);
            const int first = int(std::find(names.begin(), names.end(), names[i]) - names.begin());
            EXPECT_EQ(properties.schema->find(names[i].c_str()), first);
            EXPECT_EQ(all[i], properties.resolved(names[i].c_str()));
        }
        EXPECT_STREQ(all[names.size() - 1]->c_str(), "override");
        EXPECT_STREQ(all[names.size() - 2]->c_str(), "own");
        EXPECT_EQ(properties.schema->find("name"), -1);
        EXPECT_EQ(properties.schema->find("twice2"), -1);
    }
}

TEST_F(PropertySetTest, setStoresOnlyDeclaredNamesAndEmptyRemoves)
{
    DocBody body;
    PropertySet& p = body.properties;

    p.set("desc", "");
    EXPECT_TRUE(p.values.empty());
    p.set("desc", "a crate");
    p.set("desc", "a box");
    EXPECT_EQ(ownNames(p), (std::vector<std::string>{"desc"}));
    EXPECT_STREQ(p.getOwn("desc").c_str(), "a box");
    p.set("desc", "");
    EXPECT_TRUE(p.values.empty());

    // Undeclared and wrong-case names are dropped, for overrides too.
    p.set("colour", "red");
    p.set("Desc", "x");
    p.setOverride("colour", "red");
    EXPECT_TRUE(p.values.empty());
    EXPECT_TRUE(p.overrides.empty());
    EXPECT_STREQ(p.get("colour").c_str(), "");
    EXPECT_EQ(p.kindOf("colour"), PropertyText);
    EXPECT_EQ(p.kindOf("dynamic"), PropertyBoolean);

    // Removal moves the last pair into the freed slot.
    p.set("name", "n");
    p.set("tags", "t");
    p.set("pos", "1 2 3");
    p.removeValue("name");
    EXPECT_EQ(ownNames(p), (std::vector<std::string>{"pos", "tags"}));
}

TEST_F(PropertySetTest, templatesAreFoundByExactNameNewestFirst)
{
    Template::setValue(document.templates, "door", "desc", "old");
    Template::setValue(document.templates, "door", "desc", "new");
    Template::setValue(document.templates, "window", "dynamic", "true");
    ASSERT_NE(document.templates, nullptr);
    EXPECT_STREQ(document.templates->name.c_str(), "window");
    EXPECT_EQ(document.templates->next->values.count(), 1);

    DocBody body;
    EXPECT_TRUE(body.properties.setTemplate(document.templates, "door"));
    EXPECT_STREQ(body.properties.get("desc").c_str(), "new");
    EXPECT_STREQ(body.properties.inheritedValue("desc").c_str(), "new");
    EXPECT_FALSE(body.properties.setTemplate(document.templates, "Door"));
    EXPECT_EQ(body.properties.templateNode, nullptr);
    EXPECT_STREQ(body.properties.get("desc").c_str(), "");

    freeTemplates(document.templates);
    EXPECT_EQ(document.templates, nullptr);
}

// Own values go out as attributes and come back; empty and undeclared attributes are not kept.
TEST_F(PropertySetTest, attributesRoundTripOwnValues)
{
    DocLight light;
    light.properties.set("color", "1 0.5 0");
    light.properties.set("name", "lamp \"A\" & <b>");
    light.properties.set("scale", "2");
    TXmlWriter writer;
    writer.enter("light");
    light.properties.writeAttributes(writer);
    writer.setAttribute("glow", "3");
    writer.setAttribute("reach", "");
    TMemoryStream stream;
    ASSERT_TRUE(writer.save(stream));

    TXmlReader reader(stream, static_cast<int>(stream.size()));
    ASSERT_TRUE(reader.isValid());
    DocLight copy;
    copy.properties.readAttributes(reader);
    EXPECT_EQ(ownNames(copy.properties), ownNames(light.properties));
    for (const TStringPair& pair : light.properties.values)
        EXPECT_STREQ(copy.properties.getOwn(pair.name.c_str()).c_str(), pair.value.c_str());
}
