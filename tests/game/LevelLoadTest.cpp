// tests/game/LevelLoadTest.cpp
// The first level end to end, headless: loaded through the level document, stepped, broken, quick saved
// and loaded again; and the loads that must leave the running level alone.
#include "core/files/FileSystem.h"
#include "core/threads/TThreadPool.h"
#include "document/LevelFile.h"
#include "editor/Editor.h"
#include "game/Scene.h"
#include "gameplay/Vehicle.h"
#include "physics/Joint.h"
#include "physics/PhysicsWorld.h"
#include "render/ShadowVolume.h"
#include "script/Script.h"
#include "support/GameTestAccess.h"
#include "support/SceneTestAccess.h"
#include "tools/LevelModels.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include "game/SmallLevel.h"
#include "game/TestGame.h"
#include "support/CapturedOutput.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

// The middle of the bounds box, not the transform's position, so it tells where the voxels lie
// even if the body's origin sits at a corner or far away.
TVec3 bodyCentre(const Body* body)
{
    return (body->bounds.min + body->bounds.max) * 0.5f;
}

// The pose of every body by handle.
std::map<int, TTransform> bodyPoses(Scene& scene)
{
    // Keyed by handle, so poses taken before and after a load can be paired whatever order the
    // scene lists its bodies in. Two bodies with one handle would share an entry and show up as a
    // smaller map.
    std::map<int, TTransform> out;
    for (Entity* e : scene.entitiesOfType(EntityBody))
        out[e->handle] = static_cast<Body*>(e)->transform;
    return out;
}

// The first level, loaded from the source tree with a user folder of the test's own.
class LevelLoadTest : public testing::Test
{
protected:
    // The working directory is the source tree, so relative level paths resolve there, while both
    // environment variables point into the temporary folder, which keeps quick saves out of the
    // real home.
    LevelLoadTest() : cwd(BROKVALE_SOURCE_DIR), home("HOME", user.path().c_str()), xdg("XDG_CONFIG_HOME", (user / "config").c_str())
    {
        // The editor and the pool are handed to the game as plain pointers, so both must be in
        // place before the first load and stay alive while the scene has anything in it.
        insideOf(world.game).editor = &editor;
        insideOf(world.game).threadPool = &pool;
        editor.voxFileCache = &world.voxFileCache;
        insideOf(world.game).levelPath = "data/level/first.xml";
    }
    // A destructor's body runs before its members go. Clearing here empties the scene while the
    // editor, which is destroyed ahead of the world, and the pool still exist.
    ~LevelLoadTest() override { world.scene().clear(); }

    // Goes straight to the scene rather than through the game's loadLevel, so a failure comes back
    // as a bool.
    bool loadFirst() { return scene.loadXml("data/level/first.xml"); }

    // The argument counts steps of 1/60 s, not seconds: 60 makes one second and 300 make five.
    void stepSeconds(int steps)
    {
        for (int i = 0; i < steps; i++)
            scene.step(1.0f / 60.0f);
    }

    // The body whose description is desc.
    Body* describedBody(const char* desc)
    {
        // An entity without a description yields a null d and is passed over. The first match
        // wins, and null comes back when no body has the text, so callers assert before using it.
        for (Entity* e : scene.entitiesOfType(EntityBody))
            if (const auto* d = scene.descriptions().find(e); d && d->value == desc)
                return static_cast<Body*>(e);
        return nullptr;
    }
    Body* lastDynamicBody()
    {
        // Walks the list from its end, so the result is the dynamic body listed last, or null if
        // there is none.
        for (int i = scene.entitiesOfType(EntityBody).count() - 1; i >= 0; i--)
            if (static_cast<Body*>((scene.entitiesOfType(EntityBody))[i])->dynamic)
                return static_cast<Body*>((scene.entitiesOfType(EntityBody))[i]);
        return nullptr;
    }

    // Where a quick save is expected once HOME points at the temporary folder. The tests read,
    // replace and delete the file at this path directly.
    std::string quickSaveFile() const { return user / "Documents/Brokvale/quicksave.bin"; }

    // Members are built in the order they are declared here, whatever the constructor's list says:
    // the folder before the variables that name it, and the environment before the game. They go
    // in reverse, so the pool outlives the world.
    TempFolder user;
    ScopedWorkingDirectory cwd;
    ScopedEnvironment home;
    ScopedEnvironment xdg;
    TThreadPool pool{3};  // loading spreads its merge and collision tasks over workers
    TestGame world;
    // Has to follow world, whose game supplies the levelId passed in.
    Editor editor{insideOf(world.game).levelId};
    Scene& scene = world.scene();
};

