// Fire: ignition by material and flags, charring, holes and spreading with their per-call limits, putting
// out, shapes that leave, the scene-file block (round trip, damage, truncation) and the player's burns.
#include "../voxel/BodyTestScene.h"
#include "support/CapturedOutput.h"

#include "core/data/EntityIndex.h"
#include "core/math/Random.h"
#include "gameplay/FireSystem.h"
#include "gameplay/Light.h"
#include "gameplay/Player.h"
#include "physics/PhysicsWorld.h"
#include "platform/Input.h"
#include "render/ParticleSystem.h"
#include "support/GameTestAccess.h"
#include "support/SceneTestAccess.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

int solidCells(const Shape& shape)
{
    const VoxelVolume& v = *shape.volume;
    int n = 0;
    for (int i = 0; i < v.sizeX * v.sizeY * v.sizeZ; i++)
        n += v.voxels[i] != 0;
    return n;
}

// A scene of voxel bodies of 0.1 m voxels; the fire system under test is the scene's own.
class FireTest : public BodyTestScene
{
protected:
    FireTest() { seedRandom(7); }

    Body* voxelBody(const TVec3& position, int sx, int sy, int sz, uint8_t index)
    {
        Body* body = new Body(scene());
        body->transform.position = position;
        voxelShape(body, sx, sy, sz, index);
        body->updateMass();
        body->updateBounds(false);
        scene().physics()->updateBodyProxies(body);
        return body;
    }
    Shape* shapeOf(Body* body) { return static_cast<Shape*>(body->firstChild); }

    // A wooden plank 2 m square and 0.1 m thick at the origin (top at y 0.1).
    Shape* plank(uint8_t index = indexOfKind(MaterialWood)) { return shapeOf(voxelBody(TVec3(), 20, 1, 20, index)); }

    Fire& addFire(Shape* shape, const TVec3& local, float age)
    {
        Fire& fire = fires().fires.add();
        fire.shape = shape;
        fire.localPosition = local;
        fire.age = age;
        return fire;
    }

    // One drawn frame of dt seconds.
    void frame(float dt)
    {
        insideOf(*g_game).frameCount++;
        fires().update(dt);
    }

    FireSystem& fires() { return *scene().fires(); }
};

