// The scene's handles and lists, entity removal, the body-removal queue, clearing, and tearing down.
#include "game/Scene.h"

#include "entity/Entity.h"
#include "gameplay/Light.h"
#include "gameplay/Screen.h"
#include "gameplay/Vehicle.h"
#include "render/ParticleSystem.h"
#include "script/Script.h"
#include "support/GameTestAccess.h"
#include "support/SceneTestAccess.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"

#include "game/TestGame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the pointers into a std::vector so that a single EXPECT_EQ compares both content and
// order. The entities stay owned by the scene, and the copy is a snapshot that later removals do
// not change.
std::vector<Entity*> listed(const TArray<Entity*>& list)
{
    return std::vector<Entity*>(list.begin(), list.end());
}

class SceneTest : public testing::Test
{
protected:
    // Declared before the reference below, because members are initialised in declaration order
    // and the reference is taken from this object. The fixture is built anew for each test, so
    // each one starts with an empty scene and handle 1.
    TestGame world;
    Scene& scene = world.scene();
};

TEST_F(SceneTest, handlesStartAtOneAndAreNeverReusedWithinALevel)
{
    Entity* first = new Entity(EntityLocation, scene);
    Entity* second = new Entity(EntityLocation, first);
    EXPECT_EQ(first->handle, 1u);
    EXPECT_EQ(second->handle, 2u);
    // Frees handle 2 while the level lives on. The next entity must get 3 and a lookup of 2 must
    // give null, so a stored handle can go stale but cannot come to mean another entity.
    delete second;
    Entity* third = new Body(first);
    EXPECT_EQ(third->handle, 3u);
    EXPECT_EQ(scene.findEntityByHandle(3), third);
    EXPECT_EQ(scene.findEntityByHandle(2), nullptr);

    scene.clear();
    // The pointers from before the clear dangle now, so the check goes through the handle.
    // Numbering restarts with the level, which is why a handle must not be kept across a clear.
    EXPECT_EQ(scene.findEntityByHandle(1), nullptr);
    Entity* again = new Light(scene);
    EXPECT_EQ(again->handle, 1u);
}

TEST_F(SceneTest, eachKindHasAListOfItsOwn)
{
    // Starts one past EntityNone, so the loop visits the real kinds. Each pass deletes its entity
    // at the end, and the one-element comparison shows that the entity is filed under its own
    // type, exactly once.
    for (int type = EntityNone + 1; type < EntityTypeCount; type++) {
        Entity* e = createEntity(type, scene);
        if (!e)
            e = new Entity(type, scene);  // a kind whose class is not part of the game yet
        EXPECT_EQ(listed(scene.entitiesOfType(type)), std::vector<Entity*>{e}) << type;
        delete e;
    }
    // Nothing was created with the type EntityNone, so its slot in the array must have stayed
    // empty.
    EXPECT_TRUE(insideOf(scene).entitiesByType[EntityNone].empty());
}

TEST_F(SceneTest, removalMovesTheLastEntryIntoTheGap)
{
    Entity* a = new Entity(EntityLocation, scene);
    Entity* b = new Entity(EntityLocation, scene);
    Entity* c = new Entity(EntityLocation, scene);
    Entity* d = new Entity(EntityLocation, scene);
    // The lists hold a, b, c, d. Removing index 1 moves d there and shortens the list, giving a,
    // d, c. Creation order is therefore lost after a removal, and code that deletes while walking
    // by index must look at the same index again.
    delete b;
    EXPECT_EQ(listed(scene.rootEntities()), (std::vector<Entity*>{a, d, c}));
    EXPECT_EQ(listed(scene.entitiesOfType(EntityLocation)), (std::vector<Entity*>{a, d, c}));
}

