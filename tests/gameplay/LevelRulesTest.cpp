// The level rules in a headless scene: tag numbers, bombs and explosives that cut holes, fire timers,
// security cameras and the alarm, and the use key on vehicles and screens.
#include "../voxel/BodyTestScene.h"

#include "core/math/TMat4.h"
#include "game/Camera.h"
#include "gameplay/LevelRules.h"
#include "gameplay/Light.h"
#include "gameplay/Screen.h"
#include "gameplay/Vehicle.h"
#include "physics/PhysicsWorld.h"
#include "platform/Input.h"
#include "render/ParticleSystem.h"
#include "support/GameTestAccess.h"
#include "support/CapturedOutput.h"
#include "support/SceneTestAccess.h"

#include <cmath>
#include <string>

namespace {

// At this step a fuse of 1.5 s lasts about 90 calls, which is where the frame counts below come
// from.
constexpr float Frame = 1.0f / 60.0f;

// The tests call single rules by hand instead of running the game loop, so time passes only by the
// step they hand over, and contacts, damage and the picked shape are set directly.
class LevelRulesTest : public BodyTestScene
{
protected:
    LevelRulesTest()
    {
        // Whether a bank has played is read from its lastVolume. With an interval of 0, two plays
        // in the same instant are not held apart.
        game.giveVariant(game.soundManager.builtIn().screenOnBank);
        game.giveVariant(game.soundManager.builtIn().screenOffBank);
        game.soundManager.builtIn().screenOnBank.minInterval = 0.0f;
        game.soundManager.builtIn().screenOffBank.minInterval = 0.0f;
    }

    LevelRules& rules() { return *scene().rules(); }

    // Sizes are in voxels of 0.1 m, so 40 x 2 x 40 makes a slab of 4 x 0.2 x 4 m. The position is
    // the body's lower corner, not its centre.
    Body* voxelBody(const TVec3& position, int sx, int sy, int sz, uint8_t index, bool dynamic)
    {
        Body* body = new Body(scene());
        body->transform.position = position;
        body->dynamic = dynamic;
        voxelShape(body, sx, sy, sz, index);
        // Mass and bounds follow from the voxels, so they are computed after the shape is added,
        // and the physics proxies are refreshed last, when the body is complete.
        body->updateMass();
        body->updateBounds(false);
        if (dynamic)
            body->wake();
        scene().physics()->updateBodyProxies(body);
        return body;
    }

    // Null for a body without shapes. Callers use the result unchecked, so they pass bodies that
    // have a shape.
    Shape* firstShape(Body* body)
    {
        TArray<Shape*> shapes;
        body->getShapes(shapes);
        return shapes.count() > 0 ? shapes[0] : nullptr;
    }

    // Summed over every shape in the scene, so voxels that only move to another shape when a piece
    // splits off do not change the result. Shapes without a volume are skipped.
    int64_t voxelsInScene()
    {
        int64_t n = 0;
        for (Entity* e : scene().entitiesOfType(EntityShape)) {
            const Shape* s = static_cast<Shape*>(e);
            if (s->volume)
                n += s->volume->voxelCount;
        }
        return n;
    }

    // A cone light at the origin opening along +Z, tagged as a security camera.
    Light* camera(float coneCos, float reach)
    {
        Light* light = new Light(scene());
        light->kind = LightCone;
        light->cosOuter = coneCos;
        light->reach = reach;
        // The channels differ so that a scaled colour can be told from a replaced one: the alert
        // test reads back 2 and 1 for red and green, twice these values.
        light->color = TColor(1.0f, 0.5f, 0.25f, 1.0f);
        light->setTag("cctv", "");
        return light;
    }

    // Places the player so that the camera's point (1 m above the feet) is at p.
    void playerPointAt(const TVec3& p) { game.player.pose.transform.position = p - TVec3(0.0f, 1.0f, 0.0f); }