TEST_F(FireTest, ignitesOnlyWoodAndPlasticOfBreakableVoxelShapes)
{
    struct Case
    {
        const char* name;
        uint8_t index;
        const char* shapeTag;
        const char* bodyTag;
        bool convex;
        bool starts;
    };
    const Case cases[] = {
        {"wood", indexOfKind(MaterialWood), nullptr, nullptr, false, true},
        {"plastic", indexOfKind(MaterialPlastic), nullptr, nullptr, false, true},
        {"metal", indexOfKind(MaterialMetal), nullptr, nullptr, false, false},
        {"glass", indexOfKind(MaterialGlass), nullptr, nullptr, false, false},
        {"masonry", indexOfKind(MaterialMasonry), nullptr, nullptr, false, false},
        {"unbreakable shape", indexOfKind(MaterialWood), "unbreakable", nullptr, false, false},
        {"unbreakable body", indexOfKind(MaterialWood), nullptr, "unbreakable", false, false},
        {"a convex hull", 0, nullptr, nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene().clear();
        Body* body = new Body(scene());
        Shape* shape = c.convex ? boxShape(body, TVec3(1.0f, 0.05f, 1.0f)) : voxelShape(body, 20, 1, 20, c.index);
        if (c.shapeTag)
            shape->setTag(c.shapeTag, "");
        if (c.bodyTag)
            body->setTag(c.bodyTag, "");
        body->updateMass();
        body->updateBounds(false);
        scene().physics()->updateBodyProxies(body);

        fires().ignite(TVec3(1.0f, 0.4f, 1.0f));
        ASSERT_EQ(fires().fires.count(), c.starts ? 1 : 0);
        if (!c.starts)
            continue;
        const Fire& fire = fires().fires[0];
        EXPECT_EQ(fire.shape, shape);
        EXPECT_EQ(fire.lifetime, 10.0f);
        EXPECT_EQ(fire.age, 0.0f);
        EXPECT_FALSE(fire.charred || fire.holeBurnt);
        // The nearest voxel's centre, in the shape's frame.
        EXPECT_NEAR(fire.localPosition.y, 0.05f, 1e-5f);

        // Within 0.5 m of it nothing more starts; farther away a second fire does.
        fires().ignite(TVec3(1.3f, 0.3f, 1.0f));
        EXPECT_EQ(fires().fires.count(), 1);
        fires().ignite(TVec3(0.2f, 0.3f, 0.2f));
        EXPECT_EQ(fires().fires.count(), 2);
    }
    // Nothing near at all.
    scene().clear();
    fires().ignite(TVec3(0.0f, 50.0f, 0.0f));
    EXPECT_TRUE(fires().fires.empty());
}

// The life of a fire on the one wooden voxel of a metal plate with a wooden board above it: it blackens,
// spreads to the board (the plate's metal never catches, whichever way the probes go), burns a hole in
// its own plate, and the extinguisher's call puts every fire out.
TEST_F(FireTest, spreadsToANeighbouringShapeBurnsAHoleAndIsPutOut)
{
    Shape* below = plank(indexOfKind(MaterialMetal));
    below->volume->voxels[10 + 20 * 10] = indexOfKind(MaterialWood);
    Shape* board = shapeOf(voxelBody(TVec3(0.0f, 0.35f, 0.0f), 20, 1, 20, indexOfKind(MaterialWood)));
    const int cellsBefore = solidCells(*below);
    fires().ignite(TVec3(1.05f, 0.12f, 1.05f));
    ASSERT_EQ(fires().fires.count(), 1);
    const TVec3 start = fires().worldPosition(fires().fires[0]);

    bool spreadToBoard = false, charred = false;
    for (int i = 0; i < 80; i++) {  // 8 s: past the spreading window and the hole
        frame(0.1f);
        for (const Fire& fire : fires().fires) {
            spreadToBoard = spreadToBoard || fire.shape == board;
            EXPECT_LE(fire.spreadCount, FireSystem::maxSpreadCount);
        }
        charred = charred || (!fires().fires.empty() && fires().fires[0].charred);
    }
    EXPECT_TRUE(charred);
    EXPECT_TRUE(spreadToBoard);
    ASSERT_FALSE(fires().fires.empty());
    EXPECT_TRUE(fires().fires[0].holeBurnt);
    EXPECT_LT(solidCells(*below), cellsBefore) << "the hole removes the wood around the fire";
    EXPECT_GT(scene().particles(GameplayParticles::Fire)->particles.count(), 0);
    EXPECT_GT(scene().particles(GameplayParticles::Smoke)->particles.count(), 0);
    EXPECT_GT(g_game->renderer()->pointLights.count(), 0);

    // Putting out: only the fires within the radius, and they are gone by the next frame.
    const int burning = fires().fires.count();
    fires().douse(start + TVec3(0.0f, 50.0f, 0.0f), 1.0f);
    frame(0.01f);
    EXPECT_EQ(fires().fires.count(), burning);
    fires().douse(start, 5.0f);
    frame(0.01f);
    EXPECT_TRUE(fires().fires.empty());
    EXPECT_EQ(fires().distanceToNearest(start), std::sqrt(FLT_MAX));
}

TEST_F(FireTest, charringAndHolesHappenOnceEachWithinTheirPerFrameLimits)
{
    Shape* shape = plank();
    // Five fires 0.4 m apart, all just below 30 % of their life.
    for (int k = 0; k < 5; k++)
        addFire(shape, TVec3(0.2f + 0.4f * float(k), 0.05f, 1.0f), 2.9f);
    auto count = [&](bool Fire::*flag) {
        int n = 0;
        for (const Fire& fire : fires().fires)
            n += fire.*flag;
        return n;
    };
    const int boxesBefore = insideOf(scene()).changedBoxes.count();
    frame(0.2f);  // 31 %
    EXPECT_EQ(count(&Fire::charred), 2);
    EXPECT_EQ(insideOf(scene()).changedBoxes.count(), boxesBefore + 2) << "one paint each";
    frame(0.01f);
    frame(0.01f);
    EXPECT_EQ(count(&Fire::charred), 5);
    EXPECT_EQ(count(&Fire::holeBurnt), 0);
    for (Fire& fire : fires().fires)
        fire.age = 6.05f;
    frame(0.0f);
    EXPECT_EQ(count(&Fire::holeBurnt), 1);
    frame(0.0f);
    EXPECT_EQ(count(&Fire::holeBurnt), 2);
    // Burnt out: removed as their age passes their lifetime.
    for (Fire& fire : fires().fires)
        fire.age = 10.0f;
    frame(0.001f);
    EXPECT_TRUE(fires().fires.empty());
}

TEST_F(FireTest, theExtinguishersParticlesDouseAFireThatFrame)
{
    Shape* shape = plank();
    Fire& young = addFire(shape, TVec3(1.0f, 0.05f, 1.0f), 1.0f);
    const TVec3 p = fires().worldPosition(young);
    ParticleSystem& spray = *scene().particles(GameplayParticles::Extinguisher);
    spray.setupGrid(TAabb(TVec3(-5.0f, -5.0f, -5.0f), TVec3(5.0f, 5.0f, 5.0f)));
    Particle drop;
    drop.radiusStart = drop.radiusEnd = 1.0f;
    spray.spawn(drop, p + TVec3(0.0f, 0.3f, 0.0f), TVec3(), 5.0f, 0);
    // The radius from its blend, then the grid.
    spray.update(0.0f, ParticleStep{&scene(), game.game.threadPool(), game.game.frameCount()});
    ASSERT_TRUE(spray.findNearest(p, nullptr, nullptr));
    const int boxesBefore = insideOf(scene()).changedBoxes.count();
    const int cellsBefore = solidCells(*shape);

    frame(0.01f);
    ASSERT_EQ(fires().fires.count(), 1) << "no spreading from a doused fire";
    const Fire& doused = fires().fires[0];
    EXPECT_EQ(doused.age, doused.lifetime);
    EXPECT_TRUE(doused.charred && doused.holeBurnt) << "at the end of its life at once";
    EXPECT_GT(insideOf(scene()).changedBoxes.count(), boxesBefore);
    EXPECT_LT(solidCells(*shape), cellsBefore);
    // Its cluster has weight 0: a black light and a silent loop request.
    ASSERT_EQ(g_game->renderer()->pointLights.count(), 1);
    EXPECT_EQ(g_game->renderer()->pointLights[0].color.r, 0.0f);
    frame(0.01f);
    EXPECT_TRUE(fires().fires.empty());
}

TEST_F(FireTest, spreadingStopsAtFourAFrameAndAtTwoHundredFires)
{
    for (int existing : {199, 200}) {
        SCOPED_TRACE(existing);
        scene().clear();
        // A wide plank under a wide board: every probe finds wood.
        Shape* below = shapeOf(voxelBody(TVec3(), 80, 1, 20, indexOfKind(MaterialWood)));
        voxelBody(TVec3(0.0f, 0.35f, 0.0f), 80, 1, 20, indexOfKind(MaterialWood));
        // Eight fires in their spreading window, 1 m apart; the rest far away and young.
        for (int k = 0; k < 8; k++)
            addFire(below, TVec3(0.5f + 1.0f * float(k % 8), 0.05f, 0.5f + 1.0f * float(k / 8)), 5.5f)
                .spreadCount = 1;
        Shape* far = shapeOf(voxelBody(TVec3(0.0f, 100.0f, 0.0f), 1, 1, 1, indexOfKind(MaterialWood)));
        while (fires().fires.count() < existing)
            addFire(far, TVec3(), 0.0f);

        frame(0.0f);
        const int started = fires().fires.count() - existing;
        EXPECT_EQ(started, existing < 200 ? 4 : 0);
        for (int i = 0; i < fires().fires.count(); i++) {
            const Fire& fire = fires().fires[i];
            EXPECT_LE(fire.spreadCount, 2);
            if (i >= existing) {
                EXPECT_EQ(fire.spreadCount, 0) << "children start afresh";
            }
        }
    }
}

TEST_F(FireTest, aShapeThatLeavesTakesItsFiresAlong)
{
    Shape* a = plank();
    Body* other = voxelBody(TVec3(5.0f, 0.0f, 0.0f), 4, 1, 4, indexOfKind(MaterialWood));
    Shape* b = shapeOf(other);
    for (int k = 0; k < 6; k++)
        addFire(k % 3 == 1 ? b : a, TVec3(0.1f * float(k), 0.0f, 0.0f), 0.0f);
    // b's fires (1 and 4) go; the last fires fill their places, the rest keep their order.
    delete other;
    ASSERT_EQ(fires().fires.count(), 4);
    const float expected[] = {0.0f, 0.5f, 0.2f, 0.3f};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(fires().fires[i].shape, a);
        EXPECT_FLOAT_EQ(fires().fires[i].localPosition.x, expected[i]);
    }
    frame(0.1f);  // nothing left points at the freed shape
    EXPECT_EQ(fires().fires.count(), 4);
}

