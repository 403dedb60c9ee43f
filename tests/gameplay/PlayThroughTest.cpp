// Levels played through the Game's own frames from their level files and scripts, with nothing but keys
// and mouse buttons: the first level's script hands out the tools and the number keys take them, the
// sledgehammer breaks the notice board ahead of the spawn point, a quick save with a tool in the hand
// leaves no stray model in the level, the strongest blast at the player's feet opens the concrete down to
// rock that holds, a second blast kills and Space brings the player back, a level script's largest blasts
// at the foot of every static model and over the whole yard leave the floor in place under the player, the
// use key enters the car whose driver's seat is in view, a level loaded anew starts a work machine's arm at
// rest, and the player's shotgun hits while the level's own shots wait their turn.
#include "PlayedGame.h"
#include "../game/StaticVoxels.h"

#include "core/geometry/TAabb.h"
#include "core/math/Random.h"
#include "gameplay/Vehicle.h"
#include "physics/Joint.h"
#include "platform/InputKeys.h"
#include "support/GameTestAccess.h"
#include "support/SceneTestAccess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int Primary = 1;

class FirstLevelPlay : public testing::Test
{
protected:
    FirstLevelPlay() { play.frames(10); }
    PlayedGame play{BROKVALE_SOURCE_DIR, "data/level/first.xml"};
};

TEST_F(FirstLevelPlay, theLevelScriptGivesTheToolsAndTheNumberKeysPutThemInTheHand)
{
    // Every tool is there, and the lowest, the sledgehammer, is in the hand as the level starts.
    for (int tool = 1; tool <= 10; tool++)
        EXPECT_TRUE(play.player().isToolEnabled(tool)) << Player::getToolId(tool).c_str();
    EXPECT_EQ(play.registry().getString("game.player.tool"), TString("sledge"));

    // Key 8: the gun, whose model comes into view; a click fires one of its rounds.
    play.tap('8');
    EXPECT_EQ(play.player().getCurrentTool(), PlayerToolGun);
    EXPECT_EQ(play.player().tool.toolModelId, PlayerToolGun);
    EXPECT_NE(play.player().tool.toolBody, nullptr);
    const int rounds = play.registry().getInt("game.tool.gun.ammo");
    EXPECT_GT(rounds, 0);
    play.frame({}, {Primary});
    play.frame();
    EXPECT_EQ(play.registry().getInt("game.tool.gun.ammo"), rounds - 1);
    EXPECT_GT(play.registry().getFloat("game.tool.blowtorch.ammo"), 0.0f);

    // Key 1: the sledgehammer again.
    play.tap('1');
    EXPECT_EQ(play.player().getCurrentTool(), PlayerToolSledge);
    EXPECT_EQ(play.player().tool.toolModelId, PlayerToolSledge);
    EXPECT_NE(play.player().tool.toolBody, nullptr);
}

TEST_F(FirstLevelPlay, aFewStepsFromTheSpawnTheSledgehammerBreaksTheNoticeBoard)
{
    // The board between its posts, 1.1 to 1.9 m high, 2.5 m ahead of the spawn point where the player looks.
    const TAabb board(TVec3(-0.5f, 1.1f, 5.2f), TVec3(0.5f, 1.9f, 5.6f));
    const int before = staticVoxelsIn(play.scene(), board);
    ASSERT_EQ(before, 10 * 8 * 2);
    play.tap('1');
    play.frames(15, {KeyCode::Up});
    play.frames(30);
    play.frame({}, {Primary});
    play.frames(40);
    EXPECT_TRUE(play.player().tool.sledgeHit);
    EXPECT_LT(staticVoxelsIn(play.scene(), board), before / 2);
}

