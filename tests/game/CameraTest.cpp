// tests/game/CameraTest.cpp
#include "../support/MathSupport.h"
#include "../voxel/BodyTestScene.h"

#include "game/Camera.h"
#include "gameplay/Location.h"
#include "gameplay/Vehicle.h"
#include "physics/PhysicsWorld.h"
#include "platform/Input.h"
#include "support/GameTestAccess.h"

#include <cmath>
#include <random>

namespace {

// One frame at 60 per second, so frame counts in the tests turn into seconds by dividing by 60.
constexpr float Dt = 1.0f / 60.0f;

// A game with a camera, an 800 × 600 window whose world view follows the camera each frame as the
// game's does, and helpers for a driven vehicle and for occluders filed in the physics world.
class CameraTest : public BodyTestScene
{
protected:
    // The size matches the aspect ratio frame() gives the projection. The game gets only a
    // pointer; the camera belongs to the fixture.
    CameraTest()
    {
        GameTestAccess inside = insideOf(game.game);
        inside.width = 800;
        inside.height = 600;
        inside.camera = &camera;
    }
    // Runs before the base fixture's own destructor, so the physics world is emptied while the
    // scene still exists.
    ~CameraTest() override { scene().physics()->clear(); }

    // One frame: the world view of the previous pose, then the update; the input's edges are cleared.
    void frame(float dt = Dt)
    {
        // The view lags the camera by one update. A test that needs the current view has to set it
        // itself, as the map zoom test does.
        TViewProjection& view = insideOf(game.game).worldView;
        mat4Perspective(view.projection, 800.0f / 600.0f, 90.0f, 0.1f, 1000.0f);
        view.setViewFromPose(camera.pose.position, camera.pose.rotation);
        camera.update(dt, input);
        // Wheel and mouse moves fed before frame() therefore count for one update only.
        input.beginFrame();
    }

    // Returns 0 if no blend is running. The limit of 1000 frames turns a blend that never ends
    // into a failed check instead of a hang.
    int framesUntilBlendEnds()
    {
        int frames = 0;
        while (camera.blend < 1.0f && frames < 1000) {
            frame();
            ++frames;
        }
        return frames;
    }

    // A driven vehicle at the origin with one body holding a 2 m cube of voxels and the driver's seat
    // at driverPoint, set up as a level's vehicle is.
    Vehicle* drivenVehicle(const TVec3& driverPoint = TVec3(0.0f, 1.0f, 0.0f))
    {
        Vehicle* vehicle = new Vehicle(scene());
        Body* chassis = new Body(vehicle);
        // Twenty voxels of 10 cm make 2 m. The offset centres the cube on x and z and leaves its
        // underside at y = 0.
        voxelShape(chassis, 20, 20, 20, indexOfKind(MaterialMetal), TTransform(TVec3(-1, 0, -1), TQuat()));
        Location* seat = new Location(chassis);
        seat->transform.position = driverPoint;
        seat->setTag("player", "");
        // The body, its voxels and the tagged seat are all in place before setup() runs.
        vehicle->setup();
        scene().driveVehicle(vehicle);
        return vehicle;
    }
    // The vehicle's pose as the physics step leaves it.
    static void place(Vehicle& vehicle, const TTransform& pose) { vehicle.configure(pose, vehicle.settings()); }

    // A static occluding box, filed in the tree of static shapes.
    Shape* wall(const TVec3& centre, const TVec3& halfExtents)
    {
        Body* body = new Body(scene());
        body->transform.position = centre;
        Shape* shape = boxShape(body, halfExtents);
        // The world bounds have to be current before the insertion below, which files the shape
        // under them.
        shape->updateBounds(false);
        // The shape keeps its proxy so that a test can take it out of the tree again before
        // deleting it.
        shape->sleepingProxy = scene().physics()->sleepingTree.insert(shape->worldBounds.min,
                                                                         shape->worldBounds.max, shape);
        return shape;
    }

    Camera camera;
    Input input;
};

} // namespace

TEST_F(CameraTest, orbitDistanceStaysInRangeWhateverTheWheel)
{
    camera.mode = CameraMode::Orbit;
    // The distance carries over from one entry to the next, so the list also tests leaving each
    // limit and running into it again.
    const int wheels[] = {1000, -1000, 4, -1000, -1000, 5, 1, -3, 1000};
    for (int wheel : wheels) {
        input.onMouseWheel(wheel);
        frame();
        EXPECT_GE(camera.orbitDistance, 0.001f) << wheel;
        EXPECT_LE(camera.orbitDistance, 500.0f) << wheel;
        EXPECT_TRUE(isFinite(camera.pose.position)) << wheel;
    }
}

