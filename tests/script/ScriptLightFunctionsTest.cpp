// The script functions over lights, locations and triggers, each compared with the fields and calls it
// wraps; the trigger's emptiness also against a scan of every voxel of every shape.
#include "ScriptWorldFixture.h"

#include "gameplay/Light.h"
#include "gameplay/Location.h"
#include "gameplay/Trigger.h"
#include "gameplay/Vehicle.h"

#include <cfloat>

namespace {

// Builds lights, box triggers and crates directly in the fixture's scene, calls the script
// functions on their handles through run() and eval(), and compares the results with the C++
// fields or with geometry worked out by hand. The helpers fix the values that matter, so the
// expected answer is known before the call. Results are compared as show() text joined by "; ",
// the form in which eval() gives several values. For trigger emptiness, a plain cell-by-cell scan
// in C++ gives a second answer that the script function has to match.
class ScriptLightFunctionsTest : public ScriptWorldFixture
{
protected:
    Light* light(EntityPlace place, int kind, const TVec3& position, float reach)
    {
        // The place decides what the position means: on a shape it is an offset within that shape,
        // on the scene it is a world position.
        Light* l = new Light(place);
        l->kind = kind;
        l->transform.position = position;
        l->reach = reach;
        return l;
    }
    // A 2 m box trigger around centre.
    Trigger* trigger(const TVec3& centre)
    {
        Trigger* t = new Trigger(scene());
        t->shape = TriggerBox;
        // These are half extents, so a trigger centred at (0, 1, 0) spans y 0 to 2, and x and z -1
        // to 1.
        t->halfExtents = TVec3(1, 1, 1);
        t->transform.position = centre;
        return t;
    }
    // A dynamic crate of the mass that counts as light or not, whatever its voxels weigh.
    Body* crate(const TVec3& position, int height, float mass, Entity* parent = nullptr)
    {
        Body* body = new Body(EntityPlace(scene(), parent));
        body->transform.position = position;
        Shape* shape = voxelShape(body, 4, height, 4, indexOfKind(MaterialWood));
        body->dynamic = true;
        body->updateMass();
        // Set after updateMass(), whose result it replaces. The inverse is stored, so a mass of
        // 100 becomes 0.01 and a mass of 0 must not be passed.
        body->invMass = 1.0f / mass;
        // The flags are settled before file(), so that the body is filed with its final kind. Bits
        // other than these four are kept.
        shape->flags = (shape->flags & ~uint32_t(ShapeDebris | ShapeStatic)) | ShapeDynamic | ShapeNotDebris;
        return file(body);
    }
    // The centre of the top cell of a 4 x height x 4 crate that comes first in the scan.
    TVec3 topCell(Body* body, int height)
    {
        // Cells are 0.1 m wide, so a centre lies 0.05 in from the body's corner. For height 4 the
        // top centre is 0.4 - 0.05 = 0.35 above the body's position. This holds only for a body
        // without rotation.
        return body->transform.position + TVec3(0.05f, 0.1f * float(height) - 0.05f, 0.05f);
    }
    std::string emptiness(bool empty, const TVec3& highest) { return show(empty) + "; " + show(highest); }
};

TEST_F(ScriptLightFunctionsTest, lampsFollowTheirShapeAndOtherLightsTheirSwitch)
{
    Body* lampBody = box(TVec3(0, 2, 0), 2, 2, 2);
    Shape* lamp = firstShape(lampBody);
    Light* lampLight = light(lamp, LightSphere, TVec3(0.1f, 0.1f, 0.1f), 5.0f);
    Light* free = light(scene(), LightSphere, TVec3(4, 1, 0), 3.0f);
    // Neither 0 nor 1, so both writes below show up, and switching on is seen to give 1 rather
    // than bring back 0.5.
    lamp->emissiveScale = 0.5f;

    ASSERT_TRUE(run("SetLightEnabled(" + h(lampLight) + ", false)"));
    EXPECT_EQ(lamp->emissiveScale, 0.0f);
    // The call changes the shape's scale; the light takes it over in update(), so its own copy is
    // read after that. Its enabled flag stays untouched throughout.
    lampLight->update(scene());
    EXPECT_EQ(lampLight->emissiveScale, 0.0f);
    EXPECT_TRUE(lampLight->enabled);
    ASSERT_TRUE(run("SetLightEnabled(" + h(lampLight) + ", 0)"));  // 0 is true in Lua
    EXPECT_EQ(lamp->emissiveScale, 1.0f);

    ASSERT_TRUE(run("SetLightEnabled(" + h(free) + ", false)"));
    EXPECT_FALSE(free->enabled);
    // The second call passes the shape's handle instead of the light's. It must be ignored, which
    // is why the lamp is still at 1 below.
    ASSERT_TRUE(run("SetLightEnabled(" + h(free) + ", true) SetLightEnabled(" + h(lamp) + ", false)"));
    EXPECT_TRUE(free->enabled);
    EXPECT_EQ(lamp->emissiveScale, 1.0f);

    ASSERT_TRUE(run("DisableAllLights()"));
    EXPECT_EQ(lamp->emissiveScale, 0.0f);
    EXPECT_FALSE(free->enabled);
    EXPECT_TRUE(lampLight->enabled);

    // The colour with alpha 1; a channel that is not a number changes nothing, a negative one is 0.
    ASSERT_TRUE(run("SetLightColor(" + h(free) + ", 1, .5, 0)"));
    EXPECT_EQ(show(TVec3(free->color.r, free->color.g, free->color.b)), show(TVec3(1, 0.5f, 0)));
    EXPECT_EQ(free->color.a, 1.0f);
    ASSERT_TRUE(run("SetLightColor(" + h(free) + ", 0/0, 1, 1) SetLightColor(" + h(lamp) + ", 1, 1, 1)"));
    EXPECT_EQ(show(TVec3(free->color.r, free->color.g, free->color.b)), show(TVec3(1, 0.5f, 0)));
    ASSERT_TRUE(run("SetLightColor(" + h(free) + ", -1, 2, 3)"));
    EXPECT_EQ(show(TVec3(free->color.r, free->color.g, free->color.b)), show(TVec3(0, 2, 3)));

    TTransform lampWorld;
    lampLight->getWorldTransform(lampWorld);
    EXPECT_EQ(eval("GetLightPos(" + h(lampLight) + "), GetLightPos(" + h(free) + "), GetLightPos(" + h(lamp) + ")"),
              show(lampWorld.position) + "; " + show(TVec3(4, 1, 0)) + "; " + show(TVec3()));
    EXPECT_EQ(eval("GetLightShape(" + h(lampLight) + "), GetLightShape(" + h(free) + ")"), h(lamp) + "; 0");
}

TEST_F(ScriptLightFunctionsTest, aPointIsLitWithinReachAndTheCone)
{
    Light* sphere = light(scene(), LightSphere, TVec3(), 3.0f);
    Light* cone = light(scene(), LightCone, TVec3(), 3.0f);  // along +Z
    // The limit is a cosine, about 45 degrees from the axis. The point (2, 0, 0.5) is within reach
    // at about 2.06 m, but its cosine is 0.5 / 2.06 = 0.24, below 0.7, so it is unlit.
    cone->cosOuter = 0.7f;
    const struct
    {
        Light* light;
        TVec3 point;
        bool expected;
    } cases[] = {
        {sphere, TVec3(0, 2.9f, 0), true},  {sphere, TVec3(0, 3.1f, 0), false}, {cone, TVec3(0, 0, 2), true},
        {cone, TVec3(2, 0, 0.5f), false},   {cone, TVec3(0, 0, -2), false},     {cone, TVec3(0, 0, 3.5f), false},
    };
    for (const auto& c : cases) {
        const std::string call = "IsPointAffectedByLight(" + h(c.light) + ", " + show(c.point) + ")";
        EXPECT_EQ(eval(call), show(c.expected)) << call;
        // The engine's own call is checked against the same table, so a failure shows whether the
        // script wrapper or the light's geometry is wrong.
        EXPECT_EQ(c.light->isPointAffected(c.point), c.expected) << call;
    }
    EXPECT_EQ(eval("IsPointAffectedByLight(0, {0, 0, 0})"), "false");
}

TEST_F(ScriptLightFunctionsTest, locationsAndTriggersHoldTheirPoses)
{
    Location* spot = new Location(scene());
    spot->transform = TTransform(TVec3(1, 2, 3), quatAxisAngle(g_axisY, 0.5f));
    Trigger* region = trigger(TVec3(0, 1, 0));
    // The body runs from x = 0.5 to 3.5 and so overlaps the region, whose side is at x = 1. It is
    // expected to be outside because its centre decides, not the overlap.
    Body* long_ = box(TVec3(0.5f, 0, 0), 30, 2, 2);  // centre at x = 2, outside the region
    Body* inside = box(TVec3(-0.2f, 0.5f, -0.2f), 4, 4, 4);
    Vehicle* car = new Vehicle(scene());
    car->configure(TTransform(TVec3(0.5f, 0.5f, 0), TQuat()), car->settings());
    // Besides the plain answers, the rows pass handles of the wrong type: a transform then comes
    // back as the identity and a containment test as false.
    const struct
    {
        std::string call;
        std::string expected;
    } cases[] = {
        {"GetLocationTransform(" + h(spot) + ")", show(spot->transform)},
        {"GetLocationTransform(" + h(long_) + ")", show(TTransform())},
        {"GetTriggerTransform(" + h(region) + ")", show(region->transform)},
        {"GetTriggerTransform(" + h(spot) + ")", show(TTransform())},
        {"IsPointInTrigger(" + h(region) + ", {0.9, 1.9, -0.9}), IsPointInTrigger(" + h(region) + ", {0, 2.1, 0})",
         "true; false"},
        {"IsBodyInTrigger(" + h(region) + ", " + h(inside) + "), IsBodyInTrigger(" + h(region) + ", " + h(long_) + ")",
         "true; false"},
        {"IsShapeInTrigger(" + h(region) + ", " + h(firstShape(inside)) + "), IsShapeInTrigger(" + h(region) + ", " +
             h(inside) + ")",
         "true; false"},
        {"IsVehicleInTrigger(" + h(region) + ", " + h(car) + "), IsVehicleInTrigger(" + h(region) + ", " + h(inside) +
             "), IsVehicleInTrigger(0, " + h(car) + ")",
         "true; false; false"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.call), c.expected) << c.call;

    // Moving the region; a pose without a rotation is not a mirror.
    ASSERT_TRUE(run("SetTriggerTransform(" + h(region) + ", {pos = {10, 1, 0}})"));
    EXPECT_EQ(show(region->transform), show(TTransform(TVec3(10, 1, 0), TQuat())));
    EXPECT_EQ(eval("IsPointInTrigger(" + h(region) + ", {0, 1, 0}), IsPointInTrigger(" + h(region) + ", {10.5, 1, 0})"),
              "false; true");
}

TEST_F(ScriptLightFunctionsTest, aTriggerIsEmptyWithoutSolidVoxelsInside)
{
    Trigger* region = trigger(TVec3(0, 1, 0));
    // Ten cells up from y = -1 put the ground's top face at y = 0, level with the region's lower
    // side. Its highest cell centres are at -0.05, so it does not count although it touches the
    // region.
    box(TVec3(-2, -1, -2), 40, 10, 40);                   // the ground, below the region
    Body* light100 = crate(TVec3(-0.6f, 0, -0.6f), 4, 100.0f);
    Body* heavy600 = crate(TVec3(0.2f, 0, -0.6f), 2, 600.0f);
    Body* block = box(TVec3(0.2f, 0, 0.2f), 4, 1, 4);      // static
    const std::string call = "IsTriggerEmpty(" + h(region) + ")";
    const std::string ignoring = "IsTriggerEmpty(" + h(region) + ", true)";
    EXPECT_EQ(eval(call), emptiness(false, topCell(light100, 4)));
    // With the flag the 100 crate is passed over and the 600 one still counts, so the highest
    // point drops from 0.35 to 0.15. Deleting the heavy crate next leaves the static block, at
    // 0.05.
    EXPECT_EQ(eval(ignoring), emptiness(false, topCell(heavy600, 2)));
    delete heavy600;
    EXPECT_EQ(eval(ignoring), emptiness(false, topCell(block, 1)));
    delete block;
    // The light crate is still there but skipped. An empty region gives the starting value of the
    // search for the highest point, not a zero vector.
    EXPECT_EQ(eval(ignoring), emptiness(true, TVec3(0, -FLT_MAX, 0)));

    // A vehicle's parts are skipped with the flag, whatever they weigh.
    Vehicle* car = new Vehicle(scene());
    Body* chassis = crate(TVec3(0.2f, 0, 0.2f), 3, 2000.0f, car);
    EXPECT_EQ(eval(ignoring), emptiness(true, TVec3(0, -FLT_MAX, 0)));
    // Without the flag the light crate is the highest again: its top centre is at 0.35, that of
    // the three-cell chassis at 0.25.
    EXPECT_EQ(eval(call), emptiness(false, topCell(light100, 4)));
    delete chassis;

    // Debris never counts.
    Shape* shape = firstShape(light100);
    shape->flags = (shape->flags & ~uint32_t(ShapeNotDebris)) | ShapeDebris;
    // Filed again because the flags changed after crate() had filed the body. The chassis is gone
    // by now, so nothing else solid is left in the region.
    file(light100);
    EXPECT_EQ(eval(call), emptiness(true, TVec3(0, -FLT_MAX, 0)));
    // Without a trigger there is no search, so the point is the zero vector and not the -FLT_MAX
    // of an empty region.
    EXPECT_EQ(eval("IsTriggerEmpty(0)"), emptiness(true, TVec3()));
    EXPECT_EQ(eval("IsTriggerEmpty(" + h(light100) + ")"), emptiness(true, TVec3()));
}

// The answer of a scan of every cell of every static shape, as the Part describes it.
std::pair<bool, TVec3> scanEveryCell(const Trigger& trigger, const TArray<Shape*>& shapes)
{
    bool empty = true;
    // Lower than any cell, so the first one inside is always taken.
    TVec3 highest(0.0f, -FLT_MAX, 0.0f);
    for (Shape* shape : shapes) {
        const VoxelVolume& v = *shape->volume;
        TTransform pose;
        shape->worldTransform(pose);
        for (int z = 0; z < v.sizeZ; z++) {
            for (int y = 0; y < v.sizeY; y++) {
                for (int x = 0; x < v.sizeX; x++) {
                    // x runs fastest, then y, then z: in a 60 x 20 x 60 volume cell (1, 2, 3) is
                    // at 1 + 60 * (2 + 20 * 3) = 3721. The loops follow that order, which settles
                    // ties.
                    if (v.voxels[x + v.sizeX * (y + v.sizeY * z)] == 0)
                        continue;
                    TVec3 p;
                    pose.rotation.rotate(p, TVec3((float(x) + 0.5f) * v.voxelSize, (float(y) + 0.5f) * v.voxelSize,
                                                  (float(z) + 0.5f) * v.voxelSize));
                    p += pose.position;
                    // Testing the height first spares the inside test for cells that cannot become
                    // the highest. The flag stays right, since the first cell inside passes the
                    // height test. The strict comparison keeps the earlier of two equally high
                    // cells.
                    if (p.y > highest.y && trigger.isPointInside(p)) {
                        empty = false;
                        highest = p;
                    }
                }
            }
        }
    }
    return {empty, highest};
}

TEST_F(ScriptLightFunctionsTest, onlyTheCellsUnderTheTriggerAreWalkedWithTheSameAnswer)
{
    // Turned and tilted terrain with holes, and regions of each kind across it.
    Body* terrain = new Body(scene());
    const TQuat tilt = quatProduct(quatAxisAngle(g_axisY, 0.6f), quatAxisAngle(g_axisX, 0.2f));
    terrain->transform = TTransform(TVec3(-3, -1, -3), tilt);
    // The first condition leaves holes, such as cell (0, 0, 0), whose sum is 0. The second makes
    // columns 5 to 17 cells high: 5 at (0, 0), 17 at (6, 6).
    voxelShape(terrain, 60, 20, 60, indexOfKind(MaterialRock), TTransform(), 0.1f,
               [](int x, int y, int z) { return (x * 7 + y * 3 + z * 5) % 11 != 0 && y < 5 + (x + z) % 13; });
    terrain->updateMass();
    file(terrain);
    TArray<Shape*> shapes;
    shapes.append(firstShape(terrain));
    Trigger* turnedBox = trigger(TVec3(0.5f, 0, 0.5f));
    turnedBox->transform.rotation = quatAxisAngle(g_axisZ, 0.4f);
    Trigger* sphere = new Trigger(scene());
    sphere->shape = TriggerSphere;
    sphere->radius = 0.8f;
    sphere->transform.position = TVec3(1, 0.2f, -0.5f);
    Trigger* polygon = new Trigger(scene());
    polygon->shape = TriggerPolygon;
    polygon->height = 0.7f;
    for (const TVec2& p : {TVec2(0, 0), TVec2(1.5f, 0.2f), TVec2(0.3f, 1.4f)})
        polygon->polygon.append(p);
    polygon->transform.position = TVec3(-1, -0.3f, 0);
    Trigger* outside = trigger(TVec3(0, 30, 0));
    for (Trigger* t : {turnedBox, sphere, polygon, outside}) {
        const auto [empty, highest] = scanEveryCell(*t, shapes);
        EXPECT_EQ(eval("IsTriggerEmpty(" + h(t) + ")"), emptiness(empty, highest)) << t->shape;
        // Guards against both scans agreeing just because nothing was hit: the three regions
        // across the terrain must find a voxel, and the one 30 m up must not.
        EXPECT_EQ(empty, t == outside) << t->shape;
    }
}

} // namespace
