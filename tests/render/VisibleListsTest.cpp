// tests/render/VisibleListsTest.cpp
#include "../voxel/BodyTestScene.h"

#include "gameplay/Light.h"
#include "render/VisibleLists.h"
#include "support/SceneTestAccess.h"

#include <cmath>

namespace {

// A camera at the origin looking along -z with a 90-degree square view from 0.1 to 500 m; shapes placed
// by the centre of their world box.
class VisibleListsScene : public BodyTestScene
{
protected:
    VisibleListsScene() { mat4Perspective(projection, 1.0f, 90.0f, 0.1f, 500.0f); }

    // A static body with a voxel shape of n^3 cells of voxelSize whose centre is at center.
    Shape* voxelCube(const TVec3& center, int n, float voxelSize)
    {
        const float half = 0.5f * float(n) * voxelSize;
        Shape* shape = voxelShape(new Body(scene()), n, n, n, indexOfKind(MaterialWood),
                                  TTransform(center - TVec3(half, half, half), TQuat()), voxelSize);
        shape->updateBounds(false);
        return shape;
    }

    void build() { lists.build(projection, TMat4(), &scene()); }

    // The bucket and fade of shape, or bucket -1 when it is not in any.
    std::pair<int, float> find(const Shape* shape) const
    {
        for (int k = 0; k < VisibleLists::bucketCount; k++) {
            for (const VisibleShape& entry : lists.buckets[k]) {
                if (entry.shape == shape)
                    return {k, entry.fade};
            }
        }
        return {-1, 0.0f};
    }