TEST_F(CameraTest, chaseWheelZoomsBetweenFiveAndTwentyAndCrossesToTheSeatView)
{
    drivenVehicle();
    camera.setMode(CameraMode::VehicleChase, false);
    // Away from the vehicle by far more than the range allows: the distance stops at 20.
    input.onMouseWheel(-100);
    frame();
    EXPECT_FLOAT_EQ(camera.chaseDistance, 20.0f);
    input.onMouseWheel(3);  // × 0.7: 14
    frame();
    EXPECT_NEAR(camera.chaseDistance, 14.0f, 1e-4f);
    EXPECT_EQ(camera.mode, CameraMode::VehicleChase);

    // Below 5 the seat view takes over, blending in a third of a second.
    input.onMouseWheel(8);
    frame();
    EXPECT_FLOAT_EQ(camera.chaseDistance, 5.0f);
    EXPECT_EQ(camera.mode, CameraMode::VehicleFirstPerson);
    EXPECT_NEAR(framesUntilBlendEnds(), 19, 1);  // 1/3 s, less the frame that started it
    // The previous mode catches up only in the update after the blend has ended.
    frame();
    EXPECT_EQ(camera.previousMode, CameraMode::VehicleFirstPerson);

    // The wheel toward the user goes back to the chase view.
    input.onMouseWheel(-1);
    frame();
    EXPECT_EQ(camera.mode, CameraMode::VehicleChase);
    EXPECT_LT(camera.blend, 1.0f);
}

TEST_F(CameraTest, blendTakesTheModesDuration)
{
    // At 60 frames per second 30 frames are half a second, 40 are two thirds and 20 are one third.
    struct Case { const char* name; CameraMode from, to; int frames; };
    const Case cases[] = {
        {"player view", CameraMode::Fly, CameraMode::FirstPerson, 30},
        {"into the map", CameraMode::FirstPerson, CameraMode::Map, 40},
        {"out of the map", CameraMode::Map, CameraMode::FirstPerson, 40},
        {"chase to seat", CameraMode::VehicleChase, CameraMode::VehicleFirstPerson, 20},
        {"seat to chase", CameraMode::VehicleFirstPerson, CameraMode::VehicleChase, 20},
    };
    // Gives the chase and seat cases a vehicle to look at.
    drivenVehicle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera.setMode(c.from, false);
        // One update without a blend makes the starting mode the previous one too, and the
        // duration depends on that pair of modes.
        frame();
        ASSERT_EQ(camera.previousMode, c.from);
        camera.setMode(c.to, true);
        // One frame either way allows for rounding when the steps of 1/60 are added up.
        EXPECT_NEAR(framesUntilBlendEnds(), c.frames, 1);
    }
}

TEST_F(CameraTest, lastBlendFrameAndSnapLandExactlyOnTheModesPose)
{
    // A target 100 m away leaves no doubt whether a blend is under way: after two of its 30 frames
    // the camera is still short of halfway.
    camera.playerPose = TTransform(TVec3(100.0f, 0.0f, 0.0f), quatAxisAngle(g_axisY, 1.0f));
    camera.setMode(CameraMode::FirstPerson, true);
    frame();
    frame();
    EXPECT_LT(camera.pose.position.x, 50.0f) << "still blending";
    camera.snap = true;
    frame();
    expectNear(camera.pose.position, camera.playerPose.position, 1e-4f);
    expectSameRotation(camera.pose.rotation, camera.playerPose.rotation, 1e-5f);

    // A blend's last frame reaches the pose too, never stepping back from it.
    camera.setMode(CameraMode::Fly, false);
    // Starts the blend far from the player's pose; otherwise the check would pass without any
    // movement.
    camera.pose = TTransform();
    camera.setMode(CameraMode::FirstPerson, true);
    framesUntilBlendEnds();
    expectNear(camera.pose.position, camera.playerPose.position, 1e-4f);
}

