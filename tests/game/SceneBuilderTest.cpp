// The level builder: level XML into the entity tree, with the unit conversions, tags, ownership, joint
// records, the checks on sizes and the refusal of file names that could leave the data folder.
#include "game/Scene.h"

#include "core/math/TQuat.h"
#include "core/streams/TMemoryStream.h"
#include "entity/Entity.h"
#include "game/Environment.h"
#include "game/LevelBuildContext.h"
#include "gameplay/Light.h"
#include "gameplay/Location.h"
#include "gameplay/Screen.h"
#include "gameplay/Trigger.h"
#include "gameplay/Vehicle.h"
#include "gameplay/Water.h"
#include "gameplay/Wheel.h"
#include "physics/Joint.h"
#include "script/Script.h"
#include "support/CapturedOutput.h"
#include "support/GameTestAccess.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"
#include "support/VoxFiles.h"
#include "tools/VoxWriter.h"
#include "voxel/Body.h"
#include "voxel/BrushLibrary.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include "game/TestGame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// An absolute tolerance, enough for values that went through degrees, powers or quaternions.
// Whatever must come out exactly, such as counts, handles and clamped densities, is compared with
// EXPECT_EQ instead.
constexpr float Tolerance = 1e-4f;

// Compares component by component, so a failure names the axis that is off.
void expectNear(const TVec3& actual, const TVec3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, Tolerance);
    EXPECT_NEAR(actual.y, expected.y, Tolerance);
    EXPECT_NEAR(actual.z, expected.z, Tolerance);
}

// The members' order matters. The folder exists before cwd enters it, and the game in world is
// made once the working directory is the test's own, so relative paths such as "data/vox" resolve
// there. Destruction runs the other way: the context goes before the scene it points to, and the
// folder goes last.
class SceneBuilderTest : public testing::Test
{
protected:
    // The body runs after all members are made, so the game already exists when the model files
    // are written; they only have to be there before the first build. The checks are EXPECT
    // because the ASSERT macros return from the function, which a constructor does not allow.
    SceneBuilderTest() : cwd(folder.path())
    {
        // A 2 x 3 x 4 model for every "vox" element.
        VoxWriter w = solidModel(2, 3, 4);
        folder.makeFolder("data/vox");
        folder.makeFolder("data/brush");
        EXPECT_TRUE(VoxWriter::save(folder / "data/vox/thing.vox", w.bytes()));
        EXPECT_TRUE(VoxWriter::save(folder / "data/brush/b.vox", w.bytes()));
    }

    // Builds the level text from its root element, as level loading does, with spentCells of the voxel
    // budget already used; returns what the build printed.
    std::string build(const std::string& xml, int64_t spentCells = 0)
    {
        TMemoryStream text;
        text.write(xml.data(), xml.size());
        // Each build gets a context of its own, so joint records, pending volumes and a refusal
        // from an earlier build cannot leak into this one. The scene is not emptied here: a test
        // that builds several levels and counts entities calls scene.clear() between them.
        context = std::make_unique<LevelBuildContext>();
        context->scene = &scene;
        // Starting the count near the budget lets a test reach the limit with a model of a few
        // cells instead of filling a huge grid.
        context->voxelCells = spentCells;
        EXPECT_TRUE(context->reader.load(text, int(text.size())));
        // The XML is parsed before the capture begins, so the returned text holds only what
        // building printed. Tests compare it with "" to show that a level was built without
        // complaint.
        return printedBy([&] { scene.buildFromXml(*context, nullptr, TTransform(), nullptr); });
    }

    // The sole entity of a kind. The cast is unchecked, so T has to be the class that belongs to
    // type. With none the result is null and with several the first, each after a recorded
    // failure; callers that go on to use many fields stop with ASSERT_TRUE first.
    template <class T>
    T* only(int type)
    {
        EXPECT_EQ(scene.entitiesOfType(type).count(), 1) << type;
        return scene.entitiesOfType(type).empty() ? nullptr : static_cast<T*>(scene.entitiesOfType(type)[0]);
    }

    // The sole entity carrying the tag, null when there is none. Tags in the level texts therefore
    // have to be unique wherever a test looks an entity up this way.
    Entity* tagged(const char* key)
    {
        TArray<Entity*> found;
        scene.findEntitiesWithTag(key, found);
        EXPECT_EQ(found.count(), 1) << key;
        return found.empty() ? nullptr : found[0];
    }

    TString description(Entity* e)
    {
        const auto* d = scene.descriptions().find(e);
        return d ? d->value : TString("<none>");
    }

    TempFolder folder;
    ScopedWorkingDirectory cwd;
    TestGame world;
    // A reference into world, so it has to be declared after it.
    Scene& scene = world.scene();
    std::unique_ptr<LevelBuildContext> context;
};

