// tests/render/RendererRequestsTest.cpp
// The renderer's request queues without a GL context: debug boxes and crosses, point lights, outlines and
// the lines of the debug views queued from a scene.
#include "../voxel/BodyTestScene.h"

#include "core/math/TQuat.h"
#include "render/Renderer.h"
#include "support/RendererTestAccess.h"

#include <cmath>

namespace {

void expectNear(const TVec3& actual, const TVec3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

// The box's corners are centre + half × s for s = (−,−,−), (+,−,−), (+,+,−), (−,+,−), then the same with
// +z, placed by the transform; its twelve edges run round the bottom, round the top, then upwards.
TEST(RendererDebugLines, boxEdgesFollowTheCornerOrder)
{
    const TVec3 corners[8] = {{-1, -2, -3}, {1, -2, -3}, {1, 2, -3}, {-1, 2, -3},
                              {-1, -2, 3},  {1, -2, 3},  {1, 2, 3},  {-1, 2, 3}};
    const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    // A quarter turn about z, then a move: local (x, y, z) lands at (−y, x, z) + offset.
    const TVec3 offset(10.0f, 20.0f, 30.0f);
    const TTransform transform(offset, TQuat(0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)));
    for (const bool turned : {false, true}) {
        SCOPED_TRACE(turned ? "turned and moved" : "identity");
        Renderer renderer;
        const TColor color(0.25f, 0.5f, 0.75f, 1.0f);
        renderer.debugBox(TVec3(-1, -2, -3), TVec3(1, 2, 3), turned ? transform : TTransform(), color);
        ASSERT_EQ(renderer.debugLines.count(), 12);
        for (int i = 0; i < 12; i++) {
            SCOPED_TRACE(i);
            const RenderLine& line = renderer.debugLines[i];
            TVec3 a = corners[edges[i][0]], b = corners[edges[i][1]];
            if (turned) {
                a = TVec3(-a.y, a.x, a.z) + offset;
                b = TVec3(-b.y, b.x, b.z) + offset;
            }
            expectNear(line.a, a);
            expectNear(line.b, b);
            EXPECT_EQ(line.colorA.b, color.b);
            EXPECT_EQ(line.colorB.b, color.b);
        }
    }
}

TEST(RendererDebugLines, crossHasOneLinePerAxis)
{
    Renderer renderer;
    renderer.debugCross(TVec3(1, 2, 3), TColor(1, 1, 1, 1), 0.5f);
    ASSERT_EQ(renderer.debugLines.count(), 3);
    const TVec3 ends[3][2] = {{{0.5f, 2, 3}, {1.5f, 2, 3}}, {{1, 1.5f, 3}, {1, 2.5f, 3}}, {{1, 2, 2.5f}, {1, 2, 3.5f}}};
    for (int i = 0; i < 3; i++) {
        expectNear(renderer.debugLines[i].a, ends[i][0]);
        expectNear(renderer.debugLines[i].b, ends[i][1]);
    }
}

TEST(RendererRequestQueues, pointLightsAreNeverShadowedWithinTheirSize)
{
    Renderer renderer;
    renderer.addPointLight(TVec3(1, 2, 3), TColor(1, 0, 0, 1), 0.3f, 0.1f, 5.0f, 0.5f);
    renderer.addPointLight(TVec3(), TColor(1, 1, 1, 1), 0.3f, 2.0f, 5.0f, 0.0f);
    ASSERT_EQ(renderer.pointLights.count(), 2);
    EXPECT_EQ(renderer.pointLights[0].unshadowed, 0.3f);
    EXPECT_EQ(renderer.pointLights[0].reach, 5.0f);
    EXPECT_EQ(renderer.pointLights[0].fogAmount, 0.5f);
    EXPECT_EQ(renderer.pointLights[1].unshadowed, 2.0f);
}

// I = M (b² + c²) / 12 for a box of sides a, b, c: the mass box gives the sides back.
TEST(RendererRequestQueues, massBoxOfABoxIsTheBox)
{
    const float mass = 6.0f, a = 1.0f, b = 2.0f, c = 3.0f;
    const TVec3 invInertia(12.0f / (mass * (b * b + c * c)), 12.0f / (mass * (a * a + c * c)), 12.0f / (mass * (a * a + b * b)));
    TVec3 size;
    Renderer::massBoxSize(1.0f / mass, invInertia, size);
    expectNear(size, TVec3(a, b, c));
}

using RendererDebugViews = BodyTestScene;

// Bounds fade with distance from the camera (alpha 1 − d / 32) and are not drawn beyond 32 m; a body
// without inverse inertia about some axis gets no mass box rather than one of NaN corners.
TEST_F(RendererDebugViews, boundsFadeWithDistanceAndMasslessAxesAreSkipped)
{
    Renderer& renderer = game.renderer;
    renderer.world = &scene();
    Body* nearBody = new Body(scene());
    Shape* nearShape = voxelShape(nearBody, 1, 1, 1, indexOfKind(MaterialWood));
    Body* farBody = new Body(scene());
    Shape* farShape = voxelShape(farBody, 1, 1, 1, indexOfKind(MaterialWood));
    nearShape->worldBounds = TAabb(TVec3(15.5f, -0.5f, -0.5f), TVec3(16.5f, 0.5f, 0.5f));
    farShape->worldBounds = TAabb(TVec3(39.5f, -0.5f, -0.5f), TVec3(40.5f, 0.5f, 0.5f));

    renderer.debugBounds = true;
    insideOf(renderer).queueDebugViews();
    ASSERT_EQ(renderer.debugLines.count(), 12);
    EXPECT_NEAR(renderer.debugLines[0].colorA.a, 0.5f, 1e-5f);
    renderer.debugLines.clear();

    renderer.debugBounds = false;
    renderer.debugBodies = true;
    nearBody->dynamic = true;
    nearBody->invMass = 1.0f;
    nearBody->invInertia = TVec3(1.0f, 0.0f, 1.0f);
    insideOf(renderer).queueDebugViews();
    EXPECT_EQ(renderer.debugLines.count(), 0);
    nearBody->invInertia = TVec3(1.0f, 1.0f, 1.0f);
    insideOf(renderer).queueDebugViews();
    ASSERT_EQ(renderer.debugLines.count(), 12);
    for (const RenderLine& line : renderer.debugLines)
        EXPECT_TRUE(std::isfinite(line.a.x) && std::isfinite(line.b.z));
}

// A second outline request for a shape replaces the first; a shape's requests go with it.
TEST_F(RendererDebugViews, outlineRequestsReplaceAndAreForgotten)
{
    Renderer& renderer = game.renderer;
    Shape* shape = voxelShape(new Body(scene()), 1, 1, 1, indexOfKind(MaterialWood));
    renderer.outlineShape(shape, TColor(1, 0, 0, 1));
    renderer.outlineShape(shape, TColor(0, 1, 0, 1));
    renderer.highlightShape(shape, 0.5f);
    renderer.highlightShape(shape, 0.75f);
    ASSERT_EQ(renderer.outlines.count(), 1);
    EXPECT_EQ(renderer.outlines.find(shape)->value.g, 1.0f);
    EXPECT_EQ(renderer.highlights.find(shape)->value, 0.75f);
    renderer.forgetShape(shape);
    EXPECT_EQ(renderer.outlines.count(), 0);
    EXPECT_EQ(renderer.highlights.count(), 0);
    delete shape->parent;
}

} // namespace
