// Lights: the lit region, the volume, following and losing the lamp, the hum, the attachment to a vehicle's
// emissive voxel and the scene-file payload; and the location's payload.
#include "../game/SmallLevel.h"
#include "../game/TestGame.h"
#include "support/CapturedOutput.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/streams/TMemoryStream.h"
#include "game/Camera.h"
#include "gameplay/Light.h"
#include "gameplay/Location.h"
#include "gameplay/Vehicle.h"
#include "support/GameTestAccess.h"
#include "voxel/Body.h"
#include "voxel/Palette.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr float Tolerance = 1e-4f;
constexpr uint8_t LampIndex = 5;  // emissive in the fixture's palette
constexpr uint8_t WoodIndex = 9;  // not emissive

std::vector<uint8_t> bytesOf(Entity& e)
{
    TMemoryStream stream;
    {
        BinaryWriter writer(&stream);
        e.writeState(writer);
    }
    return std::vector<uint8_t>(stream.data(), stream.data() + stream.size());
}

bool readInto(Entity& e, const std::vector<uint8_t>& bytes)
{
    TMemoryStream stream;
    stream.write(bytes.data(), bytes.size());
    BinaryReader reader(&stream);
    e.readState(reader);
    return !reader.failed();
}

float floatAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    float f = 0.0f;
    std::memcpy(&f, bytes.data() + offset, 4);
    return f;
}

// A light under a 4 x 4 x 4 voxel shape of 0.5 m voxels on a body at (10, 0, 0), optionally inside a
// vehicle; the palette has an emissive material at LampIndex.
class LightTest : public testing::Test
{
protected:
    LightTest()
    {
        auto palette = std::make_unique<Palette>();
        palette->materials[LampIndex].kind = MaterialMetal;
        palette->materials[LampIndex].emissive = 4.0f;
        palette->materials[WoodIndex].kind = MaterialWood;
        paletteIndex = game.paletteStore->addPalette(*palette);
        game.updateSounds();  // the ambience option at 100 %
        insideOf(game.game).camera = &camera;
    }
    ~LightTest() override
    {
        insideOf(game.game).camera = nullptr;
        delete root;
    }

    Light* makeLamp(bool inVehicle)
    {
        root = inVehicle ? static_cast<Entity*>(new Vehicle(game.scene())) : nullptr;
        body = new Body(EntityPlace(game.scene(), root));
        body->transform.position = TVec3(10, 0, 0);
        shape = new Shape(body);
        shape->volume = new VoxelVolume();
        shape->volume->allocate(4, 4, 4);
        shape->volume->voxelSize = 0.5f;
        shape->volume->paletteIndex = paletteIndex;
        if (!root)
            root = body;
        Light* light = new Light(shape);
        light->kind = LightSphere;
        return light;
    }
    void setVoxel(int x, int y, int z, uint8_t index)
    {
        VoxelVolume& v = *shape->volume;
        v.voxels[x + v.sizeX * (y + v.sizeY * z)] = index;
    }

    TestGame game;
    Camera camera;
    int paletteIndex = 0;
    Entity* root = nullptr;
    Body* body = nullptr;
    Shape* shape = nullptr;
};

