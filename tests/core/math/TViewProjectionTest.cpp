/*
 * Checks how a projection and a view matrix together carry points from the world to pixels and
 * back. camera builds a perspective pair from a pose, and clipOf sends a point through the view
 * first and the projection second. The matrices are stored by columns, so elements 12 to 14 hold
 * the translation. Pixel y grows downward while clip y grows upward, which is why the top left
 * pixel corner lands at (-1, 1).
 */
#include "core/math/TViewProjection.h"

#include "support/MathSupport.h"

#include <gtest/gtest.h>

namespace {

TViewProjection camera(const TTransform& pose, int width, int height)
{
    TViewProjection vp;
    // The casts keep the aspect ratio from being an integer division, where 800 / 600 would give
    // 1.
    mat4Perspective(vp.projection, float(width) / float(height), 75.0f, 0.2f, 500.0f);
    vp.setViewFromPose(pose.position, pose.rotation);
    return vp;
}

// The result is not divided by w. The pixel projection can compare x and y directly because w
// stays 1 there.
TVec4 clipOf(const TViewProjection& vp, const TVec4& point)
{
    TMat4 combined;
    vp.projection.multiply(combined, vp.view);
    return combined * point;
}

} // namespace

TEST(TViewProjection, defaultAndResets)
{
    TViewProjection vp;
    TMat4 expected;
    expected.m[10] = -0.5f;
    expected.m[14] = -0.5f;
    expectNear(vp.projection, expected, 0.0f);
    expectNear(vp.view, TMat4(), 0.0f);

    // Both matrices are changed first so that the resets have something to undo.
    vp.setPixelOrtho(640, 480, -1.0f, 1.0f);
    vp.view.m[12] = 4.0f;
    vp.resetProjection();
    vp.resetView();
    expectNear(vp.projection, expected, 0.0f);
    expectNear(vp.view, TMat4(), 0.0f);
}

TEST(TViewProjection, pixelOrthoCorners)
{
    TViewProjection vp;
    // A stray translation that setPixelOrtho must clear, since it resets the view as well.
    vp.view.m[13] = 3.0f;
    vp.setPixelOrtho(800, 600, -1.0f, 1.0f);
    expectNear(vp.view, TMat4(), 0.0f);
    // With the limits -1 and 1, depth runs from 0 to 1: z = 1 gives -0.5 + 0.5 = 0 and z = -1
    // gives 0.5 + 0.5 = 1.
    EXPECT_EQ(vp.projection.m[10], -0.5f);
    EXPECT_EQ(vp.projection.m[14], 0.5f);
    const TVec4 topLeft = clipOf(vp, TVec4(0, 0, 0, 1));
    const TVec4 bottomRight = clipOf(vp, TVec4(800, 600, 0, 1));
    EXPECT_EQ(topLeft.x, -1.0f);
    EXPECT_EQ(topLeft.y, 1.0f);
    EXPECT_EQ(bottomRight.x, 1.0f);
    EXPECT_EQ(bottomRight.y, -1.0f);

    // A pixel projection maps plane points straight back to their pixels.
    TVec2 pixel, point;
    vp.projectPoint2D(pixel, TVec2(120, 450), 800, 600);
    EXPECT_NEAR(pixel.x, 120.0f, 1e-3f);
    EXPECT_NEAR(pixel.y, 450.0f, 1e-3f);
    vp.unprojectPoint2D(point, TVec2(120, 450), 800, 600);
    EXPECT_NEAR(point.x, 120.0f, 1e-3f);
    EXPECT_NEAR(point.y, 450.0f, 1e-3f);

    // A width or height of 0 has no usable scale, so such a call must leave the projection as it
    // was.
    const TViewProjection before = vp;
    vp.setPixelOrtho(0, 600, -1.0f, 1.0f);
    vp.setPixelOrtho(800, 0, -1.0f, 1.0f);
    expectNear(vp.projection, before.projection, 0.0f);
}

TEST(TViewProjection, viewIsTheInversePose)
{
    MathRandom random(51);
    for (int i = 0; i < 200; ++i) {
        const TTransform pose = random.transform(30.0f);
        TViewProjection vp;
        vp.setViewFromPose(pose.position, pose.rotation);
        TMat4 poseMatrix, product;
        mat4FromTransform(poseMatrix, pose);
        // The view undoes the placement of the camera, so view times pose is the identity.
        vp.view.multiply(product, poseMatrix);
        expectNear(product, TMat4(), 5e-5f);
    }
}

TEST(TViewProjection, centrePixelLooksStraightAhead)
{
    const TViewProjection vp = camera(TTransform(), 1280, 720);
    TVec3 direction;
    vp.screenRayDirection(direction, TVec2(640, 360), 1280, 720);
    expectNear(direction, TVec3(0, 0, -1), 1e-5f);

    TVec2 pixel;
    vp.projectToPixels(pixel, TVec3(0, 0, -25), 1280, 720);
    EXPECT_NEAR(pixel.x, 640.0f, 1e-3f);
    EXPECT_NEAR(pixel.y, 360.0f, 1e-3f);
    // Above and to the right of the centre is up and right on the screen, where y grows downward.
    vp.projectToPixels(pixel, TVec3(1, 1, -25), 1280, 720);
    EXPECT_GT(pixel.x, 640.0f);
    EXPECT_LT(pixel.y, 360.0f);
}

TEST(TViewProjection, rayThroughAProjectedPointHitsIt)
{
    MathRandom random(52);
    for (int i = 0; i < 300; ++i) {
        const TTransform pose = random.transform(30.0f);
        const TViewProjection vp = camera(pose, 800, 600);
        // A point in front of the camera, within the view.
        TVec3 local(random.uniform(-1.0f, 1.0f), random.uniform(-0.7f, 0.7f), -1.0f);
        // Scaling along the line from the camera changes the distance but not the pixel, so the
        // ray has to hold for near and far points alike.
        local *= random.uniform(1.0f, 200.0f);
        TVec3 point;
        pose.rotation.rotate(point, local);
        point += pose.position;

        TVec2 pixel;
        vp.projectToPixels(pixel, point, 800, 600);
        TVec3 direction;
        vp.screenRayDirection(direction, pixel, 800, 600);
        expectNear(direction, normalize(point - pose.position), 2e-4f);
    }
}

TEST(TViewProjection, singularCameraGivesZeroResults)
{
    TViewProjection vp;
    for (float& element : vp.projection.m)
        element = 0.0f;
    // An all-zero projection has no inverse. The outputs start at 5 so that the zeros show they
    // were written and not just left alone.
    TVec3 direction(5, 5, 5);
    vp.screenRayDirection(direction, TVec2(10, 10), 100, 100);
    expectNear(direction, TVec3(0, 0, 0), 0.0f);
    TVec2 point(5, 5);
    vp.unprojectPoint2D(point, TVec2(10, 10), 100, 100);
    EXPECT_EQ(point.x, 0.0f);
    EXPECT_EQ(point.y, 0.0f);
}