// One level with every kind of element, its values picked so that each conversion shows. The group
// is moved and turned, so a wrong order of transforms gives another place. The parameters repeat
// "a" and contain a word without "=", one tag has an empty name, and the rope has one location
// more than it has ends.
const char* const EveryKind = R"(<scene shadowVolume="100 30 60">
  <environment skybox="night.dds" skyboxrot="90" sunDir="0 0 2" fogParams="10 50 0.5 2" wetness="0.9"
               puddleamount="0.5" puddlesize="0.5" ambience="amb/wind.ogg 0.5"/>
  <boundary pos="1 0 0"><vertex pos="-10 -10"/><vertex pos="10 -10"/><vertex pos="10 10"/></boundary>
  <spawnpoint pos="1 2 3"/>
  <script file="main.lua" param0="a=1 b=2 plain a=3" tags="levelscript">
    <group pos="10 0 0" rot="0 90 0">
      <body pos="0 1 0" dynamic="true" tags="w w2=5 =x" desc="first//second">
        <voxbox size="10 20 30" color="0.5" material="wood" pos="1 0 0" tags="box"/>
        <voxbox size="1 1 1" color="" rot="90 0 0" tags="turned"/>
        <vox file="thing.vox" pos="0 0 1" tags="model"/>
        <compound pos="0 2 0" tags="merged"><vox file="thing.vox"/><voxbox size="2 2 2" pos="1 0 0"/></compound>
        <prismel axis="y" extrude="3" brush="b.vox" tags="prism"><vertex pos="0 0"/><vertex pos="1 0"/><vertex pos="0 1"/></prismel>
        <light type="cone" color="1 0.5 0" scale="2" reach="0" angle="90" penumbra="10" sound="hum.ogg 0.5"/>
        <location tags="spot"/>
        <screen resolution="320 240" script="ui/screen.lua"/>
        <unknownthing><location tags="deep"/></unknownthing>
      </body>
    </group>
    <joint type="hinge" limits="-45 45" pos="0 1 0" tags="hinge"><location pos="1 1 1"/></joint>
    <joint type="prismatic" limits="0 2" sound="true"/>
    <rope pos="0 10 0" color="1 0 0" slack="0.5">
      <location pos="0 0 0"/><location pos="0 5 0"/><location pos="9 9 9"/>
    </rope>
    <water type="rect" size="4 6" depth="2" tags="pool"/>
    <trigger type="box" size="2 4 2" sound="snd/outdoor/birds.ogg"/>
    <vehicle topspeed="72" driven="true" sound="truck 1.5">
      <body><wheel pos="1 0 0" travel="-0.1 0.2"><voxbox size="2 2 2" tags="tyre"/></wheel></body>
    </vehicle>
    <vox file="thing.vox" prop="true" pos="5 0 5" tags="prop"/>
  </script>
</scene>)";