// ---- The scene-file block

class FireBlockTest : public FireTest
{
protected:
    Bytes written()
    {
        TMemoryStream out;
        BinaryWriter writer(&out);
        fires().write(writer);
        return Bytes(out.data(), out.data() + out.size());
    }
    // Reads bytes into the fire system and resolves its references against the live entities; false
    // when the reader failed.
    bool read(const Bytes& bytes)
    {
        TMemoryStream in;
        in.write(bytes.data(), bytes.size());
        BinaryReader reader(&in);
        fires().read(reader);
        EntityIndex index;
        for (const TArray<Entity*>& list : insideOf(scene()).entitiesByType)
            for (Entity* e : list)
                index.add(e);
        if (!reader.resolveFixups(index))
            return false;
        fires().removeUnattached();
        return true;
    }
    template <class T>
    static void put(Bytes& bytes, size_t offset, T value)
    {
        std::memcpy(bytes.data() + offset, &value, sizeof(value));
    }
};

TEST_F(FireBlockTest, roundTripKeepsAgeFlagsAndSpreadCountSoNothingHappensTwice)
{
    Shape* shape = plank();
    Fire& first = addFire(shape, TVec3(0.5f, 0.05f, 0.5f), 6.5f);
    first.charred = first.holeBurnt = true;
    first.spreadCount = 2;
    addFire(shape, TVec3(1.5f, 0.05f, 1.5f), 1.0f).spreadCount = 1;
    const Bytes bytes = written();
    ASSERT_EQ(bytes.size(), 4u + 2u * 30u);
    EXPECT_EQ(bytes[4 + 24], 1);  // charred
    EXPECT_EQ(bytes[30 + 4 + 25], 0);  // the second fire's hole

    fires().clear();
    ASSERT_TRUE(read(bytes));
    ASSERT_EQ(fires().fires.count(), 2);
    const Fire& back = fires().fires[0];
    EXPECT_EQ(back.shape, shape);
    EXPECT_EQ(back.age, 6.5f);
    EXPECT_EQ(back.lifetime, 10.0f);
    EXPECT_TRUE(back.charred && back.holeBurnt);
    EXPECT_EQ(back.spreadCount, 2);
    EXPECT_EQ(fires().fires[1].spreadCount, 1);
    EXPECT_EQ(written(), bytes);

    // Already charred and holed: the first fire paints and cuts nothing again.
    const int cells = solidCells(*shape);
    const int boxes = insideOf(scene()).changedBoxes.count();
    frame(0.01f);
    EXPECT_EQ(solidCells(*shape), cells);
    EXPECT_EQ(insideOf(scene()).changedBoxes.count(), boxes);
}

