// Vehicles on a voxel floor whose top is at y = 0: set-up from hand-built entities, the suspension at rest,
// driving, braking and steering through the driver's keys, the scene file, damaged payloads, parts deleted
// under a running vehicle, boats, and a crane's hook.
#include "../physics/PhysicsTestScene.h"
#include "support/CapturedOutput.h"
#include "support/GameTestAccess.h"
#include "support/VehicleTestAccess.h"

#include "audio/SoundManager.h"
#include "core/streams/TMemoryStream.h"
#include "gameplay/Light.h"
#include "gameplay/Location.h"
#include "gameplay/Vehicle.h"
#include "gameplay/Water.h"
#include "gameplay/Wheel.h"
#include "physics/Joint.h"
#include "platform/Input.h"
#include "platform/InputKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace {

// The car: a 1.6 × 0.4 × 3 m chassis, wheels of 0.8 m across and 0.2 m wide at x = ±0.9, z = ±1.1, 0.3 m
// below the chassis origin, with 0.2 m of travel each way; rear wheel drive, front steering.
constexpr float WheelRadius = 0.4f;
constexpr float WheelBelow = 0.3f;
constexpr float TravelMin = -0.2f, TravelMax = 0.2f;
constexpr float Wheelbase = 2.2f;

class VehicleTest : public PhysicsTestScene
{
protected:
    VehicleTest()
    {
        insideOf(game.game).gameTime = 1.0f;
        // A 40 m × 40 m floor of 0.2 m voxels, 0.4 m thick, top at y = 0.
        floor = new Body(scene());
        floor->transform.position = TVec3(-20.0f, -0.4f, -20.0f);
        voxelShape(floor, 200, 2, 200, indexOfKind(MaterialMasonry), TTransform(), 0.2f);
        finish(floor, false);
    }

    // A vehicle whose chassis origin stands at position; wheels only for a car. A tricycle has one front
    // wheel on the centre line instead of two, so that its steering has one rolling centre.
    // A boat's propeller, when given, is a location at that point of the vehicle's frame.
    Vehicle* makeVehicle(const TVec3& position, bool car, bool tricycle = false, const TVec3& propeller = TVec3())
    {
        // The vehicle's frame lies 0.5 m below its chassis origin, as a level places it on the ground.
        Vehicle* vehicle = new Vehicle(scene());
        VehicleSettings settings = vehicle->settings();
        settings.soundPreset = "car";
        const TVec3 frame = position - TVec3(0.0f, 0.5f, 0.0f);
        vehicle->configure(TTransform(frame, TQuat()), settings);
        Body* chassis = new Body(vehicle);
        chassis->transform.position = position;
        TTransform local;
        local.position = TVec3(-0.8f, -0.2f, -1.5f);
        voxelShape(chassis, 16, 4, 30, indexOfKind(MaterialMetal), local);
        if (car) {
            for (int i = tricycle ? 1 : 0; i < 4; i++) {
                const float x = i == 1 && tricycle ? 0.0f : i % 2 ? 0.9f : -0.9f, z = i < 2 ? -1.1f : 1.1f;
                Wheel* wheel = new Wheel(chassis);
                wheel->transform.position = position + TVec3(x, -WheelBelow, z);
                wheel->travel = TVec2(TravelMin, TravelMax);
                wheel->steer = i < 2 ? 1.0f : 0.0f;
                wheel->drive = i < 2 ? 0.0f : 1.0f;
                TTransform shapeLocal;
                shapeLocal.position = TVec3(x - 0.1f, -WheelBelow - WheelRadius, z - WheelRadius);
                voxelShape(wheel, 2, 8, 8, indexOfKind(MaterialPlastic), shapeLocal);
            }
        }
        Location* seat = new Location(chassis);
        seat->transform.position = position + TVec3(-0.4f, 0.8f, 0.2f);
        seat->setTag("player", "");
        if (lengthSquared(propeller) > 0.0f) {
            Location* screw = new Location(chassis);
            screw->transform.position = frame + propeller;
            screw->setTag("propeller", "");
        }
        vehicle->setup();
        finish(chassis, true);
        return vehicle;
    }

