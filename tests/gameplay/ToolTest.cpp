// The tools' rules: the orientation helper, the plank's and spray's sizes, ammunition, bombs and their
// strength from outside values, the held model, the plank's cancel, and the blowtorch's heat and fuel.
#include "ToolLevel.h"

#include "core/data/Registry.h"
#include "core/math/Random.h"
#include "platform/InputKeys.h"
#include "support/CapturedOutput.h"
#include "support/GameTestAccess.h"
#include "support/SceneTestAccess.h"

#include <cmath>
#include <string>

namespace {

void expectRotation(const TMat3& m)
{
    const TVec3 x(m.m[0], m.m[1], m.m[2]), y(m.m[3], m.m[4], m.m[5]), z(m.m[6], m.m[7], m.m[8]);
    EXPECT_NEAR(length(x), 1.0f, 1e-4f);
    EXPECT_NEAR(length(y), 1.0f, 1e-4f);
    EXPECT_NEAR(length(z), 1.0f, 1e-4f);
    EXPECT_NEAR(dot(x, y), 0.0f, 1e-4f);
    EXPECT_NEAR(dot(y, z), 0.0f, 1e-4f);
    EXPECT_NEAR(dot(z, x), 0.0f, 1e-4f);
    EXPECT_NEAR(m.determinant(), 1.0f, 1e-4f);
}

} // namespace

TEST(ToolRules, LookRotationIsAlwaysARotation)
{
    // Parallel, opposite, zero and random pairs: a bomb on a turned ceiling looks along its up vector.
    const TVec3 fixed[][2] = {{TVec3(0, -1, 0), TVec3(0, 1, 0)}, {TVec3(0, 1, 0), TVec3(0, 1, 0)},
                              {TVec3(), TVec3(0, 1, 0)},         {TVec3(1, 0, 0), TVec3()},
                              {TVec3(), TVec3()},                {TVec3(0.3f, -0.8f, 0.1f), TVec3(0.6f, -1.6f, 0.2f)}};
    for (const auto& pair : fixed) {
        TMat3 m;
        lookRotationMatrix(m, pair[0], pair[1]);
        expectRotation(m);
    }
    for (int i = 0; i < 200; i++) {
        TVec3 forward, up;
        randomVector(forward, randomFloat(0.0f, 2.0f));
        randomVector(up, randomFloat(0.0f, 2.0f));
        TMat3 m;
        lookRotationMatrix(m, forward, up);
        expectRotation(m);
    }
    // The ordinary case: +Z against forward, +Y up.
    TMat3 wall;
    lookRotationMatrix(wall, TVec3(0, 0, 1), TVec3(0, 1, 0));
    EXPECT_NEAR(wall.m[8], -1.0f, 1e-6f);
    EXPECT_NEAR(wall.m[4], 1.0f, 1e-6f);
}

TEST(ToolRules, PlankAndSpraySizes)
{
    struct Length
    {
        float level, metres;
    };
    for (const Length c : {Length{40, 4.0f}, Length{52, 5.2f}, Length{64, 6.4f}, Length{100, 6.4f}, Length{0, 4.0f},
                           Length{NAN, 4.0f}, Length{INFINITY, 4.0f}})
        EXPECT_NEAR(plankMaxLength(c.level), c.metres, 1e-5f) << c.level;
    EXPECT_EQ(plankWidth(0), 3);
    EXPECT_EQ(plankWidth(2), 3);
    EXPECT_EQ(plankWidth(4), 4);
    EXPECT_EQ(plankWidth(7), 5);
    EXPECT_EQ(plankCells(1.26f), 13);
    EXPECT_EQ(plankCells(0.04f), 1);
    EXPECT_EQ(plankCells(NAN), 1);

    EXPECT_NEAR(sprayRadius(3.0f), 0.15f, 1e-6f);
    EXPECT_NEAR(sprayAmount(sprayRadius(3.0f)), 1.0f, 1e-6f);
    EXPECT_NEAR(sprayRadius(6.0f), 0.4f, 1e-5f);
    EXPECT_NEAR(sprayAmount(sprayRadius(6.0f)), 0.3787f, 1e-3f);
    EXPECT_NEAR(sprayRadius(20.0f), 0.8f, 1e-6f);
}

