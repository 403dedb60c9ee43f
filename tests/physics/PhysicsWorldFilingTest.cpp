// Filing shapes in the world's two trees, the touch test and the joint-graph walks.
#include "PhysicsTestScene.h"

#include "physics/Joint.h"

namespace {

// Calls the world's filing, touch and joint functions directly on small hand-placed scenes,
// without running a step. The fixture's helpers hand-link joints and ask a tree itself whether it
// holds a shape, so filing is checked from both sides: the shape's proxies and the tree's
// contents. In the joint test the order of the calls matters, since each join stays in place for
// the expectations after it.
class PhysicsWorldFiling : public PhysicsTestScene
{
protected:
    // Unchecked cast: the body's first child must exist and be a Shape.
    static Shape* shapeOf(Body* body) { return static_cast<Shape*>(body->firstChild); }

    // A joint between the first shapes of a and b (b may be null: a detached side), linked into the chains.
    Joint* join(Body* a, Body* b, bool collide = false)
    {
        Joint* joint = new Joint(scene());
        joint->collide = collide;
        joint->shapeA = shapeOf(a);
        // The joint goes in at the head of each shape's chain, so the old head must be saved
        // before it is overwritten. One joint sits in two chains: nextOfA continues the chain of
        // shapeA and nextOfB that of shapeB. After join(a, b), join(b, c) and join(c, a), the
        // chain of a's shape starts at c-a and goes on through its nextOfB to a-b.
        joint->nextOfA = joint->shapeA->firstJoint;
        joint->shapeA->firstJoint = joint;
        if (b) {
            joint->shapeB = shapeOf(b);
            joint->nextOfB = joint->shapeB->firstJoint;
            joint->shapeB->firstJoint = joint;
        }
        return joint;
    }

