// The script functions of rays and swept spheres with the host's filter, the player's line of sight,
// the camera's view, the nearest point of a shape and water, over a row of crates ahead of the eye.
#include "ScriptWorldFixture.h"
#include "game/SmallLevel.h"

#include "game/Camera.h"
#include "voxel/QueryFilter.h"
#include "gameplay/Player.h"
#include "gameplay/Vehicle.h"
#include "gameplay/Wheel.h"

namespace {

// Looking along -Z from (0, 0.5, 0): crate A fills z -6 .. -5 and crate B, behind it, z -9 .. -8 (both
// x -0.5 .. 0.5, y 0 .. 1). In the lane at x = 3 a vehicle's own body stands where A does and a body under
// one of its wheels where B does. In the lane at x = -3 a pane of half-transparent glass (z -4 .. -3.9)
// stands before crate C (z -6 .. -5).
class ScriptQueryFunctionsTest : public ScriptWorldFixture
{
protected:
    ScriptQueryFunctionsTest()
    {
        game.player.pose.eye = TTransform(eye, TQuat());
        camera.pose = TTransform(eye, TQuat());
    }

    // The scene's own ray along the lane at x with the default filter, as the script's Raycast shows it.
    std::string ray(float x, const TVec3& direction, float radius = 0.0f)
    {
        const QueryFilter filter{};
        float distance = 0.0f;
        const TVec3 origin(x, 0.5f, 0.0f);
        const bool hit = radius > 0.0f
                             ? scene().sphereCast(radius, origin, direction, 20.0f, filter, &distance, nullptr, nullptr,
                                                  nullptr, nullptr)
                             : scene().raycast(origin, direction, 20.0f, filter, &distance, nullptr, nullptr, nullptr);
        return show(hit) + "; " + show(hit ? distance : 0.0f);
    }
    std::string hitAt(float distance) { return show(true) + "; " + show(distance); }
    float distanceOf(const std::string& shown) { return std::stof(shown.substr(shown.find("; ") + 2)); }

