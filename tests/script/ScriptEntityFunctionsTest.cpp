// The script functions of tags, descriptions, handles, Delete and the Find functions, against the entity
// and scene calls they wrap: handles of removed entities or of another kind answer as missing in every
// host, and Delete takes a vehicle's parts with the whole vehicle.
#include "entity/Entity.h"
#include "game/Scene.h"
#include "gameplay/Light.h"
#include "gameplay/Location.h"
#include "gameplay/Trigger.h"
#include "gameplay/Vehicle.h"
#include "gameplay/Wheel.h"
#include "platform/Input.h"
#include "script/Hud.h"
#include "script/Script.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "ScriptFunctionFixture.h"

#include <string>

using scriptfunctions::show;

namespace {

// Builds entities in the fixture's scene by hand, turns them into handle numbers through the host,
// and splices those numbers into Lua text for run and eval, whose results are compared as text.
// The host numbers entities in the order it first meets them, so the order of handle,
// addOwnedEntity and global searches in a case decides the numbers it expects.
class ScriptEntityFunctionsTest : public ScriptFunctionFixture
{
protected:
    std::string handle(Entity* e) { return std::to_string(host.getHandle(e)); }
    Scene& scene = world.scene();
};

} // namespace

TEST_F(ScriptEntityFunctionsTest, findLooksAtTheScriptsOwnEntitiesOrTheWholeScene)
{
    Body* owned = new Body(scene);
    Body* other = new Body(scene);
    Shape* shape = new Shape(owned);
    Light* light = new Light(scene);
    // The tags go on other before owned, so the scene's tag list names other first, though owned
    // was created first. That is why the global search below answers {3,1} and not {1,3}.
    other->setTag("crate", "");
    owned->setTag("crate", "x");
    shape->setTag("crate", "");
    shape->setTag("shapeonly", "");
    light->setTag("lamp", "");
    host.addOwnedEntity(owned);  // handle 1
    host.addOwnedEntity(shape);  // handle 2
    const struct
    {
        const char* expression;
        std::string expected;
    } cases[] = {
        {"FindBody('crate'), FindBodies('crate')", "1; {1}"},
        // The global search follows the scene's tag list and gives the body seen first the next handle.
        {"FindBodies('crate', true)", "{3,1}"},
        {"FindBodies('crate', true), FindBody('crate', true)", "{3,1}; 3"},
        {"FindBody('shapeonly'), FindShapes('shapeonly', true), FindShape('shapeonly')", "0; {2}; 2"},
        {"FindBody('crate', false), FindBody('crate', nil), FindBody('x'), FindBody()", "1; 1; 0; 0"},
        {"FindLight('lamp'), FindLights('lamp', true), FindLocations('lamp', true)", "0; {4}; {}"},
        {"FindJoint('crate', true), FindTriggers('crate', true), FindVehicle('crate', true), FindScreens('crate', true)",
         "0; {}; 0; {}"},
    };
    // The cases share one host and must run in this order. The second one gives other its handle
    // 3, which the third sees again, and the global lamp search then gives the light 4.
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.expression), c.expected) << c.expression;
    // A Hud owns nothing: only the global search finds anything.
    Hud hud;
    // The Hud numbers entities in a table of its own, so the body it finds first is 1 here, while
    // host knows the same body as 3.
    hud.registerApi();
    hud.lua.runString("a, b, c = FindBody('crate'), #FindBodies('crate'), FindBody('crate', true)");
    EXPECT_EQ(hud.lua.getGlobalInt("a"), 0);
    EXPECT_EQ(hud.lua.getGlobalInt("b"), 0);
    EXPECT_EQ(hud.lua.getGlobalInt("c"), 1);
    delete owned;
    delete other;
    delete light;
}

TEST_F(ScriptEntityFunctionsTest, tagsAndDescriptionsOfAnyKind)
{
    Body* body = new Body(scene);
    Location* location = new Location(scene);
    scene.setDescription(location, "a quiet place");
    const std::string b = handle(body), l = handle(location);
    ASSERT_TRUE(run("SetTag(" + b + ", 'k', 'v') SetTag(" + b + ", 'k', 'w') SetTag(" + b + ", 'other') SetTag(" + b +
                    ", 'n', 5) SetTag(" + b + ", 'b', true) SetTag(" + l + ", 'k', 'loc') SetTag(" + b +
                    ", 'unbreakable')"));
    // A number is kept as its text, while true reads back as an empty value.
    EXPECT_EQ(eval("GetTagValue(" + b + ", 'k'), GetTagValue(" + b + ", 'n'), GetTagValue(" + b + ", 'b')"), "w; 5; ");
    EXPECT_EQ(body->getTag("k"), "w");
    int entries = 0;
    // The value w alone would not show whether a second entry for k had been added beside the
    // first, so the scene's entries are counted.
    for (const EntityTag& tag : scene.entityTags())
        entries += tag.entity == body && tag.key == "k" ? 1 : 0;
    EXPECT_EQ(entries, 1);
    EXPECT_TRUE(body->flags & EntityUnbreakable);
    EXPECT_EQ(eval("HasTag(" + l + ", 'k'), GetTagValue(" + l + ", 'k'), GetDescription(" + l + "), GetDescription(" + b +
                   ")"),
              "true; loc; a quiet place; ");
    // Removing one of the tags keeps the others, and the special key's bit goes with it.
    ASSERT_TRUE(run("RemoveTag(" + b + ", 'k') RemoveTag(" + b + ", 'unbreakable') RemoveTag(" + b + ", 'never')"));
    EXPECT_EQ(eval("HasTag(" + b + ", 'k'), HasTag(" + b + ", 'other'), HasTag(" + b + ", 'n')"), "false; true; true");
    EXPECT_FALSE(body->flags & EntityUnbreakable);
    // Handles that name nothing change nothing and answer the defaults.
    for (const char* bad : {"0", "-1", "99", "nil", "'x'"}) {
        // The text goes into the code unquoted, so nil is a real nil and 'x' a Lua string. The
        // handle 99 is past the two given out in this test.
        const std::string h = bad;
        ASSERT_TRUE(run("SetTag(" + h + ", 'z', 'z') RemoveTag(" + h + ", 'other') Delete(" + h + ")"));
        EXPECT_EQ(eval("HasTag(" + h + ", 'other'), GetTagValue(" + h + ", 'other'), GetDescription(" + h +
                       "), IsHandleValid(" + h + ")"),
                  "false; ; ; false")
            << h;
    }
    EXPECT_TRUE(body->hasTag("other"));
    delete body;
    delete location;
}