TEST_F(SceneTest, removalForgetsWhatPointsAtTheEntity)
{
    Vehicle* driven = new Vehicle(scene);
    Vehicle* parked = new Vehicle(scene);
    Screen* focused = new Screen(driven);
    Light* flashlight = new Light(scene);
    Body* body = new Body(parked);
    // The body's box has 5 as its greatest y and the shape's box below has 7 as its greatest z, so
    // the two recorded boxes can be told apart by one coordinate each.
    body->bounds = TAabb(TVec3(1, 2, 3), TVec3(4, 5, 6));
    scene.driveVehicle(driven);
    scene.useScreen(focused);
    insideOf(scene).flashlight = flashlight;

    Shape* shape = new Shape(body);
    shape->worldBounds = TAabb(TVec3(2, 3, 4), TVec3(3, 4, 7));
    // Takes the body and its shape along as descendants. The driven vehicle is a different one, so
    // the scene must compare before it drops its pointer and not reset it on any vehicle's
    // removal.
    delete parked;
    EXPECT_EQ(scene.vehicleDriven(), driven);
    // The box of the shape and the body's box changed, the shape's first since children go first.
    ASSERT_EQ(insideOf(scene).changedBoxes.count(), 2);
    EXPECT_EQ(insideOf(scene).changedBoxes[0].max.z, 7.0f);
    EXPECT_EQ(insideOf(scene).changedBoxes[1].max.y, 5.0f);

    delete driven;  // the screen goes with it
    EXPECT_EQ(scene.vehicleDriven(), nullptr);
    EXPECT_EQ(scene.screenInUse(), nullptr);
    delete flashlight;
    EXPECT_EQ(insideOf(scene).flashlight, nullptr);
}

TEST_F(SceneTest, removalDropsTagsAndDescriptions)
{
    Entity* kept = new Entity(EntityLocation, scene);
    Script* gone = new Script(scene);
    // The tags of both entities are interleaved on purpose: the list is a, k1, b, k2, k3, with a
    // and b belonging to the script. Its removal must then fill two separate gaps.
    gone->setTag("a", "");
    kept->setTag("k1", "");
    gone->setTag("b", "");
    kept->setTag("k2", "");
    kept->setTag("k3", "");
    scene.setDescription(kept, "kept");
    scene.setDescription(gone, "gone");

    delete gone;
    // Walked from the front, each gap filled by the last entry: the order tag queries then see.
    std::vector<std::string> keys;
    for (const EntityTag& tag : scene.entityTags()) {
        EXPECT_EQ(tag.entity, kept);
        keys.push_back(tag.key.c_str());
    }
    // Traced: a at index 0 is replaced by the last entry k3, giving k3, k1, b, k2. Then b at index
    // 2 is replaced by k2, giving k3, k1, k2.
    EXPECT_EQ(keys, (std::vector<std::string>{"k3", "k1", "k2"}));
    EXPECT_EQ(scene.descriptions().count(), 1);
    EXPECT_NE(scene.descriptions().find(kept), nullptr);
    EXPECT_TRUE(scene.entitiesOfType(EntityScript).empty());
}

TEST_F(SceneTest, theRemovalQueueDeletesTenANewestFirst)
{
    std::vector<uint32_t> handles;
    std::vector<Body*> queued;
    for (int i = 0; i < 25; i++) {
        queued.push_back(new Body(scene));
        handles.push_back(queued.back()->handle);
        scene.queueBodyRemoval(queued.back());
    }
    // Body 3 must also keep its old place. Were it moved to the back, the count would still be 25,
    // but the first round below would delete it and the handle check for index 3 would fail.
    scene.queueBodyRemoval(queued[3]);  // a duplicate is ignored
    EXPECT_EQ(insideOf(scene).removalQueue.count(), 25);

    // The counts expected after each call: 25 less ten is 15, then 5, then the remaining five go
    // at once. The fourth call meets an empty queue and must do nothing.
    for (int remaining : {15, 5, 0, 0}) {
        scene.deleteQueuedBodies();
        EXPECT_EQ(scene.entitiesOfType(EntityBody).count(), remaining);
        // Handles are looked up because the pointers of deleted bodies dangle. Removal takes the
        // newest first, so the survivors are the lowest indices: after the first call 0 to 14
        // remain and 15 to 24 are gone.
        for (int i = 0; i < 25; i++)
            EXPECT_EQ(scene.findEntityByHandle(int(handles[i])) != nullptr, i < remaining) << i;
    }
}