    // Frames of one fixed step each with keys held, as the game runs them: input, vehicle step, physics.
    void frames(Vehicle& vehicle, int count, std::initializer_list<int> keys = {})
    {
        for (int i = 0; i < count; i++) {
            Input input;
            input.beginFrame();
            for (int key : keys)
                input.onKeyDown(key);
            vehicle.handleInput(stepLength, input);
            vehicle.update(stepLength);
            run(1);
            insideOf(game.game).gameTime += stepLength;
        }
    }
    // Fixed steps without the driver's keys: the drive and brake stay as they are.
    void steps(Vehicle& vehicle, int count)
    {
        for (int i = 0; i < count; i++) {
            vehicle.update(stepLength);
            run(1);
        }
    }
    static float speedOf(const Vehicle& vehicle) { return length(vehicle.body()->velocity); }
    // Damage as a hole leaves it: the first share of the chassis's solid voxels gone.
    void removeVoxels(Vehicle& vehicle, float share)
    {
        TArray<Shape*, 16> shapes;
        vehicle.body()->getShapes(shapes);
        VoxelVolume& volume = *shapes[0]->volume;
        int gone = int(std::lround(share * float(volume.voxelCount)));
        for (int i = 0; i < volume.sizeX * volume.sizeY * volume.sizeZ && gone > 0; i++) {
            if (volume.voxels[i] != 0) {
                volume.voxels[i] = 0;
                gone--;
            }
        }
        volume.updateFaceFlags(*volume.palette(*game.paletteStore));
    }
    // A level setting given anew, as a vehicle element gives it, on a vehicle already set up.
    static void setTopSpeed(Vehicle& vehicle, float topSpeed)
    {
        VehicleSettings settings = vehicle.settings();
        settings.topSpeed = topSpeed;
        vehicle.configure(vehicle.transform(), settings);
    }

    Body* floor = nullptr;
};

TEST_F(VehicleTest, SetupFindsWheelsAndPoints)
{
    Vehicle* car = makeVehicle(TVec3(0.0f, 1.0f, 0.0f), true);
    ASSERT_EQ(car->wheels().count(), 4);
    ASSERT_NE(car->body(), nullptr);
    EXPECT_EQ(car->bodies().count(), 1);
    for (const Wheel* wheel : car->wheels()) {
        EXPECT_EQ(wheel->vehicle, car);
        EXPECT_EQ(wheel->body, car->body());
        ASSERT_NE(wheel->wheelBody, nullptr);
        EXPECT_EQ(wheel->shape->body(), wheel->wheelBody);
        EXPECT_FALSE(wheel->shape->flags & ShapeCollide);
        EXPECT_NEAR(wheel->radius, WheelRadius, 1e-5f);
        EXPECT_NEAR(wheel->width, 0.2f, 1e-5f);
        EXPECT_NEAR(std::fabs(wheel->sideOffset), 0.2f, 1e-5f);
        EXPECT_NEAR(wheel->restDepth, WheelBelow, 1e-5f);
    }
    EXPECT_NEAR(car->driverPoint().y, 1.3f, 1e-5f);
    EXPECT_EQ(scene().entitiesOfType(EntityLocation).count(), 0);
    EXPECT_NEAR(insideOf(*car).reverseTopSpeed, 8.333334f, 1e-4f);
    EXPECT_EQ(insideOf(*car).brake, 1.0f);  // parked
}

