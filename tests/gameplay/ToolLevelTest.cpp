// The tools in the first level, driven through Input: the sledgehammer's hole and the piece that falls
// once its base is cut, grab and throw, carrying a heavy box, the spray can's spot, the plank between two
// blocks, and the rocket's push that a wall shields.
#include "ToolLevel.h"

#include "core/data/Registry.h"
#include "physics/Joint.h"
#include "support/SceneTestAccess.h"

#include <vector>

namespace {

// The dynamic body whose box holds p; null when none.
Body* dynamicBodyAt(Scene& scene, const TVec3& p)
{
    for (Entity* e : scene.entitiesOfType(EntityBody)) {
        Body* body = static_cast<Body*>(e);
        const TAabb& b = body->bounds;
        if (body->dynamic && p.x >= b.min.x && p.y >= b.min.y && p.z >= b.min.z && p.x <= b.max.x && p.y <= b.max.y &&
            p.z <= b.max.z)
            return body;
    }
    return nullptr;
}

} // namespace

TEST_F(ToolLevel, SledgehammerCutsTheWoodenWallWithinItsRadius)
{
    ASSERT_TRUE(loaded);
    world.registry.setBool("game.tool.sledge.enabled", true);
    player().setCurrentTool(PlayerToolSledge);
    // Outside the house, 1.3 m from the outer face (x = 3) of its wooden side wall, looking straight at it.
    standAndAim(TVec3(4.3f, 0.0f, 0.5f), TVec3(0.0f, 1.7f, 0.5f));
    frames(20);
    ASSERT_NE(player().tool.toolBody, nullptr) << "the sledgehammer's model did not load";
    const TVec3 e = player().pose.eye.position;
    ASSERT_TRUE(solidAt(TVec3(2.95f, e.y, e.z), true));
    ASSERT_TRUE(solidAt(TVec3(2.85f, e.y, e.z), true));

    // The click starts the swing; the hit comes when the phase passes 0.47, about 0.26 s later.
    frame({1});
    int framesToHit = 1;
    while (!player().tool.sledgeHit && framesToHit < 30) {
        frame();
        framesToHit++;
    }
    EXPECT_TRUE(player().tool.sledgeHit);
    EXPECT_NEAR(framesToHit, 16, 1);

    // The sphere of 0.3 m touches the face 1 m along the view; the hole is centred 0.3 m beyond, on the
    // face, with a soft radius of 1 m: the wall's wood within it is gone (into debris), the wood beyond it
    // is still there.
    const TVec3 p(3.0f, e.y, e.z);
    for (const float dz : {0.0f, 0.4f, -0.4f}) {
        for (const float dy : {0.0f, 0.4f, -0.4f}) {
            SCOPED_TRACE(testing::Message() << dy << " " << dz);
            EXPECT_FALSE(solidAt(p + TVec3(-0.05f, dy, dz), true));
            EXPECT_FALSE(solidAt(p + TVec3(-0.15f, dy, dz), true));
        }
    }
    EXPECT_TRUE(solidAt(p + TVec3(-0.05f, 0.0f, 1.3f), true));
    EXPECT_TRUE(solidAt(p + TVec3(-0.05f, 0.0f, -1.3f), true));
    EXPECT_TRUE(solidAt(TVec3(2.95f, 0.2f, e.z), true));
}

TEST_F(ToolLevel, SledgehammerCutsAPostAtItsBaseAndTheRestFalls)
{
    ASSERT_TRUE(loaded);
    player().setCurrentTool(PlayerToolSledge);
    // A wooden post 3 m high standing on the yard's floor, 1.4 m in front of the player.
    voxelBox(TVec3(-0.1f, 0.0f, 4.9f), 2, 30, 2, MaterialWood, false);
    standAndAim(TVec3(0.0f, 0.0f, 6.5f), TVec3(0.0f, 0.9f, 5.0f));
    frames(20);
    ASSERT_TRUE(solidAt(TVec3(0.0f, 2.5f, 5.0f), true));
    ASSERT_TRUE(solidAt(TVec3(0.0f, 0.9f, 5.0f), true));
    frame({1});
    frames(20);
    ASSERT_TRUE(player().tool.sledgeHit);
    EXPECT_FALSE(solidAt(TVec3(0.0f, 0.9f, 5.0f), true));
    // The part above the cut touches nothing static any more: it became a body of its own and falls.
    Body* top = dynamicBodyAt(scene, TVec3(0.0f, 2.5f, 5.0f));
    ASSERT_NE(top, nullptr);
    frames(50);
    EXPECT_FALSE(solidAt(TVec3(0.0f, 2.5f, 5.0f)));
    EXPECT_LT(top->bounds.max.y, 2.0f);
}