    TMat4 projection;
    VisibleLists lists;
};

TEST_F(VisibleListsScene, depthPicksTheBucket)
{
    struct BucketCase
    {
        const char* name;
        TVec3 center;
        int n;
        float voxelSize;
        int bucket;
    };
    const BucketCase cases[] = {
        {"14.9 m ahead", TVec3(0, 0, -14.9f), 2, 0.5f, 0},
        {"just past 15 m", TVec3(0, 0, -15.01f), 2, 0.5f, 1},
        {"44.9 m ahead", TVec3(0, 0, -44.9f), 2, 0.5f, 2},
        {"200 m ahead", TVec3(0, 0, -200), 2, 0.5f, 7},
        {"around the camera, centre behind it", TVec3(0, 0, 2), 10, 1.0f, 0},
    };
    for (const BucketCase& c : cases) {
        SCOPED_TRACE(c.name);
        Shape* shape = voxelCube(c.center, c.n, c.voxelSize);
        shape->Entity::flags |= EntityNoCull;
        build();
        EXPECT_EQ(find(shape).first, c.bucket);
        EXPECT_EQ(find(shape).second, 1.0f);
        EXPECT_EQ(lists.visibleCount, 1);
        delete shape->parent;
    }
}

TEST_F(VisibleListsScene, distantShapesFadeByTheirSeenArea)
{
    // A 10^3 grid of 0.1 m seen face-on shows a = 50 faces: it fades from 50 m and is gone by 60 m while
    // its body sleeps. A single voxel (a below 10) fades from 10 m.
    struct FadeCase
    {
        const char* name;
        float depth;
        int n;
        bool awake;
        bool noCull;
        float fade;  // -1: skipped and not counted
    };
    const FadeCase cases[] = {
        {"inside the seen distance", 49.0f, 10, false, false, 1.0f},
        {"55 m, asleep", 55.0f, 10, false, false, std::sqrt(0.5f)},
        {"60 m, asleep", 60.0f, 10, false, false, -1.0f},
        {"60 m, just woken", 60.0f, 10, true, false, 1.0f},
        {"60 m, nocull", 60.0f, 10, false, true, 1.0f},
        {"small, 9 m", 9.0f, 1, false, false, 1.0f},
        {"small, 12 m", 12.0f, 1, false, false, std::sqrt(0.8f)},
    };
    for (const FadeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Shape* shape = voxelCube(TVec3(0, 0, -c.depth), c.n, 0.1f);
        Body* body = shape->body();
        if (c.awake) {
            body->dynamic = true;
            body->awakeCountdown = Body::wakeCountdown;
        }
        if (c.noCull)
            body->Entity::flags |= EntityNoCull;
        build();
        if (c.fade < 0.0f) {
            EXPECT_EQ(find(shape).first, -1);
            EXPECT_EQ(lists.visibleCount, 0);
        } else {
            EXPECT_NEAR(find(shape).second, c.fade, 1e-3f);
            EXPECT_EQ(lists.visibleCount, 1);
        }
        delete body;
    }
}

// What a box costs the drawing budget, seen from the camera at the origin: the pixels of its corners'
// projections (the part before the near plane), and the steps of the longest path a ray of the view may
// take through it, in cells of 4 voxels of 0.1 m, one more for the hit.
TEST_F(VisibleListsScene, aBoxCostsItsProjectedPixelsAndTheStepsOfItsLongestRay)
{
    build();
    struct CostCase
    {
        const char* name;
        TVec3 min, max;
        int64_t pixels;  // of a 100 x 100 view
        int64_t steps;
    };
    const CostCase cases[] = {
        // x / w = 1 / 2 each way: a quarter of the view; a ray through a slab of 1 mm crosses one cell.
        {"a square of 2 m at 2 m ahead", {-1, -1, -2.001f}, {1, 1, -2}, 2500, 2},
        // Nothing on the view; its rays would run from 2 m to the farthest corner's 3.32 m.
        {"behind the camera", {-1, -1, 2}, {1, 1, 3}, 0, 5},
        // The view below its far edge (y / w = -1.7 / 50); a ray from 1.7 m above reaches the far corner's
        // 70.7 m within a path of 0.2 x 70.7 / 1.7 = 8.3 m through the slab: 21 cells, where its diagonal
        // has 354.
        {"a ground of 100 x 0.2 x 100 m 1.7 m below", {-50, -1.9f, -50}, {50, -1.7f, 50}, 4830, 22},
        // Its extent along the view, 0.1 m, over the least share along forward of a ray of the view (1 / 3^0.5).
        {"a column 100 m high beside the eye", {0.5f, -50, -1.1f}, {0.6f, 50, -1}, -1, 2},
        // About the camera: the whole view, and rays at most as long as the farthest corner's 8.66 m.
        {"a cube of 10 m about the camera", {-5, -5, -5}, {5, 5, 5}, 10000, 23},
    };
    for (const CostCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TTransform pose(c.min, TQuat());
        const TVec3 size = c.max - c.min;
        if (c.pixels >= 0) {
            EXPECT_EQ(lists.orientedBoxPixels(pose, size, 100, 100), c.pixels);
        }
        EXPECT_EQ(lists.boxMarchSteps(pose, size, 0.1f), c.steps);
    }
}

// A box of see-through voxels is charged more than the same box opaque: the program hits them on half the
// pixels and walks through them a voxel at a time on the others, two passes of its loop a voxel. Its steps
// are the opaque ones and one a voxel along the same longest path, at most the cap.
TEST_F(VisibleListsScene, aSeeThroughBoxIsChargedTheWalkThroughItsVoxels)
{
    build();
    struct GlassCase
    {
        const char* name;
        TVec3 corner;     // of the box before it turns
        float turn;       // degrees about y, about the corner
        TVec3 size;
        float voxelSize;
        int64_t opaque, glass;
    };
    const GlassCase cases[] = {
        // Its extent along the view over 1 / 3^0.5: a path of 0.69 m, 2 cells and 7 voxels; 0.17 m, 1 and 2.
        {"a pane of 4 x 4 x 0.4 m 2 m ahead", {-2, -2, -2.4f}, 0, {4, 4, 0.4f}, 0.1f, 3, 10},
        {"a pane of 4 x 4 x 0.1 m 2 m ahead", {-2, -2, -2.1f}, 0, {4, 4, 0.1f}, 0.1f, 2, 4},
        // Turned, the pane reaches farther along the view: 0.88 m and 1.39 m.
        {"the pane turned 30 degrees", {-1, -2, -3}, 30, {4, 4, 0.4f}, 0.1f, 4, 13},
        {"the pane turned 60 degrees", {-1, -2, -3}, 60, {4, 4, 0.4f}, 0.1f, 5, 19},
        // The ground's 8.3 m through the slab: 21 cells, 84 voxels.
        {"a ground of 100 x 0.2 x 100 m 1.7 m below", {-50, -1.9f, -50}, 0, {100, 0.2f, 100}, 0.1f, 22, 106},
        // The farthest corner's 8.66 m in voxels of 1 mm: past the program's cap.
        {"a cube of 10 m about the camera in voxels of 1 mm", {-5, -5, -5}, 0, {10, 10, 10}, 0.001f, 2167, 4096},
    };
    for (const GlassCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TTransform pose(c.corner, quatAxisAngle(TVec3(0, 1, 0), c.turn * 3.14159265f / 180.0f));
        EXPECT_EQ(lists.boxMarchSteps(pose, c.size, c.voxelSize), c.opaque);
        EXPECT_EQ(lists.boxMarchSteps(pose, c.size, c.voxelSize, false), c.opaque);
        EXPECT_EQ(lists.boxMarchSteps(pose, c.size, c.voxelSize, true), c.glass);
    }
}

// What marks a volume as see-through for the charge: a cell of a material whose alpha is below 1, counted
// when its face flags are built, and no longer once the cell is gone.
TEST_F(VisibleListsScene, aVolumeIsSeeThroughWhileItHoldsACellOfAlphaBelowOne)
{
    Body* body = new Body(scene());
    const uint8_t wood = indexOfKind(MaterialWood);
    Shape* opaque = voxelShape(body, 4, 4, 4, wood);
    Shape* glass = voxelShape(body, 4, 4, 4, translucentIndex);
    Shape* pane = voxelShape(body, 4, 4, 4, wood, TTransform(), 0.1f,
                             [](int x, int y, int z) { return x + y + z > 0; });
    EXPECT_FALSE(opaque->volume->seeThrough);
    EXPECT_TRUE(glass->volume->seeThrough);
    EXPECT_FALSE(pane->volume->seeThrough);
    pane->volume->voxels[0] = translucentIndex;
    pane->volume->updateFaceFlags(*game.paletteStore->getPalette(paletteIndex));
    EXPECT_TRUE(pane->volume->seeThrough);
    pane->volume->replaceIndex(translucentIndex, 0);
    pane->volume->updateFaceFlags(*game.paletteStore->getPalette(paletteIndex), VoxelBox{{0, 0, 0}, {1, 1, 1}});
    EXPECT_FALSE(pane->volume->seeThrough);
    delete body;
}

TEST_F(VisibleListsScene, boxesOutsideOnePlaneAreCulled)
{
    lists.viewProjection = projection;  // the identity view
    struct FrustumCase
    {
        const char* name;
        TAabb box;
        bool inside;
    };
    const FrustumCase cases[] = {
        {"ahead", TAabb(TVec3(-1, -1, -11), TVec3(1, 1, -9)), true},
        {"straddling the left plane", TAabb(TVec3(-100, -1, -11), TVec3(-1, 1, -9)), true},
        {"left of the view", TAabb(TVec3(-100, -1, -11), TVec3(-20, 1, -9)), false},
        {"beyond the far plane", TAabb(TVec3(-1, -1, -600), TVec3(1, 1, -550)), false},
        {"behind the camera", TAabb(TVec3(-1, -1, 5), TVec3(1, 1, 10)), false},
        // Left of the view where it is nearer than 500 m, beyond the far plane elsewhere: no single plane has
        // all eight corners outside, so the conservative test keeps it.
        {"outside two planes at once", TAabb(TVec3(-1000, -1, -600), TVec3(-510, 1, -450)), true},
    };
    for (const FrustumCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lists.boxInFrustum(c.box), c.inside);
    }
}