TEST_F(LevelLoadTest, firstLevelLoadsAsItIsDescribed)
{
    ASSERT_TRUE(loadFirst());
    EXPECT_EQ(world.game.levelId(), TString("first"));
    // floor, its footing, walls, notice board, rope frame, one body per prop (door, five
    // crates, weight and four props), and the car's chassis with a body for each of its four wheels.
    EXPECT_EQ(scene.entitiesOfType(EntityBody).count(), 21);
    // The bodies counted above add up as five for the building and its surroundings, eleven props,
    // and five for the car: 5 + 11 + 5 = 21. Shapes outnumber them because a body may hold
    // several, as the house does.
    EXPECT_EQ(scene.entitiesOfType(EntityShape).count(), 25);
    ASSERT_EQ(scene.entitiesOfType(EntityVehicle).count(), 1);
    EXPECT_EQ(static_cast<Vehicle*>((scene.entitiesOfType(EntityVehicle))[0])->wheels().count(), 4);
    ASSERT_EQ(scene.entitiesOfType(EntityJoint).count(), 2);
    // A joint left with a null shapeA found nothing at its position to hold on to, so this catches
    // a joint placed off its mark in the level.
    for (Entity* e : scene.entitiesOfType(EntityJoint))
        EXPECT_NE(static_cast<Joint*>(e)->shapeA, nullptr) << "joint of kind " << static_cast<Joint*>(e)->kind << " found nothing to join";
    // A level fresh from its document has no quick save to go back to.
    EXPECT_FALSE(scene.canQuickLoad());
    ASSERT_NE(world.renderer.shadowVolume, nullptr);
    // At five texels per metre, rounded up to a multiple of 4, 120 by 60 texels covers a level of
    // up to 24 m by 12 m.
    EXPECT_EQ(world.renderer.shadowVolume->sizeX, 120);
    EXPECT_EQ(world.renderer.shadowVolume->sizeY, 60);
    EXPECT_NE(insideOf(scene).flashlight, nullptr);

    // The house keeps every voxel its models hold, trimmed or not, and stays scenery.
    std::map<std::string, size_t> modelVoxels;
    // The expected counts come from the model generator itself, so they follow a change to the
    // models. Looking up a name that is not there gives 0 and makes the sum below fail.
    for (const LevelModel& m : makeLevelModels())
        modelVoxels[m.name] = m.voxels.size();
    Body* walls = describedBody("The house");
    ASSERT_NE(walls, nullptr);
    EXPECT_FALSE(walls->dynamic);
    TArray<Shape*> shapes;
    walls->getShapes(shapes);
    size_t voxels = 0;
    for (Shape* shape : shapes)
        voxels += size_t(shape->volume->voxelCount);
    // The side wall model counts twice because it stands on both sides of the house; the other
    // models are placed once.
    EXPECT_EQ(voxels, modelVoxels["wall_front"] + modelVoxels["wall_back"] + 2 * modelVoxels["wall_side"] +
                          modelVoxels["roof"]);
    // Each bool adds 0 or 1, which makes the sum a count of the dynamic bodies.
    int dynamicBodies = 0;
    for (Entity* e : scene.entitiesOfType(EntityBody))
        dynamicBodies += static_cast<Body*>(e)->dynamic;
    EXPECT_EQ(dynamicBodies, 12);
}

TEST_F(LevelLoadTest, firstLevelComesToRestOnItsFloor)
{
    ASSERT_TRUE(loadFirst());
    // Five seconds, time for the stacked and hanging things to settle before the speeds are
    // measured.
    stepSeconds(300);
    for (Entity* e : scene.entitiesOfType(EntityBody)) {
        Body* body = static_cast<Body*>(e);
        SCOPED_TRACE(body->handle);
        // Checked for static bodies too, as this is the one check they get before the loop moves
        // on.
        EXPECT_TRUE(isFinite(body->transform.position) && isFinite(body->velocity) && isFinite(body->angularVelocity));
        if (!body->dynamic)
            continue;
        // The lowest point may dip up to 0.15 m below zero height, which leaves room for contact
        // depth but not for a body that has dropped through.
        EXPECT_GT(body->bounds.min.y, -0.15f) << "fell through the floor";
        // The speed limits are small but not zero, so slight solver jitter passes while a sliding
        // or spinning body does not.
        EXPECT_LT(length(body->velocity), 0.1f);
        EXPECT_LT(length(body->angularVelocity), 0.2f);
    }
}