TEST_F(ScriptEntityFunctionsTest, deleteTakesTheSubtreeAndEveryHostForgetsIt)
{
    Body* crate = new Body(scene);
    Shape* first = new Shape(crate);
    Shape* second = new Shape(crate);
    crate->setTag("crate", "");
    Trigger* trigger = new Trigger(scene);
    host.addOwnedEntity(crate);
    // The crate already has handle 1 from addOwnedEntity, so these are 1, 2, 3 and 4. The trigger
    // must come last, since the check on new handles counts on from t.
    const std::string c = handle(crate), s1 = handle(first), s2 = handle(second), t = handle(trigger);
    // A menu holds the crate too.
    Hud menu;
    menu.registerApi();
    const int menuHandle = menu.getHandle(crate);
    EXPECT_EQ(eval("IsHandleValid(" + c + "), IsHandleValid(" + s1 + "), IsHandleValid(" + t + ")"), "true; true; true");
    ASSERT_TRUE(run("Delete(" + c + ")"));
    // The shapes were not named in Delete and go as children of the crate. FindBody also shows
    // that the crate has left the host's own entities.
    EXPECT_EQ(eval("IsHandleValid(" + c + "), IsHandleValid(" + s1 + "), IsHandleValid(" + s2 + "), FindBody('crate')"),
              "false; false; false; 0");
    EXPECT_EQ(menu.getEntity(menuHandle), nullptr);
    EXPECT_EQ(scene.entitiesOfType(EntityBody).count(), 0);
    // Handles are never given again.
    Body* next = new Body(scene);
    // The new body gets 5 and not one of the freed numbers 1 to 3, so a number a script still
    // holds cannot come to mean another entity.
    EXPECT_EQ(host.getHandle(next), std::stoi(t) + 1);
    EXPECT_EQ(eval("IsHandleValid(" + t + "), IsHandleValid(" + t + " + 1), IsHandleValid(" + t + " + 2)"),
              "true; true; false");
    delete next;
    delete trigger;
}

TEST_F(ScriptEntityFunctionsTest, deletingAPartOfAVehicleDeletesTheVehicle)
{
    const char* parts[] = {"body", "shape", "wheel", "vehicle"};
    for (const char* part : parts) {
        Vehicle* vehicle = new Vehicle(scene);
        Body* chassis = new Body(vehicle);
        Shape* hull = new Shape(chassis);
        Wheel* wheel = new Wheel(chassis);
        Body* loose = new Body(scene);
        Entity* chosen = std::string(part) == "body"    ? static_cast<Entity*>(chassis)
                         : std::string(part) == "shape" ? static_cast<Entity*>(hull)
                         : std::string(part) == "wheel" ? static_cast<Entity*>(wheel)
                                                        : static_cast<Entity*>(vehicle);
        const std::string v = handle(vehicle);
        ASSERT_TRUE(run("Delete(" + handle(chosen) + ")"));
        EXPECT_EQ(eval("IsHandleValid(" + v + ")"), "false") << part;
        EXPECT_EQ(scene.entitiesOfType(EntityVehicle).count(), 0) << part;
        EXPECT_EQ(scene.entitiesOfType(EntityBody).count(), 1) << part;  // the loose body stays
        // The loose body has to go before the next pass, or the count of one body would no longer
        // hold.
        delete loose;
    }
}

TEST_F(ScriptEntityFunctionsTest, aLevelScriptDeletingDuringTheScenesWalkLosesTheHandleAtOnce)
{
    TempFolder folder;
    ScopedWorkingDirectory inFolder{folder.path()};
    // The script deletes the same handle twice, the second time when it no longer names anything,
    // and sets valid and again while its own tick is still running.
    folder.writeFile("data/script/deleter.lua",
                     "function tick() local h = FindBody('crate') if h ~= 0 then Delete(h) Delete(h) "
                     "valid, again = IsHandleValid(h), FindBody('crate') end end\n");
    Body* crate = new Body(scene);
    crate->setTag("crate", "");
    Script* script = new Script(scene);
    script->fileName = "deleter.lua";
    script->core.addOwnedEntity(crate);
    ASSERT_TRUE(script->load());
    script->init();
    Input input;
    scene.update(0.01f, input);
    // A global that was never set reads as false too, so it is the body count of 0 below that
    // shows the tick ran and deleted.
    EXPECT_FALSE(script->core.lua.getGlobalBool("valid"));
    EXPECT_EQ(script->core.lua.getGlobalInt("again"), 0);
    EXPECT_EQ(scene.entitiesOfType(EntityBody).count(), 0);
}
