// The scene file: a round trip of every kind with its payload, tags, descriptions, references, registry
// values and palettes; a golden file; and damaged files (cut short, counts, types, handles and end marks
// changed), which must fail with the Scene empty.
#include "game/Scene.h"

#include "core/data/BinaryWriter.h"
#include "core/data/Registry.h"
#include "core/streams/TCompressedInputStream.h"
#include "core/streams/TFileInputStream.h"
#include "core/streams/TMemoryStream.h"
#include "entity/Entity.h"
#include "game/Environment.h"
#include "gameplay/Enemy.h"
#include "gameplay/FireSystem.h"
#include "gameplay/Light.h"
#include "gameplay/Location.h"
#include "gameplay/Screen.h"
#include "gameplay/Trigger.h"
#include "gameplay/Vehicle.h"
#include "gameplay/Water.h"
#include "gameplay/Wheel.h"
#include "physics/Joint.h"
#include "physics/Rope.h"
#include "script/Script.h"
#include "support/CapturedOutput.h"
#include "support/GameTestAccess.h"
#include "support/ProjectFile.h"
#include "support/SceneTestAccess.h"
#include "support/TempFolder.h"
#include "voxel/Body.h"
#include "voxel/BrushLibrary.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include "game/TestGame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

const char* const GoldenFile = "tests/game/fixtures/scene.bin";
// The fuzz targets that take a scene file start from the golden file, written anew with it.
const char* const SceneSeedFolders[] = {"fuzz/corpus/SceneFile", "fuzz/corpus/SceneLoad",
                                        "fuzz/corpus/ShadowVolume", "fuzz/corpus/Vehicle"};
const char* const SceneSeedName = "golden.bin";
// The golden file with the largest handle a file may hold on its first root, for the targets that read a
// scene file and the one that loads it whole (the flashlight then needs a handle past it).
const char* const LargestHandleSeedFolders[] = {"fuzz/corpus/SceneFile", "fuzz/corpus/SceneLoad"};
const char* const LargestHandleSeedName = "largest-handle.bin";

Bytes bytesOf(const TMemoryStream& stream)
{
    return Bytes(stream.data(), stream.data() + stream.size());
}

Bytes written(Scene& scene)
{
    TMemoryStream out;
    printedBy([&] { scene.writeBin(out); });
    return bytesOf(out);
}