TEST(LightRegionTest, litPointsAndDirectionFactorOfEachKind)
{
    TestGame game;
    struct Case
    {
        const char* name;
        int kind;
        float coneCos;
        TVec3 point;
        bool lit;
        float factor;
    };
    // Every light at the origin facing +Z, reach 4.
    const float cos45 = std::sqrt(0.5f);
    const Case cases[] = {
        {"sphere inside", LightSphere, 0.4f, TVec3(0, 3, 0), true, 1.0f},
        {"sphere exactly at reach is dark", LightSphere, 0.4f, TVec3(4, 0, 0), false, 1.0f},
        {"cone exactly at reach is lit", LightCone, 0.4f, TVec3(0, 0, 4), true, 1.0f},
        {"cone past reach", LightCone, 0.4f, TVec3(0, 0, 4.1f), false, 1.0f},
        {"cone off its angle", LightCone, 0.9f, TVec3(1, 0, 1), false, cos45},
        {"cone within its angle", LightCone, 0.5f, TVec3(1, 0, 1), true, cos45},
        {"straight behind a wide cone", LightCone, 0.0f, TVec3(0, 0, -1), false, 0.0f},
        {"straight behind a cone past 180 degrees", LightCone, -0.5f, TVec3(0, 0, -1), true, 0.0f},
        {"cone at the light itself", LightCone, 0.4f, TVec3(), true, 1.0f},
        {"area in front", LightArea, 0.4f, TVec3(0, 0, 2), true, 1.0f},
        {"area in its plane is dark", LightArea, 0.4f, TVec3(2, 0, 0), false, 0.0f},
        {"area behind is dark", LightArea, 0.4f, TVec3(0, 0, -1), false, 0.0f},
        {"area at reach is dark", LightArea, 0.4f, TVec3(0, 0, 4), false, 1.0f},
        {"area at the light itself", LightArea, 0.4f, TVec3(), false, 1.0f},
        {"kind none", LightNone, 0.4f, TVec3(0, 0, 1), false, 0.0f},
    };
    for (const Case& c : cases) {
        Light light(game.scene());
        light.kind = c.kind;
        light.reach = 4.0f;
        light.cosOuter = c.coneCos;
        EXPECT_EQ(light.isPointAffected(c.point), c.lit) << c.name;
        EXPECT_NEAR(light.getDirectionFactor(c.point), c.factor, Tolerance) << c.name;
    }

    // Moved and turned, the light tests in its own frame: facing +X from (5, 0, 0).
    Light turned(game.scene());
    turned.kind = LightCone;
    turned.reach = 4.0f;
    turned.transform = TTransform(TVec3(5, 0, 0), TQuat(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)));
    EXPECT_TRUE(turned.isPointAffected(TVec3(8, 0, 0)));
    EXPECT_FALSE(turned.isPointAffected(TVec3(5, 0, 3)));
}

TEST(LightVolumeTest, eachKindBuildsItsVolume)
{
    TestGame game;
    Light sphere(game.scene());
    sphere.kind = LightSphere;
    sphere.reach = 3.0f;
    sphere.size = 0.5f;
    sphere.buildVolume(game.scene());
    EXPECT_NEAR(sphere.volumeBounds.min.x, -3.5f, Tolerance);
    EXPECT_NEAR(sphere.volumeBounds.max.z, 3.5f, Tolerance);
    EXPECT_EQ(sphere.volumeVertices.count(), 0);
    EXPECT_EQ(sphere.volumeMesh.indices.getCount(), 0);

    // A cone of reach 5 and size 0.5 holds its tip sphere and the centre of its cap.
    Light cone(game.scene());
    cone.kind = LightCone;
    cone.reach = 5.0f;
    cone.size = 0.5f;
    cone.cosOuter = 0.8f;
    cone.buildVolume(game.scene());
    ASSERT_GT(cone.volumeVertices.count(), 3);
    EXPECT_EQ(cone.volumeIndices.count() % 3, 0);
    EXPECT_EQ(cone.volumeMesh.indices.getCount(), 0) << "without a window nothing is uploaded";
    const TAabb& b = cone.volumeBounds;
    EXPECT_LE(b.min.z, -0.45f);
    EXPECT_GE(b.max.z, 0.8f * 5.0f + 0.5f - 0.05f);
    EXPECT_GE(b.max.x, 0.6f * 5.0f + 0.5f - 0.05f);
    EXPECT_LE(b.min.x, -(0.6f * 5.0f + 0.5f - 0.05f));

    // An area light's volume is the front half only.
    Light area(game.scene());
    area.kind = LightArea;
    area.reach = 2.0f;
    area.areaHalfExtents = TVec2(1.0f, 0.5f);
    area.buildVolume(game.scene());
    ASSERT_GT(area.volumeVertices.count(), 3);
    for (const TVec3& v : area.volumeVertices)
        EXPECT_GE(v.z, 0.0f);
    EXPECT_GT(area.volumeBounds.max.z, 2.0f);

    // Reach and size 0: all points are one, no hull; the volume is empty rather than a crash.
    Light point(game.scene());
    point.kind = LightCone;
    point.reach = 0.0f;
    point.size = 0.0f;
    point.buildVolume(game.scene());
    EXPECT_EQ(point.volumeVertices.count(), 0);
    EXPECT_EQ(point.volumeMesh.indices.getCount(), 0);
}