TEST_F(SceneBuilderTest, buildsEveryElementKindIntoTheEntityTree)
{
    // The screen runs its script as it is built; the sounds are read only once heard, but must be there.
    folder.writeFile("data/ui/screen.lua", "");
    // The paths show where each kind looks: ambience and trigger sounds below data/snd/ambience, a
    // light's below data/snd/light. The trigger's name keeps its own "snd/outdoor/" after that
    // prefix.
    for (const char* sound : {"data/snd/ambience/amb/wind.ogg", "data/snd/light/hum.ogg",
                              "data/snd/ambience/snd/outdoor/birds.ogg"})
        folder.writeFile(sound, "");
    const std::string printed = build(EveryKind);
    // Nothing printed means no file was missed and no value was refused or clamped, so the checks
    // below see the values as the level gave them.
    EXPECT_EQ(printed, "");

    // Level-wide settings.
    expectNear(scene.size(), TVec3(100, 30, 60));
    expectNear(scene.spawnPoint().position, TVec3(1, 2, 3));
    ASSERT_EQ(scene.boundary().vertices.count(), 3);
    // The boundary's own position is added to its vertices: -10 + 1 = -9 along x, while the second
    // coordinate gets 0 and stays -10.
    EXPECT_NEAR(scene.boundary().vertices[0].x, -9.0f, Tolerance);
    EXPECT_NEAR(scene.boundary().vertices[0].y, -10.0f, Tolerance);

    // Counts by kind: the joint's and the rope's "location" children are not built, the unknown element's
    // child is.
    const int expected[EntityTypeCount] = {0, 3, 7, 1, 2, 1, 0, 3, 1, 1, 1, 1, 1};
    // Index 0 is no kind, so the loop starts at 1. The three bodies are the group's, the vehicle's
    // and the one made for the prop; the seven shapes are box, turned, model, merged, prism, tyre
    // and prop. A new element in the level text changes these numbers.
    for (int type = 1; type < EntityTypeCount; type++)
        EXPECT_EQ(scene.entitiesOfType(type).count(), expected[type]) << entityTypeName(type).c_str();

    // Nested transforms: group (10, 0, 0) turned 90 degrees about y, body 1 up, box 1 along the body's x.
    Shape* box = static_cast<Shape*>(tagged("box"));
    ASSERT_TRUE(box);
    Body* body = box->body();
    ASSERT_TRUE(body);
    EXPECT_TRUE(body->dynamic);
    EXPECT_FALSE(body->isAwake());  // every body starts asleep
    // A body's transform is in world space, with the group already applied, while a shape keeps
    // its place relative to its body. The quarter turn about y takes the box's local (1, 0, 0) to
    // (0, 0, -1), which added to (10, 1, 0) gives (10, 1, -1).
    expectNear(body->transform.position, TVec3(10, 1, 0));
    expectNear(box->localTransform.position, TVec3(1, 0, 0));
    TTransform boxWorld;
    box->worldTransform(boxWorld);
    expectNear(boxWorld.position, TVec3(10, 1, -1));
    ASSERT_TRUE(box->volume);
    // A voxbox's size counts voxels, so it becomes the grid's dimensions unchanged.
    EXPECT_EQ(box->volume->sizeX, 10);
    EXPECT_EQ(box->volume->sizeZ, 30);
    // A rotation about x by 90 degrees takes up (0, 1, 0) to (0, 0, 1). The opposite sign would
    // give (0, 0, -1), so this also fixes the direction of turning.
    TVec3 turnedUp;
    static_cast<Shape*>(tagged("turned"))->localTransform.rotation.rotate(turnedUp, TVec3(0, 1, 0));
    expectNear(turnedUp, TVec3(0, 0, 1));

    // Tags and descriptions.
    EXPECT_EQ(std::string(body->getTag("w2").c_str()), "5");
    EXPECT_TRUE(body->hasTag("w"));
    EXPECT_EQ(std::string(body->getTag("").c_str()), "x");
    // The "//" in the attribute becomes a line break. The box has no desc attribute and so gets no
    // entry at all.
    EXPECT_EQ(std::string(description(body).c_str()), "first\nsecond");
    EXPECT_EQ(std::string(description(box).c_str()), "<none>");

    // The compound is one shape of merged parts; a prop is a dynamic root body of its own.
    Shape* merged = static_cast<Shape*>(tagged("merged"));
    ASSERT_TRUE(merged && merged->volume);
    EXPECT_GE(merged->volume->sizeX, 2);
    Shape* prop = static_cast<Shape*>(tagged("prop"));
    ASSERT_TRUE(prop && prop->body());
    // The prop stands inside the script element, yet its body has no parent: the script owns
    // entities without being their parent in the tree.
    EXPECT_EQ(prop->body()->parent, nullptr);
    EXPECT_TRUE(prop->body()->dynamic);
    expectNear(prop->body()->transform.position, TVec3(5, 0, 5));
    EXPECT_TRUE(tagged("prism")->parent == body);

    // The light: colour to the power 2.2, reach from the unscaled colour, then the scale.
    Light* light = only<Light>(EntityLight);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->parent, body);
    EXPECT_EQ(light->kind, LightCone);
    EXPECT_NEAR(light->color.r, 2.0f, Tolerance);
    // 0.5 to the power 2.2 is about 0.2176, and the scale of 2 makes it 0.4353. Red stays 1 under
    // the power and becomes 2.
    EXPECT_NEAR(light->color.g, 0.4353f, Tolerance);
    EXPECT_NEAR(light->reach, 6.3166f, Tolerance);
    // The level gives the cone's full angle, and the light keeps the cosine of half of it: 90
    // degrees becomes cos(45 degrees).
    EXPECT_NEAR(light->cosOuter, std::cos(3.14159265f / 4), Tolerance);
    // The name loses its extension and gains the "light/" folder; the number after the blank
    // becomes the volume.
    EXPECT_EQ(std::string(light->humSound.c_str()), "light/hum");
    EXPECT_NEAR(light->humVolume, 0.5f, Tolerance);

    // Joints are only recorded, in document order.
    ASSERT_EQ(context->jointInits.count(), 3);
    const JointInit& hinge = context->jointInits[0];
    EXPECT_EQ(hinge.kind, JointHinge);
    // Hinge limits are turned from degrees into radians, 45 becoming 0.785398. The prismatic
    // joint's limits are distances and stay as written, so 2 remains 2.
    EXPECT_NEAR(hinge.limits.x, -0.785398f, Tolerance);
    EXPECT_NEAR(hinge.limits.y, 0.785398f, Tolerance);
    EXPECT_EQ(hinge.joint, tagged("hinge"));
    EXPECT_EQ(hinge.joint->parent, nullptr);
    EXPECT_EQ(context->jointInits[1].kind, JointPrismatic);
    EXPECT_NEAR(context->jointInits[1].limits.y, 2.0f, Tolerance);
    EXPECT_TRUE(context->jointInits[1].sound);
    const JointInit& rope = context->jointInits[2];
    EXPECT_EQ(rope.kind, JointRope);
    // The first two locations, added to the rope's own position, are the ends: (0, 10, 0) and (0,
    // 10 + 5, 0). The third, at (9, 9, 9), has no effect.
    expectNear(rope.endA, TVec3(0, 10, 0));
    expectNear(rope.endB, TVec3(0, 15, 0));
    EXPECT_NEAR(rope.color.r, 1.0f, Tolerance);
    // The colour is given with three numbers, so alpha is filled in as 1. The size is not given
    // either and falls back to 0.1.
    EXPECT_NEAR(rope.color.a, 1.0f, Tolerance);
    EXPECT_NEAR(rope.slack, 0.5f, Tolerance);
    EXPECT_NEAR(rope.size, 0.1f, Tolerance);

    // Water, trigger, vehicle, wheel, screen, script.
    Water* water = only<Water>(EntityWater);
    ASSERT_TRUE(water && water->outline.count() == 4);
    // A rectangle of 4 by 6 is centred on its position, so its corners lie at plus and minus 2 and
    // plus and minus 3.
    EXPECT_NEAR(water->outline[0].x, -2.0f, Tolerance);
    EXPECT_NEAR(water->outline[2].y, 3.0f, Tolerance);
    Trigger* trigger = only<Trigger>(EntityTrigger);
    ASSERT_TRUE(trigger);
    // The size is halved into extents, and the box stands on its position instead of being centred
    // on it: a height of 4 lifts the centre to y = 2.
    expectNear(trigger->halfExtents, TVec3(1, 2, 1));
    expectNear(trigger->transform.position, TVec3(0, 2, 0));
    EXPECT_TRUE(trigger->outdoor);
    Vehicle* vehicle = only<Vehicle>(EntityVehicle);
    ASSERT_TRUE(vehicle);
    // The attribute is in km/h and the setting in m/s: 72 / 3.6 = 20.
    EXPECT_NEAR(vehicle->settings().topSpeed, 20.0f, Tolerance);
    EXPECT_EQ(scene.vehicleDriven(), vehicle);
    EXPECT_EQ(std::string(vehicle->settings().soundPreset.c_str()), "truck");
    Wheel* wheel = only<Wheel>(EntityWheel);
    // The wheel hangs below the vehicle's body, not directly below the vehicle, and its voxbox
    // hangs below the wheel.
    ASSERT_TRUE(wheel && wheel->parent && wheel->parent->parent == vehicle);
    EXPECT_EQ(tagged("tyre")->parent, wheel);
    Screen* screen = only<Screen>(EntityScreen);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->parent, body);
    EXPECT_EQ(screen->resolution[0], 320);
    EXPECT_EQ(std::string(screen->script.c_str()), "data/ui/screen.lua");
    Script* script = only<Script>(EntityScript);
    ASSERT_TRUE(script);
    EXPECT_EQ(std::string(script->fileName.c_str()), "main.lua");
    // From "a=1 b=2 plain a=3" two parameters remain: the word without "=" makes none, and the
    // later "a" replaces the earlier, leaving 3.
    EXPECT_EQ(script->core.parameters.count(), 2);
    EXPECT_EQ(std::string(script->core.parameters.find("a")->value.c_str()), "3");

    // The script owns exactly the tagged entities built inside it (not itself, not untagged ones).
    EXPECT_EQ(script->core.ownedHandles.count(), 12);
    for (int handle : script->core.ownedHandles)
        EXPECT_TRUE(script->core.getEntity(handle)->flags & EntityHasTags);
    Location* spot = static_cast<Location*>(tagged("spot"));
    EXPECT_EQ(spot->parent, body);
    // An unknown element is passed over, and its children are attached to the nearest entity above
    // it, here the body.
    EXPECT_EQ(tagged("deep")->parent, body);

    // Environment conversions.
    const Environment& env = *scene.environment();
    EXPECT_EQ(std::string(env.skybox.c_str()), "data/env/night.dds");
    EXPECT_NEAR(env.skyboxRot, 1.5707963f, Tolerance);
    EXPECT_FALSE(env.sunDirAuto);
    expectNear(env.sunDir, TVec3(-1, 0, 0));  // (0, 0, 1) turned back by the sky's quarter turn
    // The fog's second value is kept as a distance from the first: 50 - 10 = 40.
    EXPECT_NEAR(env.fogParams.y, 40.0f, Tolerance);
    EXPECT_NEAR(env.puddleAmount, 0.5f, Tolerance);
    // The puddle size is stored as 0.01 divided by the attribute: 0.01 / 0.5 = 0.02.
    EXPECT_NEAR(env.puddleSize, 0.02f, Tolerance);
    EXPECT_EQ(std::string(env.ambience.c_str()), "amb/wind.ogg");
    EXPECT_NEAR(env.ambienceVolume, 0.5f, Tolerance);
}

