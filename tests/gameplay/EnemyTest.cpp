// The enemy: a body-less one does nothing, the built body's legs, the perception's bounds, and an enemy
// that sees the player drives toward it while one behind a wall stays.
#include "../voxel/BodyTestScene.h"

#include "core/threads/TThreadPool.h"
#include "gameplay/Enemy.h"
#include "physics/PhysicsWorld.h"
#include "physics/TSolver.h"
#include "support/GameTestAccess.h"

#include <cmath>

namespace {

constexpr float Frame = 1.0f / 60.0f;

class EnemyTest : public BodyTestScene
{
protected:
    EnemyTest() { insideOf(game.game).threadPool = &pool; }
    ~EnemyTest() override { insideOf(game.game).threadPool = nullptr; }

    // A static slab of 0.5 m voxels whose corner is at position.
    Body* slab(const TVec3& position, int sx, int sy, int sz)
    {
        Body* body = new Body(scene());
        body->transform.position = position;
        voxelShape(body, sx, sy, sz, indexOfKind(MaterialRock), TTransform(), 0.5f);
        body->updateMass();
        body->updateBounds(false);
        scene().physics()->updateBodyProxies(body);
        return body;
    }

    // A floor 5 m wide from z = -20 to 10 with its top at y = 0, and an enemy over it at the origin.
    Enemy* enemyOnFloor()
    {
        slab(TVec3(-2.5f, -0.5f, -20.0f), 10, 1, 60);
        Enemy* enemy = new Enemy(scene());
        enemy->buildBody(TTransform(TVec3(0.0f, 0.8f, 0.0f), TQuat()));
        return enemy;
    }

    TVec3 segmentEnd(const Enemy& enemy, const Shape* s, float along)
    {
        TTransform world;
        enemy.body->transform.multiply(world, s->localTransform);
        TVec3 axis;
        world.rotation.rotate(axis, TVec3(0.0f, 0.0f, -along));
        return world.position + axis;
    }

    TThreadPool pool{2};  // the physics step's solver
};

TEST_F(EnemyTest, anEnemyWithoutABodyDoesNothing)
{
    Enemy* enemy = static_cast<Enemy*>(createEntity(EntityEnemy, scene()));
    ASSERT_NE(nullptr, enemy);
    enemy->update();
    EXPECT_EQ(0.0f, enemy->gaitClock);
    EXPECT_EQ(nullptr, enemy->groundShape);
    TSolver& solver = scene().physics()->solver;
    const int rows = solver.threadRecordCount(0);
    enemy->addConstraints(&solver);
    EXPECT_EQ(rows, solver.threadRecordCount(0));
}

TEST_F(EnemyTest, theLegsStandOutAndTheirSegmentsJoin)
{
    Enemy* enemy = enemyOnFloor();
    for (int i = 0; i < 8; i++) {
        const bool inner = i == 0 || i == 1 || i == 6 || i == 7;
        EXPECT_FLOAT_EQ(inner ? 0.9f : 1.8f, std::fabs(enemy->legs[i].rest.x)) << i;
    }
    insideOf(game.game).step = Frame;
    enemy->update();
    for (const EnemyLeg& leg : enemy->legs) {
        TVec3 hip;
        enemy->body->transform.rotation.rotate(hip, leg.hip);
        hip += enemy->body->transform.position;
        // Each segment's centre lies 0.4 m from both of its joints: its ends meet the next one's.
        EXPECT_NEAR(0.0f, length(segmentEnd(*enemy, leg.segments[0], -0.4f) - hip), 1e-4f);
        for (int k = 0; k < 2; k++)
            EXPECT_NEAR(0.0f, length(segmentEnd(*enemy, leg.segments[k], 0.4f) - segmentEnd(*enemy, leg.segments[k + 1], -0.4f)), 1e-4f);
    }
    EXPECT_NE(nullptr, enemy->groundShape);
    EXPECT_GT(enemy->groundDistance, 0.0f);  // the floor is under the hover probe's metre
    EXPECT_LT(enemy->groundDistance, 1.0f);
}

TEST_F(EnemyTest, anEnemyThatSeesThePlayerDrivesTowardIt)
{
    Enemy* enemy = enemyOnFloor();
    game.player.pose.transform.position = TVec3(0.0f, 0.0f, -16.0f);
    for (int i = 0; i < 90; i++) {
        insideOf(game.game).step = Frame;
        game.player.pose.transform.position = TVec3(0.0f, 0.0f, -16.0f);
        scene().step(Frame);
        const EnemyPerception& p = enemy->perception;
        ASSERT_TRUE(p.approach >= 1.0f && p.approach <= 10.0f);
        ASSERT_TRUE(p.aggression >= 0.0f && p.aggression <= 1.0f);
        ASSERT_TRUE(std::isfinite(p.goal.x) && std::isfinite(p.goal.z));
    }
    EXPECT_TRUE(enemy->perception.seesPlayer);
    EXPECT_LT(enemy->body->transform.position.z, -1.0f);
    EXPECT_GT(enemy->body->transform.position.y, 0.2f);  // hovering, not dropped
}

TEST_F(EnemyTest, anEnemyBehindAWallStaysAtItsLastSighting)
{
    Enemy* enemy = enemyOnFloor();
    slab(TVec3(-2.5f, 0.0f, -5.0f), 10, 8, 1);  // 4 m high between the enemy and the player
    for (int i = 0; i < 90; i++) {
        insideOf(game.game).step = Frame;
        game.player.pose.transform.position = TVec3(0.0f, 0.0f, -16.0f);
        scene().step(Frame);
    }
    EXPECT_FALSE(enemy->perception.seesPlayer);
    EXPECT_NEAR(0.0f, enemy->perception.goal.z, 1e-4f);
    EXPECT_GT(enemy->body->transform.position.z, -0.3f);
}

TEST_F(EnemyTest, aPlayerTwentyMetresAwayIsNotSeen)
{
    Enemy* enemy = enemyOnFloor();
    insideOf(game.game).step = Frame;
    game.player.pose.transform.position = TVec3(0.0f, -0.2f, -19.5f);  // the eye 19.5 m away
    enemy->perceive();
    EXPECT_TRUE(enemy->perception.seesPlayer);
    const TVec3 seen = enemy->perception.lastSeen;
    game.player.pose.transform.position = TVec3(0.0f, -0.2f, -20.5f);
    enemy->perceive();
    EXPECT_FALSE(enemy->perception.seesPlayer);
    EXPECT_NEAR(0.0f, length(enemy->perception.goal - seen), 1e-5f);
}

TEST_F(EnemyTest, thePlayerAtTheEnemysPositionGivesNoNaN)
{
    Enemy* enemy = enemyOnFloor();
    insideOf(game.game).step = Frame;
    for (int i = 0; i < 3; i++) {
        game.player.pose.transform.position = enemy->body->transform.position - TVec3(0.0f, 1.0f, 0.0f);
        enemy->update();
        EXPECT_TRUE(std::isfinite(enemy->perception.goal.x) && std::isfinite(enemy->perception.goal.y) &&
                    std::isfinite(enemy->perception.goal.z));
    }
}

} // namespace