TEST_F(VisibleListsScene, atMostTenDebrisBodiesAreQueuedOutOfView)
{
    const TVec3 behind(0, 0, 30);
    // Never queued: two shapes on the body, a static body, a shape not split off.
    Shape* pair = voxelCube(behind, 1, 0.1f);
    Shape* second = voxelShape(pair->parent, 1, 1, 1, indexOfKind(MaterialWood), TTransform(behind, TQuat()));
    second->updateBounds(false);
    Shape* still = voxelCube(behind, 1, 0.1f);
    Shape* whole = voxelCube(behind, 1, 0.1f);
    auto makeDebris = [](Shape* shape, bool dynamic, bool splitOff) {
        Body* body = shape->body();
        body->dynamic = dynamic;
        shape->flags |= ShapeDebris;
        body->Entity::flags |= EntitySplitOff;
        if (splitOff)
            shape->Entity::flags |= EntitySplitOff;
    };
    makeDebris(pair, true, true);
    second->flags |= ShapeDebris;
    second->Entity::flags |= EntitySplitOff;
    makeDebris(still, false, true);
    makeDebris(whole, true, false);
    for (int i = 0; i < 15; i++)
        makeDebris(voxelCube(behind, 1, 0.1f), true, true);
    // In view, debris stays.
    Shape* seen = voxelCube(TVec3(0, 0, -5), 1, 0.1f);
    makeDebris(seen, true, true);

    build();
    ASSERT_EQ(insideOf(scene()).removalQueue.count(), 10);
    for (Body* queued : insideOf(scene()).removalQueue) {
        EXPECT_NE(queued, pair->parent);
        EXPECT_NE(queued, still->parent);
        EXPECT_NE(queued, whole->parent);
        EXPECT_NE(queued, seen->parent);
    }
    EXPECT_EQ(lists.visibleCount, 1);
}