TEST_F(LightTest, aBrokenLampSparksOnceAndGoesDark)
{
    Light* light = makeLamp(false);
    game.giveVariant(game.soundManager.builtIn().sparkBank);
    shape->emissiveScale = 0.25f;
    light->update(game.scene());
    EXPECT_TRUE(light->enabled);
    EXPECT_NEAR(light->emissiveScale, 0.25f, Tolerance);
    EXPECT_EQ(game.soundManager.builtIn().sparkBank.lastVolume, 0.0f);

    shape->broken = true;
    light->update(game.scene());
    EXPECT_FALSE(light->enabled);
    EXPECT_GT(game.soundManager.builtIn().sparkBank.lastVolume, 0.0f);

    // Dark for good: no second spark, and the shape's scale is no longer followed.
    game.soundManager.builtIn().sparkBank.lastVolume = 0.0f;
    game.soundManager.builtIn().sparkBank.minInterval = 0.0f;
    shape->emissiveScale = 1.0f;
    light->update(game.scene());
    EXPECT_FALSE(light->enabled);
    EXPECT_EQ(game.soundManager.builtIn().sparkBank.lastVolume, 0.0f);
    EXPECT_NEAR(light->emissiveScale, 0.25f, Tolerance);
}

TEST_F(LightTest, aVehicleLampFollowsItsVoxelAndGoesOutSilentlyWhenItChanges)
{
    Light* light = makeLamp(true);
    game.giveVariant(game.soundManager.builtIn().sparkBank);
    // World pose (10.75, 0.75, 0.75): body-local (0.75, 0.75, 0.75), cell (1, 1, 1). The lamp cells (2, 1, 1) and
    // (0, 1, 1) are equally near: the first visited (lower x) wins. (2, 2, 2) is farther.
    light->transform.position = TVec3(10.75f, 0.75f, 0.75f);
    setVoxel(2, 2, 2, LampIndex);
    setVoxel(2, 1, 1, LampIndex);
    setVoxel(0, 1, 1, LampIndex);
    setVoxel(1, 1, 1, WoodIndex);
    const std::string printed = printedBy([&] { light->findEmissiveAttachment(game.scene()); });
    EXPECT_EQ(printed, "");
    EXPECT_EQ(light->attachIndex, LampIndex);
    EXPECT_NEAR(light->transform.position.x, 0.75f, Tolerance);
    EXPECT_NEAR(light->attachPosition.x, 0.25f, Tolerance);
    EXPECT_NEAR(light->attachPosition.y, 0.75f, Tolerance);
    EXPECT_NEAR(light->attachPosition.z, 0.75f, Tolerance);

    // The brightness is the volume's emissive scale of channel index - 1.
    shape->volume->emissiveScale[LampIndex - 1] = 51;
    shape->broken = true;  // a lamp attached to a voxel does not go out for the shape's damage alone
    light->update(game.scene());
    EXPECT_TRUE(light->enabled);
    EXPECT_NEAR(light->emissiveScale, 0.2f, Tolerance);

    // Painted over: dark, without a spark.
    setVoxel(0, 1, 1, WoodIndex);
    light->update(game.scene());
    EXPECT_FALSE(light->enabled);
    EXPECT_EQ(game.soundManager.builtIn().sparkBank.lastVolume, 0.0f);
}

TEST_F(LightTest, vehicleLampWithoutEmissiveNeighboursOrVoxels)
{
    // No emissive cell among the 27: nothing printed, no attachment, and it follows its shape.
    Light* light = makeLamp(true);
    setVoxel(1, 1, 1, WoodIndex);
    EXPECT_EQ(printedBy([&] { light->findEmissiveAttachment(game.scene()); }), "");
    EXPECT_EQ(light->attachIndex, 0);
    shape->emissiveScale = 0.5f;
    light->update(game.scene());
    EXPECT_NEAR(light->emissiveScale, 0.5f, Tolerance);

    // A shape without voxels says so.
    delete shape->volume;
    shape->volume = nullptr;
    EXPECT_EQ(printedBy([&] { light->findEmissiveAttachment(game.scene()); }),
              "Could not find emissive voxel attachment for light on vehicle\n");
    EXPECT_EQ(light->attachIndex, 0);
}