TEST_F(SceneTest, aQueuedBodyDestroyedAnotherWayLeavesTheQueue)
{
    Body* direct = new Body(scene);
    Entity* holder = new Entity(EntityLocation, scene);
    Body* inSubtree = new Body(holder);
    Body* last = new Body(scene);
    scene.queueBodyRemoval(direct);
    // This body is not deleted by name below but goes with its parent, so leaving the queue has to
    // be part of each body's removal and not of one particular delete.
    scene.queueBodyRemoval(inSubtree);
    scene.queueBodyRemoval(last);

    delete direct;
    delete holder;
    EXPECT_EQ(insideOf(scene).removalQueue.count(), 1);
    scene.deleteQueuedBodies();  // would free the two others again if they had stayed
    EXPECT_TRUE(scene.entitiesOfType(EntityBody).empty());
    EXPECT_TRUE(insideOf(scene).removalQueue.empty());
}

TEST_F(SceneTest, findStaticBody)
{
    // With no bodies at all the answer is null, and it stays null while the sole body is dynamic.
    EXPECT_EQ(scene.findStaticBody(), nullptr);
    Body* moving = new Body(scene);
    moving->dynamic = true;
    EXPECT_EQ(scene.findStaticBody(), nullptr);
    Body* anchor = new Body(scene);
    // A second static body, made later. The search must return the earlier one.
    new Body(scene);
    EXPECT_EQ(scene.findStaticBody(), anchor);
}

TEST_F(SceneTest, clearEmptiesTheLevelAndKeepsTheSettings)
{
    Registry& registry = world.registry;
    // Four top-level branches of the registry: the first two must survive a clear, the other two
    // must go with the level.
    registry.setInt("options.gfx.fov", 70);
    registry.setString("savegame.progress", "3");
    registry.setBool("game.map.open", true);
    registry.setString("level.alarm", "1");
    Light* flashlight = new Light(scene);
    insideOf(scene).flashlight = flashlight;
    // A child of the flashlight, so the tag and the description below belong to an entity that is
    // removed through its parent.
    Entity* tagged = new Entity(EntityLocation, flashlight);
    tagged->setTag("a", "");
    scene.setDescription(tagged, "text");
    scene.driveVehicle(new Vehicle(scene));
    // The lists are filled directly through the test access, without running a frame, so that each
    // has something to lose.
    insideOf(scene).projectiles.add();
    insideOf(scene).lightFlashes.add();
    insideOf(scene).changedBoxes.add();
    insideOf(scene).boundary.vertices.append(TVec2(1, 2));
    insideOf(scene).updateCount = 9;
    scene.setCanQuickLoad(true);
    insideOf(world.game).gameTime = 12.0f;
    insideOf(world.game).mapOpen = true;
    world.renderer.requestSprite(RenderSprite());

    // The second pass clears a scene that is already empty, and has to end in exactly the same
    // state.
    for (int pass = 0; pass < 2; pass++) {
        SCOPED_TRACE(pass);
        scene.clear();
        // Declared inside the loop so that the second pass does not add its keys to those of the
        // first.
        TArray<TString> keys;
        registry.listChildren("", keys);
        ASSERT_EQ(keys.count(), 2);
        EXPECT_EQ(std::string(keys[0].c_str()), "options");
        EXPECT_EQ(std::string(keys[1].c_str()), "savegame");
        EXPECT_EQ(registry.getInt("options.gfx.fov"), 70);
        // The spawn point is set back to a default 100 up with an identity rotation, not to zeros.
        EXPECT_EQ(scene.spawnPoint().position.y, 100.0f);
        EXPECT_EQ(scene.spawnPoint().rotation.w, 1.0f);
        EXPECT_EQ(insideOf(scene).flashlight, nullptr);
        EXPECT_EQ(scene.vehicleDriven(), nullptr);
        EXPECT_TRUE(scene.rootEntities().empty());
        for (const TArray<Entity*>& list : insideOf(scene).entitiesByType)
            EXPECT_TRUE(list.empty());
        EXPECT_TRUE(scene.entityTags().empty());
        EXPECT_EQ(scene.descriptions().count(), 0);
        EXPECT_TRUE(insideOf(scene).projectiles.empty());
        EXPECT_TRUE(insideOf(scene).lightFlashes.empty());
        EXPECT_TRUE(insideOf(scene).changedBoxes.empty());
        EXPECT_TRUE(scene.boundary().vertices.empty());
        EXPECT_EQ(insideOf(scene).nextHandle, 1);
        EXPECT_EQ(scene.updatesSinceClear(), 0);
        EXPECT_TRUE(scene.canQuickLoad());  // level loading decides it
        // The clear reaches beyond the scene: the game's clock, its map state and the renderer's
        // queued sprites were all set above and must be reset too.
        EXPECT_EQ(world.game.gameTime(), 0.0f);
        EXPECT_FALSE(world.game.mapOpen());
        EXPECT_TRUE(world.renderer.queuedSprites().empty());
    }
}