TEST_F(FireBlockTest, damagedBlocksFailAndUnresolvedShapesDropTheirFire)
{
    Shape* shape = plank();
    Light* light = new Light(scene());
    addFire(shape, TVec3(0.5f, 0.05f, 0.5f), 1.0f);
    addFire(shape, TVec3(1.5f, 0.05f, 1.5f), 2.0f);
    const Bytes good = written();

    struct Case
    {
        const char* name;
        size_t offset;
        int kind;  // 0 int32, 1 float
        int32_t i;
        float f;
    };
    const Case refused[] = {
        {"negative count", 0, 0, -1, 0.0f},
        {"count beyond the limit", 0, 0, FireSystem::maxFires + 1, 0.0f},
        {"count beyond the data", 0, 0, 3, 0.0f},
        {"age not a number", 4 + 20, 1, 0, NAN},
        {"infinite position", 4 + 8, 1, 0, INFINITY},
        {"infinite lifetime", 4 + 16, 1, 0, INFINITY},
        {"a lifetime whose frames would vanish in the age", 4 + 16, 1, 0, 1.0e8f},
        {"negative age", 30 + 4 + 20, 1, 0, -1.0e8f},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        Bytes bytes = good;
        if (c.kind == 0)
            put(bytes, c.offset, c.i);
        else
            put(bytes, c.offset, c.f);
        EXPECT_FALSE(read(bytes));
        EXPECT_TRUE(fires().fires.empty());
    }

    // Cut at every byte: refused, never read past the end.
    for (size_t n = 0; n < good.size(); n++) {
        EXPECT_FALSE(read(Bytes(good.begin(), good.begin() + std::ptrdiff_t(n)))) << n;
        EXPECT_TRUE(fires().fires.empty()) << n;
    }

    // Spread counts are held to 0..2; a lifetime of 0 (older files hold them) goes out at the next frame.
    Bytes held = good;
    put(held, 4 + 26, int32_t(3));
    put(held, 30 + 4 + 26, int32_t(-1));
    put(held, 4 + 16, 0.0f);
    ASSERT_TRUE(read(held));
    ASSERT_EQ(fires().fires.count(), 2);
    EXPECT_EQ(fires().fires[0].spreadCount, 2);
    EXPECT_EQ(fires().fires[1].spreadCount, 0);
    frame(0.01f);
    ASSERT_EQ(fires().fires.count(), 1);
    EXPECT_FLOAT_EQ(fires().fires[0].age, 2.01f);

    // A handle of 0, of a light or of no entity reads, but its fire has nothing to burn on.
    const uint32_t handles[] = {0, light->handle, 99999};
    for (uint32_t handle : handles) {
        SCOPED_TRACE(handle);
        Bytes bytes = good;
        put(bytes, 4 + 30, handle);
        ASSERT_TRUE(read(bytes));
        ASSERT_EQ(fires().fires.count(), 1);
        EXPECT_EQ(fires().fires[0].shape, shape);
        EXPECT_EQ(fires().fires[0].age, 1.0f);
    }
}