TEST_F(CameraTest, explosionShakeFadesWithDistance)
{
    // The cases fit a strength of 1 - distance × factor / 10, held to 0..0.9. At 5 m a factor of 1
    // gives 0.5 and a factor of 0.5 gives 0.75. The time is 1 second if there is any shake and 0
    // if there is none.
    struct Case { float distance, factor, strength, time; };
    const Case cases[] = {
        {20.0f, 1.0f, 0.0f, 0.0f},
        {50.0f, 1.0f, 0.0f, 0.0f},
        {1.0f, 1.0f, 0.9f, 1.0f},
        {0.0f, 1.0f, 0.9f, 1.0f},
        {5.0f, 1.0f, 0.5f, 1.0f},
        {5.0f, 0.5f, 0.75f, 1.0f},
    };
    for (const Case& c : cases) {
        // A new camera for each case, so no shake time is left over from the one before.
        Camera fresh;
        fresh.shakeStrength = 3.0f;  // an explosion replaces the strength, whatever it was
        fresh.addExplosionShake(fresh.pose.position + TVec3(c.distance, 0.0f, 0.0f), c.factor);
        EXPECT_NEAR(fresh.shakeStrength, c.strength, 1e-6f) << c.distance << " " << c.factor;
        EXPECT_EQ(fresh.shakeTime, c.time) << c.distance << " " << c.factor;
    }
    EXPECT_EQ(camera.addShake(0.5f, 2.0f), 2.0f);
    // A weaker and shorter shake changes neither the time left nor the strength.
    EXPECT_EQ(camera.addShake(0.2f, 1.0f), 2.0f);
    EXPECT_EQ(camera.shakeStrength, 0.5f);
}

TEST_F(CameraTest, scriptPoseHoldsForOneUpdateAndSnapDropsIt)
{
    camera.playerPose = TTransform(TVec3(1.0f, 2.0f, 3.0f), TQuat());
    camera.setMode(CameraMode::FirstPerson, false);
    frame();
    const TTransform scripted(TVec3(9.0f, 9.0f, 9.0f), quatAxisAngle(g_axisY, 0.5f));
    camera.overridePose = scripted;
    // Set by hand, as a script would do for each frame it controls. The update uses it up, so the
    // next frame finds no script pose.
    camera.overridePending = true;
    frame();
    EXPECT_EQ(camera.mode, CameraMode::Scripted);
    expectNear(camera.pose.position, scripted.position, 1e-6f);
    // The update after the script stops restores the replaced mode, whose pose the next one makes.
    frame();
    EXPECT_EQ(camera.mode, CameraMode::FirstPerson);
    frame();
    expectNear(camera.pose.position, camera.playerPose.position, 1e-6f);

    camera.overridePending = true;
    // With both flags set the snap wins: the script pose is dropped without ever being shown.
    camera.snap = true;
    frame();
    EXPECT_EQ(camera.mode, CameraMode::FirstPerson);
    EXPECT_FALSE(camera.overridePending);
    expectNear(camera.pose.position, camera.playerPose.position, 1e-6f);
}

TEST_F(CameraTest, levelPoseDropsThePitch)
{
    TQuat turned;
    // Yaw times pitch, written into turned. The level pose must keep the yaw of 0.3 and lose the
    // pitch of -0.7.
    quatAxisAngle(g_axisY, 0.3f).multiply(turned, quatAxisAngle(g_axisX, -0.7f));
    camera.playerPose = TTransform(TVec3(), turned);
    camera.setMode(CameraMode::FirstPerson, false);
    frame();
    expectSameRotation(camera.levelPose.rotation, quatAxisAngle(g_axisY, 0.3f), 1e-5f);
}