TEST_F(FirstLevelPlay, aQuickSaveWithAToolInTheHandLeavesNoStrayModelInTheLevel)
{
    play.tap('8');
    ASSERT_NE(play.player().tool.toolBody, nullptr);
    const int bodies = play.scene().entitiesOfType(EntityBody).count();

    // What the command "game.quicksave" asks; the Game saves at its next frame and the model comes back.
    insideOf(play.world.game).quickSaveRequested = true;
    play.frame();
    ASSERT_TRUE(play.scene().canQuickLoad());
    EXPECT_EQ(play.scene().entitiesOfType(EntityBody).count(), bodies);
    insideOf(play.world.game).quickLoadRequested = true;
    for (int i = 0; i < 60 && insideOf(play.world.game).quickLoadRequested; i++)
        play.frame();
    ASSERT_FALSE(insideOf(play.world.game).quickLoadRequested);
    play.frames(2);

    // The level as it was, with one model of the gun in the hand, not a second one left in the level.
    EXPECT_EQ(play.player().getCurrentTool(), PlayerToolGun);
    EXPECT_NE(play.player().tool.toolBody, nullptr);
    EXPECT_EQ(play.scene().entitiesOfType(EntityBody).count(), bodies);
}

// The heaviest the player's own tools make the first level: every rocket into the house, as fast as the
// launcher fires, and every pipe bomb after them, the debris left to fall and settle. The net for runaway
// levels never takes it for one: the level plays on to the end, on a sanitizer build on a busy machine too.
TEST_F(FirstLevelPlay, everyRocketAndPipeBombIntoTheHouseNeverStopsTheLevel)
{
    // Over the board, at the front wall of the house 6 m ahead.
    play.player().setLookAngles(0.14f, play.player().look.yaw);
    const struct
    {
        int key;
        const char* ammo;
        int framesApart;  // the launcher fires once a second
    } tools[] = {{'0', "game.tool.rocket.ammo", 61}, {'7', "game.tool.pipebomb.ammo", 10}};
    for (const auto& tool : tools) {
        play.tap(tool.key);
        while (play.registry().getInt(tool.ammo) > 0) {
            play.frame({}, {Primary});
            for (int i = 0; i < tool.framesApart; i++) {
                play.frame();
                ASSERT_EQ(play.world.game.state(), GameState::Play) << char(tool.key);
            }
        }
    }
    for (int i = 0; i < 120; i++) {
        play.frame();
        ASSERT_EQ(play.world.game.state(), GameState::Play) << i;
    }
    EXPECT_EQ(play.world.game.notice().length(), 0);
    // The memory net watched, and the level it left is a small part of its ceiling.
    const int64_t held = play.levelBytes();
    EXPECT_GE(held, 0);
    EXPECT_LT(held, LevelWatchdog::maxLevelBytes / 4) << held;
}

TEST(FirstLevelGround, theStrongestBlastOfEachThrownOrShotToolAtTheFeetLeavesThePlayerStandingInThePit)
{
    // The sizes the tools hand to the scene's explosion: the pipe bomb's is fixed, the bomb's grows with its
    // damage up to 2, and the rocket's grows without end until the scene's own cap.
    const struct
    {
        const char* tool;
        float size;
    } blasts[] = {
        {"pipebomb", 1.0f},
        {"bomb", 2.0f},
        {"rocket", Scene::maxExplosionSize},
    };
    // The concrete is 0.2 m thick; the bedrock under it, which holds, reaches down to y = -0.4.
    constexpr float bedrockUnderside = -0.4f;
    for (const auto& blast : blasts) {
        SCOPED_TRACE(blast.tool);
        seedRandom(1);
        PlayedGame play{BROKVALE_SOURCE_DIR, "data/level/first.xml"};
        play.frames(30);
        ASSERT_TRUE(play.player().ground.onGround);
        const TVec3 feet = play.player().pose.transform.position;
        const TVec3 reach(0.5f, 0.0f, 0.5f);
        const TAabb concrete(feet - reach + TVec3(0.0f, -0.2f, 0.0f), feet + reach);
        const TAabb bedrock(feet - reach + TVec3(0.0f, -0.4f, 0.0f), feet + reach + TVec3(0.0f, -0.2f, 0.0f));
        const int rock = staticVoxelsIn(play.scene(), bedrock);
        ASSERT_GT(rock, 0);

        play.scene().explode(feet, blast.size);
        // Hurt, not killed: every one of them takes 0.8 of full health within its reach.
        EXPECT_NEAR(play.player().vitals.health, 0.2f, 1e-4f);
        // Two seconds: long enough to fall out of the level and keep falling where nothing holds.
        play.frames(120);
        EXPECT_EQ(staticVoxelsIn(play.scene(), concrete), 0) << "the blast left the concrete under the feet";
        EXPECT_EQ(staticVoxelsIn(play.scene(), bedrock), rock);
        EXPECT_GT(play.player().pose.transform.position.y, bedrockUnderside);
        EXPECT_TRUE(play.player().ground.onGround);
    }
}