    // Explosions are counted by the light flash each one adds. Only the rules are stepped, so the
    // count adds up over the calls of a test.
    int explosions() { return insideOf(scene()).lightFlashes.count(); }
    // An explosion adds 32 flames per unit of size, so this count measures its strength.
    int fireParticles() { return scene().particles(GameplayParticles::Fire)->particles.count(); }
};

TEST(LevelRulesTagNumber, finiteNumbersOnly)
{
    struct Case
    {
        const char* text;
        float value;
    };
    // 1e39 is beyond the range of a float (about 3.4e38) and counts as no number, while 1e30 still
    // fits. Text after a leading number is ignored, so "2x" gives 2.
    const Case cases[] = {{"1.5", 1.5f},  {"3", 3.0f},   {"abc", 0.0f},  {"", 0.0f},
                          {"nan", 0.0f},  {"inf", 0.0f}, {"-inf", 0.0f}, {"1e39", 0.0f},
                          {"2x", 2.0f},   {"-1", -1.0f}, {"1e30", 1e30f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.value, LevelRules::tagNumber(c.text));
    }
}

TEST_F(LevelRulesTest, aBombExplodesAfterItsFuseAndCutsAHole)
{
    // The slab's top is at y = 0.2, where the bomb's voxel stands, so the blast has wood to cut.
    voxelBody(TVec3(-2.0f, 0.0f, -2.0f), 40, 2, 40, indexOfKind(MaterialWood), false);
    Body* bombBody = voxelBody(TVec3(0.0f, 0.2f, 0.0f), 1, 1, 1, indexOfKind(MaterialWood), false);
    Shape* bomb = firstShape(bombBody);
    bomb->setTag("bomb", "1.5");
    const int64_t before = voxelsInScene();

    int frame = 0;
    // The limit of 200 frames ends the loop if the bomb stays quiet; the range check below then
    // fails instead of the test hanging.
    while (explosions() == 0 && frame < 200) {
        frame++;
        rules().updateBombs(Frame);
    }
    // 1.5 s give or take one frame; no "bombstrength" means size 1 (32 flames).
    EXPECT_GE(frame, 90);
    // 1.5 s is 90 steps, but the time left is kept as rounded text in the tag, so the subtractions
    // need not reach zero exactly on the ninetieth.
    EXPECT_LE(frame, 92);
    EXPECT_EQ(32, fireParticles());
    EXPECT_LT(voxelsInScene(), before);
}

TEST_F(LevelRulesTest, bombsAtZeroGoOffInConsecutiveFramesAndOthersAreIgnored)
{
    // The bodies stand 30 m and more apart, so each explosion counted comes from a bomb's own tag
    // and not from its neighbour's blast.
    Body* a = voxelBody(TVec3(0.0f, 50.0f, 0.0f), 1, 1, 1, indexOfKind(MaterialWood), false);
    Body* b = voxelBody(TVec3(0.0f, 80.0f, 0.0f), 1, 1, 1, indexOfKind(MaterialWood), false);
    firstShape(a)->setTag("bomb", "0");
    firstShape(b)->setTag("bomb", "abc");  // no number: at once
    firstShape(b)->setTag("bombstrength", "nan");
    Body* onBody = voxelBody(TVec3(0.0f, 120.0f, 0.0f), 1, 1, 1, indexOfKind(MaterialWood), false);
    onBody->setTag("bomb", "0");  // only shapes are bombs

    // Both bombs are due at the first call, yet one call sets off only one of them. The third call
    // shows that neither goes off twice.
    rules().updateBombs(Frame);
    EXPECT_EQ(1, explosions());
    rules().updateBombs(Frame);
    EXPECT_EQ(2, explosions());
    rules().updateBombs(Frame);
    EXPECT_EQ(2, explosions());
    EXPECT_TRUE(onBody->hasTag("bomb"));
}

TEST_F(LevelRulesTest, aFuseCountsDownInText)
{
    Body* body = voxelBody(TVec3(0.0f, 50.0f, 0.0f), 1, 1, 1, indexOfKind(MaterialWood), false);
    Shape* bomb = firstShape(body);
    // The tag holds the time left and is rewritten at each call: 3.0 - 0.5 = 2.5, then 2.5 - 1/60
    // = 2.48333, to six significant digits.
    bomb->setTag("bomb", "3.0");
    rules().updateBombs(0.5f);
    EXPECT_EQ(TString("2.5"), bomb->getTag("bomb"));
    rules().updateBombs(Frame);
    EXPECT_EQ(TString("2.48333"), bomb->getTag("bomb"));
}

TEST_F(LevelRulesTest, explosivesGoOffByTheirRules)
{
    struct Case
    {
        const char* name;
        bool tagOnShape;
        const char* value;
        bool thrown, touched, broken;
        int flames;  // 32 per unit of size; 0 for no explosion
    };
    // Damage sets off an explosive whether or not it was thrown, while contact counts only
    // together with "impactexplode". An empty or unreadable size means 1. Flames are 32 times the
    // size: 2 gives 64 and 1.5 gives 48.
    const Case cases[] = {
        {"a barrel broken by a hit", false, "2", false, false, true, 64},
        {"a thrown barrel on contact", false, "", true, true, false, 32},
        {"a thrown barrel in the air", false, "", true, false, false, 0},
        {"a dropped barrel on contact", false, "", false, true, false, 0},
        {"a NaN size", false, "nan", true, true, false, 32},
        {"a shape thrown on contact", true, "1.5", true, true, false, 48},
        {"a broken shape", true, "1", false, false, true, 32},
        {"an untouched shape", true, "1", false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing removes the flames and flashes of the case before, so the counts below belong
        // to this case alone.
        scene().clear();
        Body* barrel = voxelBody(TVec3(0.0f, 50.0f, 0.0f), 4, 4, 4, indexOfKind(MaterialWood), true);
        Shape* shape = firstShape(barrel);
        // Shape* and Body* have no common type of their own, so one side of the choice is cast to
        // the base class.
        Entity* tagged = c.tagOnShape ? static_cast<Entity*>(shape) : barrel;
        tagged->setTag("explosive", c.value);
        // The mark of a thrown object goes on the body even when the explosive tag is on its
        // shape.
        if (c.thrown)
            barrel->setTag("impactexplode", "");
        // No physics step runs here, so the contact is written by hand.
        barrel->touched = c.touched ? 1 : 0;
        if (c.broken)
            scene().makeHole(TVec3(0.05f, 50.05f, 0.05f), 0.1f, 0.1f, 0.1f);
        // Taken after the hole, because lost voxels shift the centre of mass, and before the rule
        // runs, because the explosion may destroy the barrel.
        TVec3 centre;
        barrel->getWorldCenterOfMass(centre);

        rules().updateExplosives(Frame);
        EXPECT_EQ(c.flames, fireParticles());
        if (c.flames > 0) {
            ASSERT_EQ(1, explosions());
            // The blast starts at the centre of mass, not at the body's position: for the whole
            // barrel of 0.4 m that is 0.2 m further along each axis.
            EXPECT_NEAR(0.0f, length(insideOf(scene()).lightFlashes[0].position - centre), 1e-4f);
        } else {
            // Without an explosion the tag stays, so the object can still go off later.
            EXPECT_EQ(0, explosions());
            EXPECT_TRUE(tagged->hasTag("explosive"));
        }
    }
}

TEST_F(LevelRulesTest, aFireTimerCoolsAwayFromFireAndLeavesWithItsShape)
{
    Body* body = voxelBody(TVec3(0.0f, 50.0f, 0.0f), 2, 2, 2, indexOfKind(MaterialWood), false);
    Shape* shape = firstShape(body);
    shape->setTag("explosive", "1");
    rules().fireTimers.set({shape, 1.0f});
    // The timer loses one second per second away from fire: after 55 frames about 0.08 s is left,
    // and after 65 it has run out and its entry is gone.
    for (int i = 0; i < 55; i++)
        rules().updateExplosives(Frame);
    ASSERT_NE(nullptr, rules().fireTimers.find(shape));
    for (int i = 0; i < 10; i++)
        rules().updateExplosives(Frame);
    EXPECT_EQ(nullptr, rules().fireTimers.find(shape));
    EXPECT_EQ(0, explosions());

    // The rules keep plain pointers to shapes. Deleting the body deletes its shape too, so both
    // the timer and usedShape must let go of it or they would dangle.
    rules().fireTimers.set({shape, 1.0f});
    rules().usedShape = shape;
    scene().deleteEntity(body);
    EXPECT_EQ(0, rules().fireTimers.count());
    EXPECT_EQ(nullptr, rules().usedShape);
}

TEST_F(LevelRulesTest, aBrokenOrKnockedOffCameraRaisesTheAlarm)
{
    // Broken: the lamp's shape lost voxels.
    Body* mount = voxelBody(TVec3(0.0f, 5.0f, 0.0f), 2, 2, 2, indexOfKind(MaterialWood), false);
    Light* light = camera(0.7f, 10.0f);
    light->setParent(firstShape(mount));
    // The player stands far beyond the camera's reach of 10 m, so the alarm can come only from the
    // damage.
    playerPointAt(TVec3(100.0f, 0.0f, 0.0f));
    rules().updateSecurityCameras();
    EXPECT_FALSE(game.registry.getBool("level.alarm"));
    firstShape(mount)->broken = true;
    rules().updateSecurityCameras();
    EXPECT_TRUE(game.registry.getBool("level.alarm"));
    // The rule raises the alarm but leaves a broken lamp on; going dark is the work of the light's
    // own update, which is not called here.
    EXPECT_TRUE(light->enabled);

    // Knocked off: a dynamic body held by no joint.
    scene().clear();
    // Clearing the scene also resets the alarm, so the second half starts from a quiet level.
    EXPECT_FALSE(game.registry.getBool("level.alarm"));
    Body* loose = voxelBody(TVec3(0.0f, 5.0f, 0.0f), 2, 2, 2, indexOfKind(MaterialWood), true);
    Light* fallen = camera(0.7f, 10.0f);
    fallen->setParent(firstShape(loose));
    rules().updateSecurityCameras();
    EXPECT_FALSE(fallen->enabled);
    EXPECT_FALSE(fallen->alert);
    EXPECT_TRUE(game.registry.getBool("level.alarm"));
}

TEST_F(LevelRulesTest, aCameraAlertsNearItsConeAndScoresWhatItSees)
{
    // Cone of half-angle acos(0.95) (18.2 degrees) along +Z: at z = 5 its radius is 1.64 m, so a point 4 m
    // off the axis there is about 2.2 m outside it.
    Light* light = camera(0.95f, 20.0f);
    playerPointAt(TVec3(4.0f, 0.0f, 5.0f));
    rules().updateSecurityCameras();
    EXPECT_TRUE(light->alert);
    EXPECT_FLOAT_EQ(2.0f, light->color.r);
    EXPECT_FLOAT_EQ(1.0f, light->color.g);
    // Being near the cone alerts the camera and brightens its light, but scores no hits and raises
    // no alarm.
    EXPECT_EQ(0, rules().cctvHits);
    EXPECT_FALSE(game.registry.getBool("level.alarm"));

    // At 20 m off the axis the alert ends and the colour returns to its original value; the
    // doubling does not build up.
    playerPointAt(TVec3(20.0f, 0.0f, 5.0f));
    rules().updateSecurityCameras();
    EXPECT_FALSE(light->alert);
    EXPECT_FLOAT_EQ(1.0f, light->color.r);

    // In full view inside the cone: every point around the player is lit and seen.
    light->cosOuter = 0.7f;
    playerPointAt(TVec3(0.0f, 0.0f, 10.0f));
    rules().updateSecurityCameras();
    EXPECT_TRUE(light->alert);
    EXPECT_EQ(10, rules().cctvHits);
    EXPECT_TRUE(game.registry.getBool("level.alarm"));

    // A camera inside its own lamp housing sees past it.
    Body* housing = voxelBody(TVec3(-0.25f, -0.25f, -0.25f), 5, 5, 5, indexOfKind(MaterialMetal), false);
    light->setParent(firstShape(housing));
    light->transform.position = TVec3(0.25f, 0.25f, 0.25f);  // the housing's centre, the world origin
    // Reset by hand so that the 10 below must come from this call and not be left over from the
    // one before.
    rules().cctvHits = 0;
    rules().updateSecurityCameras();
    EXPECT_EQ(10, rules().cctvHits);

    // A wall between the camera and the player hides every point.
    game.registry.setBool("level.alarm", false);
    // The wall is 6 m square and 0.2 m thick, centred on the axis at z = 5, halfway between the
    // camera and the player at z = 10.
    voxelBody(TVec3(-3.0f, -3.0f, 5.0f), 60, 60, 2, indexOfKind(MaterialRock), false);
    rules().updateSecurityCameras();
    // The count falls from 10 to 0 without a reset in between: each call counts afresh.
    EXPECT_EQ(0, rules().cctvHits);
    EXPECT_FALSE(game.registry.getBool("level.alarm"));
}

// Past its bound a rule takes its entities in turns: the fewest equal slices, one a frame, so that a round
// of frames gives each one turn and no frame handles more than the bound; one line a level.
TEST_F(LevelRulesTest, eachRuleTakesItsEntitiesInTurnsPastItsBound)
{
    const struct
    {
        const char* what;
        int limit;
    } rules_[] = {{"bombs", LevelRules::maxTaggedPerFrame},
                  {"explosives", LevelRules::maxTaggedPerFrame},
                  {"security cameras", LevelRules::maxCamerasPerFrame}};
    for (const auto& rule : rules_) {
        SCOPED_TRACE(rule.what);
        scene().clear();
        // One more than the limit is the smallest number that needs two slices. If the limit were
        // 100, the 101 entities would be handled as 51 and 50, the bounds checked below.
        const int count = rule.limit + 1;
        for (int i = 0; i < count; i++) {
            if (std::string(rule.what) == "security cameras") {
                camera(0.95f, 1.0f)->transform.position = TVec3(float(i), 50.0f, 0.0f);
            } else {
                Body* body = voxelBody(TVec3(float(i % 50), 10.0f, float(i / 50)), 1, 1, 1, indexOfKind(MaterialWood), false);
                // For a bomb this is a fuse of 1000 s, far longer than the test. For an explosive
                // it is a size that is not used, since nothing breaks or touches it.
                firstShape(body)->setTag(std::string(rule.what) == "bombs" ? "bomb" : "explosive", "1000");
            }
        }
        int handled = 0;
        std::string printed;
        // Two frames make one full round, so the numbers handled in them must add up to each
        // entity once.
        for (int frame = 0; frame < 2; frame++) {
            printed += printedBy([&] { rules().update(Frame); });
            EXPECT_LE(rules().taggedHandled, (count + 1) / 2);
            EXPECT_GE(rules().taggedHandled, count / 2);
            handled += rules().taggedHandled;
        }
        // A third frame starts the next round, to show that the message is not printed again. Its
        // entities are left out of the sum.
        printed += printedBy([&] { rules().update(Frame); });
        EXPECT_EQ(handled, count);
        const std::string line = "More than " + std::to_string(rule.limit) + " " + rule.what +
                                 " in the level: the rules take " + std::to_string(rule.limit) + " a frame, in turns\n";
        EXPECT_NE(printed.find(line), std::string::npos) << printed;
        // The first and the last match being the same means that the line was printed exactly
        // once.
        EXPECT_EQ(printed.find(line), printed.rfind(line)) << printed;
    }
}

class LevelRulesUseTest : public LevelRulesTest
{
protected:
    // A body at the origin with a 1 x 1 x 1 voxel shape, under parent, and a 1 x 0.5 m screen on the shape
    // 3 m ahead (-Z).
    Screen* screenOn(EntityPlace place, bool interactive)
    {
        Body* body = new Body(place);
        target = voxelShape(body, 1, 1, 1, indexOfKind(MaterialWood));
        Screen* screen = new Screen(target);
        screen->size = TVec2(1.0f, 0.5f);
        screen->transform.position = TVec3(0.0f, 0.0f, -3.0f);
        screen->interactive = interactive;
        // The shape the player looks at is set directly; use() acts on this pick.
        game.player.pick.interactShape = target;
        return screen;
    }

    Shape* target = nullptr;
};

TEST_F(LevelRulesUseTest, theUseKeyEntersADriveableVehicleOnly)
{
    Vehicle* car = new Vehicle(scene());
    // The screen belongs to the car, so one key press could mean either. Entering the car wins,
    // and the screen keeps its state.
    Screen* dashboard = screenOn(car, false);
    rules().use();
    EXPECT_EQ(car, scene().vehicleDriven());
    EXPECT_TRUE(dashboard->enabled);
    EXPECT_EQ(nullptr, rules().usedShape);

    scene().driveVehicle(nullptr);
    // With "nodrive" the use falls through to the shape and is recorded in usedShape, but a plain
    // screen on a vehicle is still not switched.
    car->setTag("nodrive", "");
    rules().use();
    EXPECT_EQ(nullptr, scene().vehicleDriven());
    EXPECT_TRUE(dashboard->enabled);
    EXPECT_EQ(target, rules().usedShape);

    // With nothing picked, use() does nothing and records no shape.
    game.player.pick.interactShape = nullptr;
    rules().usedShape = nullptr;
    rules().use();
    EXPECT_EQ(nullptr, rules().usedShape);
}

TEST_F(LevelRulesUseTest, theUseKeySwitchesAPlainScreenWithItsSounds)
{
    Screen* screen = screenOn(scene(), false);
    // The first press goes through the key and the player's input handling, which covers the path
    // from 'e' to the rule; later uses call the rule directly.
    Input input;
    input.beginFrame();
    input.onKeyDown('e');
    game.player.handleInput(Frame, input);
    EXPECT_FALSE(screen->enabled);
    EXPECT_GT(game.soundManager.builtIn().screenOffBank.lastVolume, 0.0f);
    EXPECT_EQ(0.0f, game.soundManager.builtIn().screenOnBank.lastVolume);
    EXPECT_EQ(target, rules().usedShape);

    // Set again so that the second use does not depend on what the input handling left in the
    // pick.
    game.player.pick.interactShape = target;
    rules().use();
    EXPECT_TRUE(screen->enabled);
    EXPECT_GT(game.soundManager.builtIn().screenOnBank.lastVolume, 0.0f);

    // The hint follows the screen being looked at; a disabled screen neither offers nor switches.
    rules().update(Frame);
    // The screen was just switched on, so the hint offers the opposite.
    EXPECT_EQ(TString("Turn off"), game.registry.getString("level.interactinfo"));
    screen->setTag("disabled", "");
    rules().use();
    EXPECT_TRUE(screen->enabled);
}

TEST_F(LevelRulesUseTest, anInteractiveScreenTakesTheViewFromItsFront)
{
    Camera view;
    GameTestAccess gameInside = insideOf(game.game);
    // The game is lent a camera that lives on the test's stack, so the pointer is cleared again
    // before the function returns.
    gameInside.camera = &view;
    gameInside.width = 1280;
    gameInside.height = 720;
    mat4Perspective(gameInside.worldView.projection, 1280.0f / 720.0f, 90.0f, 0.1f, 500.0f);
    gameInside.worldView.setViewFromPose(TVec3(), TQuat());
    Screen* screen = screenOn(scene(), true);
    // The screen starts switched off to show that using an interactive one turns it on as well as
    // taking the view.
    screen->enabled = false;

    rules().use();
    // At unit depth a 90-degree horizontal view is 2 wide and 2 / (16 / 9) = 1.125 high:
    // z = max((0.5 + 0.06) / 1.125, (1 + 0.06) / 2) = 0.53.
    EXPECT_EQ(screen, scene().screenInUse());
    EXPECT_TRUE(screen->enabled);
    // The body is at the origin and unturned, so the screen's local position is also its world
    // position, and the eye ends 0.53 m in front of it on the +Z side.
    EXPECT_NEAR(0.0f, length(gameInside.screenViewPose.position - TVec3(0.0f, 0.0f, -3.0f + 0.53f)), 1e-3f);
    gameInside.camera = nullptr;
}

TEST_F(LevelRulesUseTest, aBrokenScreenSparksAndGoes)
{
    game.giveVariant(game.soundManager.builtIn().sparkBank);
    Screen* screen = screenOn(scene(), false);
    (void)screen;
    target->broken = true;
    // The screen is counted through the scene because the update deletes it; the pointer must not
    // be read after that.
    ASSERT_EQ(1, scene().entitiesOfType(EntityScreen).count());
    rules().update(Frame);
    EXPECT_EQ(0, scene().entitiesOfType(EntityScreen).count());
    EXPECT_GT(game.soundManager.builtIn().sparkBank.lastVolume, 0.0f);
}

} // namespace