TEST_F(ToolLevel, GrabbedCrateFollowsTheViewAndFliesWhenThrown)
{
    ASSERT_TRUE(loaded);
    // The top crate of the tower, put down in the yard in front of the player.
    Body* crate = nullptr;
    for (Entity* e : scene.entitiesOfType(EntityBody)) {
        Body* b = static_cast<Body*>(e);
        if (b->dynamic && (!crate || b->transform.position.y > crate->transform.position.y))
            crate = b;
    }
    ASSERT_NE(crate, nullptr);
    crate->updateBounds(false);
    const TVec3 moved = crate->transform.position + TVec3(-0.4f, 0.41f, 3.6f) - centre(crate);
    crate->setTransform(TTransform(moved, crate->transform.rotation));
    crate->velocity = crate->angularVelocity = TVec3();
    crate->wake();
    scene.physics()->bodyMoved(crate);
    crate->updateBounds(false);
    // Between the notice board and the house.
    standAndAim(TVec3(0.0f, 0.0f, 4.8f), centre(crate));
    frames(3);
    aimAt(centre(crate));
    frames(2);
    ASSERT_TRUE(player().pick.canGrab);

    frame({3});
    ASSERT_EQ(player().grab.grabbedBody, crate);
    // Looking level and then turned a quarter to the left: the crate is carried to the hold point.
    player().setLookAngles(0.0f, 0.0f);
    frames(60, {3});
    const auto holdPoint = [&] {
        TVec3 held;
        crate->transform.rotation.rotate(held, player().grab.grabLocalPoint);
        return crate->transform.position + held;
    };
    const auto target = [&] {
        TVec3 view;
        player().pose.eye.rotation.rotate(view, TVec3(0.0f, 0.0f, -1.0f));
        return player().pose.eye.position + view * player().grab.holdDistance;
    };
    EXPECT_LT(length(holdPoint() - target()), 0.15f);
    player().setLookAngles(0.0f, 1.5707964f);
    frames(60, {3});
    EXPECT_LT(length(holdPoint() - target()), 0.15f);

    // Armed and thrown along the view (-X): light bodies leave at up to 30 m/s, 1000 kg at 10.
    frame({1, 3});
    EXPECT_TRUE(player().grab.throwing);
    frame({3});
    EXPECT_EQ(player().grab.grabbedBody, nullptr);
    EXPECT_EQ(player().grab.grabAnchor, nullptr);
    const float f = std::clamp(0.001f / crate->invMass, 0.0f, 1.0f);
    const float speed = (1.0f - f) * 30.0f + f * 10.0f;
    EXPECT_NEAR(crate->velocity.x, -speed, 0.5f);
    EXPECT_NEAR(crate->velocity.z, 0.0f, 0.5f);
}

TEST_F(ToolLevel, AGrabWhoseReleaseWasLostLeavesOneAnchor)
{
    ASSERT_TRUE(loaded);
    Body* box = voxelBox(TVec3(-0.2f, 0.0f, 3.0f), 4, 4, 4, MaterialWood, true);
    standAndAim(TVec3(0.0f, 0.0f, 4.8f), TVec3(0.0f, 0.2f, 3.2f));
    frames(3);
    const int bodies = scene.entitiesOfType(EntityBody).count();
    frame({3});
    ASSERT_EQ(player().grab.grabbedBody, box);
    // The release went to a screen: the next frame sees the button up without a release, then a press.
    input.beginFrame();
    input.clear();
    frame({3});
    scene.deleteQueuedBodies();
    // The box and its one anchor; a second press never leaves the first anchor behind.
    EXPECT_EQ(scene.entitiesOfType(EntityBody).count(), player().grab.grabAnchor ? bodies + 1 : bodies);
}