TEST(FirstLevelGround, aSecondBlastAtTheFeetKillsAndSpaceBringsThePlayerBackAtTheSpawn)
{
    seedRandom(1);
    PlayedGame play{BROKVALE_SOURCE_DIR, "data/level/first.xml"};
    HudTexts hud(play.world.hud);
    const TTransform spawn = play.scene().spawnPoint();
    // A few steps away from the spawn point.
    play.frames(30);
    play.frames(20, {KeyCode::Up});
    play.frames(30);
    ASSERT_TRUE(play.player().ground.onGround);
    ASSERT_GT(length(play.player().pose.transform.position - spawn.position), 1.0f);
    EXPECT_EQ(hud.drawn().find("You died"), std::string::npos);

    // The bomb's blast at the feet, twice, a second apart: the first hurts, the second kills.
    for (int blast = 0; blast < 2; blast++) {
        play.scene().explode(play.player().pose.transform.position, 2.0f);
        play.frames(60);
    }
    ASSERT_EQ(play.player().vitals.health, 0.0f);
    const std::string dead = hud.drawn();
    EXPECT_NE(dead.find("You died"), std::string::npos) << dead;
    EXPECT_NE(dead.find("Press Space to respawn"), std::string::npos) << dead;

    // The pause menu offers Respawn in Resume's place; Escape goes back to the fallen view.
    play.tap(KeyCode::Escape);
    ASSERT_TRUE(play.world.game.paused());
    const std::string paused = hud.drawn();
    EXPECT_NE(paused.find("Respawn"), std::string::npos) << paused;
    EXPECT_EQ(paused.find("Resume"), std::string::npos) << paused;
    play.tap(KeyCode::Escape);
    ASSERT_FALSE(play.world.game.paused());
    // The frames drawn, as the game draws its interface in each (this one has no screen to draw on): the
    // keys reach the interface again once a draw has passed without the pause menu's modal region.
    for (int i = 0; i < 2; i++) {
        play.frame();
        hud.drawn();
    }

    // Keys do nothing to a dead player but Space, which respawns it at once at the spawn point.
    const TVec3 fallen = play.player().pose.transform.position;
    play.frames(30, {KeyCode::Up});
    EXPECT_LT(length(play.player().pose.transform.position - fallen), 0.01f);
    EXPECT_EQ(play.player().vitals.health, 0.0f);
    play.tap(' ');
    EXPECT_EQ(play.player().vitals.health, 1.0f);
    play.frames(30);
    EXPECT_GT(play.player().vitals.health, 0.0f);
    EXPECT_EQ(hud.drawn().find("You died"), std::string::npos);
    const TVec3 feet = play.player().pose.transform.position;
    EXPECT_NEAR(feet.x, spawn.position.x, 0.01f);
    EXPECT_NEAR(feet.z, spawn.position.z, 0.01f);
    EXPECT_TRUE(play.player().ground.onGround);

    // And walks again.
    play.frames(20, {KeyCode::Up});
    EXPECT_GT(length(play.player().pose.transform.position - feet), 0.5f);
}

// The first level as shipped with one more level script beside its own, the test's: a folder of its own
// whose data/ links to the source tree's, but for the level file, which gains the script's element.
class FirstLevelWithScript
{
public:
    explicit FirstLevelWithScript(const std::string& script)
    {
        const std::filesystem::path source(BROKVALE_SOURCE_DIR);
        folder.makeFolder("data/level");
        for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(source / "data")) {
            const std::string name = entry.path().filename().string();
            if (name != "level" && name != "script")
                std::filesystem::create_symlink(entry.path(), folder / ("data/" + name));
        }
        folder.makeFolder("data/script");
        std::filesystem::create_directory_symlink(source / "data/level/first", folder / "data/level/first");
        std::filesystem::create_symlink(source / "data/script/first.lua", folder / "data/script/first.lua");
        std::ifstream file(source / "data/level/first.xml");
        std::string level((std::istreambuf_iterator<char>(file)), {});
        level.insert(level.rfind("</scene>"), "<script file=\"test.lua\"/>\n");
        folder.writeFile("data/level/first.xml", level);
        folder.writeFile("data/script/test.lua", script);
    }
    const std::string& path() const { return folder.path(); }