TEST_F(VehicleTest, EnteringAndLeavingSwitchLampsBrakeAndSounds)
{
    Vehicle* car = makeVehicle(TVec3(0.0f, 0.85f, 0.0f), true);
    Light* lamp = new Light(car->body());
    ASSERT_NE(insideOf(*car).sounds, nullptr);
    game.giveVariant(insideOf(*car).sounds->ignition);
    game.giveVariant(insideOf(*car).sounds->turnOff);
    const VoxelVolume& paint = *car->wheels()[0]->shape->volume;
    const auto lampsLit = [&] { return paint.emissiveScale[0] == 255 && paint.emissiveScale[4] == 255; };

    car->enter();
    EXPECT_TRUE(car->driven() && lamp->enabled && lampsLit());
    EXPECT_GT(insideOf(*car).sounds->ignition.lastVolume, 0.0f);
    EXPECT_EQ(insideOf(*car).ignitionTimer, 1.0f);
    car->exit();
    EXPECT_FALSE(car->driven() || lamp->enabled || lampsLit());
    EXPECT_EQ(insideOf(*car).brake, 1.0f);
    EXPECT_GT(insideOf(*car).sounds->turnOff.lastVolume, 0.0f);

    // A dead vehicle goes quiet; one tagged "nodrive" rolls freely when left.
    insideOf(*car).sounds->turnOff.lastVolume = 0.0f;
    insideOf(*car).sounds->turnOff.lastFrame -= 1000;
    car->setTag("nodrive", "");
    car->takeReferenceVoxelCount();
    car->enter();
    removeVoxels(*car, 0.6f);
    Input input;
    input.beginFrame();
    car->handleInput(stepLength, input);
    ASSERT_EQ(car->health(), 0.0f);
    car->exit();
    EXPECT_EQ(insideOf(*car).sounds->turnOff.lastVolume, 0.0f);
    EXPECT_EQ(insideOf(*car).brake, 0.0f);
}

TEST_F(VehicleTest, HealthFollowsTheChassisVoxelsAndNeverRises)
{
    struct Case
    {
        bool car;
        float left;  // share of the chassis voxels left
        float health;
    };
    // A car is dead at half of its chassis voxels, a boat at 70 %.
    for (const Case c : {Case{true, 0.75f, 0.5f}, Case{false, 0.85f, 0.5f}, Case{true, 0.4f, 0.0f}}) {
        SCOPED_TRACE(testing::Message() << c.car << " " << c.left);
        Vehicle* vehicle = makeVehicle(TVec3(0.0f, 0.85f, 0.0f), c.car);
        vehicle->takeReferenceVoxelCount();
        removeVoxels(*vehicle, 1.0f - c.left);
        vehicle->enter();
        Input input;
        input.beginFrame();
        vehicle->handleInput(stepLength, input);
        EXPECT_NEAR(vehicle->health(), c.health, 0.01f);
        // More voxels than at the start (a repaint, a file's count) never heal it.
        vehicle->takeReferenceVoxelCount();
        vehicle->handleInput(stepLength, input);
        EXPECT_NEAR(vehicle->health(), c.health, 0.01f);
        delete vehicle;
    }
}

TEST_F(VehicleTest, RestsOnItsSpringsAtTheHeightTheyGive)
{
    Vehicle* car = makeVehicle(TVec3(0.0f, 0.85f, 0.0f), true);
    steps(*car, 90);
    float lowest = 1e9f;
    for (int i = 0; i < 30; i++) {
        steps(*car, 1);
        lowest = std::min(lowest, car->body()->transform.position.y);
    }
    // Each of the four spring rows holds at most range × compression × mass × 40 × spring × dt: at rest
    // they carry the weight, so the spring's length is g / (4 × 40 × spring) in every wheel.
    const float expected = 10.0f / (4.0f * 40.0f * car->spring());
    for (const Wheel* wheel : car->wheels()) {
        EXPECT_TRUE(wheel->onGround);
        EXPECT_NEAR((TravelMax - TravelMin) * wheel->compression, expected, 0.01f);
    }
    const float height = WheelRadius + WheelBelow - TravelMin - expected;
    EXPECT_NEAR(car->body()->transform.position.y, height, 0.02f);
    EXPECT_GT(lowest, height - 0.03f);
    EXPECT_LT(speedOf(*car), 0.05f);
}

TEST_F(VehicleTest, TheDriverSitsAtTheSeatAsTheCarMoves)
{
    Vehicle* car = makeVehicle(TVec3(0.0f, 0.85f, 0.0f), true);
    setTopSpeed(*car, 5.0f);
    scene().driveVehicle(car);
    car->enter();
    frames(*car, 60, {KeyCode::Up});
    // The player sits in the vehicle its world drives (and adds nothing to a step while it drives).
    game.player.joinWorld(&scene());
    game.player.update(stepLength);
    // The seat location was 0.8 m above the chassis origin: the feet are 1 m below it.
    TVec3 seat;
    car->body()->transform.rotation.rotate(seat, TVec3(-0.4f, 0.8f, 0.2f));
    seat += car->body()->transform.position;
    EXPECT_LT(distance(game.player.pose.transform.position + TVec3(0.0f, 1.0f, 0.0f), seat), 0.02f);
    EXPECT_LT(car->body()->transform.position.z, -0.5f);
}

