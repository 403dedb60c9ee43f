/*
 * Checks the document's node kinds against fixed tables: which element names the factory accepts,
 * what properties each kind declares, and which kinds carry an outline or voxel previews.
 * kindCases drives the factory test and, joined by schema name with the rows of the fixture file,
 * the property test. The other tests probe defaults, pose, polygons and ownership on single nodes.
 * Factory nodes start without a parent, so the tests hand them back through deleteEntity.
 */
#include "document/EditorEntityType.h"
#include "document/EntityKinds.h"
#include "document/EntitySchema.h"
#include "document/PropertyRef.h"
#include "voxel/VoxelVolume.h"

#include "DocumentSupport.h"

#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Every element name, with the type the factory gives it, or -1 when it makes no node.
struct KindCase
{
    const char* element;
    int type;
    // Serves twice: as the type name the node's schema must report, and as the fixture section
    // that holds the kind's own rows.
    const char* schema;
    bool shape;
};
const KindCase kindCases[] = {
    {"invalid", -1, nullptr, false},  {"entity", -1, nullptr, false},
    {"scene", 2, "Scene", false},     {"environment", 3, "Environment", false},
    {"group", 4, "Group", false},     {"compound", 5, "Compound", true},
    {"instance", 6, "Instance", false}, {"body", 7, "Body", false},
    {"shape", -1, nullptr, false},    {"vox", 9, "Vox", true},
    {"light", 10, "Light", false},    {"spawnpoint", 11, "SpawnPoint", false},
    {"location", 12, "Location", false}, {"enemy", 13, "Enemy", false},
    {"voxscript", 14, "VoxScript", true}, {"joint", 15, "Joint", false},
    {"water", 16, "Water", false},    {"voxbox", 17, "VoxBox", true},
    {"prismel", 18, "Prismel", true}, {"rope", 19, "Rope", false},
    {"boundary", 20, "Boundary", false}, {"vehicle", 21, "Vehicle", false},
    {"wheel", 22, "Wheel", false},    {"screen", 23, "Screen", false},
    {"trigger", 24, "Trigger", false}, {"script", 25, "Script", false},
    {"count", -1, nullptr, false},    {"", -1, nullptr, false},
    {"Vox", -1, nullptr, false},      {"vox ", -1, nullptr, false},
};

// The property tables as the design lists them: schema name to its own rows "name|default|kind|help",
// help line breaks written as \n; a kind that declares nothing of its own has an empty section.
std::map<std::string, std::vector<std::string>> readSchemaFixture()
{
    std::map<std::string, std::vector<std::string>> tables;
    std::ifstream file(std::string(BROKVALE_SOURCE_DIR) + "/tests/data/editor-schemas.txt");
    // A file that fails to open does not stop here: the map comes back empty, and the caller's
    // check for 25 sections ends the test before a lookup with at could throw.
    EXPECT_TRUE(file.is_open());
    std::string line, current;
    while (std::getline(file, line)) {
        if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
            current = line.substr(1, line.size() - 2);
            // Indexing alone creates the section, so a kind with no rows of its own still counts
            // among the 25 and is found by at.
            tables[current];
        } else if (!line.empty())
            tables[current].push_back(line);
    }
    return tables;
}

std::vector<std::string> dumpSchema(const PropertySet& p)
{
    std::vector<std::string> rows;
    for (int i = 0; i < p.declarationCount(); i++) {
        const std::string name = p.declarationName(i).c_str();
        std::string help = p.declarationHelp(i).c_str();
        // Each line break becomes a backslash and an n, as the fixture spells it. The next search
        // starts at that backslash, so it cannot find the same break again.
        for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at))
            help.replace(at, 1, "\\n");
        rows.push_back(name + "|" + p.schemaDefault(name.c_str()).c_str() + "|" +
                       std::to_string(p.kindOf(name.c_str())) + "|" + help);
    }
    return rows;
}

} // namespace

using EntityKindsTest = DocumentTest;