private:
    TempFolder folder;
};

// What a level script can do to the first level at most: its largest explosion (Explosion, size 4) at the
// foot of every static model standing on the floor, and over the whole yard. The floor stays static scenery
// however much of what stands on it is gone: every rock cell of it is still there and static, and the
// player, alive or not, is still on it after the debris has fallen and settled.
TEST(FirstLevelGround, theLevelScriptsLargestBlastsAtEveryStaticModelsFootAndOverTheYardLeaveTheFloorInPlace)
{
    struct Points
    {
        const char* name;
        std::vector<TVec3> points;
    };
    std::vector<TVec3> grid;
    for (float x = -8.0f; x <= 8.0f; x += 4.0f)
        for (float z = -8.0f; z <= 8.0f; z += 4.0f)
            grid.push_back(TVec3(x, 0.1f, z));
    const Points cases[] = {
        // The notice board, the house's four walls and the rope frame's two legs.
        {"every static model's foot",
         {{0.0f, 0.1f, 5.4f}, {0.0f, 0.1f, 2.0f}, {0.0f, 0.1f, -2.0f}, {-2.9f, 0.1f, 0.0f}, {2.9f, 0.1f, 0.0f},
          {-7.15f, 0.1f, 0.0f}, {-4.85f, 0.1f, 0.0f}}},
        {"a grid over the yard, 4 m apart", grid},
    };
    // The floor's rock, 0.2 m under its 0.2 m of concrete, over the whole yard.
    const TAabb rock(TVec3(-10.5f, -0.4f, -10.5f), TVec3(10.5f, -0.2f, 10.5f));
    for (const Points& c : cases) {
        SCOPED_TRACE(c.name);
        std::string script = "points = {\n";
        for (const TVec3& p : c.points)
            script += "  {" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + "},\n";
        script += "}\nticks = 0\n"
                  "function tick(dt)\n"
                  "  ticks = ticks + 1\n"
                  "  if ticks == 10 then for i = 1, #points do Explosion(points[i], 4) end end\n"
                  "end\n";
        seedRandom(1);
        const FirstLevelWithScript level(script);
        PlayedGame play{level.path(), "data/level/first.xml"};
        play.frames(5);
        TArray<Entity*> floors;
        play.scene().findEntitiesWithTag("floor", floors);
        ASSERT_EQ(floors.count(), 1);
        const Body* floor = static_cast<const Body*>(floors[0]);
        ASSERT_FALSE(floor->dynamic);
        const int rockCells = staticVoxelsIn(play.scene(), rock);
        ASSERT_EQ(rockCells, 200 * 200 * 2);

        // Three seconds: long enough for a floor set free to fall metres, and for the debris to settle.
        for (int i = 0; i < 180; i++) {
            play.frame();
            ASSERT_EQ(play.world.game.state(), GameState::Play) << i;
        }
        EXPECT_LT(play.player().vitals.health, 1.0f) << "the blasts did not reach the player";
        EXPECT_FALSE(floor->dynamic);
        EXPECT_EQ(staticVoxelsIn(play.scene(), rock), rockCells);
        // Above the rock's underside: on the concrete, or in a pit down to the rock.
        const TVec3 feet = play.player().pose.transform.position;
        EXPECT_GT(feet.y, -0.2f - 0.05f);
        EXPECT_TRUE(play.player().ground.onGround);
        // The level blown apart is a small part of the memory net's ceiling.
        const int64_t held = play.levelBytes();
        EXPECT_GE(held, 0);
        EXPECT_LT(held, LevelWatchdog::maxLevelBytes / 4) << held;
    }
}

