// The functions over the level's world as a whole: each is in the list and registered, and each takes
// any arguments, of any kind and number, without a Lua error and without harm.
#include "ScriptWorldFixture.h"

#include "gameplay/Light.h"
#include "gameplay/Location.h"
#include "gameplay/Trigger.h"
#include "gameplay/Vehicle.h"
#include "physics/Joint.h"
#include "render/ParticleSystem.h"
#include "script/ScriptFunctions.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include <cstring>
#include <vector>

namespace {

ScriptFunctionSet worldFamilies()
{
    ScriptFunctionSet set;
    addQueryFunctions(set);
    addBodyFunctions(set);
    addLightFunctions(set);
    addPlayerFunctions(set);
    addEffectFunctions(set);
    return set;
}

class ScriptWorldFunctionsTest : public ScriptWorldFixture
{
protected:
    TempFolder folder;
    ScopedWorkingDirectory inFolder{folder.path()};
};

TEST_F(ScriptWorldFunctionsTest, everyFunctionIsListedOnceAndRegistered)
{
    const ScriptFunctionSet set = worldFamilies();
    EXPECT_EQ(set.functions.count(), 10 + 27 + 14 + 18 + 17);
    for (const ScriptFunction& function : set.functions) {
        int listed = 0;
        for (const char* name : gameFunctionNames)
            listed += std::strcmp(name, function.name) == 0 ? 1 : 0;
        EXPECT_EQ(listed, 1) << function.name;
        int added = 0;
        for (const ScriptFunction& other : set.functions)
            added += std::strcmp(other.name, function.name) == 0 ? 1 : 0;
        EXPECT_EQ(added, 1) << function.name;
        EXPECT_EQ(eval(std::string("type(") + function.name + ")"), "function") << function.name;
    }
}

TEST_F(ScriptWorldFunctionsTest, anyArgumentsGiveNoErrorAndNoHarm)
{
    // One entity of every kind the functions take, and the handle of one that is gone.
    Body* body = box(TVec3(0, 0, -3), 2, 2, 2, true);
    Shape* shape = firstShape(body);
    Light* light = new Light(shape);
    Location* location = new Location(scene());
    Joint* joint = new Joint(scene());
    joint->kind = JointHinge;
    Vehicle* vehicle = new Vehicle(scene());
    Trigger* trigger = new Trigger(scene());
    trigger->shape = TriggerSphere;
    trigger->radius = 2.0f;
    Body* gone = box(TVec3(), 1, 1, 1);
    const std::string goneHandle = h(gone);
    delete gone;
    const std::string handles[] = {h(body),  h(shape),   h(light),   h(location),
                                   h(joint), h(vehicle), h(trigger), goneHandle};
    std::string others;
    for (const std::string& handle : handles)
        others += ", " + handle;
    const std::string argumentLists[] = {
        "",
        "nil",
        "'x', {}, true, nil, print",
        "{}, {pos = 'x', rot = {0/0}}, {1, 2}, -1, 1e9, 0/0, 1/0, -1/0, 'e', false",
        "0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0, 0/0",
        "-2147483648, {1/0, 0/0, -1/0}, {pos = {1/0, 0, 0}, rot = {0, 0, 0, 0}}, 1e38, -1e38",
    };
    // The calls print what they refuse; one capture for all of them keeps the test quick.
    std::vector<std::string> failed;
    const auto call = [&](const std::string& code) {
        if (!host.lua.runString(code.c_str()))
            failed.push_back(code + ": " + host.lua.getLastError().c_str());
    };
    const ScriptFunctionSet set = worldFamilies();
    printed = printedBy([&] {
        for (const ScriptFunction& function : set.functions) {
            // Every handle in the first place, then each list of odd arguments alone and after a handle.
            for (const std::string& handle : handles)
                call(std::string(function.name) + "(" + handle + others + ")");
            for (const std::string& rest : argumentLists) {
                call(std::string(function.name) + "(" + rest + ")");
                call(std::string(function.name) + "(" + handles[0] + (rest.empty() ? "" : ", ") + rest + ")");
            }
        }
    });
    EXPECT_EQ(failed.size(), 0u) << (failed.empty() ? std::string() : failed.front());
    // Nothing that a call stored is not a number.
    EXPECT_TRUE(std::isfinite(body->transform.position.x + body->transform.rotation.w + body->velocity.y));
    EXPECT_TRUE(std::isfinite(shape->localTransform.position.z + shape->emissiveScale));
    EXPECT_TRUE(std::isfinite(trigger->transform.position.x + trigger->transform.rotation.w));
    EXPECT_TRUE(std::isfinite(joint->motorSpeed) && !std::isnan(joint->motorStrength));
    EXPECT_TRUE(std::isfinite(light->color.r + light->color.g + light->color.b));
    EXPECT_TRUE(std::isfinite(game.player.pose.transform.position.y + game.player.pose.transform.rotation.w));
    EXPECT_TRUE(std::isfinite(camera.overridePose.position.x + camera.overridePose.rotation.w + camera.overrideFov));
    for (ParticleSystem* system : scene().particleSystemList()) {
        for (const Particle& p : system->particles)
            EXPECT_TRUE(std::isfinite(p.lifetime + p.radiusStart + p.position.x + p.velocity.y));
    }
    scene().clear();
}

} // namespace