TEST_F(EntityKindsTest, factoryMakesEveryDocumentKindByExactName)
{
    for (const KindCase& c : kindCases) {
        SCOPED_TRACE(c.element);
        DocEntity* e = createEditorEntity(c.element);
        if (c.type < 0) {
            EXPECT_EQ(e, nullptr);
            continue;
        }
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->type, c.type);
        EXPECT_EQ(e->isShape(), c.shape);
        EXPECT_STREQ(e->properties.schema->typeName.c_str(), c.schema);
        EXPECT_STREQ(editorTypeName(c.type).c_str(), c.element);
        EXPECT_EQ(e->parent, nullptr);
        EXPECT_TRUE(e->children.empty());
        EXPECT_LE(e->id, 0x7ffffffeu);
        document.deleteEntity(e);
    }
    // The type number alone does not prove the C++ class, and voxelPreviewsDieWithTheirNode relies
    // on the class when it uses static_cast, which checks nothing at run time.
    DocEntity* prismel = createEditorEntity("prismel");
    EXPECT_NE(dynamic_cast<DocPrismel*>(prismel), nullptr);
    document.deleteEntity(prismel);

    // Below EditorTypeCount a number must survive the trip to its name and back, even 0, for which
    // the factory makes no node; the name given for EditorTypeCount itself must read as 0, the
    // answer for unknown names.
    for (int type = 0; type <= EditorTypeCount; type++)
        EXPECT_EQ(editorTypeFromName(editorTypeName(type)), type == EditorTypeCount ? 0 : type);
    // Names that share a first character or a beginning with a kind's name are no kind.
    for (const char* name : {"", "s", "Scene", "scenes", "vo", "voxscripts", "script ", "wheels", "e"})
        EXPECT_EQ(editorTypeFromName(name), 0) << name;
}

// Each kind lists the "Entity" rows, the "Shape" rows for shape kinds, then its own, with the exact
// defaults, kinds and help texts of the tables; the order kinds are first made in does not matter.
TEST_F(EntityKindsTest, everyKindDeclaresItsTableAfterItsBases)
{
    const auto tables = readSchemaFixture();
    ASSERT_EQ(tables.size(), 25u); // "Entity", "Shape" and the 23 kinds the factory makes
    for (bool reversed : {false, true}) {
        SCOPED_TRACE(reversed ? "made last to first" : "made first to last");
        // Nodes point to their schema, so the tree is emptied before the schemas are freed.
        // Freeing them makes this pass declare its tables anew instead of finding those of the
        // pass before.
        document.clearTree();
        freeEntitySchemas();
        std::vector<const KindCase*> kinds;
        for (const KindCase& c : kindCases) {
            if (c.type >= 0)
                kinds.push_back(&c);
        }
        if (reversed)
            kinds.assign(kinds.rbegin(), kinds.rend());
        for (const KindCase* c : kinds) {
            SCOPED_TRACE(c->element);
            DocEntity* e = createEditorEntity(c->element);
            // Rows are compared in order: a voxbox must list the Entity, Shape and VoxBox rows in
            // that sequence, a light Entity and then Light, and a missing, extra or moved row
            // fails.
            std::vector<std::string> expected = tables.at("Entity");
            if (c->shape)
                expected.insert(expected.end(), tables.at("Shape").begin(), tables.at("Shape").end());
            expected.insert(expected.end(), tables.at(c->schema).begin(), tables.at(c->schema).end());
            EXPECT_EQ(dumpSchema(e->properties), expected);
            document.deleteEntity(e);
        }
    }
}