TEST_F(LevelLoadTest, wallCutAtItsBaseFalls)
{
    ASSERT_TRUE(loadFirst());
    // The wooden left wall of the house, cut through along its whole foot: it is then held only by the
    // roof and the walls it meets, and those cuts free its upper part.
    TArray<Body*> debris;
    // Four rows of holes outline the wall panel: along its foot and top here, then up both ends in
    // the next loop. Holes of size 0.3 set 0.2 apart overlap, so no strip of voxels is left
    // between them to hold the panel.
    for (float z = -1.9f; z <= 1.9f; z += 0.2f) {
        scene.makeHole(TVec3(-2.9f, 0.15f, z), 0.3f, 0.3f, 0.3f, &debris);
        scene.makeHole(TVec3(-2.9f, 2.85f, z), 0.3f, 0.3f, 0.3f, &debris);
    }
    for (float y = 0.1f; y <= 2.9f; y += 0.2f) {
        scene.makeHole(TVec3(-2.9f, y, 1.85f), 0.3f, 0.3f, 0.3f, &debris);
        scene.makeHole(TVec3(-2.9f, y, -1.85f), 0.3f, 0.3f, 0.3f, &debris);
    }
    // The freed part: the heaviest dynamic body above the cut.
    Body* freed = nullptr;
    // The debris list is not used for this. The scene is searched instead, and the running maximum
    // starts at 0 so that the first fitting body is taken.
    float heaviest = 0.0f;
    for (Entity* e : scene.entitiesOfType(EntityBody)) {
        Body* body = static_cast<Body*>(e);
        // Mass is the inverse of invMass, and the test for a positive invMass comes first so that
        // the division is not reached with zero. The position tests keep to the plane of the left
        // wall, x = -2.9, and to bodies centred above 1 m, which leaves out crates and low rubble.
        if (body->dynamic && body->invMass > 0.0f && 1.0f / body->invMass > heaviest &&
            std::fabs(bodyCentre(body).x + 2.9f) < 0.3f && bodyCentre(body).y > 1.0f) {
            heaviest = 1.0f / body->invMass;
            freed = body;
        }
    }
    ASSERT_NE(freed, nullptr);
    // Taken before stepping, as the bounds move with the body. A drop of 0.1 m within one second
    // is a mild demand, so a panel that scrapes its neighbours on the way down still passes.
    const float top = freed->bounds.max.y;
    stepSeconds(60);
    EXPECT_LT(freed->bounds.max.y, top - 0.1f);
    EXPECT_TRUE(isFinite(freed->transform.position));
}

TEST_F(LevelLoadTest, quickLoadPutsBackWhatQuickSaveWrote)
{
    ASSERT_TRUE(loadFirst());
    // Half a second of motion first, so the saved poses are no longer those written in the level
    // document.
    stepSeconds(30);
    ASSERT_TRUE(scene.quickSave());
    EXPECT_TRUE(scene.canQuickLoad());
    EXPECT_TRUE(fileExists(TString(quickSaveFile().c_str())));
    // A save goes through a neighbouring .tmp file, and a successful one must not leave it behind.
    EXPECT_FALSE(fileExists(TString((quickSaveFile() + ".tmp").c_str())));
    const std::map<int, TTransform> saved = bodyPoses(scene);
    // The counter from which the next entity gets its handle. Loading must put it back too, or
    // entities made later could differ in handle from those of the saved run.
    const int entities = insideOf(scene).nextHandle;

    // Removal takes two calls: the first queues the body, the second deletes what is queued. With
    // a body gone and more steps run, a quick load that did nothing would fail the checks below.
    scene.queueBodyRemoval(lastDynamicBody());
    scene.deleteQueuedBodies();
    stepSeconds(30);
    ASSERT_TRUE(scene.quickLoad());
    EXPECT_TRUE(scene.canQuickLoad());
    EXPECT_EQ(insideOf(scene).nextHandle, entities);
    const std::map<int, TTransform> loaded = bodyPoses(scene);
    ASSERT_EQ(loaded.size(), saved.size());
    for (const auto& [handle, pose] : saved) {
        // Asserted before at(), which would throw on a missing handle. The comparison covers
        // positions, not rotations.
        ASSERT_EQ(loaded.count(handle), 1u) << handle;
        EXPECT_LT(distance(loaded.at(handle).position, pose.position), 1e-5f) << handle;
    }
    // Quick saves and loads do not pile up flashlights.
    const int lights = scene.entitiesOfType(EntityLight).count();
    ASSERT_TRUE(scene.quickSave());
    ASSERT_TRUE(scene.quickLoad());
    EXPECT_EQ(scene.entitiesOfType(EntityLight).count(), lights);
}

