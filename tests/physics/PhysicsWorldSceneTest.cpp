// End-to-end scenes of the physics world: bodies fall, collide, rest and sleep.
#include "PhysicsTestScene.h"

namespace {

class PhysicsWorldScene : public PhysicsTestScene
{
};

TEST_F(PhysicsWorldScene, boxDroppedOnFloorRestsAndSleeps)
{
    voxelBody(TVec3(-2, -0.2f, -2), 40, 2, 40, MaterialMasonry, false);  // top at y = 0
    Body* box = voxelBody(TVec3(-0.5f, 1.0f, -0.5f), 10, 10, 10, MaterialWood, true);
    int sleptAt = -1;
    for (int i = 0; i < 600 && sleptAt < 0; i++) {
        run(1);
        if (!box->isAwake())
            sleptAt = i;
    }
    EXPECT_GE(sleptAt, 60);
    EXPECT_NEAR(box->transform.position.y, 0.0f, 0.03f);
    EXPECT_NEAR(box->transform.position.x, -0.5f, 0.02f);
    Shape* shape = static_cast<Shape*>(box->firstChild);
    EXPECT_TRUE(shape->sleepingProxy.node != nullptr);
    EXPECT_TRUE(shape->awakeProxy.node == nullptr);
}

} // namespace