// One environment element, given by its attributes alone, and the values the scene should hold
// after it is built. An attribute left out of the text is expected at the value the loop sets
// before the build.
struct EnvironmentCase
{
    const char* name;
    const char* attributes;
    float puddleAmount, puddleSize;
    bool sunDirAuto;
};

TEST_F(SceneBuilderTest, environmentRules)
{
    // With the stored size being 0.01 divided by the attribute, 0.25 gives 0.04, and 0 has to be
    // caught before the division. A wetness of 1 sets the puddle amount to 0, whereas 0.9 leaves
    // the given 0.5 alone.
    const EnvironmentCase cases[] = {
        {"dry level: no puddles", R"(wetness="1" puddleamount="0.5" puddlesize="0.25")", 0.0f, 0.04f, true},
        {"wet level keeps them", R"(wetness="0.9" puddleamount="0.5")", 0.5f, 0.0f, true},
        {"puddle size 0 means none, not infinity", R"(wetness="0.5" puddlesize="0")", 0.0f, 0.0f, true},
        {"sun from the sky", R"(sunDir="auto")", 0.0f, 0.0f, true},
        {"sun given", R"(sunDir="0 1 0")", 0.0f, 0.0f, false},
    };
    for (const EnvironmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The scene is not cleared between these cases, so one case's values would still be there
        // in the next. The three checked fields are also set by hand, so that a field the element
        // leaves out has a known starting value.
        scene.environment()->reset();
        scene.environment()->puddleSize = 0.0f;
        scene.environment()->puddleAmount = 0.0f;
        scene.environment()->sunDirAuto = true;
        build(std::string("<scene><environment ") + c.attributes + "/></scene>");
        EXPECT_NEAR(scene.environment()->puddleAmount, c.puddleAmount, Tolerance);
        EXPECT_NEAR(scene.environment()->puddleSize, c.puddleSize, Tolerance);
        EXPECT_TRUE(std::isfinite(scene.environment()->puddleSize));
        EXPECT_EQ(scene.environment()->sunDirAuto, c.sunDirAuto);
    }
}