TEST_F(EntityKindsTest, newNodesResolveTheirDefaults)
{
    // Nodes built directly, without the factory, must already have their schema. The counts
    // include inherited rows: the 18 of a voxbox cover Entity, Shape and its own.
    DocVoxBox box;
    EXPECT_EQ(box.properties.declarationCount(), 18);
    EXPECT_STREQ(box.properties.get("size").c_str(), "50 30 20");
    EXPECT_STREQ(box.properties.get("material").c_str(), "none");
    DocEnvironment environment;
    EXPECT_EQ(environment.properties.declarationCount(), 27);
    DocBody body;
    EXPECT_STREQ(body.properties.get("dynamic").c_str(), "");
    DocVox vox;
    EXPECT_STREQ(vox.properties.get("collide").c_str(), "true");
    EXPECT_STREQ(vox.properties.get("prop").c_str(), "false");
    DocScreen screen;
    const TVec2 size = PropertyRef{&screen.properties, "size"}.toVec2();
    EXPECT_FLOAT_EQ(size.x, 0.9f);
    EXPECT_FLOAT_EQ(size.y, 0.5f);

    // rebuild takes the pose from "pos" (metres) and "rot" (degrees).
    vox.properties.set("pos", "1 2 3");
    vox.properties.set("rot", "0 180 0");
    vox.rebuild(document.previewSources());
    EXPECT_EQ(vox.transform.position.z, 3.0f);
    // Half a turn about y gives a quaternion y of sin(90 degrees) = 1. The sign is dropped because
    // a quaternion and its negative are the same rotation.
    EXPECT_NEAR(std::fabs(vox.transform.rotation.y), 1.0f, 1e-6f);
}

TEST_F(EntityKindsTest, outlinePolygons)
{
    struct Case
    {
        const char* element;
        // Corners a new node begins with; empty together with a false polygonByType means the kind
        // has no outline at all.
        std::vector<TVec2> start;
        bool polygonByType; // the outline exists only while "type" is "polygon"
    };
    const Case cases[] = {
        {"boundary", {{-100, -100}, {100, -100}, {100, 100}, {-100, 100}}, false},
        {"prismel", {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, false},
        {"trigger", {}, true},
        {"water", {}, true},
        {"body", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        DocEntity* e = addNode(nullptr, c.element);
        TArray<TVec2, 16>* outline = e->polygonVertices();
        if (c.polygonByType) {
            EXPECT_EQ(outline, nullptr);
            e->properties.set("type", "polygon");
            // Asked for again because the first answer was null; with the type set the outline
            // exists, but has no points yet.
            outline = e->polygonVertices();
            ASSERT_NE(outline, nullptr);
            EXPECT_TRUE(outline->empty());
        } else if (c.start.empty()) {
            EXPECT_EQ(outline, nullptr);
        } else {
            ASSERT_NE(outline, nullptr);
            // Fatal on a mismatch, because the loop below indexes c.start by the outline's count.
            ASSERT_EQ(outline->count(), int(c.start.size()));
            for (int i = 0; i < outline->count(); i++) {
                EXPECT_EQ((*outline)[i].x, c.start[i].x);
                EXPECT_EQ((*outline)[i].y, c.start[i].y);
            }
        }
        document.reset();
    }
}

// The kinds own their voxel previews: deleting the node frees the volumes (the leak checker watches).
TEST_F(EntityKindsTest, voxelPreviewsDieWithTheirNode)
{
    auto* script = static_cast<DocVoxScript*>(createEditorEntity("voxscript"));
    // A voxscript has no shapes until it has a result. The list assigned next is the node's to
    // free, as nothing else in this test deletes it.
    EXPECT_EQ(script->voxelShapes(document.previewSources()), nullptr);
    script->result = new VoxelShapeList;
    auto* box = static_cast<DocVoxBox*>(createEditorEntity("voxbox"));
    auto* prismel = static_cast<DocPrismel*>(createEditorEntity("prismel"));
    for (DocEntity* e :
         {static_cast<DocEntity*>(script), static_cast<DocEntity*>(box), static_cast<DocEntity*>(prismel)}) {
        VoxelShapeList* shapes = e->voxelShapes(document.previewSources());
        ASSERT_NE(shapes, nullptr);
        for (int i = 0; i < 2; i++) {
            auto* volume = new VoxelVolume;
            ASSERT_TRUE(volume->allocate(4, 4, 4));
            // The three arrays run in parallel, so each volume gets a transform and a name at its
            // own index, even if the name is empty.
            shapes->volumes.append(volume);
            shapes->transforms.append(TTransform());
            shapes->names.append("");
        }
        document.deleteEntity(e);
    }
}