TEST_F(SceneTest, particleSystemsInTheirFixedOrderWithTheirSettings)
{
    // An ASSERT, because the loop below indexes eight entries and must not run on a shorter list.
    ASSERT_EQ(scene.particleSystemList().count(), 8);
    // The order is compared by pointer, so a system that is swapped, missing or listed twice shows
    // up at its index.
    ParticleSystem* const order[8] = {scene.particles(GameplayParticles::Smoke), scene.particles(GameplayParticles::Extinguisher), scene.particles(GameplayParticles::Fire),
                                      scene.particles(GameplayParticles::Water), scene.particles(GameplayParticles::Rain), scene.particles(GameplayParticles::RainSplash),
                                      scene.particles(GameplayParticles::Spray), scene.particles(GameplayParticles::Spark)};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(scene.particleSystemList()[i], order[i]) << i;
    EXPECT_TRUE(scene.particles(GameplayParticles::Smoke)->fadeAlpha && scene.particles(GameplayParticles::Smoke)->interact);
    EXPECT_EQ(scene.particles(GameplayParticles::Extinguisher)->viscosity, 0.4f);
    EXPECT_TRUE(scene.particles(GameplayParticles::Rain)->upright && scene.particles(GameplayParticles::RainSplash)->flat && scene.particles(GameplayParticles::Water)->ripples);
    EXPECT_EQ(scene.particles(GameplayParticles::Spark)->collisionMargin, 0.2f);
    EXPECT_FALSE(scene.particles(GameplayParticles::Fire)->collide || scene.particles(GameplayParticles::Spray)->collide);
}

// Builds a level of count entities: chains of depth down to the given depth, each link with a few
// leaves and tags, so that clearing walks long child lists and a deep tree.
void fillDeepLevel(Scene& scene, int count, int depth)
{
    // Counts created entities. Each pass of the inner loop adds three, so the total can overshoot
    // the request by up to two: 6000 with depth 1500 gives one chain of 4498 and a second of 1504,
    // together 6002.
    int made = 0;
    while (made < count) {
        Entity* link = new Body(scene);
        made++;
        for (int level = 1; level < depth && made < count; level++) {
            // Odd levels are plain entities and even ones are bodies. The light hangs on the old
            // link and the script on the new one, so each inner link has leaves beside the next
            // link.
            Entity* next = level % 2 ? new Entity(EntityLocation, link) : new Body(link);
            new Light(link);
            Script* script = new Script(next);
            script->setTag("level", TString() + level);
            scene.setDescription(script, "a script");
            // Only even levels are bodies, so this holds at 14, 28 and so on. The type check also
            // makes the cast below valid. The queue is thus not empty when the level is cleared.
            if (level % 7 == 0 && next->type == EntityBody)
                scene.queueBodyRemoval(static_cast<Body*>(next));
            link = next;
            made += 3;
        }
    }
}