TEST_F(SceneBuilderTest, editorIdsOnlyWhenPlayStartedFromTheEditor)
{
    const char* level = R"(<scene><body id_="7"/><body/><vox file="thing.vox" prop="true" id_="9"/></scene>)";
    build(level);
    EXPECT_EQ(scene.editorIds().count(), 0);
    // The first build's bodies have to go, or the second would add three to them and the count and
    // the indices below would no longer fit.
    scene.clear();
    insideOf(world.game).fromEditor = true;
    build(level);
    ASSERT_EQ(scene.editorIds().count(), 3);
    // Bodies are listed in document order. One without "id_" is still recorded, with 0, and the
    // prop's id is recorded for the body made around its shape.
    EXPECT_EQ(scene.editorIds().find(static_cast<Body*>((scene.entitiesOfType(EntityBody))[0]))->value, 7);
    EXPECT_EQ(scene.editorIds().find(static_cast<Body*>((scene.entitiesOfType(EntityBody))[1]))->value, 0);
    EXPECT_EQ(scene.editorIds().find(static_cast<Body*>((scene.entitiesOfType(EntityBody))[2]))->value, 9);
}

// Editor ids are keyed by the body's address, so an entry that outlived its body would be a
// dangling key. Deleting the body has to take out its own entry and leave the other two.
TEST_F(SceneBuilderTest, aBodyRemovedDuringPlayLeavesTheEditorIds)
{
    insideOf(world.game).fromEditor = true;
    build(R"(<scene><body id_="7"/><body id_="8"/><body id_="9"/></scene>)");
    ASSERT_EQ(scene.editorIds().count(), 3);
    Body* gone = static_cast<Body*>((scene.entitiesOfType(EntityBody))[1]);
    delete gone;
    // Only the key is compared: the freed body is not read.
    EXPECT_FALSE(scene.editorIds().find(gone));
    ASSERT_EQ(scene.editorIds().count(), 2);
    for (Entity* e : scene.entitiesOfType(EntityBody))
        EXPECT_TRUE(scene.editorIds().find(static_cast<Body*>(e)));
}

// Every screen entity is built; the limit only decides which get a hud to draw into. At 4096 x
// 4096 five pictures fit into 256 MiB and the sixth would go past it, so index 5 is the one left
// without.
TEST_F(SceneBuilderTest, screensPastThePictureBoundsAreBuiltDark)
{
    std::string level = "<scene>";
    for (int i = 0; i < 6; i++)
        level += R"(<screen resolution="4096 4096"/>)";
    const std::string printed = build(level + "</scene>");
    // Fatal, because the loop below indexes six screens without checking.
    ASSERT_EQ(scene.entitiesOfType(EntityScreen).count(), 6);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(static_cast<Screen*>((scene.entitiesOfType(EntityScreen))[i])->hud != nullptr, i < 5) << i;
    EXPECT_NE(printed.find("gets no picture: the pictures of the scene's screens would take more than 256 MiB"),
              std::string::npos)
        << printed;
}

// File names in a level come with downloaded levels: anything that could leave the data folder is
// refused with a message and its asset counts as missing.
struct UnsafeCase
{
    const char* name;
    const char* element;
};

TEST_F(SceneBuilderTest, unsafeFileNamesAreRefusedAndTheirAssetsMissing)
{
    // An empty file in the folder above "data", the place "../../secret.vox" leads to from
    // data/vox.
    folder.writeFile("secret.vox", "");
    const UnsafeCase cases[] = {
        {"climbing out", R"(<vox file="../../secret.vox"/>)"},
        {"climbing out past the vox folder", R"(<vox file="vox/../../secret.vox"/>)"},
        {"absolute", R"(<vox file="/etc/passwd"/>)"},
        {"backslash", R"(<vox file="..\..\secret.vox"/>)"},
        {"drive letter", R"(<vox file="c:secret.vox"/>)"},
        {"brush", R"(<voxbox size="2 2 2" brush="../secret.vox"/>)"},
        {"prismel brush", R"(<prismel brush="/x.vox"><vertex pos="0 0"/><vertex pos="1 0"/><vertex pos="0 1"/></prismel>)"},
        {"voxel script", R"(<voxscript file="../../evil.lua"/>)"},
    };
    for (const UnsafeCase& c : cases) {
        SCOPED_TRACE(c.name);
        scene.clear();
        const std::string printed = build(std::string("<scene><body>") + c.element + "</body></scene>");
        // Zero shapes alone would prove little, since a file that is missing or empty makes none
        // either. The message is what shows that the name itself was turned down.
        EXPECT_NE(printed.find("Refused unsafe file name"), std::string::npos) << printed;
        EXPECT_EQ(scene.entitiesOfType(EntityShape).count(), 0);
    }

    // Names that become fields of entities are emptied.
    scene.clear();
    const std::string printed = build(R"(<scene>
        <environment skybox="../../../etc/sky.dds" ambience="/abs/wind.ogg"/>
        <light sound="../x.ogg"/><trigger sound="c:/x.ogg"/><script file="../../x.lua"/>
        <screen script="../../x.lua"/></scene>)");
    // The skybox is the exception among these fields: instead of ending up empty it falls back to
    // the day sky.
    EXPECT_EQ(std::string(scene.environment()->skybox.c_str()), "data/env/day.dds");
    EXPECT_EQ(std::string(scene.environment()->ambience.c_str()), "");
    EXPECT_EQ(std::string(only<Light>(EntityLight)->humSound.c_str()), "");
    EXPECT_EQ(std::string(only<Trigger>(EntityTrigger)->soundPath.c_str()), "");
    EXPECT_EQ(std::string(only<Script>(EntityScript)->fileName.c_str()), "");
    EXPECT_EQ(std::string(only<Screen>(EntityScreen)->script.c_str()), "");
    size_t refusals = 0;
    for (size_t at = printed.find("Refused unsafe"); at != std::string::npos; at = printed.find("Refused unsafe", at + 1))
        refusals++;
    // One message for each bad name: skybox, ambience, light sound, trigger sound, script file and
    // screen script. A second message for the same name would fail here as well.
    EXPECT_EQ(refusals, 6u) << printed;
}