bool contains(const Bytes& bytes, const std::string& text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// One line per entity in tree order: kind, handle, parent's handle, tags, description.
std::string treeOf(Scene& scene)
{
    std::string out;
    std::vector<Entity*> pending;
    for (int i = scene.rootEntities().count() - 1; i >= 0; i--)
        pending.push_back(scene.rootEntities()[i]);
    while (!pending.empty()) {
        Entity* e = pending.back();
        pending.pop_back();
        if (e == insideOf(scene).flashlight)
            continue;
        out += std::string(entityTypeName(e->type).c_str()) + " " + std::to_string(e->handle) + " under " +
               std::to_string(e->parent ? e->parent->handle : 0);
        for (const EntityTag& tag : scene.entityTags()) {
            if (tag.entity == e)
                out += std::string(" ") + tag.key.c_str() + "=" + tag.value.c_str();
        }
        if (const auto* d = scene.descriptions().find(e))
            out += std::string(" \"") + d->value.c_str() + "\"";
        out += "\n";
        std::vector<Entity*> children;
        for (Entity* c = e->firstChild; c; c = c->nextSibling)
            children.push_back(c);
        for (auto c = children.rbegin(); c != children.rend(); ++c)
            pending.push_back(*c);
    }
    return out;
}

class SceneFileTest : public testing::Test
{
protected:
    // A level with every kind, references between them, a palette, registry values, fires, a flashlight
    // and a gap in the handles; the same scene every time.
    void makeSample()
    {
        Registry& registry = world.registry;
        registry.setString("level.alarm", "1");
        registry.setString("game.player.health", "0.5");
        registry.setString("options.gfx.fov", "90");
        registry.setString("optionsx.a", "1");
        registry.setString("savegame.progress", "3");

        scene.setSize(TVec3(40, 20, 30));
        scene.setSpawnPoint(TTransform(TVec3(1, 2, 3), TQuat(0, 0.6f, 0, 0.8f)));
        scene.environment()->reset();
        scene.environment()->sunDirAuto = false;
        scene.environment()->sunDir = TVec3(0, 1, 0);
        scene.environment()->ambience = "snd/amb/wind.ogg";
        insideOf(scene).boundary.vertices.append(TVec2(-5, -5));
        insideOf(scene).boundary.vertices.append(TVec2(5, -5));
        insideOf(scene).boundary.vertices.append(TVec2(0, 5));
        world.player.vitals.health = 0.75f;

        MaterialSpec spec;
        spec.kind = 2;
        spec.color = TVec4(0.5f, 0.25f, 1.0f, 1.0f);
        Body* crate = new Body(scene);
        crate->transform = TTransform(TVec3(0, 1, 0), TQuat());
        crate->setDynamic(true);
        crate->setTag("name", "crate");
        crate->setTag("unbreakable", "");
        scene.setDescription(crate, "a crate\nof wood");
        Shape* box = new Shape(crate);
        box->volume = world.brushLibrary.fillBox(world.voxFileCache, *world.paletteStore, "", 2, 3, 2, "", TVec3(), spec);
        box->localTransform.position = TVec3(0.5f, 0, 0);
        box->density = 2.0f;
        Light* lamp = new Light(box);
        lamp->kind = LightCone;
        lamp->color = TColor(2, 1, 0.5f, 1);
        lamp->humSound = "light/hum";

        new Location(scene);  // made and gone again: the handles have a gap
        delete scene.rootEntities()[scene.rootEntities().count() - 1];

        Body* ground = new Body(scene);
        Shape* floor = new Shape(ground);
        floor->localTransform.position = TVec3(0, -1, 0);

        Joint* ball = new Joint(scene);
        ball->kind = JointBall;
        ball->attach(box, floor, TVec3(0, 0, 0), TVec3(0, 0, 0));
        Joint* rope = new Joint(scene);
        rope->kind = JointRope;
        rope->rope = new Rope;
        rope->attach(box, floor, TVec3(0, 0.1f, 0), TVec3(0, 0.2f, 0));
        rope->layoutRope(TVec4(1, 0, 0, 1), 0.5f, 1.0f, 0.2f);

        Location* spot = new Location(scene);
        spot->transform.position = TVec3(7, 8, 9);
        spot->setTag("spot", "");
        new Enemy(scene, spot);
        Water* water = new Water(scene);
        water->depth = 1.5f;
        water->outline.append(TVec2(-1, -1));
        water->outline.append(TVec2(1, -1));
        water->outline.append(TVec2(0, 1));
        Trigger* trigger = new Trigger(scene);
        trigger->shape = TriggerPolygon;
        trigger->polygon.append(TVec2(0, 0));
        trigger->polygon.append(TVec2(2, 0));
        trigger->polygon.append(TVec2(0, 2));
        trigger->soundPath = "snd/outdoor/birds.ogg";
        Vehicle* truck = new Vehicle(scene);
        VehicleSettings settings = truck->settings();
        settings.topSpeed = 20.0f;
        settings.soundPreset = "truck";
        truck->configure(truck->transform(), settings);
        Body* chassis = new Body(truck);
        Wheel* wheel = new Wheel(chassis);
        wheel->travel = TVec2(-0.1f, 0.2f);
        Shape* tyre = new Shape(wheel);
        tyre->textureTile = 3;
        scene.driveVehicle(truck);
        Screen* screen = new Screen(box);
        screen->script = "data/ui/screen.lua";
        screen->resolution[0] = 320;
        Script* script = new Script(scene);
        script->fileName = "main.lua";
        script->core.parameters.set({"speed", "2"});
        script->setTag("levelscript", "");

        Fire& fire = scene.fires()->fires.add();
        fire.shape = box;
        fire.localPosition = TVec3(0.1f, 0.2f, 0.3f);
        fire.spreadCount = 2;

        insideOf(scene).flashlight = new Light(scene);
        // The counter of a running level is above every live handle.
        insideOf(scene).nextHandle += 10;
    }

    // Reads bytes into the cleared scene; returns what it printed.
    std::string read(const Bytes& bytes, bool* result)
    {
        scene.clear();
        world.paletteStore->clear();
        TMemoryStream in;
        in.write(bytes.data(), bytes.size());
        return printedBy([&] { *result = scene.readBin(in); });
    }

    void expectEmpty()
    {
        for (const TArray<Entity*>& list : insideOf(scene).entitiesByType)
            EXPECT_TRUE(list.empty());
        EXPECT_TRUE(scene.rootEntities().empty());
        EXPECT_TRUE(scene.entityTags().empty());
        EXPECT_EQ(scene.descriptions().count(), 0);
        EXPECT_EQ(scene.vehicleDriven(), nullptr);
        EXPECT_EQ(world.paletteStore->count(), 0);
        EXPECT_FALSE(world.registry.hasKey("level"));
    }

    TestGame world;
    Scene& scene = world.scene();
};

TEST_F(SceneFileTest, roundTripRestoresEveryEntityAndPayload)
{
    makeSample();
    const std::string before = treeOf(scene);
    const Bytes first = written(scene);
    EXPECT_FALSE(contains(first, "savegame"));
    EXPECT_FALSE(contains(first, "options"));  // "optionsx" too, as the writer's filter has it
    EXPECT_TRUE(contains(first, "level.alarm"));

    // Settings and progress changed after the save stay as they are.
    world.registry.setString("savegame.progress", "4");
    bool ok = false;
    const std::string printed = read(first, &ok);
    ASSERT_TRUE(ok) << printed;
    EXPECT_EQ(treeOf(scene), before);
    // Every payload: the scene read writes the same bytes.
    EXPECT_EQ(written(scene), first);

    EXPECT_EQ(std::string(world.registry.getString("savegame.progress").c_str()), "4");
    EXPECT_EQ(std::string(world.registry.getString("options.gfx.fov").c_str()), "90");
    EXPECT_EQ(std::string(world.registry.getString("level.alarm").c_str()), "1");
    EXPECT_TRUE(world.registry.hasKey("game.player"));

    // The flashlight is not in the file; the counter is one above the largest handle.
    EXPECT_EQ(insideOf(scene).flashlight, nullptr);
    EXPECT_EQ(scene.entitiesOfType(EntityLight).count(), 1);
    // The lamp read has its volume again, and the screen its script.
    EXPECT_GT(static_cast<const Light*>((scene.entitiesOfType(EntityLight))[0])->volumeVertices.count(), 3);
    ASSERT_EQ(scene.entitiesOfType(EntityScreen).count(), 1);
    EXPECT_NE(static_cast<const Screen*>((scene.entitiesOfType(EntityScreen))[0])->hud, nullptr);
    uint32_t largest = 0;
    for (const TArray<Entity*>& list : insideOf(scene).entitiesByType)
        for (Entity* e : list)
            largest = std::max(largest, e->handle);
    EXPECT_EQ(insideOf(scene).nextHandle, int32_t(largest + 1));

    // References are linked again.
    ASSERT_EQ(scene.entitiesOfType(EntityJoint).count(), 2);
    Joint* ball = static_cast<Joint*>((scene.entitiesOfType(EntityJoint))[0]);
    ASSERT_TRUE(ball->shapeA && ball->shapeB);
    EXPECT_EQ(ball->shapeA->parent->type, EntityBody);
    EXPECT_NE(ball->shapeA->firstJoint, nullptr);  // back in its shape's chain
    ASSERT_TRUE(scene.vehicleDriven());
    EXPECT_EQ(std::string(scene.vehicleDriven()->settings().soundPreset.c_str()), "truck");
    ASSERT_EQ(scene.fires()->fires.count(), 1);
    EXPECT_EQ(scene.fires()->fires[0].shape, ball->shapeA);
    EXPECT_FLOAT_EQ(world.player.vitals.health, 0.75f);
}

TEST_F(SceneFileTest, goldenFileStillReads)
{
    // BROKVALE_WRITE_GOLDEN=1 writes the fixture and the seeds made from it anew, for a deliberate change
    // of the format.
    if (std::getenv("BROKVALE_WRITE_GOLDEN")) {
        const auto writeProjectFile = [](const std::string& path, const Bytes& bytes) {
            std::ofstream(std::string(BROKVALE_SOURCE_DIR) + "/" + path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        };
        makeSample();
        const Bytes bytes = written(scene);
        writeProjectFile(GoldenFile, bytes);
        for (const char* folder : SceneSeedFolders)
            writeProjectFile(std::string(folder) + "/" + SceneSeedName, bytes);
        scene.rootEntities()[0]->handle = Scene::maxHandle;
        const Bytes largestHandle = written(scene);
        for (const char* folder : LargestHandleSeedFolders)
            writeProjectFile(std::string(folder) + "/" + LargestHandleSeedName, largestHandle);
        scene.clear();
    }
    const std::string text = readProjectFile(GoldenFile);
    ASSERT_FALSE(text.empty());
    const Bytes golden(text.begin(), text.end());
    bool ok = false;
    const std::string printed = read(golden, &ok);
    ASSERT_TRUE(ok) << printed;
    const int expected[EntityTypeCount] = {0, 3, 3, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1};
    for (int type = 1; type < EntityTypeCount; type++)
        EXPECT_EQ(scene.entitiesOfType(type).count(), expected[type]) << type;
    TArray<Entity*> crates;
    scene.findEntitiesWithTag("name", crates);
    ASSERT_EQ(crates.count(), 1);
    EXPECT_EQ(std::string(crates[0]->getTag("name").c_str()), "crate");
    EXPECT_TRUE(crates[0]->flags & EntityUnbreakable);
    EXPECT_EQ(std::string(scene.descriptions().find(crates[0])->value.c_str()), "a crate\nof wood");
    EXPECT_EQ(world.paletteStore->count(), 1);
    // Fields the sample never sets hold their defaults, not what the heap held when the file was made.
    const Light* lamp = static_cast<const Light*>(scene.entitiesOfType(EntityLight)[0]);
    EXPECT_EQ(lamp->areaHalfExtents.x, 0.0f);
    EXPECT_EQ(lamp->areaHalfExtents.y, 0.0f);
    const Screen* screen = static_cast<const Screen*>(scene.entitiesOfType(EntityScreen)[0]);
    EXPECT_EQ(screen->size.x, 0.0f);
    EXPECT_EQ(screen->size.y, 0.0f);
    EXPECT_EQ(written(scene), golden);
}

// A seed the reader refuses part-way starts its fuzz target from a file that never reaches the later
// records; every seed of the scene-file targets must read whole.
TEST_F(SceneFileTest, everySceneSeedOfTheFuzzTargetsReadsToItsEnd)
{
    int seeds = 0;
    for (const char* folder : SceneSeedFolders) {
        const std::filesystem::path path = std::filesystem::path(BROKVALE_SOURCE_DIR) / folder;
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            if (entry.path().extension() != ".bin")
                continue;
            const std::string relative = std::string(folder) + "/" + entry.path().filename().string();
            const std::string text = readProjectFile(relative);
            bool ok = false;
            const std::string printed = read(Bytes(text.begin(), text.end()), &ok);
            EXPECT_TRUE(ok) << relative << ": " << printed;
            seeds++;
        }
    }
    EXPECT_GT(seeds, 0);
    scene.clear();
}

TEST_F(SceneFileTest, aFileCutShortAnywhereFailsWithTheSceneEmpty)
{
    const std::string text = readProjectFile(GoldenFile);
    ASSERT_FALSE(text.empty());
    const Bytes golden(text.begin(), text.end());
    for (size_t length = 0; length < golden.size(); length++) {
        SCOPED_TRACE(length);
        bool ok = true;
        const std::string printed = read(Bytes(golden.begin(), golden.begin() + long(length)), &ok);
        EXPECT_FALSE(ok);
        if (length >= 8) {
            EXPECT_NE(printed.find("Damaged scene file"), std::string::npos) << printed;
        }
        expectEmpty();
        if (HasFailure())
            break;
    }
}

TEST_F(SceneFileTest, magicAndVersionAreChecked)
{
    const struct { const char* name; Bytes bytes; const char* message; } cases[] = {
        {"another magic", {'B', 'V', 'P', 'T', 'H', 0, 4, 6}, "Unrecognized bin file\n"},
        {"too short for a magic", {'B', 'V'}, "Unrecognized bin file\n"},
        {"version 0.4.5", {'B', 'V', 'B', 'I', 'N', 0, 4, 5}, "Bin file version mismatch\n"},
        {"version 0.0.0", {'B', 'V', 'B', 'I', 'N', 0, 0, 0}, "Bin file version mismatch\n"},
        {"no version", {'B', 'V', 'B', 'I', 'N', 0}, "Bin file version mismatch\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = true;
        EXPECT_EQ(read(c.bytes, &ok), c.message);
        EXPECT_FALSE(ok);
    }
}

// A scene small enough that the offset of every count, type and handle is known: one location with an
// enemy under it, no palettes, no registry values.
class DamagedSceneFileTest : public SceneFileTest
{
protected:
    void SetUp() override
    {
        Location* spot = new Location(scene);
        new Enemy(scene, spot);
        file = written(scene);
        TMemoryStream header;
        BinaryWriter writer(&header);
        scene.writeHeader(writer);
        headerEnd = 8 + header.size();
        TMemoryStream environment;
        BinaryWriter envWriter(&environment);
        scene.environment()->write(envWriter);
        boundaryCount = 8 + 4 + 12 + 28 + 60 + environment.size();
        rootCount = headerEnd + 4 + 4;
        ASSERT_EQ(file.size(), rootCount + 4 + 60);
    }
    Bytes with(size_t offset, const void* value, size_t size) const
    {
        Bytes out = file;
        std::memcpy(out.data() + offset, value, size);
        return out;
    }

    Bytes file;
    size_t headerEnd = 0, boundaryCount = 0, rootCount = 0;
};

TEST_F(DamagedSceneFileTest, everyCountTypeHandleAndEndMarkIsChecked)
{
    const size_t record = rootCount + 4;  // the location's record
    const size_t child = record + 40;     // the enemy's
    const struct { const char* name; size_t offset; int64_t value; int size; } cases[] = {
        {"type 0", record, 0, 1},
        {"type 13", record, 13, 1},
        {"type -1", record, -1, 1},
        {"type of another kind", record, EntityJoint, 1},
        {"child type 0", child, 0, 1},
        {"handle 0", record + 1, 0, 4},
        {"handle that would wrap the counter", record + 1, 0xFFFFFFFF, 4},
        {"handle past the counter's range", record + 1, 0x80000000, 4},
        {"handle one past the largest", child + 1, Scene::maxHandle + 1, 4},
        {"repeated handle", child + 1, 1, 4},
        {"tag count beyond the data", record + 5, 255, 1},
        {"child count 2^31", record + 40, 0x80000000, 4},
        {"child count 2^31 - 1", record + 40, 0x7FFFFFFF, 4},
        {"one child too many", record + 40, 2, 4},
        {"no children counted", record + 40, 0, 4},
        {"child's end mark", child + 12, 0, 4},
        {"end mark", child + 16, 0xBEEFBEEE, 4},
        {"root count -1", rootCount, -1, 4},
        {"root count beyond the data", rootCount, 2, 4},
        {"huge root count", rootCount, 0x7FFFFFFF, 4},
        {"registry count -1", headerEnd + 4, -1, 4},
        {"huge registry count", headerEnd + 4, 0x40000000, 4},
        {"palette count beyond the data", headerEnd, 0xFFFFFFFF, 4},
        {"boundary count -1", boundaryCount, -1, 4},
        {"huge boundary count", boundaryCount, 0x7FFFFFFF, 4},
        {"fire count -1", headerEnd - 4, -1, 4},
        {"fire count beyond the data", headerEnd - 4, 5, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t value = uint32_t(c.value);
        bool ok = true;
        const std::string printed = read(with(c.offset, &value, size_t(c.size)), &ok);
        EXPECT_FALSE(ok);
        EXPECT_NE(printed.find("Damaged scene file"), std::string::npos) << printed;
        expectEmpty();
    }

    bool ok = false;
    read(file, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(insideOf(scene).nextHandle, 3);
}

// A file may use the largest handle: the entities the game adds then (the flashlight of the post-load
// step, and whatever the level makes) take handles no entity holds, and the level saves and loads back. The
// golden file with that handle on its first root (the fuzz targets' seed) or on the entity under it, loaded
// whole as the game loads a scene file.
TEST_F(SceneFileTest, theLargestHandleLeavesRoomForTheEntitiesTheGameAdds)
{
    const std::string text = readProjectFile(GoldenFile);
    ASSERT_FALSE(text.empty());
    const std::string seedText =
        readProjectFile(std::string(LargestHandleSeedFolders[0]) + "/" + LargestHandleSeedName);
    TempFolder folder;
    const std::string path = folder / "level.bin";
    insideOf(world.game).levelPath = "data/level/golden.xml";
    for (const bool onRoot : {true, false}) {
        SCOPED_TRACE(onRoot ? "on the first root" : "on the entity under it");
        bool ok = false;
        const std::string printed = read(Bytes(text.begin(), text.end()), &ok);
        ASSERT_TRUE(ok) << printed;
        Entity* root = scene.rootEntities()[0];
        ASSERT_NE(root->firstChild, nullptr);
        (onRoot ? root : root->firstChild)->handle = Scene::maxHandle;
        if (onRoot) {
            EXPECT_EQ(written(scene), Bytes(seedText.begin(), seedText.end())) << "the seed is the golden file's";
        }
        ASSERT_TRUE(printedBy([&] { ok = scene.saveCompressedBin(path.c_str()); }).size() > 0 && ok);
        const int locations = scene.entitiesOfType(EntityLocation).count();

        scene.clear();
        world.paletteStore->clear();
        printedBy([&] { ok = scene.loadBin(path.c_str()); });
        ASSERT_TRUE(ok);
        ASSERT_NE(insideOf(scene).flashlight, nullptr);
        for (int i = 0; i < 3; i++)
            new Location(scene);
        std::vector<uint32_t> handles;
        for (const TArray<Entity*>& list : insideOf(scene).entitiesByType)
            for (const Entity* e : list)
                handles.push_back(e->handle);
        std::sort(handles.begin(), handles.end());
        EXPECT_EQ(std::adjacent_find(handles.begin(), handles.end()), handles.end());
        EXPECT_GE(handles.front(), 1u);
        EXPECT_EQ(handles.back(), Scene::maxHandle);

        printedBy([&] { ok = scene.saveCompressedBin(path.c_str()); });
        ASSERT_TRUE(ok);
        scene.clear();
        world.paletteStore->clear();
        printedBy([&] { ok = scene.loadBin(path.c_str()); });
        EXPECT_TRUE(ok);
        EXPECT_EQ(scene.entitiesOfType(EntityLocation).count(), locations + 3);
    }
    scene.clear();
}

TEST_F(DamagedSceneFileTest, dataAfterTheLastRecordIsRefused)
{
    // A save whose tail was zeroed from its root count on would read as an empty level.
    Bytes zeroedTail = file;
    std::fill(zeroedTail.begin() + long(rootCount), zeroedTail.end(), 0);
    Bytes longer = file;
    longer.push_back(0);
    const struct { const char* name; Bytes bytes; } cases[] = {
        {"tail zeroed from the root count", zeroedTail},
        {"one byte more", longer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool ok = true;
        const std::string printed = read(c.bytes, &ok);
        EXPECT_FALSE(ok);
        EXPECT_NE(printed.find("Damaged scene file: data goes on after the last entity record"), std::string::npos)
            << printed;
        expectEmpty();
    }
}

TEST_F(SceneFileTest, theHasTagsBitFollowsTheTagsRead)
{
    // A record with a tag whose flags byte lacks the has-tags bit, and one with the bit and no tags.
    Location* tagged = new Location(scene);
    tagged->setTag("name", "spot");
    tagged->flags = EntityUnbreakable;
    Location* untagged = new Location(scene);
    untagged->flags = EntityHasTags;
    const int spotHandle = int(tagged->handle), plainHandle = int(untagged->handle);
    bool ok = false;
    read(written(scene), &ok);
    ASSERT_TRUE(ok);
    Entity* spot = scene.findEntityByHandle(spotHandle);
    Entity* plain = scene.findEntityByHandle(plainHandle);
    ASSERT_TRUE(spot && plain);
    EXPECT_EQ(spot->flags, EntityUnbreakable | EntityHasTags);
    EXPECT_EQ(plain->flags, 0);

    // Deleting the entity takes its tags along: no search may find it afterwards.
    delete spot;
    EXPECT_TRUE(scene.entityTags().empty());
    TArray<Entity*> found;
    scene.findEntitiesWithTagOfType("name", EntityLocation, found);
    EXPECT_TRUE(found.empty());
}

TEST_F(DamagedSceneFileTest, aReferenceToTheWrongKindOrToNoEntityIsNull)
{
    for (uint32_t handle : {1u, 2u, 99u}) {  // a location, an enemy, nothing
        SCOPED_TRACE(handle);
        bool ok = false;
        read(with(8, &handle, 4), &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(scene.vehicleDriven(), nullptr);
    }
}

TEST_F(SceneFileTest, registryKeysOfSettingsAndProgressAreIgnoredWhenRead)
{
    // Written under harmless names, then renamed in the file to what an edited save could carry.
    world.registry.setString("xptions.gfx.fov", "1");
    world.registry.setString("xavegame.progress", "99");
    world.registry.setString("level.alarm", "1");
    Bytes file = written(scene);
    // The registry lower-cases keys, so "Savegame" would reach the progress too.
    for (const char* from : {"xptions", "xavegame"}) {
        auto at = std::search(file.begin(), file.end(), from, from + std::strlen(from));
        ASSERT_NE(at, file.end());
        *at = from[1] == 'p' ? 'o' : 'S';
    }
    world.registry.setString("options.gfx.fov", "90");
    world.registry.setString("savegame.progress", "3");
    bool ok = false;
    read(file, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::string(world.registry.getString("options.gfx.fov").c_str()), "90");
    EXPECT_EQ(std::string(world.registry.getString("savegame.progress").c_str()), "3");
    EXPECT_EQ(std::string(world.registry.getString("level.alarm").c_str()), "1");
}

// A key past a level's bounds (a file edited to carry one of thousands of parts would cost every later
// listing of the registry its depth squared) is left out with one line; the rest reads back.
TEST_F(SceneFileTest, registryKeysPastALevelsBoundsAreLeftOutWhenRead)
{
    std::string deep = "level";
    for (int i = 1; i < Registry::maxLevelKeyParts + 1; i++)
        deep += ".a";
    const std::string deepest = deep.substr(0, deep.size() - 2);
    world.registry.setString(deep.c_str(), "1");
    world.registry.setString(("level." + std::string(Registry::maxLevelKeyBytes, 'k')).c_str(), "2");
    world.registry.setString(deepest.c_str(), "3");
    world.registry.setString("level.alarm", "1");
    Bytes file = written(scene);
    bool ok = false;
    const std::string printed = read(file, &ok);
    ASSERT_TRUE(ok) << printed;
    EXPECT_NE(printed.find("Warning: 2 registry keys of the scene file are longer than 256 bytes or 32 parts and were "
                           "left out\n"),
              std::string::npos)
        << printed;
    EXPECT_EQ(std::string(world.registry.getString(deepest.c_str()).c_str()), "3");
    EXPECT_FALSE(world.registry.hasKey(deep.c_str()));
    EXPECT_EQ(std::string(world.registry.getString("level.alarm").c_str()), "1");
}

TEST_F(SceneFileTest, moreThan255TagsKeepTheFileWhole)
{
    Location* crowded = new Location(scene);
    // setTag stops at 255; other code may have appended more to the list directly.
    for (int i = 0; i < 300; i++)
        scene.entityTags().add(crowded, TString("t") + i, "");
    crowded->flags |= EntityHasTags;
    new Location(scene);
    TMemoryStream out;
    const std::string printed = printedBy([&] { scene.writeBin(out); });
    EXPECT_NE(printed.find("300 tags"), std::string::npos) << printed;
    bool ok = false;
    read(bytesOf(out), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(scene.entityTags().count(), 255);
    EXPECT_EQ(scene.entitiesOfType(EntityLocation).count(), 2);
}

// A level whose screens pass the scene's picture bounds plays with the last ones dark; its save reads
// back the same way, with no screen over the bounds and the read whole.
TEST_F(SceneFileTest, screensPastThePictureBoundsReadBackDark)
{
    printedBy([&] {
        for (int i = 0; i < 7; i++) {
            Screen* screen = new Screen(scene);
            screen->resolution[0] = screen->resolution[1] = Screen::maxResolution;
            screen->init(scene);
        }
    });
    bool ok = false;
    const std::string printed = read(written(scene), &ok);
    ASSERT_TRUE(ok) << printed;
    ASSERT_EQ(scene.entitiesOfType(EntityScreen).count(), 7);
    int pictured = 0;
    for (Entity* e : scene.entitiesOfType(EntityScreen)) {
        const Screen* screen = static_cast<const Screen*>(e);
        EXPECT_EQ(screen->resolution[0], Screen::maxResolution);
        pictured += screen->hud ? 1 : 0;
    }
    EXPECT_EQ(pictured, 5);
    EXPECT_EQ(insideOf(scene).picturedScreens, 5);
    EXPECT_NE(printed.find("gets no picture"), std::string::npos) << printed;
}

TEST_F(SceneFileTest, whatTheReaderWouldRefuseIsReportedByTheWriter)
{
    const struct { const char* name; std::function<void(Scene&)> make; const char* message; } cases[] = {
        {"boundary past the file's count", [](Scene& s) { insideOf(s).boundary.vertices.resize(SceneBoundary::maxFileVertices + 1); }, "boundary"},
        {"water outline within its count", [](Scene& s) { (new Water(s))->outline.resize(4); }, ""},
        {"water outline past its count", [](Scene& s) { (new Water(s))->outline.resize(Water::maxOutlinePoints + 1); }, "water"},
        {"trigger outline past its count", [](Scene& s) { (new Trigger(s))->polygon.resize(Trigger::maxPolygonPoints + 1); }, "trigger"},
        {"script parameters past their count", [](Scene& s) {
             Script* script = new Script(s);
             for (int i = 0; i <= Script::maxParameters; i++)
                 script->core.parameters.set({TString("p") + i, TString()});
         }, "parameters"},
        {"voxel size 0", [](Scene& s) {
             Shape* shape = new Shape(new Body(s));
             shape->volume = new VoxelVolume;
             shape->volume->voxelSize = 0.0f;
         }, "voxel size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scene.clear();
        c.make(scene);
        TMemoryStream out;
        bool whole = false;
        const std::string printed = printedBy([&] { whole = scene.writeBin(out); });
        bool read = false;
        const std::string why = printedBy([&] {
            scene.clear();
            read = scene.readBin(out);
        });
        // The writer's verdict is the reader's.
        EXPECT_EQ(whole, read) << why;
        EXPECT_EQ(whole, *c.message == 0);
        if (*c.message) {
            EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        }
    }
    scene.clear();
}

TEST_F(SceneFileTest, nestingIsCapped)
{
    for (int depth : {256, 257}) {
        SCOPED_TRACE(depth);
        scene.clear();
        Entity* e = nullptr;
        for (int i = 0; i < depth; i++)
            e = new Location(EntityPlace(scene, e));
        bool ok = false;
        const std::string printed = read(written(scene), &ok);
        EXPECT_EQ(ok, depth == 256) << printed;
        EXPECT_EQ(scene.entitiesOfType(EntityLocation).count(), ok ? depth : 0);
    }
}

TEST_F(SceneFileTest, compressedFileReadsBack)
{
    makeSample();
    const Bytes plain = written(scene);
    TempFolder folder;
    const std::string path = folder / "level.bin";
    bool saved = false;
    const std::string printed = printedBy([&] { saved = scene.saveCompressedBin(path.c_str()); });
    ASSERT_TRUE(saved);
    EXPECT_EQ(printed.substr(0, 25), "Saving compressed binary\n");
    EXPECT_FALSE(scene.saveCompressedBin((folder / "missing/x.bin").c_str()));

    scene.clear();
    world.paletteStore->clear();
    TFileInputStream file(path.c_str());
    TCompressedInputStream in(&file, int64_t(file.size()));
    bool ok = false;
    printedBy([&] { ok = scene.readBin(in); });
    ASSERT_TRUE(ok);
    EXPECT_EQ(written(scene), plain);
}

} // namespace