TEST_F(VehicleTest, AcceleratesToItsTopSpeedAndBrakesToAStop)
{
    Vehicle* car = makeVehicle(TVec3(0.0f, 0.85f, 15.0f), true);
    setTopSpeed(*car, 10.0f);
    car->enter();
    frames(*car, 30);
    // Forward is -Z. The speed climbs without passing the top speed.
    float previous = 0.0f;
    bool rising = true;
    for (int i = 0; i < 180; i++) {
        frames(*car, 1, {KeyCode::Up});
        const float speed = insideOf(*car).forwardSpeed();
        if (i > 60 && speed < previous - 0.05f)
            rising = false;
        previous = speed;
        EXPECT_LE(speed, car->settings().topSpeed * 1.02f);
    }
    EXPECT_TRUE(rising);
    EXPECT_GT(insideOf(*car).forwardSpeed(), car->settings().topSpeed * 0.9f);
    EXPECT_EQ(insideOf(*car).gear, Vehicle::GearForward);
    EXPECT_LT(car->body()->transform.position.z, 5.0f);
    EXPECT_NEAR(car->body()->transform.position.x, 0.0f, 0.3f);

    // The brake, the back key held while the car runs forward: stopped within 3 s.
    frames(*car, 1, {KeyCode::Down});
    EXPECT_EQ(insideOf(*car).gear, Vehicle::GearBraking);
    EXPECT_EQ(insideOf(*car).brake, 1.0f);
    for (int i = 0; i < 180 && speedOf(*car) >= 0.1f; i++)
        frames(*car, 1, {KeyCode::Down});
    EXPECT_LT(speedOf(*car), 0.1f);
}

TEST_F(VehicleTest, SteersACircleOfTheRadiusItsAnglePredicts)
{
    Vehicle* car = makeVehicle(TVec3(0.0f, 0.85f, 0.0f), true, true);
    setTopSpeed(*car, 3.0f);
    car->enter();
    frames(*car, 240, {KeyCode::Up, KeyCode::Left});
    EXPECT_NEAR(car->steering(), insideOf(*car).maxSteerAngle, 1e-4f);
    // At the chassis origin, midway between the axles: rear axle radius L / tan(angle), then half the
    // wheelbase sideways.
    const float rear = Wheelbase / std::tan(insideOf(*car).maxSteerAngle);
    const float predicted = std::sqrt(rear * rear + 0.25f * Wheelbase * Wheelbase);
    // Coasting, so that no wheel pushes harder than another.
    frames(*car, 20, {KeyCode::Left});
    float radius = 0.0f;
    for (int i = 0; i < 30; i++) {
        frames(*car, 1, {KeyCode::Left});
        radius += speedOf(*car) / std::fabs(car->body()->angularVelocity.y) / 30.0f;
    }
    EXPECT_GT(car->body()->angularVelocity.y, 0.0f);  // left: counter-clockwise seen from above
    EXPECT_NEAR(radius, predicted, 0.08f * predicted);
}