// A piece of a level, the number of shapes it should leave, and the complaint expected. With ""
// the build has to print nothing at all, so an unexpected message fails the case too.
struct SizeCase
{
    const char* name;
    const char* level;
    int shapes;
    const char* message;  // part of what is printed, "" for nothing
};

TEST_F(SceneBuilderTest, sizesFromTheLevelAreCheckedAndEmptyContentMakesNothing)
{
    const SizeCase cases[] = {
        {"negative voxbox side", R"(<body><voxbox size="-5 10 10"/></body>)", 0, "voxbox size -5"},
        {"huge voxbox side", R"(<body><voxbox size="100000 1 1"/></body>)", 0, "voxbox size 100000"},
        {"voxbox within the limits", R"(<body><voxbox size="3 1 1"/></body>)", 1, ""},
        {"negative extrusion", R"(<body><prismel extrude="-1" brush="b.vox"><vertex pos="0 0"/><vertex pos="1 0"/><vertex pos="0 1"/></prismel></body>)",
         0, "prismel extrusion -1"},
        {"voxel script outside a body", R"(<voxscript file="x.lua"/>)", 0, "voxscript x.lua is outside any body"},
        {"vox outside a body", R"(<vox file="thing.vox"/>)", 0, "vox thing.vox is outside any body"},
        {"named voxbox outside a body", R"(<voxbox name="shelf" pos="1 2 3" size="1 1 1"/>)", 0,
         "Level: voxbox \"shelf\" at 1 2 3 is outside any body, nothing made\n"},
        {"compound without voxel parts", R"(<body><compound/></body>)", 0, ""},
        {"compound keeping a light", R"(<body><compound><light/></compound></body>)", 1, ""},
        {"wheel outside a vehicle", R"(<body><wheel><voxbox size="1 1 1"/></wheel></body>)", 1,
         "Level: wheel is outside any vehicle, nothing made\n"},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        scene.clear();
        const std::string printed = build(std::string("<scene>") + c.level + "</scene>");
        EXPECT_EQ(scene.entitiesOfType(EntityShape).count(), c.shapes);
        if (*c.message)
            EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        else
            EXPECT_EQ(printed, "");
        // Volumes waiting to be finished have to be used up by the end of a build, also when an
        // element was refused halfway.
        EXPECT_TRUE(context->pendingVolumes.empty());
    }
    // Relies on the wheel case being the last in the table, as the scene still holds its level:
    // the wheel was not made, though the voxbox inside it was. A case added after it would make
    // this check something else.
    EXPECT_EQ(scene.entitiesOfType(EntityWheel).count(), 0);

    // A screen's picture stays within render-target sizes; the level's size within the occupancy limit.
    scene.clear();
    const std::string printed = build(R"(<scene shadowVolume="-1 5000 20"><screen resolution="0 480"/></scene>)");
    // A width of 0 is replaced by 640. In the level's size each side is clamped by itself: -1
    // becomes 0, 5000 becomes 1000, and 20 stays.
    EXPECT_EQ(only<Screen>(EntityScreen)->resolution[0], 640);
    expectNear(scene.size(), TVec3(0, 1000, 20));
    EXPECT_NE(printed.find("screen resolution"), std::string::npos);
}

// A prismel's outline is bounded as a water's: one of 4,096 points whose every edge crosses every row is
// made; one point more and it is not, with one line, and the level plays without it.
TEST_F(SceneBuilderTest, aPrismelsOutlineIsBoundedAsAWatersIs)
{
    // The height alternates between 0 and 10 while x creeps on by 0.01, so each edge spans the
    // outline's full height, the costliest shape for filling row by row.
    const auto zigzag = [](int points) {
        std::string out;
        for (int i = 0; i < points; i++)
            out += "<vertex pos=\"" + std::to_string(i * 0.01) + " " + (i % 2 ? "10" : "0") + "\"/>";
        return out;
    };
    for (const int points : {BrushLibrary::maxPolygonPoints, BrushLibrary::maxPolygonPoints + 1}) {
        SCOPED_TRACE(points);
        scene.clear();
        const std::string printed =
            build("<scene><body><prismel extrude=\"1\" brush=\"b.vox\">" + zigzag(points) + "</prismel></body></scene>");
        const bool made = points <= BrushLibrary::maxPolygonPoints;
        EXPECT_EQ(scene.entitiesOfType(EntityShape).count(), made ? 1 : 0);
        // Compares two truths, so the message has to be there for the outline that is too long and
        // absent for the one at the bound.
        EXPECT_EQ(printed.find("a prismel's outline has more than 4096 points") != std::string::npos, !made) << printed;
        // A prismel with too many points is skipped on its own, unlike the outlines of water and
        // triggers, where the same excess refuses the whole level.
        EXPECT_EQ(context->refusal.length(), 0) << "the level is built without it";
    }
}