TEST_F(ToolLevel, SprayCanPaintsWithinItsRadiusOnly)
{
    ASSERT_TRUE(loaded);
    player().setCurrentTool(PlayerToolSpraycan);
    // 3 m in front of the house's front wall of brick.
    standAndAim(TVec3(2.2f, 0.0f, 5.1f), TVec3(2.2f, 1.7f, 0.0f));
    frames(5);
    TVec3 view;
    player().pose.eye.rotation.rotate(view, TVec3(0.0f, 0.0f, -1.0f));
    QueryFilter occluders;
    occluders.anyMask = ShapeOccluder;
    float d = 0.0f;
    Shape* wall = nullptr;
    ASSERT_TRUE(scene.raycast(player().pose.eye.position, view, 9.0f, occluders, &d, nullptr, &wall, nullptr));
    ASSERT_NE(wall->volume, nullptr);
    const TVec3 p = player().pose.eye.position + view * d;
    const float r = sprayRadius(d);
    const VoxelVolume& v = *wall->volume;
    const std::vector<uint8_t> before(v.voxels, v.voxels + size_t(v.sizeX) * size_t(v.sizeY) * size_t(v.sizeZ));

    frame({1});
    TTransform pose;
    wall->worldTransform(pose);
    int changed = 0;
    for (int z = 0; z < v.sizeZ; z++) {
        for (int y = 0; y < v.sizeY; y++) {
            for (int x = 0; x < v.sizeX; x++) {
                if (v.getVoxel(x, y, z) == before[size_t(x + v.sizeX * (y + v.sizeY * z))])
                    continue;
                TVec3 c;
                pose.rotation.rotate(c, TVec3(float(x) + 0.5f, float(y) + 0.5f, float(z) + 0.5f) * v.voxelSize);
                EXPECT_LT(length(pose.position + c - p), r);
                changed++;
            }
        }
    }
    EXPECT_GT(changed, 0);
}

TEST_F(ToolLevel, PlankJoinsTwoBlocksAndHoldsAWeight)
{
    ASSERT_TRUE(loaded);
    world.registry.setInt("game.tool.plank.ammo", 2);
    player().setCurrentTool(PlayerToolPlank);
    // Two masonry blocks 0.5 m high, 2.4 m apart, in front of the player, between the notice board and the
    // house.
    voxelBox(TVec3(-1.6f, 0.0f, 2.5f), 4, 5, 10, MaterialMasonry, false);
    voxelBox(TVec3(1.2f, 0.0f, 2.5f), 4, 5, 10, MaterialMasonry, false);
    const TVec3 a(-1.4f, 0.5f, 3.0f), b(1.4f, 0.5f, 3.0f);
    standAndAim(TVec3(0.0f, 0.0f, 5.0f), a);
    frames(5);
    const int joints = scene.entitiesOfType(EntityJoint).count();
    aimAt(a);
    frame({1});
    ASSERT_TRUE(player().plank.plankActive);
    EXPECT_EQ(world.registry.getInt("game.tool.plank.ammo"), 1);
    aimAt(b);
    frames(3, {1});
    frame();
    EXPECT_FALSE(player().plank.plankActive);
    ASSERT_EQ(scene.entitiesOfType(EntityJoint).count(), joints + 2);

    Body* plank = static_cast<Body*>((scene.entitiesOfType(EntityBody))[scene.entitiesOfType(EntityBody).count() - 1]);
    ASSERT_TRUE(plank->dynamic);
    TArray<Shape*> shapes;
    plank->getShapes(shapes);
    ASSERT_EQ(shapes.count(), 1);
    EXPECT_EQ(shapes[0]->volume->sizeX, 3);
    EXPECT_EQ(shapes[0]->volume->sizeZ, plankCells(length(b - a)));
    // Both ends on surfaces facing up: it lies flat.
    TVec3 up;
    plank->transform.rotation.rotate(up, TVec3(0.0f, 1.0f, 0.0f));
    EXPECT_GT(up.y, 0.99f);

    // A 27 kg weight dropped on its middle: the plank bridges the gap and sags less than 0.1 m.
    Body* weight = voxelBox(TVec3(-0.15f, 0.7f, 2.85f), 3, 3, 3, MaterialMasonry, true);
    const float restY = centre(plank).y;
    frames(90);
    EXPECT_GT(centre(weight).y, 0.5f);
    EXPECT_LT(restY - centre(plank).y, 0.1f);
}