TEST_F(LevelLoadTest, failedQuickSaveKeepsTheOldSave)
{
    ASSERT_TRUE(loadFirst());
    ASSERT_TRUE(scene.quickSave());
    // The whole save is kept as bytes, so the comparisons below notice any change to it, not just
    // a file that no longer loads.
    std::ifstream in(quickSaveFile(), std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(in)), {});
    in.close();
    // The first save switched quick loading on. It is switched off here so that a failed save
    // which wrongly turned it on would be seen.
    scene.setCanQuickLoad(false);
    // The temporary file cannot be made: a folder with something in it stands in its place.
    std::filesystem::create_directories(quickSaveFile() + ".tmp/blocker");
    // Moves the level on, so a save that got through would hold other bytes than the old one.
    stepSeconds(10);
    std::string printed = printedBy([&] { EXPECT_FALSE(scene.quickSave()); });
    EXPECT_NE(printed.find("Error: Failed to quick save"), std::string::npos) << printed;
    EXPECT_FALSE(scene.canQuickLoad());
    std::ifstream again(quickSaveFile(), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), {}), before);
    again.close();

    // A level that quick load would refuse is not saved either.
    std::filesystem::remove_all(quickSaveFile() + ".tmp");
    // One vertex more than a scene file may hold, the smallest boundary that must be refused.
    insideOf(scene).boundary.vertices.resize(SceneBoundary::maxFileVertices + 1);
    printed = printedBy([&] { EXPECT_FALSE(scene.quickSave()); });
    EXPECT_NE(printed.find("Error: Failed to quick save"), std::string::npos) << printed;
    EXPECT_FALSE(scene.canQuickLoad());
    std::ifstream still(quickSaveFile(), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(still)), {}), before);
}