// ---- The player's burns

TEST_F(FireTest, thePlayerBurnsWithinTwoMetresOfAFire)
{
    Shape* shape = plank();
    addFire(shape, TVec3(1.0f, 0.05f, 1.0f), 1.0f);
    const TVec3 fire = fires().worldPosition(fires().fires[0]);
    struct Case
    {
        const char* name;
        float distance;  // from the chest, 0.8 m above the feet
        float loss;      // health per second
    };
    const Case cases[] = {{"close: the full rate", 0.5f, 0.2f},
                          {"1.5 m away", 1.5f, 0.1f},
                          {"2 m away: none", 2.0f, 0.0f},
                          {"far", 10.0f, 0.0f}};
    Player& player = *g_game->player();
    Input input;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player.pose.transform.position = fire + TVec3(c.distance, -0.8f, 0.0f);
        player.vitals.health = 0.5f;
        player.handleInput(0.5f, input);
        EXPECT_NEAR(player.vitals.health, 0.5f - 0.5f * c.loss, 1e-5f);
    }
    player.vitals.health = 0.01f;
    player.pose.transform.position = fire - TVec3(0.0f, 0.8f, 0.0f);
    player.handleInput(1.0f, input);
    EXPECT_EQ(player.vitals.health, 0.0f);
}

} // namespace