TEST_F(LightTest, theHumPlaysNearTheCameraOnlyWhileTheLightShines)
{
    Light* light = makeLamp(false);
    light->humSound = "light/hum";
    light->humVolume = 0.5f;
    light->transform.position = TVec3(0, 1, 0);  // world (10, 1, 0)
    shape->emissiveScale = 0.5f;
    printedBy([&] { light->buildVolume(game.scene()); });  // the sound file is missing: a line is printed
    ASSERT_NE(light->humLoop, nullptr);
    EXPECT_NEAR(light->humRange, 4 * 0.5f + 1.0f, Tolerance);
    light->update(game.scene());
    insideOf(game.game).options.ambienceVolume = 80.0f;
    game.updateSounds();

    TVec3 position;
    EXPECT_NEAR(light->humVolumeAt(game.scene(), TVec3(10, 1, 15.9f), position), 0.5f * 0.5f * 0.8f, Tolerance);
    EXPECT_NEAR(position.x, 10.0f, Tolerance);
    EXPECT_NEAR(position.y, 1.0f, Tolerance);
    EXPECT_EQ(light->humVolumeAt(game.scene(), TVec3(10, 1, 16.0f), position), 0.0f);

    // Requested through the loop for this frame when the camera is near.
    camera.pose.position = TVec3(10, 1, 3);
    light->update(game.scene());
    EXPECT_GT(light->humLoop->request, 0.0f);
    EXPECT_NEAR(light->humLoop->range, light->humRange, Tolerance);

    // After the level's sounds are unloaded the loop is freed: the light no longer touches it.
    game.soundManager.unloadLevelSounds();
    EXPECT_EQ(light->humVolumeAt(game.scene(), TVec3(10, 1, 3), position), 0.0f);
    light->update(game.scene());

    light->buildVolume(game.scene());
    light->enabled = false;
    EXPECT_EQ(light->humVolumeAt(game.scene(), TVec3(10, 1, 3), position), 0.0f);
}

TEST(LightPayloadTest, payloadLaysOutTheFieldsAndRoundTrips)
{
    TestGame game;
    Light light(game.scene());
    light.enabled = false;
    light.kind = LightArea;
    light.transform = TTransform(TVec3(1, 2, 3), TQuat(0, 0, std::sqrt(0.5f), std::sqrt(0.5f)));
    light.color = TColor(0.5f, 0.25f, 2.0f, 1.0f);
    light.reach = 7.0f;
    light.size = 0.1f;
    light.unshadowed = 0.3f;
    light.cosOuter = 0.6f;
    light.cosInner = 0.7f;
    light.fogIterations = 0.5f;
    light.fogScale = 2.0f;
    light.areaHalfExtents = TVec2(1.5f, 0.5f);
    light.attachPosition = TVec3(0.25f, 0.5f, 0.75f);
    light.attachIndex = 7;
    light.emissiveScale = 0.5f;
    light.humSound = "light/hum";
    light.humVolume = 0.4f;
    light.glare = 0.9f;
    light.glareVisibility = 0.6f;
    light.alert = true;

    const std::vector<uint8_t> bytes = bytesOf(light);
    const size_t n = std::strlen("light/hum");
    ASSERT_EQ(bytes.size(), 108 + n);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], LightArea);
    EXPECT_EQ(floatAt(bytes, 2), 1.0f);
    EXPECT_EQ(floatAt(bytes, 38), 2.0f);   // blue
    EXPECT_EQ(floatAt(bytes, 46), 7.0f);   // reach
    EXPECT_EQ(floatAt(bytes, 66), 0.5f);   // fog iterations
    EXPECT_EQ(floatAt(bytes, 70), 2.0f);   // fog scale
    EXPECT_EQ(floatAt(bytes, 74), 1.5f);   // area half width
    EXPECT_EQ(floatAt(bytes, 82), 0.25f);  // attachment
    EXPECT_EQ(bytes[94], 7);
    EXPECT_EQ(floatAt(bytes, 95), 0.5f);   // emissive scale
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[99])), "light/hum");
    EXPECT_EQ(floatAt(bytes, 100 + n), 0.4f);
    EXPECT_EQ(floatAt(bytes, 104 + n), 0.9f);

    Light back(game.scene());
    ASSERT_TRUE(readInto(back, bytes));
    EXPECT_EQ(bytesOf(back), bytes);
    EXPECT_EQ(back.glareVisibility, 0.0f);
    EXPECT_FALSE(back.alert);

    // Cut anywhere, the read fails.
    for (size_t cut = 0; cut < bytes.size(); cut++) {
        Light cutShort(game.scene());
        EXPECT_FALSE(readInto(cutShort, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)))) << cut;
    }
}