// A floor with a car whose driver's seat is at (-0.3, 1.2, 0), its chassis 1.4 x 2.6 m, and a spawn point
// spawnZ in front of the seat, turned by spawnYaw degrees (180 looks along -Z, toward it); the car carries
// tags and parts, and extra is added to the scene.
std::string carLevel(float spawnZ, int spawnYaw, const char* tags, const char* extra, const char* parts = "")
{
    const std::string wheel = "<voxbox pos=\"-0.1 -0.3 -0.3\" size=\"2 6 6\" material=\"metal\"/></wheel>";
    return std::string("<scene version=\"3\">\n") + "<spawnpoint pos=\"-0.3 0 " + std::to_string(spawnZ) +
           "\" rot=\"0 " + std::to_string(spawnYaw) +
           " 0\"/>\n"
           "<body name=\"floor\"><voxbox pos=\"-10 -0.2 -10\" size=\"200 2 200\" material=\"masonry\"/></body>\n" +
           extra +
           "<vehicle name=\"car\" tags=\"" + tags +
           "\">\n"
           "<body name=\"chassis\" dynamic=\"true\" pos=\"0 0.7 0\">\n"
           "<voxbox pos=\"-0.7 -0.2 -1.3\" size=\"14 4 26\" material=\"metal\"/>\n"
           "<wheel pos=\"-0.8 -0.36 -0.85\" steer=\"1\" travel=\"-0.1 0.1\">" +
           wheel + "<wheel pos=\"0.8 -0.36 -0.85\" steer=\"1\" travel=\"-0.1 0.1\">" + wheel +
           "<wheel pos=\"-0.8 -0.36 0.85\" drive=\"1\" travel=\"-0.1 0.1\">" + wheel +
           "<wheel pos=\"0.8 -0.36 0.85\" drive=\"1\" travel=\"-0.1 0.1\">" + wheel +
           "</body>\n" +
           parts +
           "<location name=\"seat\" tags=\"player\" pos=\"-0.3 1.2 0\"/>\n"
           "</vehicle>\n</scene>\n";
}