TEST_F(CameraTest, chaseSwingsBehindAMovingVehicleUnlessJustTurned)
{
    drivenVehicle();
    camera.setMode(CameraMode::VehicleChase, false);
    camera.chasePosition = TVec3(10.0f, 0.0f, 0.0f);  // beside the vehicle, which faces -Z
    // The z part of the unit vector from the target to the camera. As the vehicle faces -Z, 1 is
    // straight behind it, 0 beside it and -1 in front.
    auto behindness = [&] { return normalize(camera.chasePosition - camera.vehicleTarget).z; };

    frame();
    const float parked = behindness();
    for (int i = 0; i < 60; ++i)
        frame();
    EXPECT_NEAR(behindness(), parked, 1e-4f) << "a parked vehicle keeps the view where it is";

    // Driving forward at 20 m/s, with the target left at the origin, so only the swing can move
    // the camera.
    camera.setVehicleTarget(TVec3(), TVec3(0.0f, 0.0f, -20.0f));
    for (int i = 0; i < 60; ++i)
        frame();
    const float moving = behindness();
    EXPECT_GT(moving, parked + 0.1f) << "the view swings behind";

    input.onMouseMoveBy(5, 0);
    frame();
    EXPECT_EQ(camera.steerTimer, 1.0f);
    const float turned = behindness();
    frame();
    // The right side is the average swing per frame during the second of driving; straight after a
    // turn of the mouse the view must move less than that.
    EXPECT_LT(std::fabs(behindness() - turned), std::fabs(moving - parked) / 60.0f) << "no swing right after a turn";
    // With the frame above this makes 120 frames, the two seconds in which the timer runs from 1
    // down to 0.
    for (int i = 0; i < 119; ++i)
        frame();
    EXPECT_NEAR(camera.steerTimer, 0.0f, 1e-5f) << "the swing returns over two seconds";
}

TEST_F(CameraTest, hiddenVehicleGetsAnOutlineThatFollowsTheBlockedRays)
{
    Vehicle* vehicle = drivenVehicle();
    camera.setMode(CameraMode::VehicleChase, false);
    frame();
    // Taken to make sure, further down, that the camera lies beyond the wall at z = 4.
    const TVec3 eye = camera.chasePosition;
    Renderer& renderer = game.renderer;

    // Nothing between the vehicle and the camera: no outline.
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_EQ(camera.outlineAmount, 0.0f);
    EXPECT_EQ(renderer.outlines.count(), 0);

    // A wall across the whole view between them: every ray is blocked, and the alpha rises 2 per second
    // to 0.5.
    ASSERT_GT(eye.z, 6.0f);
    Shape* blocker = wall(TVec3(0.0f, 0.0f, 4.0f), TVec3(20.0f, 20.0f, 0.1f));
    float previous = camera.outlineAmount;
    // Each frame adds 2 / 60, so 0.5 is reached after 15 frames and the other five check that it
    // stays there.
    for (int i = 0; i < 20; ++i) {
        // Emptied each time, so the count shows what this one frame added.
        renderer.outlines.clear();
        frame();
        EXPECT_NEAR(camera.outlineAmount, std::min(previous + 2.0f * Dt, 0.5f), 1e-5f) << i;
        previous = camera.outlineAmount;
        // Worked out from the camera's own value, because the third frame lands almost exactly on
        // 0.1 and rounding could put it on either side.
        const bool drawn = camera.outlineAmount > 0.1f;
        ASSERT_EQ(renderer.outlines.count(), drawn ? 1 : 0) << i;
        if (drawn) {
            TArray<Shape*, 4> shapes;
            vehicle->body()->getShapes(shapes);
            // The outlines are keyed by shape, and the alpha of the stored colour carries the
            // fade.
            const auto* entry = renderer.outlines.find(shapes[0]);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->value.a, camera.outlineAmount);
        }
    }
    EXPECT_EQ(camera.outlineAmount, 0.5f);

    // The wall gone: the alpha falls back at the same rate.
    scene().physics()->sleepingTree.remove(blocker->sleepingProxy);
    blocker->sleepingProxy = TAabbTreeProxy();
    delete blocker->body();
    frame();
    EXPECT_NEAR(camera.outlineAmount, 0.5f - 2.0f * Dt, 1e-5f);
}