    const TVec3 eye = TVec3(0.0f, 0.5f, 0.0f);
    Body* a = box(TVec3(-0.5f, 0.0f, -6.0f), 10, 10, 10);
    Body* b = box(TVec3(-0.5f, 0.0f, -9.0f), 10, 10, 10);
    Body* glass = box(TVec3(-5.0f, 0.0f, -4.0f), 40, 10, 1, false, translucentIndex);
    Body* c = box(TVec3(-3.5f, 0.0f, -6.0f), 10, 10, 10);
    Vehicle* vehicle = new Vehicle(scene());
};

TEST_F(ScriptQueryFunctionsTest, aRayUsesTheHostFilterForOneCastOnly)
{
    Body* chassis = new Body(vehicle);
    chassis->transform.position = TVec3(2.5f, 0.0f, -6.0f);
    voxelShape(chassis, 10, 10, 10, indexOfKind(MaterialWood));
    file(chassis);
    Body* wheelBody = new Body(new Wheel(vehicle));
    wheelBody->transform.position = TVec3(2.5f, 0.0f, -9.0f);
    voxelShape(wheelBody, 10, 10, 10, indexOfKind(MaterialWood));
    file(wheelBody);

    const std::string ahead = ray(0.0f, TVec3(0, 0, -1));
    EXPECT_NEAR(distanceOf(ahead), 5.0f, 0.01f);
    const std::string lane = "Raycast({3, .5, 0}, {0, 0, -1}, 20)";
    const struct
    {
        std::string code;  // run before the cast
        std::string cast;
        std::string expected;
    } cases[] = {
        {"", "Raycast({0, .5, 0}, {0, 0, -1}, 20)", ahead},
        {"RaycastRejectBody(" + h(a) + ")", "Raycast({0, .5, 0}, {0, 0, -1}, 20)", hitAt(distanceOf(ahead) + 3.0f)},
        {"", "Raycast({0, .5, 0}, {0, 0, -1}, 20)", ahead},  // the filter went with the cast
        {"RaycastRejectShape(" + h(firstShape(a)) + ") RaycastRejectBody(" + h(a) + ")",
         "Raycast({0, .5, 0}, {0, 0, -1}, 20)", hitAt(distanceOf(ahead) + 3.0f)},
        {"RaycastRejectBody(" + h(b) + ")", "Raycast({0, .5, 0}, {0, 0, -1}, 20)", ahead},
        {"RaycastRejectBody(" + h(firstShape(a)) + ")", "Raycast({0, .5, 0}, {0, 0, -1}, 20)", ahead},  // no body
        // The vehicle's own bodies are passed over, not the bodies of its wheels.
        {"", lane, ray(3.0f, TVec3(0, 0, -1))},
        {"RaycastRejectVehicle(" + h(vehicle) + ")", lane, hitAt(distanceOf(ahead) + 3.0f)},
        {"RaycastRejectVehicle(" + h(chassis) + ")", lane, ray(3.0f, TVec3(0, 0, -1))},
        // Glass stops a ray unless the transparent are passed through.
        {"", "Raycast({-3, .5, 0}, {0, 0, -1}, 20)", ray(-3.0f, TVec3(0, 0, -1))},
        {"RaycastRejectTransparent()", "Raycast({-3, .5, 0}, {0, 0, -1}, 20)", ray(0.0f, TVec3(0, 0, -1))},
        {"", "Raycast({0, .5, 0}, {0, 0, 1}, 20)", "false; 0"},
        {"", "Raycast({0, .5, 0}, {0, 0, -1}, 3)", "false; 0"},
        // A swept sphere above radius 0; a radius of 0 or less is a ray.
        {"", "Raycast({0, .5, 0}, {0, 0, -1}, 20, .5)", ray(0.0f, TVec3(0, 0, -1), 0.5f)},
        {"", "Raycast({0, .5, 0}, {0, 0, -1}, 20, -1)", ahead},
        // A direction longer than 1 is passed on as it is: the distance counts in its lengths.
        {"", "Raycast({0, .5, 0}, {0, 0, -2}, 20)", ray(0.0f, TVec3(0, 0, -2))},
        // A direction without length or a number that is not finite casts nothing, and the filter still goes.
        {"RaycastRejectBody(" + h(a) + ")", "Raycast({0, .5, 0}, {0, 0, 0}, 20)", "false; 0"},
        {"", "Raycast({0, .5, 0}, {0, 0, -1}, 20)", ahead},
        {"", "Raycast({0, 0/0, 0}, {0, 0, -1}, 20)", "false; 0"},
        {"", "Raycast({0, .5, 0}, {0, 0, -1}, 20, 0/0)", "false; 0"},
        {"", "Raycast()", "false; 0"},
        // An endless distance reaches as far as any other past the scene.
        {"", "Raycast({0, .5, 0}, {0, 0, -1}, 1/0)", ahead},
        {"", "Raycast('x', {}, true)", "false; 0"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(run(c.code)) << c.code;
        EXPECT_EQ(eval(c.cast), c.expected) << c.code << " " << c.cast;
    }
    EXPECT_NEAR(distanceOf(ray(0.0f, TVec3(0, 0, -1), 0.5f)), 4.5f, 0.1f);

    // Rejecting the same entities again and again, without a cast, keeps one entry for each.
    ASSERT_TRUE(run("for i = 1, 1000 do RaycastRejectBody(" + h(a) + ") RaycastRejectShape(" + h(firstShape(b)) +
                    ") RaycastRejectVehicle(" + h(vehicle) + ") end"));
    EXPECT_EQ(host.raycastFilter.rejectBodies.count(), 2);
    EXPECT_EQ(host.raycastFilter.rejectShapes.count(), 1);

    // An entity that leaves leaves the filter too, so a new one at its address is not skipped.
    host.forgetEntity(a);
    host.forgetEntity(firstShape(b));
    EXPECT_EQ(host.raycastFilter.rejectBodies.count(), 1);
    EXPECT_EQ(host.raycastFilter.rejectShapes.count(), 0);
}

TEST_F(ScriptQueryFunctionsTest, thePlayerSeesWhatNothingOpaqueHides)
{
    Body* behindCamera = box(TVec3(-0.5f, 0.0f, 4.0f), 10, 10, 10);
    const struct
    {
        std::string call;
        bool expected;
    } cases[] = {
        {"IsShapeSeenByPlayer(" + h(firstShape(a)) + ")", true},
        {"IsBodySeenByPlayer(" + h(a) + ")", true},
        {"IsShapeSeenByPlayer(" + h(firstShape(b)) + ")", false},  // behind A
        {"IsBodySeenByPlayer(" + h(b) + ")", false},
        {"IsBodySeenByPlayer(" + h(c) + ")", true},  // behind glass only
        {"IsBodySeenByPlayer(" + h(behindCamera) + ")", true},  // the player's sight has no cone
        {"IsBodySeenByPlayer(" + h(firstShape(a)) + ")", false},
        {"IsShapeSeenByPlayer(" + h(a) + ")", false},
        {"IsShapeSeenByPlayer()", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.call), show(c.expected)) << c.call;

    // A shape that does not block sight lets the player see past it.
    firstShape(a)->flags &= ~uint32_t(ShapeOccluder);
    EXPECT_EQ(eval("IsBodySeenByPlayer(" + h(b) + ")"), "true");
    // A shape whose centre is within 0.1 of the eye does not count as seen.
    game.player.pose.eye.position = TVec3(0.0f, 0.5f, -5.46f);
    EXPECT_EQ(eval("IsBodySeenByPlayer(" + h(a) + ")"), "false");
}

TEST_F(ScriptQueryFunctionsTest, aBodyIsVisibleInTheViewWithinTheDistance)
{
    Body* behindCamera = box(TVec3(-0.5f, 0.0f, 4.0f), 10, 10, 10);
    Body* hull = new Body(scene());
    hull->transform.position = TVec3(3.0f, 0.5f, -5.0f);
    boxShape(hull, TVec3(0.5f, 0.5f, 0.5f));
    file(hull);
    const struct
    {
        std::string call;
        bool expected;
    } cases[] = {
        {"IsBodyVisible(" + h(a) + ", 20)", true},
        {"IsBodyVisible(" + h(a) + ", 3)", false},
        {"IsBodyVisible(" + h(b) + ", 20)", false},  // hidden whole behind A
        {"IsBodyVisible(" + h(behindCamera) + ", 20)", false},
        {"IsBodyVisible(" + h(hull) + ", 20)", true},  // a convex shape is sampled from its world box
        {"IsBodyVisible(" + h(firstShape(a)) + ", 20)", false},
        {"IsBodyVisible(" + h(a) + ")", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.call), show(c.expected)) << c.call;
    // The camera turned around sees what was behind it.
    camera.pose.rotation = quatAxisAngle(g_axisY, 3.14159265f);
    EXPECT_EQ(eval("IsBodyVisible(" + h(behindCamera) + ", 20)"), "true");
    EXPECT_EQ(eval("IsBodyVisible(" + h(a) + ", 20)"), "false");
}

TEST_F(ScriptQueryFunctionsTest, theClosestPointOfAShapeAndWater)
{
    Shape* shape = firstShape(a);
    TVec3 expected;
    const QueryFilter filter{};
    ASSERT_TRUE(shape->closestPoint(eye, 100.0f, nullptr, &expected, nullptr, &filter, nullptr));
    EXPECT_EQ(eval("GetShapeClosestPoint(" + h(shape) + ", {0, .5, 0})"), show(expected));
    EXPECT_NEAR(expected.z, -5.0f, 0.1f);
    Body* gone = box(TVec3(), 1, 1, 1);
    const std::string goneShape = h(firstShape(gone));
    delete gone;
    const std::string nothing[] = {"GetShapeClosestPoint(" + goneShape + ", {0, .5, 0})",
                                   "GetShapeClosestPoint(" + h(a) + ", {0, .5, 0})",
                                   "GetShapeClosestPoint(" + h(shape) + ", {0/0, 0, 0})", "GetShapeClosestPoint()"};
    for (const std::string& call : nothing)
        EXPECT_EQ(eval(call), show(TVec3())) << call;
    for (const char* call : {"IsPointInWater({0, .5, 0})", "IsPointInWater()", "IsPointInWater({0/0, 0, 0})"})
        EXPECT_EQ(eval(call), "false; 0") << call;
}

// A level whose script casts from (0.5, 0.5, 0) down -z at a crate whose near face is 2.2 m away: every
// distance that reaches the crate hits it where a 10 m cast does however long, the endless one included;
// one that is not a number hits nothing. Rays and swept spheres alike.
class LevelRaycast : public SmallLevel
{
};

TEST_F(LevelRaycast, aLongerRayHitsWhatAShorterOneHits)
{
    folder.writeFile("data/script/rays.lua", R"(
local function cast(d, radius)
    local hit, distance = Raycast({0.5, 0.5, 0}, {0, 0, -1}, d, radius)
    return tostring(hit) .. " " .. string.format("%.3f", distance)
end
function init()
    for _, radius in ipairs({0, 0.1}) do
        _G["reference" .. radius] = cast(10, radius)
        for i, d in ipairs({1, 1e6, 1e12, 1e20, 1/0, 0/0}) do
            _G["cast" .. i .. "_" .. radius] = cast(d, radius)
        end
    end
end
)");
    ASSERT_TRUE(play("rays", R"(<body pos="0 0 -3.2"><voxbox size="10 10 10"/></body><script file="rays.lua"/>)"));
    Script* script = firstScript();
    ASSERT_NE(script, nullptr);
    const auto global = [&](const std::string& name) {
        return std::string(script->core.lua.getGlobalString(name.c_str()).c_str());
    };
    ASSERT_EQ(global("reference0"), "true 2.200");
    ASSERT_EQ(global("reference0.1").substr(0, 5), "true ");
    struct Case
    {
        const char* distance;
        bool hits;
    };
    const Case cases[] = {{"1", false}, {"1e6", true}, {"1e12", true}, {"1e20", true}, {"inf", true}, {"nan", false}};
    for (int i = 0; i < int(std::size(cases)); i++) {
        for (const char* radius : {"0", "0.1"}) {
            SCOPED_TRACE(testing::Message() << cases[i].distance << ", radius " << radius);
            const std::string expected = cases[i].hits ? global(std::string("reference") + radius) : "false 0.000";
            EXPECT_EQ(global("cast" + std::to_string(i + 1) + "_" + radius), expected);
        }
    }
}

} // namespace