TEST_F(VehicleTest, RoundTripsThroughASceneFile)
{
    Vehicle* car = makeVehicle(TVec3(0.0f, 0.85f, 0.0f), true);
    VehicleSettings settings = car->settings();
    settings.topSpeed = 12.0f;
    settings.difflock = 0.5f;
    car->configure(car->transform(), settings);
    car->setTag("car", "");
    steps(*car, 60);
    const float height = car->body()->transform.position.y;
    car->takeReferenceVoxelCount();
    insideOf(*car).health = 0.75f;

    TMemoryStream file;
    ASSERT_TRUE(scene().writeBin(file));
    scene().clear();
    game.paletteStore->clear();
    bool read = false;
    printedBy([&] { read = scene().readBin(file); });
    ASSERT_TRUE(read);
    ASSERT_EQ(scene().entitiesOfType(EntityVehicle).count(), 1);
    Vehicle* loaded = static_cast<Vehicle*>((scene().entitiesOfType(EntityVehicle))[0]);
    EXPECT_TRUE(loaded->hasTag("car"));
    EXPECT_EQ(loaded->settings().topSpeed, 12.0f);
    EXPECT_EQ(loaded->settings().difflock, 0.5f);
    EXPECT_EQ(loaded->settings().soundPreset, TString("car"));
    EXPECT_NEAR(loaded->driverPoint().y, 1.3f, 1e-5f);
    ASSERT_NE(loaded->body(), nullptr);
    ASSERT_EQ(loaded->bodies().count(), 1);
    EXPECT_EQ(loaded->bodies()[0], loaded->body());
    EXPECT_EQ(insideOf(*loaded).referenceVoxelCount, 16 * 4 * 30);
    EXPECT_EQ(loaded->health(), 0.75f);
    // The wheel bodies are entities of the file, not made again.
    EXPECT_EQ(scene().entitiesOfType(EntityWheel).count(), 4);
    EXPECT_EQ(scene().entitiesOfType(EntityBody).count(), 1 + 1 + 4);
    ASSERT_EQ(loaded->wheels().count(), 4);
    for (const Wheel* wheel : loaded->wheels()) {
        ASSERT_NE(wheel, nullptr);
        EXPECT_EQ(wheel->vehicle, loaded);
        EXPECT_EQ(wheel->body, loaded->body());
        ASSERT_NE(wheel->shape, nullptr);
        EXPECT_EQ(wheel->shape->body(), wheel->wheelBody);
        EXPECT_NEAR(wheel->radius, WheelRadius, 1e-5f);
    }
    // It settles back onto its springs from the saved pose.
    steps(*loaded, 60);
    EXPECT_NEAR(loaded->body()->transform.position.y, height, 0.02f);
}

TEST_F(VehicleTest, ASceneFileCutShortFailsWithoutHarm)
{
    makeVehicle(TVec3(0.0f, 0.85f, 0.0f), true);
    TMemoryStream file;
    ASSERT_TRUE(scene().writeBin(file));
    const std::string whole(reinterpret_cast<const char*>(file.data()), size_t(file.size()));
    // The entity records come last: cuts every few bytes through the vehicle's, the wheels' and their
    // bodies' and shapes' records.
    ASSERT_GT(whole.size(), 3000u);
    for (size_t length = whole.size() - 3000; length < whole.size(); length += 23) {
        SCOPED_TRACE(length);
        scene().clear();
        game.paletteStore->clear();
        TMemoryStream cut;
        cut.write(whole.data(), length);
        bool read = true;
        printedBy([&] { read = scene().readBin(cut); });
        EXPECT_FALSE(read);
        EXPECT_EQ(scene().entitiesOfType(EntityVehicle).count(), 0);
    }
}

TEST_F(VehicleTest, DamagedPayloadsFailWithoutHarm)
{
    // Counts that no vehicle holds fail the read before anything is sized by them.
    for (const int32_t count : {-1, 1 << 30}) {
        SCOPED_TRACE(count);
        TMemoryStream bytes;
        BinaryWriter writer(&bytes);
        writer.writeUint8(0);
        writer.writeEntity(nullptr);
        writer.writeTransform(TTransform());
        writer.writeTransform(TTransform());
        writer.writeInt32(count);
        BinaryReader reader(&bytes);
        Vehicle vehicle(scene());
        vehicle.readState(reader);
        EXPECT_TRUE(reader.failed());
        EXPECT_EQ(vehicle.wheels().count(), 0);
        reader.discardFixups();
    }
    // An engine sound that would name a path elsewhere plays the medium engine.
    {
        Vehicle written(scene());
        VehicleSettings settings;
        settings.soundPreset = "../../x";
        written.configure(TTransform(), settings);
        TMemoryStream bytes;
        BinaryWriter writer(&bytes);
        written.writeState(writer);
        BinaryReader reader(&bytes);
        Vehicle vehicle(scene());
        printedBy([&] { vehicle.readState(reader); });
        EXPECT_FALSE(reader.failed());
        EXPECT_EQ(vehicle.settings().soundPreset, TString("medium"));
    }
}