TEST(ToolRules, KickAndSledgePoses)
{
    EXPECT_NEAR(toolKickWeight(1.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(toolKickWeight(0.95f), 1.0f, 1e-3f);
    EXPECT_NEAR(toolKickWeight(0.9501f), toolKickWeight(0.9499f), 0.05f);
    EXPECT_NEAR(toolKickWeight(0.0f), 0.0f, 1e-6f);
    // At rest and at the end of a swing the hammer is in its rest pose; at F = 0.6 the return has begun
    // a quarter of the way from the struck pose.
    const TTransform rest = sledgePose(0.0f, false);
    EXPECT_NEAR(length(sledgePose(1.0f, false).position - rest.position), 0.0f, 1e-5f);
    EXPECT_NEAR(length(sledgePose(1.0f, true).position - rest.position), 0.0f, 1e-5f);
    const TVec3 struck(-0.3f, -0.6f, -0.4f);
    const TVec3 quarter = struck + (rest.position - struck) * 0.25f;
    EXPECT_NEAR(length(sledgePose(0.6f, false).position - quarter), 0.0f, 1e-5f);
}

class ToolTest : public ToolLevel
{
protected:
    ToolTest()
    {
        // Facing the house's front wall of brick from 1.5 m.
        standAndAim(TVec3(2.2f, 0.0f, 3.6f), TVec3(2.2f, 1.5f, 0.0f));
        frames(5);
    }
    void hold(int tool, int ammo)
    {
        player().setCurrentTool(tool);
        world.registry.setInt(TString("game.tool.") + playerToolId(tool) + ".ammo", ammo);
        player().tool.toolCooldown = 0.0f;
    }
    // The newest shape tagged "bomb".
    Shape* newestBomb()
    {
        Shape* found = nullptr;
        for (Entity* e : scene.entitiesOfType(EntityShape))
            if (e->hasTag("bomb"))
                found = static_cast<Shape*>(e);
        return found;
    }
};

TEST_F(ToolTest, AmmunitionGatesEveryShot)
{
    ASSERT_TRUE(loaded);
    struct Case
    {
        int tool;
        int projectileKind;  // -1: none
    };
    for (const Case c : {Case{PlayerToolGun, 0}, Case{PlayerToolShotgun, 1}, Case{PlayerToolRocket, 2},
                         Case{PlayerToolPipebomb, -1}, Case{PlayerToolBomb, -1}}) {
        SCOPED_TRACE(playerToolId(c.tool));
        insideOf(scene).projectiles.clear();
        hold(c.tool, 0);
        const int shapes = scene.entitiesOfType(EntityShape).count();
        player().fireTool();
        EXPECT_EQ(player().tool.toolCooldown, 0.0f);
        EXPECT_TRUE(insideOf(scene).projectiles.empty());
        EXPECT_EQ(scene.entitiesOfType(EntityShape).count(), shapes);

        hold(c.tool, 1);
        player().fireTool();
        EXPECT_EQ(world.registry.getInt(TString("game.tool.") + playerToolId(c.tool) + ".ammo"), 0);
        EXPECT_FLOAT_EQ(player().tool.toolCooldown, player().tool.tools[c.tool].cooldown);
        if (c.projectileKind >= 0) {
            ASSERT_EQ(insideOf(scene).projectiles.count(), 1);
            EXPECT_EQ(insideOf(scene).projectiles[0].kind, c.projectileKind);
        } else {
            EXPECT_EQ(scene.entitiesOfType(EntityShape).count(), shapes + 1);
        }
    }
    // Ten gun shots raise the raw look by 0.2 rad.
    hold(PlayerToolGun, 10);
    const float pitch = player().look.pitch;
    for (int i = 0; i < 10; i++) {
        player().tool.toolCooldown = 0.0f;
        player().fireTool();
    }
    EXPECT_NEAR(player().look.pitch - pitch, 0.2f, 1e-5f);
}

TEST_F(ToolTest, PipeBombLeavesForwardAndUp)
{
    ASSERT_TRUE(loaded);
    player().setLookAngles(0.0f, 0.0f);
    frames(2);
    hold(PlayerToolPipebomb, 1);
    player().fireTool();
    Shape* bomb = newestBomb();
    ASSERT_NE(bomb, nullptr);
    ASSERT_NE(bomb->volume, nullptr);
    EXPECT_EQ(bomb->getTag("bomb"), TString("1.5"));
    EXPECT_EQ(bomb->getTag("bombstrength"), TString("1.0"));
    const Body* body = bomb->body();
    TVec3 expected;
    player().pose.eye.rotation.rotate(expected, TVec3(0.0f, 0.0f, -20.0f));
    expected += TVec3(0.0f, 4.0f, 0.0f);
    EXPECT_NEAR(length(body->velocity - expected), 0.0f, 1e-3f);
    EXPECT_TRUE(body->dynamic);
}

TEST_F(ToolTest, BombStrengthFollowsTheDamageAndIgnoresWhatIsNotANumber)
{
    ASSERT_TRUE(loaded);
    struct Case
    {
        const char* damage;
        const char* strength;
    };
    for (const Case c : {Case{"4", "1.5"}, Case{"5", "1.75"}, Case{"6", "2.0"}, Case{"10", "2.0"}, Case{"nan", "1.5"},
                         Case{"inf", "1.5"}}) {
        SCOPED_TRACE(c.damage);
        world.registry.setString("game.tool.bomb.damage", c.damage);
        hold(PlayerToolBomb, 1);
        ASSERT_NE(player().pick.pickShape, nullptr);
        player().fireTool();
        Shape* bomb = newestBomb();
        ASSERT_NE(bomb, nullptr);
        EXPECT_EQ(bomb->getTag("bomb"), TString("3.0"));
        EXPECT_EQ(bomb->getTag("bombstrength"), TString(c.strength));
    }
    // On the wall (normal +Z) the bomb's +Z points out of it and its +Y up the wall.
    Shape* bomb = nullptr;
    world.registry.setString("game.tool.bomb.damage", "4");
    hold(PlayerToolBomb, 1);
    player().fireTool();
    bomb = newestBomb();
    ASSERT_NE(bomb, nullptr);
    TTransform pose;
    bomb->worldTransform(pose);
    TVec3 z, y;
    pose.rotation.rotate(z, TVec3(0.0f, 0.0f, 1.0f));
    pose.rotation.rotate(y, TVec3(0.0f, 1.0f, 0.0f));
    EXPECT_GT(dot(z, player().pick.pickedNormal), 0.99f);
    EXPECT_GT(y.y, 0.99f);
}

TEST_F(ToolTest, MissingBombModelsGiveALineAndShapesWithoutVolume)
{
    ASSERT_TRUE(loaded);
    // A data folder without the tool models.
    TempFolder empty;
    ScopedWorkingDirectory elsewhere(empty.path());
    hold(PlayerToolBomb, 1);
    std::string printed = printedBy([&] { player().fireTool(); });
    EXPECT_NE(printed.find("vox/bomb.vox"), std::string::npos);
    Shape* bomb = newestBomb();
    ASSERT_NE(bomb, nullptr);
    EXPECT_EQ(bomb->volume, nullptr);
    EXPECT_EQ(bomb->getTag("bombstrength"), TString("1.5"));

    hold(PlayerToolPipebomb, 1);
    printed = printedBy([&] { player().fireTool(); });
    EXPECT_NE(printed.find("vox/pipebomb.vox"), std::string::npos);
    EXPECT_EQ(newestBomb()->volume, nullptr);

    // The held model of a tool is missing too: one line, and the load is not retried every frame.
    hold(PlayerToolGun, 5);
    printed = printedBy([&] { frames(3); });
    EXPECT_EQ(player().tool.toolBody, nullptr);
    EXPECT_EQ(player().tool.toolModelId, int(PlayerToolGun));
    const std::string line = "The tool model vox/tool/gun.vox is missing";
    EXPECT_NE(printed.find(line), std::string::npos);
    EXPECT_EQ(printed.find(line), printed.rfind(line));
}

TEST_F(ToolTest, HeldModelShowsInThePlayerViewAndRisesOnAToolChange)
{
    ASSERT_TRUE(loaded);
    hold(PlayerToolGun, 0);
    frame();
    ASSERT_NE(player().tool.toolBody, nullptr);
    // A new model starts 1 m below the view and rises; a gun without ammunition still rises.
    EXPECT_EQ(player().tool.toolModelId, int(PlayerToolGun));
    EXPECT_LT(player().tool.toolLowered, 1.0f);
    EXPECT_GT(player().tool.toolLowered, 0.5f);
    frames(30);
    EXPECT_LT(player().tool.toolLowered, 0.01f);

    // A plank without planks is held down each frame (it eases up by 30 % of it before the pose); the
    // model is rebuilt for it.
    const int gunHandle = player().tool.toolBody->handle;
    hold(PlayerToolPlank, 0);
    frames(30);
    ASSERT_NE(player().tool.toolBody, nullptr);
    EXPECT_NE(player().tool.toolBody->handle, gunHandle);
    EXPECT_EQ(player().tool.toolModelId, int(PlayerToolPlank));
    EXPECT_NEAR(player().tool.toolLowered, 0.7f, 1e-5f);

    // Outside the player view there is no model.
    camera.mode = CameraMode::Map;
    frame();
    EXPECT_EQ(player().tool.toolBody, nullptr);
    EXPECT_EQ(player().tool.toolModelId, 0);
    camera.mode = CameraMode::FirstPerson;
    frame();
    EXPECT_NE(player().tool.toolBody, nullptr);
}

TEST_F(ToolTest, CancellingAPlankGivesBackAPlankWhateverIsInTheHand)
{
    ASSERT_TRUE(loaded);
    world.registry.setInt("game.tool.plank.ammo", 3);
    world.registry.setInt("game.tool.gun.ammo", 50);
    player().setCurrentTool(PlayerToolPlank);
    frame({1});
    ASSERT_TRUE(player().plank.plankActive);
    EXPECT_EQ(world.registry.getInt("game.tool.plank.ammo"), 2);
    player().setCurrentTool(PlayerToolGun);
    frame({1}, {KeyCode::Escape});
    EXPECT_FALSE(player().plank.plankActive);
    EXPECT_EQ(world.registry.getInt("game.tool.plank.ammo"), 3);
    EXPECT_EQ(world.registry.getInt("game.tool.gun.ammo"), 50);
}

TEST_F(ToolTest, HeatSpreadsOverTheCellsAroundAVoxel)
{
    ASSERT_TRUE(loaded);
    Body* box = voxelBox(TVec3(-1.0f, 0.0f, 5.0f), 5, 5, 5, MaterialRock, false);
    TArray<Shape*> shapes;
    box->getShapes(shapes);
    Shape* s = shapes[0];
    player().addHeat(s, TVec3(-0.75f, 0.25f, 5.25f), 1.0f);
    ASSERT_EQ(player().tool.heatedVoxels.count(), 27);
    struct Cell
    {
        int x, y, z;
        float heat;
    };
    for (const Cell c : {Cell{2, 2, 2, 1.0f}, Cell{3, 2, 2, 0.5f}, Cell{3, 3, 2, 0.2929f}, Cell{3, 3, 3, 0.134f}}) {
        float heat = -1.0f;
        for (const HeatedVoxel& h : player().tool.heatedVoxels)
            if (h.shape == s && h.x == c.x && h.y == c.y && h.z == c.z)
                heat = h.heat;
        EXPECT_NEAR(heat, c.heat, 1e-3f) << c.x << c.y << c.z;
    }
    // A second call adds to the same cells.
    player().addHeat(s, TVec3(-0.75f, 0.25f, 5.25f), 1.0f);
    EXPECT_EQ(player().tool.heatedVoxels.count(), 27);
    // Rock never burns; a shape that leaves takes its heat with it.
    player().updateHeat(0.01f);
    EXPECT_EQ(s->volume->getVoxel(2, 2, 2), 1);
    delete box;
    EXPECT_EQ(player().tool.heatedVoxels.count(), 0);
}

TEST_F(ToolTest, BlowtorchBurnsWoodUnlessUnbreakableAndUsesItsFuel)
{
    ASSERT_TRUE(loaded);
    struct Case
    {
        const char* fuel;
        bool unbreakable;
        bool burns;
    };
    for (const Case c : {Case{"5", false, true}, Case{"5", true, false}, Case{"nan", false, false}}) {
        SCOPED_TRACE(testing::Message() << c.fuel << " " << c.unbreakable);
        // A wooden board 1 m in front of the eye.
        Body* board = voxelBox(TVec3(1.7f, 1.2f, 2.4f), 10, 10, 1, MaterialWood, false);
        if (c.unbreakable)
            board->setTag("unbreakable", "");
        frames(2);
        world.registry.setString("game.tool.blowtorch.ammo", c.fuel);
        player().setCurrentTool(PlayerToolBlowtorch);
        player().tool.torchFlame = 2.0f;
        const TVec3 aim(2.2f, 1.7f, 2.45f);
        aimAt(aim);
        frames(2);
        aimAt(aim);
        frames(10, {1});
        EXPECT_EQ(!solidAt(aim, true), c.burns);
        if (c.burns) {
            // Ten steps of 1/60 s held, after the two before it: the fuel fell by the held time.
            EXPECT_NEAR(world.registry.getFloat("game.tool.blowtorch.ammo"), 5.0f - 10.0f * Step, 1e-4f);
            EXPECT_GT(player().tool.flashIntensity, 0.0f);
        } else if (std::string(c.fuel) == "nan") {
            // Held down every step; the model eases up by 30 % of it per frame before its pose.
            EXPECT_GT(player().tool.toolLowered, 0.69f);
            EXPECT_EQ(player().tool.flashIntensity, 0.0f);
        }
        // The light is off in the step after the release.
        frame();
        EXPECT_EQ(player().tool.flashIntensity, 0.0f);
        delete board;
        player().tool.heatedVoxels.clear();
    }
}

TEST_F(ToolTest, ShotsReadADamageThatIsNotANumberAsZero)
{
    ASSERT_TRUE(loaded);
    struct Case
    {
        int kind;
        const char* key;
        const char* damage;
        float dx;  // along the wall, so that each case strikes whole brick
    };
    // Before, a gun or shotgun damage of "nan" cut no hole and a rocket damage of "inf" exploded nothing.
    for (const Case c : {Case{0, "game.tool.gun.damage", "nan", -1.5f},
                         Case{1, "game.tool.shotgun.damage", "nan", 0.0f},
                         Case{2, "game.tool.rocket.damage", "inf", -4.4f}}) {
        SCOPED_TRACE(c.key);
        world.registry.setString(c.key, c.damage);
        const TVec3 from = player().pose.eye.position + TVec3(c.dx, 0.0f, 0.0f);
        const TVec3 inside(from.x, from.y, 1.92f);
        ASSERT_TRUE(solidAt(inside, true));
        scene.addProjectile(from, TVec3(0.0f, 0.0f, -1.0f), c.kind);
        for (int i = 0; i < 10; i++)
            scene.step(Step);
        EXPECT_TRUE(insideOf(scene).projectiles.empty());
        EXPECT_FALSE(solidAt(inside, true));
    }
}

TEST_F(ToolTest, HeldModelBacksOffFromAWallQuicklyAndReturnsSlowly)
{
    ASSERT_TRUE(loaded);
    hold(PlayerToolGun, 5);
    frames(30);
    ASSERT_NE(player().tool.toolBody, nullptr);
    EXPECT_EQ(player().tool.toolPush, 0.0f);
    // A block of stone around the held model.
    const TVec3 at = player().tool.toolPose.position;
    Body* block = voxelBox(at - TVec3(0.3f, 0.3f, 0.3f), 6, 6, 6, MaterialRock, false);
    float previous = 0.0f;
    for (int i = 0; i < 30; i++) {
        frame();
        EXPECT_GE(player().tool.toolPush, previous);
        EXPECT_LE(player().tool.toolPush, 2.0f);
        previous = player().tool.toolPush;
    }
    ASSERT_GT(previous, 0.05f);
    delete block;
    frame();
    EXPECT_NEAR(player().tool.toolPush, previous * 0.9f, 1e-5f);
}

TEST_F(ToolTest, GrabAndThrowFollowTheMass)
{
    ASSERT_TRUE(loaded);
    struct Case
    {
        float mass;           // 0: a static box
        bool grabbed;
        float throwSpeed;     // 0: cannot be armed
        bool explosiveShape;
    };
    const Case cases[] = {{1.0f, true, 29.98f, true},  {100.0f, true, 28.0f, false}, {500.0f, true, 20.0f, false},
                          {999.0f, true, 10.02f, false}, {1000.0f, true, 0.0f, false}, {10000.0f, true, 0.0f, false},
                          {10001.0f, false, 0.0f, false}, {0.0f, false, 0.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mass);
        // A box floating in the air 1.4 m behind the player, who turns to it, away from the wall.
        Body* box = voxelBox(TVec3(2.0f, 1.5f, 5.0f), 4, 4, 4, MaterialWood, c.mass > 0.0f);
        TArray<Shape*> shapes;
        box->getShapes(shapes);
        if (c.explosiveShape)
            shapes[0]->setTag("explosive", "");
        if (c.mass > 0.0f)
            box->invMass = 1.0f / c.mass;
        aimAt(TVec3(2.2f, 1.7f, 5.0f));
        frames(2);
        ASSERT_EQ(player().pick.pickShape, shapes[0]);
        frame({3});
        EXPECT_EQ(player().grab.grabbedBody == box, c.grabbed);
        if (c.grabbed) {
            frame({1, 3});
            EXPECT_EQ(player().grab.throwing, c.throwSpeed > 0.0f);
            frame({3});
            if (c.throwSpeed > 0.0f) {
                EXPECT_EQ(player().grab.grabbedBody, nullptr);
                // One physics step of gravity after the throw.
                EXPECT_NEAR(length(box->velocity), c.throwSpeed, 0.2f);
                EXPECT_EQ(box->hasTag("impactexplode"), c.explosiveShape);
            } else {
                EXPECT_EQ(player().grab.grabbedBody, box);
            }
        }
        frame();
        EXPECT_EQ(player().grab.grabbedBody, nullptr);
        delete box;
        frames(2);
    }
}

TEST_F(ToolTest, SledgehammerReachAndHitSoundFollowTheStruckShape)
{
    ASSERT_TRUE(loaded);
    player().setCurrentTool(PlayerToolSledge);
    struct Case
    {
        int sx, sy;       // a wooden board of sx × sy voxels, one thick
        float distance;   // from the eye to its near face
        int sizeClass;    // -1: out of reach
    };
    // Hits within 2.7 m of travel for the 0.3 m sphere strike a face up to 3 m away; the sound class is
    // the struck shape's voxel count: below 100 small, below 400 medium, else large.
    const Case cases[] = {{9, 11, 1.5f, 0}, {10, 10, 1.5f, 1}, {19, 21, 1.5f, 1}, {20, 20, 1.5f, 2},
                          {20, 20, 2.9f, 2}, {20, 20, 3.1f, -1}};
    const int set = SoundManager::getSoundMaterial(MaterialWood);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sx * c.sy << " voxels at " << c.distance);
        // Turned away from the house, toward the open yard (+Z).
        aimAt(player().pose.eye.position + TVec3(0.0f, 0.0f, 5.0f));
        frames(3);
        ASSERT_NE(player().tool.toolBody, nullptr);
        const TVec3 e = player().pose.eye.position;
        const int bodies = scene.entitiesOfType(EntityBody).count();
        voxelBox(TVec3(e.x - 0.05f * float(c.sx), e.y - 0.05f * float(c.sy), e.z + c.distance), c.sx,
                               c.sy, 1, MaterialWood, false);
        insideOf(world.game).frameCount += 100;
        for (TAudioBank& bank : world.soundManager.builtIn().hitBanks[set])
            bank.lastVolume = 0.0f;
        player().tool.toolCooldown = 0.0f;
        frame({1});
        frames(25);
        EXPECT_EQ(player().tool.sledgeHit, c.sizeClass >= 0);
        // The hammer's own hit plays at volume 1 (the debris' impacts play softer in the same banks).
        for (int size = 0; size < SoundManager::sizeClassCount; size++)
            EXPECT_EQ(world.soundManager.builtIn().hitBanks[set][size].lastVolume == 1.0f, size == c.sizeClass) << size;
        // The board goes with its debris, which could stand in the next case's way.
        while (scene.entitiesOfType(EntityBody).count() > bodies)
            delete (scene.entitiesOfType(EntityBody))[scene.entitiesOfType(EntityBody).count() - 1];
        frames(2);
    }
}