TEST_F(CameraTest, vehicleViewsWithoutVehicleBodyOrShapeStayFinite)
{
    struct Case { const char* name; bool vehicle, body, shape; };
    const Case cases[] = {
        {"no vehicle", false, false, false},
        {"vehicle without a body", true, false, false},
        {"body without shapes", true, true, false},
        {"body with a shape without voxels", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vehicle* vehicle = c.vehicle ? new Vehicle(scene()) : nullptr;
        if (c.body) {
            // The vehicle is not null here, since each case with a body also has a vehicle.
            Body* chassis = new Body(vehicle);
            if (c.shape)
                new Shape(chassis);
            vehicle->setup();
        }
        scene().driveVehicle(vehicle);
        for (CameraMode m : {CameraMode::VehicleChase, CameraMode::VehicleFirstPerson}) {
            camera.setMode(m, true);
            // Thirty frames outlast the 20 of a change between the vehicle views, so poses during
            // and after the blend are covered.
            for (int i = 0; i < 30; ++i)
                frame();
            EXPECT_TRUE(isFinite(camera.pose.position));
            EXPECT_TRUE(isFinite(camera.pose.rotation));
        }
        // Ends the driving before the deletion, so the scene is not left pointing at a deleted
        // vehicle.
        scene().driveVehicle(nullptr);
        delete vehicle;
    }
}

TEST_F(CameraTest, seatViewFollowsTheDriverPoint)
{
    Vehicle* vehicle = drivenVehicle();
    // Moved and turned away from the origin, so a seat left in the vehicle's own frame would show
    // as an error.
    place(*vehicle, TTransform(TVec3(30.0f, 0.0f, 0.0f), quatAxisAngle(g_axisY, 0.5f)));
    camera.setMode(CameraMode::VehicleFirstPerson, false);
    // Two seconds for the view to settle on the seat; the position below is still given 5 cm of
    // tolerance.
    for (int i = 0; i < 120; ++i)
        frame();
    TVec3 seat;
    // The driver point is in the vehicle's frame: it is turned first and then moved to give the
    // place in the world.
    vehicle->transform().rotation.rotate(seat, vehicle->driverPoint());
    seat += vehicle->transform().position;
    expectNear(camera.pose.position, seat, 0.05f);
    // Looking ahead of the vehicle: its forward axis (-Z) turned by the vehicle's rotation.
    TVec3 forward, ahead;
    camera.pose.rotation.rotate(forward, TVec3(0.0f, 0.0f, -1.0f));
    vehicle->transform().rotation.rotate(ahead, TVec3(0.0f, 0.0f, -1.0f));
    expectNear(forward, ahead, 1e-3f);
}

// The chase view aims at the seat the player sits in: the driver point in the vehicle's frame, which
// differs from the chassis body's frame by the body's place in the vehicle.
TEST_F(CameraTest, chaseTargetIsTheDriversSeat)
{
    Vehicle* vehicle = drivenVehicle(TVec3(0.5f, 1.0f, -0.5f));
    place(*vehicle, TTransform(TVec3(30.0f, 0.0f, 0.0f), quatAxisAngle(g_axisY, 0.5f)));
    // The body is put well away from the vehicle's pose, so a target worked out in the body's
    // frame would miss the seat.
    vehicle->body()->transform = TTransform(TVec3(31.0f, 0.5f, 2.0f), quatAxisAngle(g_axisY, 1.5f));
    vehicle->body()->velocity = TVec3(1.0f, 0.0f, 0.0f);
    insideOf(game.game).input = &input;
    // Goes through the game instead of frame(), because drawing the world is what hands the camera
    // its target, the velocity and the chase mode checked below.
    game.game.drawWorld();
    TVec3 seat;
    vehicle->transform().rotation.rotate(seat, vehicle->driverPoint());
    seat += vehicle->transform().position;
    expectNear(camera.vehicleTarget, seat, 1e-4f);
    expectNear(camera.vehicleVelocity, vehicle->body()->velocity, 1e-6f);
    EXPECT_EQ(camera.mode, CameraMode::VehicleChase);
    // The player sits where the camera aims.
    game.player.update(Dt);
    // The eye pose is expected 1 m below the driver point.
    expectNear(game.player.pose.eye.position, seat - TVec3(0.0f, 1.0f, 0.0f), 1e-4f);
    scene().driveVehicle(nullptr);
}

class CameraMapTest : public CameraTest
{
protected:
    CameraMapTest()
    {
        scene().setSize(TVec3(400.0f, 30.0f, 300.0f));
        camera.setMode(CameraMode::Map, false);
        // More than three seconds, enough for the map to finish opening before a test measures it.
        for (int i = 0; i < 200; ++i)
            frame();
    }
};

TEST_F(CameraMapTest, heightLimitComesFromTheViewAndTheLevel)
{
    // A 90° horizontal view over 800 × 600: tangents 1 and 0.75; 400 / 1 and 300 / 0.75, times 0.48.
    EXPECT_NEAR(camera.mapMaxHeight, 192.0f, 0.5f);
    // Runs into both limits and moves between them; the height must stay between 25 m and the
    // limit of the level.
    for (int wheel : {-1000, 3, 1000, -2, -50}) {
        input.onMouseWheel(wheel);
        frame();
        EXPECT_GE(camera.mapHeight, 25.0f) << wheel;
        EXPECT_LE(camera.mapHeight, camera.mapMaxHeight) << wheel;
    }
}

TEST_F(CameraMapTest, dragKeepsTheCentreWhereTheLevelFillsTheView)
{
    // Pressed once and never released, so each move below continues the same drag.
    input.onMouseDown(1);
    // The huge moves push the centre against its limits on both sides, and the last one moves it
    // by an ordinary amount.
    for (int dx : {100000, -200000, 50}) {
        input.onMouseMoveBy(dx, -dx);
        frame();
        EXPECT_GE(camera.mapCentre.x, camera.mapCentreMin.x - 1e-3f);
        EXPECT_LE(camera.mapCentre.x, camera.mapCentreMax.x + 1e-3f);
        EXPECT_GE(camera.mapCentre.z, camera.mapCentreMin.z - 1e-3f);
        EXPECT_LE(camera.mapCentre.z, camera.mapCentreMax.z + 1e-3f);
    }
    // Half the level's width less half the view's, which is the height times a tangent of 1: at 50
    // m the centre may go to 150.
    EXPECT_NEAR(camera.mapCentreMax.x, 200.0f - camera.mapHeight, 1e-2f);

    // A pressed interface item or a pause stops the drag.
    const TVec3 held = camera.mapCentre;
    game.hud.pressedItemId = "button";
    input.onMouseMoveBy(20, 0);
    frame();
    // The button is still down, so the pressed item alone keeps the centre where it was.
    EXPECT_EQ(camera.mapCentre.x, held.x);
}

TEST_F(CameraMapTest, zoomKeepsTheGroundPointUnderTheMouse)
{
    input.onMouseMoveTo(650, 120);
    TVec3 ray;
    // Brings the view up to the current pose, which frame() leaves one update behind; the ray
    // would otherwise belong to the earlier view.
    insideOf(game.game).worldView.setViewFromPose(camera.pose.position, camera.pose.rotation);
    game.game.worldView().screenRayDirection(ray, TVec2(650.0f, 120.0f), 800, 600);
    ASSERT_LT(ray.y, 0.0f);
    // Follows the ray down to y = 0. The ray has to point downwards for this, hence the assertion
    // above.
    const TVec3 ground = camera.pose.position + ray * (camera.pose.position.y / -ray.y);

    for (int wheel : {2, -1}) {
        input.onMouseWheel(wheel);
        frame();
        // Uses the map's centre and height, not the pose, so the check needs no wait for the pose
        // to follow. The ray stays the same because zooming only moves the camera.
        const TVec3 eye = camera.mapCentre + TVec3(0.0f, camera.mapHeight, 0.0f);
        expectNear(eye + ray * (eye.y / -ray.y), ground, 0.05f);
        for (int i = 0; i < 200; ++i)
            frame();
    }
}

TEST_F(CameraMapTest, focusMovesTheCentreInHalfASecond)
{
    game.registry.setString("game.map.focus", "0 0 0");
    frame();
    EXPECT_EQ(camera.mapFocusBlend, 1.0f) << "a zero focus starts no move";

    game.registry.setString("game.map.focus", "40 7 -20");
    // A quarter of a second, half of the move, so the centre must be clearly away from both ends.
    for (int i = 0; i < 15; ++i)
        frame();
    EXPECT_GT(camera.mapCentre.x, 5.0f);
    EXPECT_LT(camera.mapCentre.x, 35.0f);
    // Makes 31 frames in all, one more than the half second needs. The focus height of 7 is
    // dropped: the centre stays at y = 0.
    for (int i = 0; i < 16; ++i)
        frame();
    EXPECT_EQ(camera.mapFocusBlend, 1.0f);
    expectNear(camera.mapCentre, TVec3(40.0f, 0.0f, -20.0f), 1e-3f);

    // Text that is not a finite number reads as 0 and never reaches the pose.
    game.registry.setString("game.map.focus", "nan inf 3");
    for (int i = 0; i < 40; ++i)
        frame();
    EXPECT_TRUE(isFinite(camera.mapCentre));
    EXPECT_TRUE(isFinite(camera.pose.position));
}

TEST_F(CameraTest, theMapOverASmallLevelOpensLowEnoughToFillTheViewAroundItsCentre)
{
    // A 30 m level: the map opens at 50 m, whose view is wider than the level.
    scene().setSize(TVec3(30.0f, 10.0f, 30.0f));
    // At 14.4 m the view reaches 14.4 m to each side in x and 10.8 m in z, which leaves the centre
    // 0.6 m and 4.2 m of play. The chosen point lies inside that and must not be moved.
    camera.setMapCentre(TVec3(0.3f, 0.0f, -0.2f));
    camera.setMode(CameraMode::Map, false);
    for (int i = 0; i < 200; ++i)
        frame();
    // 90° over 800 × 600: the level fits at min(30 / 1, 30 / 0.75) × 0.48 m.
    EXPECT_NEAR(camera.mapHeight, 14.4f, 0.01f);
    // A view wider than the level would turn these ranges around and leave no valid centre.
    EXPECT_LE(camera.mapCentreMin.x, camera.mapCentreMax.x);
    EXPECT_LE(camera.mapCentreMin.z, camera.mapCentreMax.z);
    expectNear(camera.mapCentre, TVec3(0.3f, 0.0f, -0.2f), 1e-4f);
    expectNear(camera.pose.position, TVec3(0.3f, 14.4f, -0.2f), 0.02f);
}

TEST_F(CameraTest, mapOnADegenerateViewStaysFinite)
{
    // No window size and the default (non-perspective) projection: the half-angle tangents would be
    // NaN or infinite without their guards.
    insideOf(game.game).width = 0;
    insideOf(game.game).height = 0;
    scene().setSize(TVec3(100.0f, 30.0f, 60.0f));
    camera.setMode(CameraMode::Map, true);
    for (int i = 0; i < 60; ++i) {
        // Steps through -1, 0 and 1, so zooming runs both ways on the bad view.
        input.onMouseWheel(i % 3 - 1);
        // Called directly because frame() would put a proper perspective projection in place.
        camera.update(Dt, input);
        input.beginFrame();
        ASSERT_TRUE(std::isfinite(camera.mapMaxHeight)) << i;
        ASSERT_TRUE(isFinite(camera.pose.position)) << i;
        ASSERT_TRUE(isFinite(camera.pose.rotation)) << i;
    }
}

TEST_F(CameraTest, rotationStaysUnitAndFiniteUnderRandomInput)
{
    drivenVehicle();
    scene().setSize(TVec3(80.0f, 20.0f, 80.0f));
    // The fixed seed repeats the same input on every run, so a failing step number can be found
    // again.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> modeOf(1, 7), move(-300, 300), wheelOf(-3, 3), button(1, 3);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 4000; ++i) {
        // A new mode every 50 frames, by turns with a blend and without one.
        if (i % 50 == 0)
            camera.setMode(CameraMode(modeOf(random)), i % 100 == 0);
        if (i % 7 == 0)
            camera.addShake(unit(random) + 1.0f, 0.5f);
        // Script poses come at a different interval, so they also fall into the middle of blends
        // and shakes.
        if (i % 13 == 0) {
            camera.overridePose = TTransform(TVec3(unit(random), 2.0f, unit(random)), quatAxisAngle(g_axisY, unit(random)));
            camera.overridePending = true;
        }
        camera.setVehicleTarget(TVec3(unit(random), 0.0f, unit(random)) * 5.0f, TVec3(unit(random), 0.0f, unit(random)) * 20.0f);
        TQuat look;
        // Any heading almost all the way round, with a pitch of up to 1.5 radians, just short of
        // straight up or down.
        quatAxisAngle(g_axisY, 3.0f * unit(random)).multiply(look, quatAxisAngle(g_axisX, 1.5f * unit(random)));
        camera.setPlayerPose(TTransform(TVec3(unit(random), 1.7f, unit(random)), look), TVec3());
        input.onMouseMoveBy(move(random), move(random));
        input.onMouseWheel(wheelOf(random));
        input.onMouseDown(button(random));
        // Frame times vary from half to one and a half of the usual length.
        frame(Dt * (1.0f + unit(random) * 0.5f));
        // Buttons are pressed above but never released, so the input is reset here before the next
        // step.
        input.clear();
        const TQuat& q = camera.pose.rotation;
        ASSERT_TRUE(isFinite(camera.pose.position)) << i;
        // The squared length of the rotation, which is 1 for a unit quaternion. A NaN fails this
        // check as well.
        ASSERT_NEAR(dot(q, q), 1.0f, 1e-3f) << i;
    }
}