// Distinct points laid out in rows of 100: point 250 is at (50, 2). Only their number matters to
// the tests that use them.
std::string vertices(int count)
{
    std::string out;
    for (int i = 0; i < count; i++)
        out += "<vertex pos=\"" + std::to_string(i % 100) + " " + std::to_string(i / 100) + "\"/>";
    return out;
}

// count blank-separated words made from prefix and a number, each "=1" when assigned.
std::string words(const char* prefix, int count, bool assigned)
{
    std::string out;
    // The separators take turns between tab, line break and blank, so counting has to treat all
    // three alike. Two assigned words with prefix "t" give a tab, "t0=1", a line break and "t1=1".
    for (int i = 0; i < count; i++)
        out += std::string(i % 3 == 0 ? "\t" : i % 3 == 1 ? "\n" : " ") + prefix + std::to_string(i) + (assigned ? "=1" : "");
    return out;
}

// The level is a std::string, because these texts are put together by the helpers above. The
// refusal is looked for in the context's reason and not in the printed text.
struct BudgetCase
{
    const char* name;
    std::string level;
    int64_t spentCells;
    const char* refusal;  // part of the reason, "" for a level that is built
};

TEST_F(SceneBuilderTest, aLevelPastItsBudgetIsRefusedAndBuildsNothingMore)
{
    const int64_t budget = Scene::maxLevelVoxelCells;
    // The limits are met exactly and then missed by one. The model has 2 x 3 x 4 = 24 cells, so it
    // fits with 24 left and not with 23; the 2 x 2 x 2 box needs 8 and finds 7. The compound's
    // parts take only 2 of the 10 cells left, but the merged grid also spans the gap between them.
    // The 1025 parameters are split over two attributes with different names, so the count has to
    // run across attributes.
    const BudgetCase cases[] = {
        {"boundary a scene file holds", "<boundary>" + vertices(65536) + "</boundary>", 0, ""},
        {"boundary past it", "<boundary>" + vertices(65537) + "</boundary>", 0, "boundary has more than 65536"},
        {"water outline past 4096 points", "<water type=\"polygon\">" + vertices(4097) + "</water>", 0,
         "water's outline has more than 4096"},
        {"trigger outline past 4096 points", "<trigger type=\"polygon\">" + vertices(4097) + "</trigger>", 0,
         "trigger's outline has more than 4096"},
        {"255 tags", "<location tags=\"" + words("t", 255, false) + "\"/>", 0, ""},
        {"256 tags", "<location tags=\"" + words("t", 256, true) + "\"/>", 0, "more than 255 tags"},
        {"100,000 tags", "<location tags=\"" + words("t", 100000, false) + "\"/>", 0, "more than 255 tags"},
        {"1024 script parameters", "<script param0=\"" + words("p", 1024, true) + "\"/>", 0, ""},
        {"1025 script parameters", "<script param0=\"" + words("p", 600, true) + "\" param1=\"" +
         words("q", 425, true) + "\"/>", 0, "more than 1024 parameters"},
        {"a box past the voxel budget, never filled", "<body><voxbox size=\"1024 1024 96\"/></body>", 0,
         "voxel grids hold more than"},
        {"a model within what is left", "<body><vox file=\"thing.vox\"/></body>", budget - 24, ""},
        {"a model past what is left", "<body><vox file=\"thing.vox\"/></body>", budget - 23, "voxel grids"},
        {"a box past what is left", "<body><voxbox size=\"2 2 2\"/></body>", budget - 7, "voxel grids"},
        {"a compound's merged grid counts", "<body><compound><voxbox size=\"1 1 1\"/><voxbox size=\"1 1 1\" pos=\"5 0 0\"/></compound></body>",
         budget - 10, "voxel grids"},
    };
    for (const BudgetCase& c : cases) {
        SCOPED_TRACE(c.name);
        scene.clear();
        // The tagged location follows the tested element, so whether it exists shows if building
        // stopped at the refusal or went on.
        build("<scene>" + c.level + "<location tags=\"after\"/></scene>", c.spentCells);
        TArray<Entity*> after;
        // Searched directly, because tagged() would record a failure for the refused levels, where
        // finding nothing is the right result.
        scene.findEntitiesWithTag("after", after);
        if (*c.refusal) {
            EXPECT_NE(std::string(context->refusal.c_str()).find(c.refusal), std::string::npos) << context->refusal.c_str();
            EXPECT_TRUE(after.empty());
        } else {
            EXPECT_EQ(context->refusal.length(), 0) << context->refusal.c_str();
            EXPECT_EQ(after.count(), 1);
        }
    }
    scene.clear();
}