TEST_F(VisibleListsScene, convexShapesAndLightsInViewAreListed)
{
    Shape* hull = boxShape(new Body(scene()), TVec3(0.5f, 0.5f, 0.5f), TTransform(TVec3(0, 0, -5), TQuat()));
    hull->updateBounds(false);
    Shape* hidden = boxShape(new Body(scene()), TVec3(0.5f, 0.5f, 0.5f), TTransform(TVec3(0, 0, 5), TQuat()));
    hidden->updateBounds(false);

    struct LightCase
    {
        const char* name;
        TVec3 position;
        bool enabled;
        float emissiveScale;
        bool listed;
    };
    const LightCase cases[] = {
        {"in view", TVec3(0, 0, -10), true, 1.0f, true},
        {"dimmed but on", TVec3(0, 0, -10), true, 0.25f, true},
        {"disabled", TVec3(0, 0, -10), false, 1.0f, false},
        {"switched off by its shape", TVec3(0, 0, -10), true, 0.0f, false},
        {"behind the camera", TVec3(0, 0, 10), true, 1.0f, false},
        {"its volume reaches into view", TVec3(-12, 0, -10), true, 1.0f, true},
    };
    std::vector<Light*> made;
    for (const LightCase& c : cases) {
        Light* light = new Light(scene());
        light->transform.position = c.position;
        light->enabled = c.enabled;
        light->emissiveScale = c.emissiveScale;
        light->volumeBounds = TAabb(TVec3(-3, -3, -3), TVec3(3, 3, 3));
        made.push_back(light);
    }
    build();
    ASSERT_EQ(lists.convexShapes.count(), 1);
    EXPECT_EQ(lists.convexShapes[0], hull);
    EXPECT_EQ(lists.visibleCount, 1);
    for (size_t i = 0; i < made.size(); i++) {
        SCOPED_TRACE(cases[i].name);
        // The cases differ in position, switch or scale.
        bool listed = false;
        for (const RenderLight& light : lists.lights) {
            listed |= distance(light.world.position, made[i]->transform.position) == 0.0f &&
                      light.enabled == made[i]->enabled && light.emissiveScale == made[i]->emissiveScale;
        }
        EXPECT_EQ(listed, cases[i].listed);
    }

    // A second build starts from empty lists.
    delete hull->parent;
    build();
    EXPECT_TRUE(lists.convexShapes.empty());
    EXPECT_EQ(lists.visibleCount, 0);
}

} // namespace