TEST_F(SceneTest, aDeepLevelIsClearedAndDestroyedCompletely)
{
    fillDeepLevel(scene, 6000, 1500);
    insideOf(scene).flashlight = new Light(scene);
    EXPECT_GE(insideOf(scene).nextHandle, 6000);
    scene.clear();
    EXPECT_TRUE(scene.rootEntities().empty());
    for (const TArray<Entity*>& list : insideOf(scene).entitiesByType)
        EXPECT_TRUE(list.empty());
    EXPECT_TRUE(insideOf(scene).removalQueue.empty());

    // Destroying a full scene frees everything too (LeakSanitizer checks at exit).
    fillDeepLevel(scene, 3000, 3000);
}

// An entity belongs to the level it was made in for its whole life: a child to its parent's, a root to
// the level it was given. Its lists, handles and tags are that level's, and it leaves them however many
// levels exist when it goes.
TEST_F(SceneTest, anEntityStaysInTheLevelItWasMadeIn)
{
    Entity* first = new Body(scene);
    Scene* second = new Scene;
    // No scene is named here although a second one now exists: the child has to take its level
    // from its parent and not from the scene made last.
    Entity* child = new Shape(first);
    Entity* root = new Body(*second);
    EXPECT_EQ(listed(scene.entitiesOfType(EntityBody)), std::vector<Entity*>{first});
    EXPECT_EQ(listed(scene.entitiesOfType(EntityShape)), std::vector<Entity*>{child});
    EXPECT_EQ(listed(second->entitiesOfType(EntityBody)), std::vector<Entity*>{root});
    EXPECT_EQ(listed(second->rootEntities()), std::vector<Entity*>{root});
    // Each scene counts for itself: the first body and this shape are 1 and 2 in one level, while
    // the root in the other level starts at 1 again.
    EXPECT_EQ(child->handle, 2u);
    EXPECT_EQ(root->handle, 1u);
    EXPECT_EQ(&child->voxelWorld(), static_cast<VoxelWorld*>(&scene));
    EXPECT_EQ(&root->voxelWorld(), static_cast<VoxelWorld*>(second));

    // The same key is used in both levels, so a tag store shared between them would show in the
    // counts or in the values read back.
    child->setTag("side", "first");
    root->setTag("side", "second");
    EXPECT_EQ(scene.entityTags().count(), 1);
    EXPECT_EQ(second->entityTags().count(), 1);
    EXPECT_EQ(std::string(child->getTag("side").c_str()), "first");
    EXPECT_EQ(std::string(root->getTag("side").c_str()), "second");

    // Removed while the second scene is the newer one. The child must leave the lists and tags of
    // its own level and leave the other's single tag alone.
    delete child;
    EXPECT_TRUE(scene.entitiesOfType(EntityShape).empty());
    EXPECT_TRUE(scene.entityTags().empty());
    EXPECT_EQ(second->entityTags().count(), 1);
    // Takes its root entity along. The first scene is read afterwards to show that its own root
    // was not touched.
    delete second;
    EXPECT_EQ(listed(scene.rootEntities()), std::vector<Entity*>{first});
}

// The Game deletes some of its parts before the scene; the scene's destructor must not call into them.
TEST(SceneDestruction, theSceneIsDestroyedAfterTheGamePartsItUsedToCall)
{
    Game game;
    // Set before the parts are made, so that a constructor reading the global finds this game.
    g_game = &game;
    GameTestAccess inside = insideOf(game);
    inside.player = new Player;
    inside.pathRecorder = new PathRecorder;
    inside.hud = new Hud;
    inside.registry = new Registry;
    inside.scene = new Scene;
    // Gives the scene's destructor entities to remove: a script with a child body, and a vehicle.
    Script* script = new Script(*game.scene());
    new Body(script);
    new Vehicle(*game.scene());

    // The order is the point of the test: recorder, hud and player are gone when the scene removes
    // its entities, while the registry is still there and goes last.
    delete game.pathRecorder();
    delete game.hud();
    delete game.player();
    delete game.scene();
    delete game.registry();
    // The game is a local variable, so the global must not keep pointing at it after the test
    // returns.
    g_game = nullptr;
}

} // namespace