    bool inTree(const TAabbTree& tree, Shape* shape)
    {
        TArray<void*> found;
        // The box reaches far beyond every position used here, so a shape that is not found is not
        // in the tree.
        tree.queryBox(TVec3(-100, -100, -100), TVec3(100, 100, 100), found);
        for (void* user : found) {
            if (user == shape)
                return true;
        }
        return false;
    }
};

TEST_F(PhysicsWorldFiling, wakeAndSleepMoveShapesBetweenTrees)
{
    Body* body = new Body(scene());
    Shape* first = voxelShape(body, 2, 2, 2, indexOfKind(MaterialWood));
    Shape* second = voxelShape(body, 2, 2, 2, indexOfKind(MaterialWood), TTransform(TVec3(0.2f, 0, 0), TQuat()));
    finish(body, true);
    for (Shape* s : {first, second}) {
        EXPECT_TRUE(s->awakeProxy.node && !s->sleepingProxy.node);
        EXPECT_TRUE(inTree(world().awakeTree, s) && !inTree(world().sleepingTree, s));
    }
    body->sleep();
    for (Shape* s : {first, second}) {
        EXPECT_TRUE(s->sleepingProxy.node && !s->awakeProxy.node);
        EXPECT_TRUE(inTree(world().sleepingTree, s) && !inTree(world().awakeTree, s));
    }
    body->wake();
    EXPECT_TRUE(first->awakeProxy.node && !first->sleepingProxy.node);

    world().removeShape(first);
    EXPECT_FALSE(first->awakeProxy.node || first->sleepingProxy.node);
    EXPECT_FALSE(inTree(world().awakeTree, first) || inTree(world().sleepingTree, first));
    world().removeShape(first);  // no longer filed: nothing happens

    // Created under the scene rather than a body and never filed, so removal starts with both
    // proxies empty.
    Shape* never = new Shape(scene());
    world().removeShape(never);
    EXPECT_FALSE(never->awakeProxy.node || never->sleepingProxy.node);
}

TEST_F(PhysicsWorldFiling, voxelsTouchWithinHalfVoxelsAndGap)
{
    // Single voxels of 0.1: they touch when their centres are closer than 0.05 + 0.05 + 0.04.
    struct TouchCase
    {
        TVec3 offset;
        bool touching;
    };
    // The limit is 0.14. The third offset is sqrt(0.01 + 0.0081), about 0.135 long, and touches;
    // the fourth is about 0.173 long and does not, though each of its components is below the
    // limit.
    const TouchCase cases[] = {
        {TVec3(0.139f, 0, 0), true},
        {TVec3(0.141f, 0, 0), false},
        {TVec3(0, 0.1f, 0.09f), true},
        {TVec3(0.1f, 0.1f, 0.1f), false},
    };
    Body* a = voxelBody(TVec3(0, 0, 0), 1, 1, 1, MaterialWood, false);
    for (const TouchCase& c : cases) {
        Body* b = voxelBody(c.offset, 1, 1, 1, MaterialWood, false);
        EXPECT_EQ(world().shapesTouching(shapeOf(a), shapeOf(b)), c.touching) << c.offset.x;
        // The answer must not depend on the order of the arguments.
        EXPECT_EQ(world().shapesTouching(shapeOf(b), shapeOf(a)), c.touching) << c.offset.x;
        delete b;
    }
    // Two hulls never touch by this test, however they overlap; a sphere resting on voxels does.
    Body* ball = sphereBody(TVec3(0.05f, 0.38f, 0.05f), 0.3f);
    Body* ball2 = sphereBody(TVec3(0.05f, 0.4f, 0.05f), 0.3f);
    EXPECT_FALSE(world().shapesTouching(shapeOf(ball), shapeOf(ball2)));
    // The sphere's lowest point is at 0.38 - 0.3 = 0.08, just below the voxel's top at 0.1.
    EXPECT_TRUE(world().shapesTouching(shapeOf(ball), shapeOf(a)));
    EXPECT_TRUE(world().shapesTouching(shapeOf(a), shapeOf(ball)));
}

TEST_F(PhysicsWorldFiling, wakeTouchingBodiesWakesOnlySleepingNeighbours)
{
    Body* changed = voxelBody(TVec3(0, 0, 0), 4, 4, 4, MaterialWood, true);
    Body* restingOn = voxelBody(TVec3(0, 0.4f, 0), 4, 4, 4, MaterialWood, true);
    // Its underside at 1.0 is 0.2 above the top of restingOn, so it touches neither that body nor
    // the changed one.
    Body* apart = voxelBody(TVec3(0, 1.0f, 0), 4, 4, 4, MaterialWood, true);
    Body* wall = voxelBody(TVec3(0.4f, 0, 0), 4, 4, 4, MaterialMasonry, false);
    Body* awake = voxelBody(TVec3(-0.4f, 0, 0), 4, 4, 4, MaterialWood, true);
    for (Body* b : {changed, restingOn, apart})
        b->sleep();
    // Set by hand so that the check below shows the call leaves the countdown of an awake
    // neighbour alone.
    awake->awakeCountdown = 30;
    world().wakeTouchingBodies(changed);
    EXPECT_FALSE(changed->isAwake());
    EXPECT_TRUE(restingOn->isAwake());
    EXPECT_FALSE(apart->isAwake());
    EXPECT_EQ(wall->awakeCountdown, 0);
    EXPECT_EQ(awake->awakeCountdown, 30);
}

TEST_F(PhysicsWorldFiling, jointGraphWalks)
{
    Body* wall = voxelBody(TVec3(0, 0, 0), 1, 1, 1, MaterialMasonry, false);
    Body* a = voxelBody(TVec3(1, 0, 0), 1, 1, 1, MaterialWood, true);
    Body* b = voxelBody(TVec3(2, 0, 0), 1, 1, 1, MaterialWood, true);
    Body* c = voxelBody(TVec3(3, 0, 0), 1, 1, 1, MaterialWood, true);
    Body* loose = voxelBody(TVec3(4, 0, 0), 1, 1, 1, MaterialWood, true);
    EXPECT_TRUE(world().bodiesConnected(a, a));
    EXPECT_FALSE(world().bodiesConnected(a, b));
    // No joints exist yet: a static body counts as jointed to static by itself, just as a body is
    // connected to itself.
    EXPECT_TRUE(world().isJointedToStatic(wall));

    // A chain A-B-C closed into a cycle, and a joint that lost its second shape.
    join(a, b);
    join(b, c, true);
    // With the cycle closed, a walk has to remember where it has been, or it would go round
    // without end.
    join(c, a);
    Joint* detached = join(loose, nullptr);
    EXPECT_TRUE(world().bodiesConnected(a, c));
    EXPECT_TRUE(world().bodiesConnected(c, a));
    EXPECT_FALSE(world().bodiesConnected(a, loose));
    // Every body in the cycle is dynamic, so the walk finds nothing static until c is joined to
    // the wall below.
    EXPECT_FALSE(world().isJointedToStatic(a));
    EXPECT_FALSE(world().isJointedToStatic(loose));
    TArray<Joint*> joints;
    world().jointsOfShape(shapeOf(loose), joints);
    ASSERT_EQ(joints.count(), 1);
    EXPECT_EQ(joints[0], detached);

    join(c, wall);  // a hinge on the wall
    EXPECT_TRUE(world().isJointedToStatic(a));

    // The linking joint's collide flag decides; unlinked shapes are never forbidden.
    EXPECT_TRUE(world().jointForbidsCollision(shapeOf(a), shapeOf(b)));
    EXPECT_TRUE(world().jointForbidsCollision(shapeOf(b), shapeOf(a)));
    // The b-c joint was made with collide set, so it links the shapes without forbidding their
    // contact.
    EXPECT_FALSE(world().jointForbidsCollision(shapeOf(b), shapeOf(c)));
    EXPECT_FALSE(world().jointForbidsCollision(shapeOf(a), shapeOf(loose)));
    EXPECT_TRUE(world().shapesJointed(shapeOf(b), shapeOf(c)));
    // Only a direct joint counts here: b reaches the wall through c, but no joint holds both
    // shapes.
    EXPECT_FALSE(world().shapesJointed(shapeOf(b), shapeOf(wall)));
}

} // namespace
