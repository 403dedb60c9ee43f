// A voxel pair's relative poses: worked out once where a body's predicted pose is its pose, they must be
// the bits of the full computation.
#include "PhysicsTestScene.h"

#include "core/math/TTransform.h"
#include "support/MathSupport.h"

#include <cstring>

namespace {

class VoxelPairPlacement : public PhysicsTestScene
{
};

bool sameBits(const TTransform& a, const TTransform& b)
{
    return std::memcmp(&a.position, &b.position, sizeof(TVec3)) == 0 &&
           std::memcmp(&a.rotation, &b.rotation, sizeof(TQuat)) == 0;
}

TEST_F(VoxelPairPlacement, bodiesAtRestGiveTheBitsOfTheFullComputation)
{
    MathRandom random(48);
    Body* bodyA = voxelBody(TVec3(), 3, 2, 4, MaterialWood, true);
    Body* bodyB = voxelBody(TVec3(), 2, 2, 2, MaterialWood, true);
    Shape* a = static_cast<Shape*>(bodyA->firstChild);
    Shape* b = static_cast<Shape*>(bodyB->firstChild);
    // Shapes placed off their bodies' origins, so that every pose is worked out through the shape's.
    a->localTransform = TTransform(TVec3(0.1f, -0.2f, 0.05f), random.rotation());
    b->localTransform = TTransform(TVec3(-0.3f, 0.0f, 0.2f), random.rotation());
    for (int trial = 0; trial < 64; trial++) {
        SCOPED_TRACE(trial);
        // Each body at rest (its predicted pose its pose, bit for bit) or moving, in turn.
        const bool stillA = trial % 2 == 0, stillB = trial % 4 < 2;
        bodyA->transform = random.transform(3.0f);
        bodyB->transform = random.transform(3.0f);
        bodyA->predictedTransform = bodyA->transform;
        bodyB->predictedTransform = bodyB->transform;
        if (!stillA)
            bodyA->predictedTransform.position = bodyA->transform.position + random.vector(0.01f);
        if (!stillB)
            bodyB->predictedTransform.rotation = random.rotation();

        TTransform currentA, currentB, predictedA, predictedB;
        bodyA->transform.multiply(currentA, a->localTransform);
        bodyB->transform.multiply(currentB, b->localTransform);
        bodyA->predictedTransform.multiply(predictedA, a->localTransform);
        bodyB->predictedTransform.multiply(predictedB, b->localTransform);
        TTransform bInA, predictedBInA, aInB, predictedAInB;
        currentA.relativeTo(bInA, currentB);
        predictedA.relativeTo(predictedBInA, predictedB);
        currentB.relativeTo(aInB, currentA);
        predictedB.relativeTo(predictedAInB, predictedA);

        VoxelPairPoses poses;
        PhysicsWorld::placeVoxelPair(a, b, poses);
        EXPECT_TRUE(sameBits(poses.currentA, currentA));
        EXPECT_TRUE(sameBits(poses.currentB, currentB));
        EXPECT_TRUE(sameBits(poses.bInA, bInA));
        EXPECT_TRUE(sameBits(poses.predictedBInA, predictedBInA));
        EXPECT_TRUE(sameBits(poses.aInB, aInB));
        EXPECT_TRUE(sameBits(poses.predictedAInB, predictedAInB));
    }
}

// A pair's back pass looks from b at a: its cells must be those that the pair placed the other way round
// finds for its forward pass, in b's grid, whose voxel size and extent differ from a's.
TEST_F(VoxelPairPlacement, backPassCellsAreTheForwardCellsOfTheSwappedPair)
{
    MathRandom random(49);
    Body* bodyA = voxelBody(TVec3(), 6, 4, 5, MaterialWood, true);
    Body* bodyB = new Body(scene());
    voxelShape(bodyB, 9, 7, 8, indexOfKind(MaterialWood), TTransform(), 0.05f);
    finish(bodyB, true);
    Shape* a = static_cast<Shape*>(bodyA->firstChild);
    Shape* b = static_cast<Shape*>(bodyB->firstChild);
    const int sizeA[3] = {6, 4, 5};
    const int sizeB[3] = {9, 7, 8};
    auto expectWithin = [](const VoxelPassCells& cells, const int size[3]) {
        for (int axis = 0; axis < 3; axis++) {
            EXPECT_LE(0, cells.lo[axis]);
            EXPECT_LE(cells.lo[axis], cells.hi[axis]);
            EXPECT_LT(cells.hi[axis], size[axis]);
        }
    };
    auto expectSame = [](const VoxelPassCells& x, const VoxelPassCells& y) {
        ASSERT_EQ(x.overlaps, y.overlaps);
        if (!x.overlaps)
            return;
        for (int axis = 0; axis < 3; axis++) {
            EXPECT_EQ(x.lo[axis], y.lo[axis]);
            EXPECT_EQ(x.hi[axis], y.hi[axis]);
        }
    };
    int overlapping = 0;
    for (int trial = 0; trial < 64; trial++) {
        SCOPED_TRACE(trial);
        bodyA->transform = TTransform(random.vector(0.2f), random.rotation());
        bodyB->transform = TTransform(random.vector(0.4f), random.rotation());
        bodyA->predictedTransform = bodyA->transform;
        bodyB->predictedTransform = bodyB->transform;
        bodyB->predictedTransform.position = bodyB->transform.position + random.vector(0.05f);

        VoxelPairPoses ab, ba;
        PhysicsWorld::placeVoxelPair(a, b, ab);
        PhysicsWorld::placeVoxelPair(b, a, ba);
        VoxelPassCells forward, back, swappedForward, swappedBack;
        PhysicsWorld::findVoxelPassCells(a, b, ab, forward, back);
        PhysicsWorld::findVoxelPassCells(b, a, ba, swappedForward, swappedBack);
        expectSame(back, swappedForward);
        expectSame(forward, swappedBack);
        if (forward.overlaps)
            expectWithin(forward, sizeA);
        if (back.overlaps)
            expectWithin(back, sizeB);
        overlapping += forward.overlaps && back.overlaps ? 1 : 0;
    }
    // Most placements overlap, and the check above then compares cells.
    EXPECT_GT(overlapping, 32);
}

} // namespace
