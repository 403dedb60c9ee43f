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

} // namespace