TEST_F(ToolLevel, RocketPushesAFreeBoxAndNotOneBehindAWall)
{
    ASSERT_TRUE(loaded);
    world.registry.setInt("game.tool.rocket.ammo", 1);
    player().setCurrentTool(PlayerToolRocket);
    Body* open = voxelBox(TVec3(2.3f, 0.0f, 6.1f), 4, 4, 4, MaterialWood, true);
    Body* sheltered = voxelBox(TVec3(1.6f, 0.0f, 0.6f), 4, 4, 4, MaterialWood, true);
    standAndAim(TVec3(0.0f, 0.0f, 7.0f), TVec3(0.0f, 0.0f, 5.3f));
    frames(10);
    const TVec3 openStart = centre(open), shelteredStart = centre(sheltered);
    frame({1});
    EXPECT_EQ(world.registry.getInt("game.tool.rocket.ammo"), 0);
    frames(30);
    EXPECT_TRUE(insideOf(scene).projectiles.empty());
    EXPECT_GT(length(centre(open) - openStart), 0.3f);
    EXPECT_LT(length(centre(sheltered) - shelteredStart), 0.05f);
}

TEST_F(ToolLevel, FromTheSpawnPointThePlayerWalksUpToTheNoticeBoard)
{
    ASSERT_TRUE(loaded);
    frames(30);
    // The spawn point turns the view into the level, toward -Z (the boundary lies 2 m behind it).
    TVec3 view;
    player().pose.eye.rotation.rotate(view, TVec3(0.0f, 0.0f, -1.0f));
    EXPECT_LT(view.z, -0.99f);
    const TVec3 start = player().pose.transform.position;
    for (int i = 0; i < 60; i++)
        frame({}, {KeyCode::Up});
    // Straight ahead at up to 7 m/s, until the notice board 2.5 m ahead (its face at z = 5.5) stops the
    // body before it (the wall rows push back softly: the body's 0.3 m radius gives a little).
    const TVec3 moved = player().pose.transform.position - start;
    EXPECT_LT(moved.z, -1.8f);
    EXPECT_GT(player().pose.transform.position.z, 5.55f);
    EXPECT_NEAR(moved.x, 0.0f, 0.05f);
    EXPECT_NEAR(player().pose.transform.position.y, start.y, 0.05f);
}

TEST_F(ToolLevel, CarryingSlowsWalkingAwayFromAStretchedHold)
{
    ASSERT_TRUE(loaded);
    const struct
    {
        const char* name;
        int size, kind;
        bool slowed;
    } cases[] = {
        {"a light box keeps up with the hold", 3, MaterialWood, false},
        {"a heavy box drags behind it", 10, MaterialHeavyMetal, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // On the floor in the open right of the spawn point, the player 1.2 m east of it looking west.
        const float half = 0.05f * float(c.size);
        Body* box = voxelBox(TVec3(3.0f - half, 0.0f, 7.5f - half), c.size, c.size, c.size, c.kind, true);
        standAndAim(TVec3(3.0f + half + 1.2f, 0.0f, 7.5f), TVec3(3.0f, half, 7.5f));
        frames(3);
        aimAt(TVec3(3.0f, half, 7.5f));
        frames(2);
        ASSERT_TRUE(player().pick.canGrab);
        frame({3});
        ASSERT_EQ(player().grab.grabbedBody, box);
        // Walking back, east, still holding it.
        const float startX = player().pose.transform.position.x;
        for (int i = 0; i < 60; i++)
            frame({3}, {KeyCode::Down});
        // A second at up to 5 m/s (the carrying speed) covers over 4 m; walking away from a hold stretched
        // by the heavy box slows to what the box can follow, so the stretch stays near 0.2 m.
        const float walked = player().pose.transform.position.x - startX;
        if (c.slowed) {
            EXPECT_LT(walked, 2.5f);
            EXPECT_LT(length(player().grab.grabStretch), 0.4f);
        } else {
            EXPECT_GT(walked, 4.0f);
        }
        frame();
        ASSERT_EQ(player().grab.grabbedBody, nullptr);
        scene.deleteQueuedBodies();
        scene.deleteEntity(box);
    }
}
