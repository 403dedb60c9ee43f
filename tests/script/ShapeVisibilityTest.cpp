// The line of sight of a script's IsBodyVisible over a small scene of voxel and convex shapes.
#include "script/ScriptCore.h"

#include "physics/PhysicsWorld.h"
#include "voxel/BodyTestScene.h"

#include <cfloat>

namespace {

class ShapeVisibilityTest : public BodyTestScene
{
protected:
    // Files the shape in the physics world's tree as the physics world does for a sleeping body; the
    // shape leaves it as the scene deletes it.
    Shape* file(Shape* shape)
    {
        shape->updateBounds(false);
        shape->sleepingProxy =
            scene().physics()->sleepingTree.insert(shape->worldBounds.min, shape->worldBounds.max, shape);
        return shape;
    }
    // A 1 m voxel cube from the origin to (1, 1, 1).
    Shape* cube()
    {
        Body* body = new Body(scene());
        return file(voxelShape(body, 10, 10, 10, uint8_t(indexOfKind(MaterialWood))));
    }

    const TVec3 eye = TVec3(0.5f, 0.5f, -5.0f);
    const TVec3 ahead = TVec3(0.0f, 0.0f, 1.0f);
};

TEST_F(ShapeVisibilityTest, theNearestOpenProbeInsideTheConeCounts)
{
    Shape* target = cube();
    // The four corners facing the eye are the nearest probes.
    const float nearest = length(TVec3(0.5f, 0.5f, 5.0f));
    float distance = 0.0f;
    EXPECT_TRUE(isShapeVisible(eye, ahead, target, 100.0f, &distance));
    EXPECT_FLOAT_EQ(distance, nearest);
    // A probe exactly at the largest distance is not seen, and neither is anything behind the viewer.
    EXPECT_FALSE(isShapeVisible(eye, ahead, target, nearest, &distance));
    EXPECT_EQ(distance, FLT_MAX);
    EXPECT_FALSE(isShapeVisible(eye, -ahead, target, 100.0f, nullptr));
}

TEST_F(ShapeVisibilityTest, onlyOtherCollidingShapesBlockTheView)
{
    Shape* target = cube();
    // The cube's own voxels lie between the eye and its far corners: they do not hide it.
    EXPECT_TRUE(isShapeVisible(eye, ahead, target, 100.0f, nullptr));
    Body* wallBody = new Body(scene());
    wallBody->transform.position = TVec3(0.5f, 0.5f, -2.0f);
    Shape* wall = file(boxShape(wallBody, TVec3(5.0f, 5.0f, 0.1f)));
    EXPECT_FALSE(isShapeVisible(eye, ahead, target, 100.0f, nullptr));
    wall->flags = ShapeOccluder;  // seen through by the filter: it no longer collides
    EXPECT_TRUE(isShapeVisible(eye, ahead, target, 100.0f, nullptr));
}

TEST_F(ShapeVisibilityTest, aConvexShapeIsSampledFromItsWorldBox)
{
    Body* body = new Body(scene());
    body->transform.position = TVec3(0.5f, 0.5f, 0.5f);
    Shape* hull = file(boxShape(body, TVec3(0.5f, 0.5f, 0.5f)));
    float distance = 0.0f;
    EXPECT_TRUE(isShapeVisible(eye, ahead, hull, 100.0f, &distance));
    // The near corners of the box, which is a little larger than the hull.
    EXPECT_NEAR(distance, length(TVec3(0.5f, 0.5f, 5.0f)), 0.05f);
}

} // namespace
