// The script functions over the player, what the player holds, targets and drives, the use action, and
// the camera, each compared with the fields it reads or writes.
#include "ScriptWorldFixture.h"

#include "gameplay/LevelRules.h"
#include "gameplay/Player.h"
#include "gameplay/Vehicle.h"
#include "platform/Input.h"
#include "support/GameTestAccess.h"

namespace {

// Puts the player, the camera and the level rules into a given state by writing their fields, then
// checks what the script functions report, or calls a setter and checks the fields. The fixture
// lends the game its own Input for the length of a test, so that key presses can be faked. Door
// and lever are two separate targets, which lets a test tell functions apart that read different
// fields. Pointers set by hand are cleared again in the tests that hold or drive something.
class ScriptPlayerFunctionsTest : public ScriptWorldFixture
{
protected:
    ScriptPlayerFunctionsTest() { insideOf(game.game).input = &input; }
    // The game must not keep a pointer to input, which is destroyed right after this body, before
    // the base class takes down the game.
    ~ScriptPlayerFunctionsTest() override { insideOf(game.game).input = nullptr; }

    Player& player() { return game.player; }

    Input input;
    // The top face is at y = 0, and the ground reaches from -2 to 4 in x and z, so the spawn
    // points used below lie above it.
    Body* ground = box(TVec3(-2, -1, -2), 60, 10, 60);
    Body* door = box(TVec3(0, 0, 0), 2, 2, 2, true);
    Body* lever = box(TVec3(1, 0, 0), 2, 2, 2, true);
};

TEST_F(ScriptPlayerFunctionsTest, thePlayersPoseBecomesTheSpawnPoint)
{
    ASSERT_TRUE(run("SetPlayerTransform({pos = {1, 2, 3}, rot = {0, 0, 0, 1}})"));
    // The position reported is 1 above the one that was set, y = 2 giving 3, while the spawn point
    // keeps the pose as passed.
    EXPECT_EQ(eval("GetPlayerPos()"), show(TVec3(1, 3, 3)));
    EXPECT_EQ(show(scene().spawnPoint()), show(TTransform(TVec3(1, 2, 3), TQuat())));
    EXPECT_EQ(eval("GetPlayerTransform()"), show(player().pose.eye));
    // A respawn (what "game.respawn" does) returns there, set down on the ground below.
    player().pose.transform.position = TVec3(3, 0, 1);
    player().respawn();
    EXPECT_NEAR(player().pose.transform.position.x, 1.0f, 1e-4f);
    // The spawn point is at y = 2, but the respawned player stands on the ground's top face at 0;
    // x and z come back unchanged.
    EXPECT_NEAR(player().pose.transform.position.y, 0.0f, 0.01f);
    EXPECT_NEAR(player().pose.transform.position.z, 3.0f, 1e-4f);
    // A pose without a rotation looks along +Z rather than storing a rotation of no length.
    ASSERT_TRUE(run("SetPlayerTransform({pos = {0, 1, 0}})"));
    EXPECT_EQ(show(scene().spawnPoint()), show(TTransform(TVec3(0, 1, 0), TQuat())));
    EXPECT_EQ(show(player().pose.transform.rotation), show(TQuat()));
}

TEST_F(ScriptPlayerFunctionsTest, whatThePlayerHoldsTargetsAndDrives)
{
    Vehicle* car = new Vehicle(scene());
    Body* chassis = new Body(car);
    car->setup();
    Shape* doorShape = firstShape(door);
    Shape* leverShape = firstShape(lever);
    // The answers before anything is held or targeted: handles are 0 and tests false. The last row
    // passes a body where a vehicle is expected and the reverse, which also gives 0.
    const struct
    {
        std::string call;
        std::string expected;
    } nothing[] = {
        {"GetPlayerGrabBody(), GetPlayerGrabShape(), GetPlayerVehicle(), GetInteractShape(), GetInteractBody()",
         "0; 0; 0; 0; 0"},
        {"IsShapeInteractable(" + h(doorShape) + "), IsBodyInteractable(" + h(door) + "), IsShapePicked(" +
             h(doorShape) + "), IsBodyPicked(" + h(door) + ")",
         "false; false; false; false"},
        {"GetVehicleBody(" + h(car) + "), GetBodyVehicle(" + h(chassis) + "), GetBodyVehicle(" + h(door) + ")",
         h(chassis) + "; " + h(car) + "; 0"},
        {"GetVehicleBody(" + h(chassis) + "), GetBodyVehicle(" + h(car) + ")", "0; 0"},
    };
    for (const auto& c : nothing)
        EXPECT_EQ(eval(c.call), c.expected) << c.call;

    player().grab.grabbedBody = door;
    player().grab.grabbedShape = doorShape;
    player().pick.interactShape = doorShape;
    // A different shape from the one to interact with, so that a function reading the wrong one of
    // the two fields fails in the rows below.
    player().pick.pickShape = leverShape;
    scene().driveVehicle(car);
    const struct
    {
        std::string call;
        std::string expected;
    } targeted[] = {
        {"GetPlayerGrabBody(), GetPlayerGrabShape(), GetPlayerVehicle()",
         h(door) + "; " + h(doorShape) + "; " + h(car)},
        {"GetInteractShape(), GetInteractBody()", h(doorShape) + "; " + h(door)},
        {"IsShapeInteractable(" + h(doorShape) + "), IsBodyInteractable(" + h(door) + "), IsShapeInteractable(" +
             h(leverShape) + "), IsBodyInteractable(" + h(doorShape) + ")",
         "true; true; false; false"},
        {"IsShapePicked(" + h(leverShape) + "), IsBodyPicked(" + h(lever) + "), IsShapePicked(" + h(doorShape) +
             "), IsBodyPicked(" + h(door) + ")",
         "true; true; false; false"},
    };
    for (const auto& c : targeted)
        EXPECT_EQ(eval(c.call), c.expected) << c.call;
    scene().driveVehicle(nullptr);
    // Drops the pointers to door and lever that were written by hand, so the player does not carry
    // them into the teardown.
    player().clearReferences();
}

TEST_F(ScriptPlayerFunctionsTest, aShapeIsOperatedByThisFramesUseOrWhileTheKeyIsHeld)
{
    Shape* doorShape = firstShape(door);
    // Four answers in one string: shape and body without the flag, then both with it. The first
    // pair follows the recorded use, the second the held key.
    const std::string operated = "IsShapeOperated(" + h(doorShape) + "), IsBodyOperated(" + h(door) +
                                 "), IsShapeOperated(" + h(doorShape) + ", true), IsBodyOperated(" + h(door) +
                                 ", true)";
    player().pick.interactShape = doorShape;
    // Being targeted is not enough: without a recorded use or a held key all four are false.
    EXPECT_EQ(eval(operated), "false; false; false; false");
    // The use action recorded the door this frame.
    scene().rules()->usedShape = doorShape;
    EXPECT_EQ(eval(operated), "true; true; false; false");
    // Cleared so that the next answers come from the key alone. Holding it does not count as a use
    // for the first pair.
    scene().rules()->usedShape = nullptr;
    // The use key held with the door targeted.
    input.onKeyDown(101);
    EXPECT_EQ(eval(operated), "false; false; true; true");
    EXPECT_EQ(eval("IsShapeOperated(" + h(firstShape(lever)) + ", true), IsBodyOperated(" + h(doorShape) + ", true)"),
              "false; false");
    player().pick.interactShape = nullptr;
    // The key is still down here, so the missing target alone turns the second pair off.
    EXPECT_EQ(eval(operated), "false; false; false; false");
}

TEST_F(ScriptPlayerFunctionsTest, theCameraTakesAScriptPoseForOneUpdate)
{
    camera.mode = CameraMode::Fly;
    EXPECT_EQ(eval("GetCameraTransform()"), show(camera.pose));
    const TTransform scripted(TVec3(1, 2, 3), quatAxisAngle(g_axisY, 0.5f));
    ASSERT_TRUE(run("SetCameraTransform({pos = {1, 2, 3}, rot = " + show(scripted.rotation) + "}, 60)"));
    // The call just stores the pose and the field of view; the camera takes them over in its next
    // update.
    EXPECT_TRUE(camera.overridePending);
    EXPECT_EQ(camera.overrideFov, 60.0f);
    camera.update(1.0f / 60.0f, input);
    EXPECT_EQ(camera.mode, CameraMode::Scripted);
    EXPECT_EQ(show(camera.pose), show(scripted));
    EXPECT_EQ(eval("GetCameraTransform()"), show(scripted));
    camera.update(1.0f / 60.0f, input);
    // The second update finds no new pose and goes back to the earlier mode, so a script has to
    // set its pose again before each update to keep the view.
    EXPECT_EQ(camera.mode, CameraMode::Fly);

    // No field of view, or one of 0 or less, keeps the configured one; a rotation of no length is the
    // identity; a view wider than the projection can take is narrowed.
    const struct
    {
        const char* call;
        float fov;
    } cases[] = {
        {"SetCameraTransform({pos = {1, 2, 3}})", 0.0f},
        {"SetCameraTransform({pos = {1, 2, 3}}, 0)", 0.0f},
        {"SetCameraTransform({pos = {1, 2, 3}}, -5)", 0.0f},
        {"SetCameraTransform({pos = {1, 2, 3}}, 0/0)", 0.0f},
        {"SetCameraTransform({pos = {1, 2, 3}}, 500)", 170.0f},
    };
    for (const auto& c : cases) {
        // A value that no row expects, so a call that left the field alone would fail. The 0 in
        // the rows must really be written; it stands for the configured view.
        camera.overrideFov = 99.0f;
        ASSERT_TRUE(run(c.call));
        EXPECT_EQ(camera.overrideFov, c.fov) << c.call;
        EXPECT_EQ(show(camera.overridePose), show(TTransform(TVec3(1, 2, 3), TQuat()))) << c.call;
    }
}

} // namespace