TEST(LocationPayloadTest, flagsAndPoseInTwentyNineBytes)
{
    TestGame game;
    Location spot(game.scene());
    spot.transform = TTransform(TVec3(1, 2, 3), TQuat(0, 1, 0, 0));
    const std::vector<uint8_t> bytes = bytesOf(spot);
    ASSERT_EQ(bytes.size(), 29u);
    EXPECT_EQ(floatAt(bytes, 1), 1.0f);
    EXPECT_EQ(floatAt(bytes, 17), 1.0f);  // rotation y
    Location back(game.scene());
    ASSERT_TRUE(readInto(back, bytes));
    EXPECT_EQ(bytesOf(back), bytes);
    for (size_t cut = 0; cut < bytes.size(); cut++) {
        Location cutShort(game.scene());
        EXPECT_FALSE(readInto(cutShort, std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut)))) << cut;
    }
}

// Lights of a level file stay where the level puts them: in a shape 2 m off its body, in a shape on a
// turned body, straight under a body, and on its own. A light in a shape goes where the shape's body goes;
// one without a shape keeps its world pose, under a body too.
class LightLevel : public SmallLevel
{
};

TEST_F(LightLevel, lightsStayWhereTheLevelPutsThemAndMoveWithTheirBody)
{
    const std::string lamps = R"(
        <body pos="10 0 0" tags="b0"><voxbox pos="2 0 0" size="4 4 4">
          <light pos="0.5 1 0" type="sphere" tags="l0"/></voxbox></body>
        <body pos="10 0 -5" rot="0 90 0" tags="b1"><voxbox pos="2 0 0" size="4 4 4">
          <light pos="0.5 1 0" type="sphere" tags="l1"/></voxbox></body>
        <body pos="10 0 5" tags="b2"><voxbox size="4 4 4"/>
          <light pos="0.5 1 0" type="sphere" tags="l2"/></body>
        <light pos="3 1 0" type="sphere" tags="l3"/>)";
    // The level's script moves and turns every body as it starts.
    folder.writeFile("data/script/move.lua", R"(
function init()
    for i = 0, 2 do
        SetBodyTransform(FindBody("b" .. i, true), Transform(Vec(i, 3, -i), QuatEuler(20, 45 * i, 30)))
    end
end
)");
    struct Case
    {
        const char* name;
        const char* light;
        const char* body;  // the body it moves with; null: it keeps its world pose
        TVec3 world;       // where the level puts it
        TVec3 inBody;      // the same point in its body's frame
    };
    const Case cases[] = {
        {"in a shape off its body", "l0", "b0", TVec3(12.5f, 1, 0), TVec3(2.5f, 1, 0)},
        {"in a shape on a turned body", "l1", "b1", TVec3(10, 1, -7.5f), TVec3(2.5f, 1, 0)},
        {"straight under a body", "l2", nullptr, TVec3(10.5f, 1, 5), TVec3()},
        {"on its own", "l3", nullptr, TVec3(3, 1, 0), TVec3()},
    };
    for (const bool moved : {false, true}) {
        ASSERT_TRUE(play(moved ? "moved" : "placed", lamps + (moved ? "<script file=\"move.lua\"/>" : "")));
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (moved ? ", moved" : ""));
            TVec3 expected = c.world;
            if (moved && c.body) {
                const Body* body = static_cast<Body*>(tagged(c.body));
                ASSERT_NE(body, nullptr);
                ASSERT_GT(body->transform.position.y, 2.9f);
                expected = transformPoint(body->transform, c.inBody);
            }
            Light* light = static_cast<Light*>(tagged(c.light));
            ASSERT_NE(light, nullptr);
            TTransform world;
            light->getWorldTransform(world);
            EXPECT_NEAR(length(world.position - expected), 0.0f, Tolerance) << world.position.toString().c_str();
        }
    }
}

// The fog's iteration count is a number with a fraction, as the level writes it; a count below 1 still
// draws fog.
TEST_F(LightLevel, fogIterationsKeepTheirFraction)
{
    ASSERT_TRUE(play("fog", R"(<light type="sphere" fogiter="0.5" tags="half"/><light type="sphere" fogiter="2.25" tags="more"/>)"));
    ASSERT_NE(tagged("half"), nullptr);
    ASSERT_NE(tagged("more"), nullptr);
    EXPECT_EQ(static_cast<Light*>(tagged("half"))->fogIterations, 0.5f);
    EXPECT_EQ(static_cast<Light*>(tagged("more"))->fogIterations, 2.25f);
}

} // namespace