TEST(CarLevelPlay, theUseKeyEntersTheDrivableCarWhoseSeatIsNearAndInView)
{
    const struct
    {
        const char* name;
        float spawnZ;
        int spawnYaw;
        const char* tags;
        const char* extra;
        bool enters;
    } cases[] = {
        {"the seat 3 m ahead", 3.0f, 180, "", "", true},
        {"a car that cannot be driven", 3.0f, 180, "nodrive", "", false},
        // The eye is 1.7 m up, the seat 1.2 m: 4.5 m along the floor is beyond the 4 m reach.
        {"the seat out of reach", 4.5f, 180, "", "", false},
        {"the seat behind the player", 3.0f, 0, "", "", false},
        {"a wall hides the whole car", 3.0f, 180, "",
         "<body name=\"wall\"><voxbox pos=\"-3 0 1.8\" size=\"60 40 2\" material=\"masonry\"/></body>\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        folder.writeFile("data/level/car.xml", carLevel(c.spawnZ, c.spawnYaw, c.tags, c.extra));
        PlayedGame play(folder.path(), "data/level/car.xml");
        ASSERT_EQ(play.scene().entitiesOfType(EntityVehicle).count(), 1);
        Vehicle* car = static_cast<Vehicle*>((play.scene().entitiesOfType(EntityVehicle))[0]);
        ASSERT_NE(car->body(), nullptr);
        play.frames(30);
        EXPECT_EQ(play.registry().getBool("game.player.caninteractvehicle"), c.enters);

        play.tap('e');
        EXPECT_EQ(play.scene().vehicleDriven(), c.enters ? car : nullptr);
        if (!c.enters)
            continue;
        // Forward held drives the car, and the player rides in its seat.
        const TVec3 start = car->body()->transform.position;
        play.frames(120, {KeyCode::Up});
        EXPECT_GT(length(car->body()->transform.position - start), 1.0f);
        TVec3 seat;
        car->transform().rotation.rotate(seat, car->driverPoint());
        const TVec3 feetInSeat = car->transform().position + seat - TVec3(0.0f, 1.0f, 0.0f);
        EXPECT_LT(length(play.player().pose.transform.position - feetInSeat), 0.3f);
    }
}

// The command of a work machine's arm belongs to the machine of the level being played: a level loaded
// anew starts with the arm at rest, whatever the buttons did in the level before.
TEST(CarLevelPlay, aLevelLoadedAnewStartsTheWorkMachinesArmAtRest)
{
    // A bed over the rear half of the chassis, hinged about X at its rear end.
    const char* bed = "<body name=\"bed\" dynamic=\"true\" pos=\"0 1 0.75\">"
                      "<voxbox pos=\"-0.6 -0.1 -0.55\" size=\"12 2 11\" material=\"metal\"/></body>\n";
    const char* hinge = "<joint type=\"hinge\" pos=\"0 0.9 1.25\" rot=\"0 90 0\" size=\"0.15\"/>\n";
    TempFolder folder;
    folder.writeFile("data/level/truck.xml", carLevel(3.0f, 180, "dumptruck", hinge, bed));
    const auto bedHinge = [](PlayedGame& play) -> Joint* {
        for (Entity* e : play.scene().entitiesOfType(EntityJoint)) {
            Joint* joint = static_cast<Joint*>(e);
            if (joint->kind == JointHinge && joint->shapeA && joint->shapeB)
                return joint;
        }
        return nullptr;
    };
    const auto enterTruck = [](PlayedGame& play) {
        play.frames(30);
        play.tap('e');
        ASSERT_NE(play.scene().vehicleDriven(), nullptr);
    };
    {
        PlayedGame play(folder.path(), "data/level/truck.xml");
        Joint* joint = bedHinge(play);
        ASSERT_NE(joint, nullptr);
        enterTruck(play);
        // The right button held for 10 steps: the command is half way up, the bed's motor follows it.
        play.frames(10, {}, {3});
        EXPECT_GT(std::fabs(joint->motorSpeed), 0.15f);
    }
    PlayedGame play(folder.path(), "data/level/truck.xml");
    Joint* joint = bedHinge(play);
    ASSERT_NE(joint, nullptr);
    const float angle = joint->hingeAngle();
    enterTruck(play);
    // No button: the bed is held where it lies.
    EXPECT_LT(std::fabs(joint->motorSpeed), 0.05f);
    play.frames(10);
    EXPECT_LT(std::fabs(joint->hingeAngle() - angle), 0.005f);
}

// A level whose script shoots 4,096 shots at the ground every tick: the step resolves only its share of
// their hits, and the player's own shot, fired in the middle of it, flies and cuts its hole all the same.
TEST(LevelShotsPlay, theLevelsShotsNeverHoldBackThePlayersShotgun)
{
    TempFolder folder;
    // The player starts at the origin looking along +z at a wall 6 m away; the level's shots rain on a
    // slab 12 m to the side.
    folder.writeFile("data/level/shots.xml",
                     R"(<scene version="3" shadowVolume="60 20 60"><spawnpoint pos="0 1 0"/>)"
                     R"(<body><voxbox pos="-10 0 -10" size="200 10 200"/></body>)"
                     R"(<body><voxbox pos="-2 1 6" size="40 30 5" material="wood"/></body>)"
                     R"(<body><voxbox pos="12 0 -10" size="100 30 100" material="wood"/></body>)"
                     R"(<script file="shots.lua"/></scene>)");
    folder.writeFile("data/script/shots.lua",
                     "function init() SetBool('game.tool.shotgun.enabled', true) SetInt('game.tool.shotgun.ammo', 20) end\n"
                     "function tick()\n"
                     "  for i = 0, 4095 do Shoot(Vec(12.1 + (i % 64) * 0.15, 3.5, -9.9 + math.floor(i / 64) * 0.15), Vec(0, -1, 0)) end\n"
                     "end\n");
    PlayedGame play(folder.path(), "data/level/shots.xml");
    play.frames(5);
    const TAabb wall(TVec3(-2.0f, 1.0f, 6.0f), TVec3(2.0f, 4.0f, 6.5f));
    const int before = staticVoxelsIn(play.scene(), wall);
    ASSERT_EQ(before, 40 * 30 * 5);
    EXPECT_EQ(insideOf(play.scene()).levelHitsThisStep, Scene::maxLevelHitsPerStep);

    play.tap('5');
    ASSERT_EQ(play.player().getCurrentTool(), PlayerToolShotgun);
    const int shells = play.registry().getInt("game.tool.shotgun.ammo");
    play.frame({}, {Primary});
    play.frames(3);
    EXPECT_EQ(play.registry().getInt("game.tool.shotgun.ammo"), shells - 1);
    EXPECT_LT(staticVoxelsIn(play.scene(), wall), before);
    EXPECT_EQ(insideOf(play.scene()).levelHitsThisStep, Scene::maxLevelHitsPerStep);
}

} // namespace