// Like SizeCase, but for numbers that parse and yet cannot be stored. Shapes tells the two
// treatments apart: 0 where the element is dropped, 1 where the value is replaced and the shape
// kept.
struct ValueCase
{
    const char* name;
    const char* level;
    int shapes;
    const char* message;  // part of what is printed, "" for nothing
};

TEST_F(SceneBuilderTest, valuesAScenefileCouldNotHoldAreKeptWithinItsLimits)
{
    // A bad vox scale drops the shape, as there is no grid to make from it. A bad density,
    // position or rotation only loses its value, and the shape is still built.
    const ValueCase cases[] = {
        {"vox scale 0", R"(<body><vox file="thing.vox" scale="0"/></body>)", 0, "vox scale 0"},
        {"vox scale -1", R"(<body><vox file="thing.vox" scale="-1"/></body>)", 0, "vox scale -1"},
        {"vox scale NaN", R"(<body><vox file="thing.vox" scale="nan"/></body>)", 0, "vox scale"},
        {"vox scale infinite", R"(<body><vox file="thing.vox" scale="inf"/></body>)", 0, "vox scale"},
        {"vox scale 1000", R"(<body><vox file="thing.vox" scale="1000"/></body>)", 0, "vox scale 1000"},
        {"vox scale 0.5", R"(<body><vox file="thing.vox" scale="0.5"/></body>)", 1, ""},
        {"density NaN", R"(<body><voxbox size="1 1 1" density="nan"/></body>)", 1, "density"},
        {"compound density infinite", R"(<body><compound density="inf"><voxbox size="1 1 1"/></compound></body>)", 1, "density"},
        {"position NaN", R"(<body pos="nan 0 0"><voxbox size="1 1 1"/></body>)", 1, "not at a finite place"},
        {"rotation infinite", R"(<body><voxbox size="1 1 1" rot="0 inf 0"/></body>)", 1, "not at a finite place"},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        scene.clear();
        world.paletteStore->clear();
        const std::string printed = build(std::string("<scene>") + c.level + "</scene>");
        EXPECT_EQ(scene.entitiesOfType(EntityShape).count(), c.shapes);
        if (*c.message)
            EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        else
            EXPECT_EQ(printed, "");
        for (Entity* e : scene.entitiesOfType(EntityShape)) {
            Shape* shape = static_cast<Shape*>(e);
            // Written as two comparisons that must both hold: NaN fails each of them, so a density
            // that slipped through would be caught here.
            EXPECT_TRUE(shape->density >= 0.0f && shape->density <= 1000.0f) << shape->density;
            Body* body = static_cast<Body*>(shape->parent);
            // One infinite angle spoils the whole quaternion, so looking at w is enough to notice
            // it.
            EXPECT_TRUE(std::isfinite(body->transform.position.x) && std::isfinite(shape->localTransform.rotation.w));
        }
        // What the game made it can read again.
        TMemoryStream saved;
        scene.writeBin(saved);
        // Cleared before reading back, so what is read cannot mix with the entities just written.
        scene.clear();
        bool read = false;
        const std::string why = printedBy([&] { read = scene.readBin(saved); });
        EXPECT_TRUE(read) << why;
    }
    scene.clear();

    // Out-of-range densities are clamped, a pose that is not finite stays at the parent's, and so do rope
    // ends; outline points that are not finite are left out.
    const std::string printed = build(R"(<scene><body pos="1 2 3"><location pos="inf 0 0" tags="p"/>
             <voxbox size="1 1 1" density="-2" tags="light"/><voxbox size="1 1 1" density="1e9" tags="heavy"/></body>
             <rope pos="0 1 0"><location pos="nan 0 0"/><location pos="0 2 0"/></rope>
             <boundary><vertex pos="0 0"/><vertex pos="nan 1"/><vertex pos="5 0"/><vertex pos="5 5"/></boundary></scene>)");
    expectNear(static_cast<Location*>(tagged("p"))->transform.position, TVec3(1, 2, 3));
    EXPECT_EQ(static_cast<Shape*>(tagged("light"))->density, 0.0f);
    EXPECT_EQ(static_cast<Shape*>(tagged("heavy"))->density, 1000.0f);
    ASSERT_EQ(context->jointInits.count(), 1);
    // The first end's location is not finite, so it stays at the rope's own (0, 1, 0); the second
    // is 1 + 2 = 3 up.
    expectNear(context->jointInits[0].endA, TVec3(0, 1, 0));
    expectNear(context->jointInits[0].endB, TVec3(0, 3, 0));
    // Four vertices were given and one has a NaN coordinate. The other three keep the outline
    // valid, and the message counts the one dropped.
    EXPECT_EQ(scene.boundary().vertices.count(), 3);
    EXPECT_NE(printed.find("1 outline points that are not finite left out"), std::string::npos) << printed;
}

// With reach="0" the reach is worked out from the light itself. One light has no colour and the
// other a scale of 0, and both have to end with a reach of exactly 0 instead of NaN or infinity.
TEST_F(SceneBuilderTest, aBlackLightGetsAFiniteReach)
{
    build(R"(<scene><light color="0 0 0" reach="0"/><light scale="0" reach="0"/></scene>)");
    for (Entity* e : scene.entitiesOfType(EntityLight)) {
        EXPECT_TRUE(std::isfinite(static_cast<Light*>(e)->reach));
        EXPECT_EQ(static_cast<Light*>(e)->reach, 0.0f);
    }
}

} // namespace