TEST_F(VehicleTest, WheelsWithoutSizeOrTravelStayFinite)
{
    Vehicle* car = makeVehicle(TVec3(0.0f, 0.85f, 0.0f), true);
    car->wheels()[0]->radius = 0.0f;
    car->wheels()[1]->radius = NAN;
    car->wheels()[2]->travel = TVec2(0.0f, 0.0f);
    car->enter();
    frames(*car, 90, {KeyCode::Up});
    EXPECT_TRUE(isFinite(car->body()->transform.position));
    EXPECT_TRUE(isFinite(car->body()->velocity));
    for (const Wheel* wheel : car->wheels()) {
        EXPECT_TRUE(std::isfinite(wheel->spin));
        EXPECT_TRUE(std::isfinite(wheel->compression));
    }
}

TEST_F(VehicleTest, DeletedPartsLeaveTheVehicle)
{
    Vehicle* car = makeVehicle(TVec3(0.0f, 0.85f, 0.0f), true);
    car->enter();
    Wheel* gone = car->wheels()[1];
    scene().deleteEntity(gone);
    frames(*car, 10, {KeyCode::Up});
    EXPECT_EQ(car->wheels().count(), 3);
    // A wheel's shape goes: the wheel stays, inert without it.
    scene().deleteEntity(car->wheels()[0]->shape);
    EXPECT_EQ(car->wheels()[0]->shape, nullptr);
    frames(*car, 10, {KeyCode::Up});
    // A scene file may hang a wheel on a body anywhere: that body going is noticed as well.
    Body* elsewhere = voxelBody(TVec3(5.0f, 0.0f, 5.0f), 2, 2, 2, MaterialWood, true);
    car->wheels()[1]->body = elsewhere;
    scene().deleteEntity(elsewhere);
    EXPECT_EQ(car->wheels()[1]->body, nullptr);
    frames(*car, 10, {KeyCode::Up});
    // Without its chassis the vehicle is inert.
    scene().deleteEntity(car->body());
    EXPECT_EQ(car->body(), nullptr);
    EXPECT_EQ(car->wheels().count(), 0);
    frames(*car, 10, {KeyCode::Up});
}

TEST(VehicleGears, FollowTheThrottleAndTheSpeed)
{
    struct Case
    {
        float throttle;
        int32_t before;
        float forwardSpeed;
        int32_t after;
    };
    const Case cases[] = {
        {1, Vehicle::GearForward, 0.0f, Vehicle::GearForward},
        {1, Vehicle::GearIdle, -10.0f, Vehicle::GearForward},
        {1, Vehicle::GearReverse, -4.0f, Vehicle::GearForward},
        {1, Vehicle::GearReverse, -6.0f, Vehicle::GearBraking},
        {1, Vehicle::GearBraking, -6.0f, Vehicle::GearBraking},
        {0, Vehicle::GearBraking, 3.0f, Vehicle::GearIdle},
        {0, Vehicle::GearForward, 3.0f, Vehicle::GearForward},
        {0, Vehicle::GearReverse, -3.0f, Vehicle::GearReverse},
        {-1, Vehicle::GearReverse, 3.0f, Vehicle::GearReverse},
        {-1, Vehicle::GearForward, 6.0f, Vehicle::GearBraking},
        {-1, Vehicle::GearForward, 4.0f, Vehicle::GearReverse},
        {-1, Vehicle::GearBraking, 0.5f, Vehicle::GearBraking},
        {-1, Vehicle::GearBraking, 0.4f, Vehicle::GearReverse},
        {-1, Vehicle::GearIdle, 6.0f, Vehicle::GearReverse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.throttle << " " << c.before << " " << c.forwardSpeed);
        EXPECT_EQ(Vehicle::nextGear(c.throttle, c.before, c.forwardSpeed), c.after);
    }
}