TEST_F(LevelLoadTest, badQuickSaveKeepsTheRunningLevel)
{
    ASSERT_TRUE(loadFirst());
    ASSERT_TRUE(scene.quickSave());
    std::ifstream in(quickSaveFile(), std::ios::binary);
    const std::string whole((std::istreambuf_iterator<char>(in)), {});
    in.close();
    // The running level moves on from the saved one, so a bad load that applied part of the file
    // would show in the poses.
    stepSeconds(20);
    const std::map<int, TTransform> running = bodyPoses(scene);
    struct Case
    {
        const char* what;
        std::string bytes;  // "" removes the file
    };
    // From no file at all to one that is whole but has 4096 zero bytes after its end: extra data
    // is refused as well as missing data.
    const Case cases[] = {
        {"missing", ""},
        {"foreign", "NOTABINFILE"},
        {"cut short", whole.substr(0, whole.size() / 2)},
        {"with a zero-filled tail", whole + std::string(4096, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a file, so nothing of the case before it remains and the empty
        // one is truly missing.
        std::filesystem::remove(quickSaveFile());
        // The stream is a temporary that closes at the end of the statement, so the bytes are on
        // disk before quickLoad opens the file.
        if (!c.bytes.empty())
            std::ofstream(quickSaveFile(), std::ios::binary) << c.bytes;
        scene.setCanQuickLoad(false);
        const std::string printed = printedBy([&] { EXPECT_FALSE(scene.quickLoad()); });
        EXPECT_NE(printed.find("Error: Failed to quick load"), std::string::npos) << printed;
        EXPECT_FALSE(scene.canQuickLoad());
        const std::map<int, TTransform> after = bodyPoses(scene);
        ASSERT_EQ(after.size(), running.size());
        // A handle that vanished makes at() throw, which fails the test as well.
        for (const auto& [handle, pose] : running)
            EXPECT_LT(distance(after.at(handle).position, pose.position), 1e-5f) << handle;
    }
}

TEST_F(LevelLoadTest, levelThatDoesNotLoadKeepsTheRunningOne)
{
    ASSERT_TRUE(loadFirst());
    const int bodies = scene.entitiesOfType(EntityBody).count();
    const std::string printed = printedBy([&] { EXPECT_FALSE(scene.loadXml("data/level/nothing.xml")); });
    // The message must carry the path that was asked for, not the path of the level still running.
    EXPECT_NE(printed.find("Error: Failed to load: data/level/nothing.xml"), std::string::npos) << printed;
    EXPECT_EQ(scene.entitiesOfType(EntityBody).count(), bodies);
    EXPECT_EQ(world.game.levelId(), TString("first"));

    // Names from scripts that could leave their folders are refused before anything is read.
    const struct
    {
        const char* levelPath;
        const char* missionId;
    } refused[] = {
        {"data/level/../first.xml", ""},
        {"data/level//etc/passwd", ""},
        {"data/level/first.xml", "../x"},
        {"data/level/first.xml", "aLEVELb"},
        {"data/level/first.xml", "a\\b"},
    };
    // The paths try a step up to the parent and a doubled slash, which would leave the absolute
    // path /etc/passwd once the leading data/level/ is taken off. The mission names try a parent
    // step, the LEVEL placeholder and a backslash.
    for (const auto& r : refused) {
        SCOPED_TRACE(std::string(r.levelPath) + " " + r.missionId);
        insideOf(world.game).levelPath = r.levelPath;
        insideOf(world.game).missionId = r.missionId;
        // The outcome is judged by what is printed and by the body count, which must match the
        // level that was running.
        const std::string message = printedBy([&] { world.game.loadLevel(); });
        EXPECT_NE(message.find("Error: Refused level name"), std::string::npos) << message;
        EXPECT_EQ(scene.entitiesOfType(EntityBody).count(), bodies);
    }
}

TEST_F(LevelLoadTest, preparedFileIsPreferredAndARefusedOneFails)
{
    ASSERT_TRUE(loadFirst());
    const int bodies = scene.entitiesOfType(EntityBody).count();
    // Made beforehand, because the save below writes to a relative path inside it.
    std::filesystem::create_directories(user / "data/bin");
    {
        // Valid within this block alone: the save lands in the temporary folder, then the working
        // directory returns to the source tree.
        ScopedWorkingDirectory inUser(user.path());
        ASSERT_TRUE(scene.saveCompressedBin("data/bin/m.bin"));
    }
    // The mission's prepared file is read, and the builder never runs: the XML is not even there.
    ScopedWorkingDirectory inUser(user.path());
    // The mission name picks the file, so "m" leads to data/bin/m.bin, while levelPath still
    // decides the level's id, which stays "first".
    insideOf(world.game).missionId = "m";
    insideOf(world.game).levelPath = "data/level/first.xml";
    world.game.loadLevel();
    EXPECT_EQ(scene.entitiesOfType(EntityBody).count(), bodies);
    EXPECT_EQ(world.game.levelId(), TString("first"));
    EXPECT_FALSE(scene.canQuickLoad());

    // Overwrites the prepared file with text. The load must then fail outright, not fall back to
    // building from the XML.
    std::ofstream("data/bin/m.bin", std::ios::binary) << "not a scene file at all";
    const std::string printed = printedBy([&] { world.game.loadLevel(); });
    EXPECT_NE(printed.find("Error: Failed to load: data/bin/m.bin"), std::string::npos) << printed;
    // The refused file leaves the level that ran before it.
    EXPECT_EQ(scene.entitiesOfType(EntityBody).count(), bodies);
    // One more step shows that the level left in place can still run, not just be counted.
    scene.step(1.0f / 60.0f);
}

TEST(LevelLayers, missionLayersChooseTheGroupsBuilt)
{
    // Four groups cover the forms of the layer attribute: a name needs that layer shown, a minus
    // needs it hidden, several names need one of them shown, and an empty one is built regardless.
    TempFolder folder;
    folder.writeFile("data/level/layers.xml", R"(<scene version="3">
  <layers><layer name="a" visible="false"/><layer name="b" visible="false"/><layer name="c" visible="true"/></layers>
  <group layer="c"><location tags="onlyc"/></group>
  <group layer="-a"><location tags="nota"/></group>
  <group layer="c a"><location tags="ca"/></group>
  <group layer=""><location tags="always"/></group>
</scene>)");
    ScopedWorkingDirectory cwd(folder.path());
    TestGame world;
    Editor editor(insideOf(world.game).levelId);
    insideOf(world.game).editor = &editor;
    editor.voxFileCache = &world.voxFileCache;
    const struct
    {
        const char* missionLayers;
        std::map<std::string, bool> built;
    } cases[] = {
        {"a b", {{"onlyc", false}, {"nota", false}, {"ca", true}, {"always", true}}},
        // No mission layers: the document's own choice, c shown and a hidden.
        {"", {{"onlyc", true}, {"nota", true}, {"ca", true}, {"always", true}}},
    };
    // With "a b" the mission's choice replaces the document's: c is hidden although the document
    // shows it, so "onlyc" is left out, "nota" is too because a is shown, and "c a" is built
    // thanks to a.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missionLayers);
        insideOf(world.game).missionLayers = c.missionLayers;
        ASSERT_TRUE(world.scene().loadXml("data/level/layers.xml"));
        EXPECT_EQ(world.game.levelId(), TString("layers"));
        for (const auto& [tag, built] : c.built) {
            TArray<Entity*> found;
            world.scene().findEntitiesWithTag(tag.c_str(), found);
            EXPECT_EQ(found.count() == 1, built) << tag;
        }
    }
    world.scene().clear();
}

// Small levels of the test's own.
class SmallLevels : public SmallLevel
{
};

TEST_F(SmallLevels, levelFolderFilesResolveUnderTheLevelPlayed)
{
    // Both documents are the same but for their names; the tag in each level's own p.xml tells
    // which folder LEVEL led to.
    for (const char* level : {"a", "b"}) {
        folder.writeFile(std::string("data/level/") + level + ".xml",
                         R"(<scene version="3"><instance file="LEVEL/p.xml"/></scene>)");
        folder.writeFile(std::string("data/level/") + level + "/p.xml",
                         std::string("<prefab><group><location tags=\"from") + level + "\"/></group></prefab>");
    }
    // The document open in the editor is another level than the one played, as after a level menu.
    ASSERT_TRUE(editor.loadLevel("data/level/a.xml", false));
    // Going from b to a and back to b also catches a folder that is remembered from an earlier
    // load.
    for (const char* level : {"b", "a", "b"}) {
        SCOPED_TRACE(level);
        ASSERT_TRUE(world.scene().loadXml(TString("data/level/") + level + ".xml"));
        EXPECT_EQ(world.game.levelId(), TString(level));
        EXPECT_EQ(editor.levelId, TString(level));
        EXPECT_EQ(taggedCount("froma"), level[0] == 'a' ? 1 : 0);
        EXPECT_EQ(taggedCount("fromb"), level[0] == 'b' ? 1 : 0);
    }
}

TEST_F(SmallLevels, aLevelPastItsBudgetKeepsTheRunningOne)
{
    folder.writeFile("data/level/small.xml", R"(<scene version="3"><location tags="small"/></scene>)");
    std::string tags;
    // Tags t0 to t299 make 300 on one entity, past the limit of 255. The harmless "crowded"
    // location stands before it, so a load that stopped halfway would leave that tag in the scene.
    for (int i = 0; i < 300; i++)
        tags += " t" + std::to_string(i);
    folder.writeFile("data/level/crowded.xml",
                     "<scene version=\"3\"><location tags=\"crowded\"/><location tags=\"" + tags + "\"/></scene>");
    ASSERT_TRUE(world.scene().loadXml("data/level/small.xml"));
    // Set by hand, since loading a level leaves it off. If it survives, the refused load did not
    // get as far as resetting the scene's state.
    world.scene().setCanQuickLoad(true);
    const std::string printed = printedBy([&] { EXPECT_FALSE(world.scene().loadXml("data/level/crowded.xml")); });
    EXPECT_NE(printed.find("Error: Failed to load: data/level/crowded.xml: the level is refused: an entity has more "
                           "than 255 tags"),
              std::string::npos)
        << printed;
    EXPECT_EQ(taggedCount("small"), 1);
    EXPECT_EQ(taggedCount("crowded"), 0);
    EXPECT_EQ(world.game.levelId(), TString("small"));
    EXPECT_TRUE(world.scene().canQuickLoad());
    EXPECT_NE(insideOf(world.scene()).flashlight, nullptr);
}

TEST_F(SmallLevels, aFailedLoadDoesNotStartTheRunningLevelsScriptsAgain)
{
    folder.writeFile("data/level/counted.xml", R"(<scene version="3"><script file="count.lua"/></scene>)");
    // The count lives in the script's own Lua state: one start gives 1, and a second start in the
    // same state would give 2.
    folder.writeFile("data/script/count.lua", "function init() inits = (inits or 0) + 1 end\n");
    insideOf(world.game).levelPath = "data/level/counted.xml";
    world.game.loadLevel();
    ASSERT_EQ(world.scene().entitiesOfType(EntityScript).count(), 1);
    Script* script = static_cast<Script*>((world.scene().entitiesOfType(EntityScript))[0]);
    EXPECT_EQ(script->core.lua.getGlobalInt("inits"), 1);

    // A level that does not exist, then one the budget refuses: the running level stays, its scripts
    // already started.
    std::string tags;
    for (int i = 0; i < 300; i++)
        tags += " t" + std::to_string(i);
    folder.writeFile("data/level/crowded.xml", "<scene version=\"3\"><location tags=\"" + tags + "\"/></scene>");
    for (const char* path : {"data/level/missing.xml", "data/level/crowded.xml"}) {
        SCOPED_TRACE(path);
        insideOf(world.game).levelPath = path;
        // The error lines are captured to keep them out of the test output; their wording is
        // checked in other tests.
        printedBy([&] { world.game.loadLevel(); });
        ASSERT_EQ(world.scene().entitiesOfType(EntityScript).count(), 1);
        // Looked up again rather than kept, as the earlier pointer would dangle if the load had
        // replaced the script.
        script = static_cast<Script*>((world.scene().entitiesOfType(EntityScript))[0]);
        EXPECT_EQ(script->core.lua.getGlobalInt("inits"), 1);
    }
}

TEST_F(SmallLevels, aScriptDeletingItsOwnAncestorOnQuickLoadRunsOn)
{
    // A quick save made from a mission file whose script sits under a tagged location; when the save is
    // loaded the script deletes that location, itself with it: while its file is read, or on "quickload".
    // The script after it still hears the load.
    ScopedEnvironment home("HOME", (folder / "home").c_str());
    ScopedEnvironment documents("XDG_DOCUMENTS_DIR", nullptr);
    folder.writeFile("data/level/nested.xml", R"(<scene version="3">
  <location tags="holder"/><script file="deleter.lua"/><script file="after.lua"/></scene>)");
    folder.writeFile("data/script/after.lua", R"(
function handleCommand(c) if c == "quickload" then heard = true end end)");
    // The first deletes when the command arrives, the second while its file is being read. The
    // second waits for level.saved, since it is read by the plain load too and must leave the
    // holder alone there.
    const char* deleters[] = {
        R"(function handleCommand(c) if c == "quickload" then Delete(FindLocation("holder", true)) end end)",
        R"(if GetBool("level.saved") then Delete(FindLocation("holder", true)) end)",
    };
    for (const char* deleter : deleters) {
        SCOPED_TRACE(deleter);
        folder.writeFile("data/script/deleter.lua", deleter);
        ASSERT_TRUE(world.scene().loadXml("data/level/nested.xml"));
        TArray<Entity*> holders;
        world.scene().findEntitiesWithTag("holder", holders);
        ASSERT_EQ(holders.count(), 1);
        // The document keeps the scripts beside the location, so the first of them, the deleter,
        // is put under it by hand to give the saved scene its nesting.
        ASSERT_EQ(world.scene().entitiesOfType(EntityScript).count(), 2);
        (world.scene().entitiesOfType(EntityScript))[0]->setParent(holders[0]);
        // Set after the plain load and before the save, so the flag is true by the time quick load
        // reads the script again.
        world.registry.setBool("level.saved", true);
        ASSERT_TRUE(world.scene().quickSave());

        ASSERT_TRUE(world.scene().quickLoad());
        EXPECT_EQ(taggedCount("holder"), 0);
        // The deleter went with its parent, so the one script left is after.lua. Its flag shows
        // that handing out the command goes on past a script that deleted itself.
        ASSERT_EQ(world.scene().entitiesOfType(EntityScript).count(), 1);
        EXPECT_TRUE(static_cast<Script*>((world.scene().entitiesOfType(EntityScript))[0])->core.lua.getGlobalBool("heard"));
    }
}

TEST_F(SmallLevels, missionLayersAreSeparatedByAnyBlanks)
{
    folder.writeFile("data/level/layers.xml", R"(<scene version="3">
  <layers><layer name="a" visible="false"/><layer name="b" visible="false"/><layer name="c" visible="false"/></layers>
  <group layer="a"><location tags="ina"/></group>
  <group layer="b"><location tags="inb"/></group>
  <group layer="c"><location tags="inc"/></group>
</scene>)");
    // A tab stands between the names and a line end follows the last. If the carriage return
    // stayed on b, the name would match no layer and "inb" would be missing.
    insideOf(world.game).missionLayers = "a\tb\r\n";
    ASSERT_TRUE(world.scene().loadXml("data/level/layers.xml"));
    EXPECT_EQ(taggedCount("ina"), 1);
    EXPECT_EQ(taggedCount("inb"), 1);
    EXPECT_EQ(taggedCount("inc"), 0);
    // The raw text must not have become a layer name of its own.
    EXPECT_EQ(editor.layers.find(TString("a\tb")), nullptr);
}

// A box without a brush and a screen without a script are no faults: loading them prints nothing. A joint
// that finds no two bodies is one: a line names it, and it is not connected, while the joint between the two
// bodies is.
TEST_F(SmallLevels, onlyAJointThatJoinsNothingGetsALine)
{
    const std::string printed = printedBy([&] {
        // At ten voxels to the metre the lower box ends at height 1.00 and the upper starts at
        // 1.02, so the joint at 1.01 lies within 0.1 m of both. The one at 5 5 5 is metres from
        // either.
        EXPECT_TRUE(play("quiet", R"(
  <body><voxbox size="10 10 10"><screen pos="0.5 0.5 1.01" size="0.5 0.5" resolution="8 8"/></voxbox></body>
  <body dynamic="true" pos="0 1.02 0"><voxbox size="10 10 10"/></body>
  <joint tags="held" pos="0.5 1.01 0.5"/>
  <joint tags="lost door" type="hinge" pos="5 5 5"/>)"));
    });
    EXPECT_EQ(printed.find("Could not load brush"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("Script not found"), std::string::npos) << printed;
    const std::string lost = "Level: hinge joint \"lost door\" at 5.0 5.0 5.0 finds no shapes of two bodies within "
                             "0.1 m and joins nothing\n";
    EXPECT_NE(printed.find(lost), std::string::npos) << printed;
    // The first and last " joint " are at the same place, so the word is printed once and the
    // joint that holds gets no line.
    EXPECT_EQ(printed.find(" joint "), printed.rfind(" joint ")) << printed;
    // Null stands for no match, several matches, or a match that is not a joint, so the assertions
    // below cover all three before the pointer is used.
    const auto jointTagged = [&](const char* tag) {
        TArray<Entity*> found;
        world.scene().findEntitiesWithTag(tag, found);
        return found.count() == 1 && found[0]->type == EntityJoint ? static_cast<Joint*>(found[0]) : nullptr;
    };
    ASSERT_NE(jointTagged("held"), nullptr);
    EXPECT_TRUE(jointTagged("held")->connected);
    EXPECT_NE(jointTagged("held")->shapeA, nullptr);
    ASSERT_NE(jointTagged("lost"), nullptr);
    EXPECT_FALSE(jointTagged("lost")->connected);
    EXPECT_EQ(jointTagged("lost")->shapeA, nullptr);
}

TEST(LevelOccupancy, sizeIsFiveTexelsPerMetreWithinLimits)
{
    TestGame world;
    const float nan = std::nanf("");
    const struct
    {
        TVec3 size;
        int x, y, z;
        bool reported;
    } cases[] = {
        // The volume rounds each size up to a multiple of 4 texels.
        {TVec3(100, 30, 60), 500, 152, 300, false},
        {TVec3(0, 0.1f, 0), 4, 4, 4, false},
        {TVec3(-5, nan, 1e30f), 4, 4, Scene::maxShadowVolumeTexels, true},
    };
    // In the first case 30 m gives 150 texels, rounded up to 152, while 500 and 300 are multiples
    // of 4 already. Zero and 0.1 m end at the minimum of 4 without a message. A negative or NaN
    // size also gives 4 and a huge one the maximum, and these are reported.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size.toString().c_str());
        world.scene().setSize(c.size);
        // The volume is made from the size in postLoad, so setSize alone would not show in the
        // checks below.
        const std::string printed = printedBy([&] { world.scene().postLoad(); });
        EXPECT_EQ(printed.find("out of range") != std::string::npos, c.reported) << printed;
        const ShadowVolume* volume = world.renderer.shadowVolume;
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(volume->sizeX, c.x);
        EXPECT_EQ(volume->sizeY, c.y);
        EXPECT_EQ(volume->sizeZ, c.z);
        // The bounds must stay finite even for the case with NaN and 1e30 in its size.
        EXPECT_TRUE(isFinite(insideOf(world.scene()).bounds.min) && isFinite(insideOf(world.scene()).bounds.max));
        EXPECT_FALSE(world.scene().canQuickLoad());
    }
    world.scene().clear();
}

TEST(LevelId, onlyTheLeadingFolderAndTrailingExtensionGo)
{
    const struct
    {
        const char* path;
        const char* id;
    } cases[] = {
        {"data/level/first.xml", "first"},
        {"data/level/a/b.xml", "a/b"},
        {"data/level/x.xml.xml", "x.xml"},
        {"data/level/mine/data/level/y.xml", "mine/data/level/y"},
        {"other/z.xml", "other/z"},
        {"data/level/noext", "noext"},
    };
    // One prefix and one extension come off, and just at the ends: x.xml.xml keeps its inner .xml,
    // and a second data/level/ further in stays. A path outside that folder loses its extension
    // alone.
    for (const auto& c : cases)
        EXPECT_EQ(levelIdOfPath(c.path), TString(c.id)) << c.path;
}

}  // namespace