TEST(VehicleTyres, GripCurve)
{
    struct Case
    {
        float x, expected;
    };
    // Both curves: the slip ratio (0.1, 0.1, 0.6, 0.85) and the slip angle in degrees (10, 20, 50, 0.85).
    for (const float scale : {0.01f, 100.0f}) {
        const float rise = 10.0f * scale, plateau = 10.0f * scale, fall = 50.0f * scale + (scale < 1.0f ? 0.1f : 0.0f);
        const Case cases[] = {{0.0f, 0.0f}, {rise * 0.5f, 0.5f}, {rise, 1.0f}, {rise + plateau, 1.0f},
                              {rise + plateau + fall * 0.5f, 0.925f}, {rise + plateau + fall, 0.85f},
                              {1000.0f * scale, 0.85f}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.x);
            EXPECT_NEAR(tyreGripCurve(c.x, rise, plateau, fall, 0.85f), c.expected, 1e-5f);
        }
    }
}

TEST_F(VehicleTest, ABoatTurnsButHasNoThrustOutOfWater)
{
    Vehicle* boat = makeVehicle(TVec3(0.0f, 5.0f, 0.0f), false);
    ASSERT_EQ(boat->wheels().count(), 0);
    VehicleSettings settings = boat->settings();
    settings.steerAssist = 1.0f;
    boat->configure(boat->transform(), settings);
    insideOf(*boat).drive = 1.0f;
    insideOf(*boat).steering = 0.3f;
    boat->body()->velocity = TVec3(0.0f, 0.0f, -3.0f);
    run(1);
    EXPECT_GT(boat->body()->angularVelocity.y, 0.01f);
    EXPECT_NEAR(boat->body()->velocity.z, -3.0f, 1e-3f);
    EXPECT_NEAR(boat->body()->velocity.x, 0.0f, 1e-3f);
}

TEST_F(VehicleTest, ABoatFloatsAndMovesForward)
{
    // Water 2 m deep over the floor, its surface at y = 2.
    Water* water = new Water(scene());
    water->transform.position = TVec3(0.0f, 2.0f, 0.0f);
    water->depth = 2.0f;
    for (const TVec2& corner : {TVec2(-20.0f, -20.0f), TVec2(20.0f, -20.0f), TVec2(20.0f, 20.0f), TVec2(-20.0f, 20.0f)})
        water->outline.append(corner);
    water->buildMesh();
    float depth = 0.0f;
    ASSERT_TRUE(water->getDepth(TVec3(0.0f, 1.0f, 0.0f), &depth));
    Vehicle* boat = makeVehicle(TVec3(0.0f, 2.0f, 0.0f), false, false, TVec3(0.0f, -0.2f, 1.5f));
    boat->enter();
    for (int i = 0; i < 240; i++) {
        Input input;
        input.beginFrame();
        input.onKeyDown(KeyCode::Up);
        boat->handleInput(stepLength, input);
        boat->update(stepLength);
        for (Entity* e : scene().entitiesOfType(EntityWater))
            static_cast<Water*>(e)->update(stepLength);
        run(1);
    }
    EXPECT_GT(boat->body()->transform.position.y, 1.2f);
    EXPECT_LT(boat->body()->transform.position.z, -1.0f);
}

TEST_F(VehicleTest, ACraneHookLiftsACrateAndDropsIt)
{
    Vehicle* crane = makeVehicle(TVec3(0.0f, 0.2f, 0.0f), false);
    crane->setTag("crane", "");
    // The hook hangs from a body of the crane that the test moves by hand, 1.45 m ahead of the chassis.
    Body* arm = new Body(crane);
    arm->transform.position = TVec3(0.0f, 0.8f, -3.0f);
    Shape* hook = voxelShape(arm, 2, 2, 2, indexOfKind(MaterialMetal));
    hook->setTag("hook", "");
    finish(arm, false);
    Light* lamp = new Light(hook);
    // A 0.4 m crate on the floor under the hook point.
    Body* crate = voxelBody(TVec3(-0.1f, 0.0f, -3.1f), 4, 4, 4, MaterialWood, true);
    crane->enter();
    const auto press = [&] {
        Input input;
        input.beginFrame();
        input.onKeyDown(' ');
        crane->handleInput(stepLength, input);
    };
    const auto hookJoint = [&]() -> Joint* {
        for (Entity* e = hook->firstChild; e; e = e->nextSibling) {
            if (e->type == EntityJoint)
                return static_cast<Joint*>(e);
        }
        return nullptr;
    };

    press();
    Joint* joint = hookJoint();
    ASSERT_NE(joint, nullptr);
    EXPECT_TRUE(joint->hasTag("temporary"));
    EXPECT_EQ(joint->kind, JointBall);
    EXPECT_EQ(joint->shapeB->body(), crate);
    // Up by 1 m over 100 steps: the crate hangs on.
    for (int i = 0; i < 100; i++) {
        TTransform t = arm->transform;
        t.position.y += 0.01f;
        arm->setTransform(t);
        run(1);
    }
    EXPECT_GT(crate->transform.position.y, 0.7f);

    // The second press drops it; the lamp on the hook stays.
    press();
    EXPECT_EQ(hookJoint(), nullptr);
    EXPECT_EQ(lamp->parent, hook);
    run(60);
    EXPECT_LT(crate->transform.position.y, 0.1f);
}

TEST_F(VehicleTest, ADumpTruckRaisesItsBedAndHoldsIt)
{
    Vehicle* truck = makeVehicle(TVec3(0.0f, 0.2f, 0.0f), false);
    truck->setTag("dumptruck", "");
    // A 1.6 × 0.2 × 2 m bed lying on the chassis, hinged about X at its rear end.
    Body* bed = new Body(truck);
    bed->transform.position = TVec3(0.0f, 0.5f, 0.5f);
    voxelShape(bed, 16, 2, 20, indexOfKind(MaterialMetal), TTransform(TVec3(-0.8f, -0.1f, -1.0f), TQuat()));
    finish(bed, true);
    TTransform hingePose;
    hingePose.position = TVec3(0.0f, 0.4f, 1.45f);
    quatFromAxisAngle(hingePose.rotation, g_axisY, 1.5707963f);  // the hinge's Z along the world X
    Joint* hinge = new Joint(scene());
    hinge->initHinge(hingePose, 0.2f, 0.5f, 0.5f, false, TVec2(0.0f, 0.0f));
    ASSERT_NE(hinge->shapeA, nullptr);
    truck->setup();
    ASSERT_EQ(truck->bodies().count(), 2);
    truck->enter();
    const auto frame = [&](bool right) {
        Input input;
        input.beginFrame();
        if (right)
            input.onMouseDown(3);
        truck->handleInput(stepLength, input);
        truck->update(stepLength);
        run(1);
    };

    // The command ramps to full in 20 steps, the motor to 0.4 rad/s with it.
    for (int i = 0; i < 20; i++)
        frame(true);
    EXPECT_NEAR(std::fabs(hinge->motorSpeed), 0.4f, 1e-4f);
    EXPECT_EQ(hinge->motorStrength, 500000.0f);
    const float raised = hinge->hingeAngle();
    EXPECT_GT(std::fabs(raised), 0.02f);
    // Released: back to 0 in 20 steps, then the bed is held where it is against its weight.
    for (int i = 0; i < 20; i++)
        frame(false);
    EXPECT_NEAR(insideOf(*truck).armInput, 0.0f, 1e-5f);
    const float held = hinge->hingeAngle();
    for (int i = 0; i < 120; i++)
        frame(false);
    EXPECT_LT(std::fabs(hinge->hingeAngle() - held), 0.01f);
    // A hold value a whole turn away is the same angle: the bed stays, and is not spun round.
    insideOf(*truck).heldJointPositions.set({hinge->handle, hinge->hingeAngle() + 6.2831853f});
    for (int i = 0; i < 30; i++)
        frame(false);
    EXPECT_LT(std::fabs(hinge->motorSpeed), 1.0f);
    EXPECT_LT(std::fabs(hinge->hingeAngle() - held), 0.05f);
    // Parked, it holds as well.
    truck->exit();
    for (int i = 0; i < 60; i++)
        frame(false);
    EXPECT_LT(std::fabs(hinge->hingeAngle() - held), 0.05f);
}

} // namespace
