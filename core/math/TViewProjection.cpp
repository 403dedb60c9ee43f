/*
 * Keeps a projection and a view matrix and converts between world space and pixels. Pixel y grows
 * downwards while clip y grows upwards, so the conversions flip it. Projecting applies projection
 * × view to a point; the two unprojecting methods invert that same product and write zeros when it
 * has no inverse.
 */
#include "core/math/TViewProjection.h"

TMat4 TViewProjection::defaultProjection()
{
    // x and y pass through unchanged, and depth becomes -0.5z - 0.5: z = -1 gives 0 and z = 1
    // gives -1.
    TMat4 projection;
    projection.m[10] = -0.5f;
    projection.m[14] = -0.5f;
    return projection;
}

void TViewProjection::resetProjection()
{
    projection = defaultProjection();
}

void TViewProjection::resetView()
{
    view = TMat4();
}

void TViewProjection::setPixelOrtho(int width, int height, float near, float far)
{
    // A zero size returns before any write, so both matrices keep their earlier values.
    if (width == 0 || height == 0)
        return;
    for (float& element : projection.m)
        element = 0.0f;
    // With the offsets in m[12] and m[13], pixel x from 0 to width maps to -1..1 and y from 0 to
    // height maps to 1..-1. At width 800, x = 400 gives 0.
    projection.m[0] = 2.0f / float(width);
    projection.m[5] = -2.0f / float(height);
    projection.m[10] = -far / (far - near);
    projection.m[12] = -1.0f;
    projection.m[13] = 1.0f;
    projection.m[14] = -near * far / (far - near);
    projection.m[15] = 1.0f;
    view = TMat4();
}

void TViewProjection::setViewFromPose(const TVec3& position, const TQuat& rotation)
{
    // The inverse of a rotation is its transpose: the rows of the view's 3×3 are the pose's axes.
    for (int row = 0; row < 3; ++row) {
        TVec3 axis;
        rotation.axis(axis, row);
        view(row, 0) = axis.x;
        view(row, 1) = axis.y;
        view(row, 2) = axis.z;
    }
    // The translation is the position seen in the pose's own axes, negated: an unrotated pose at
    // (0, 0, 5) puts the world origin at z = -5, in front.
    TVec3 moved;
    rotation.inverseRotate(moved, position);
    view.m[12] = -moved.x;
    view.m[13] = -moved.y;
    view.m[14] = -moved.z;
    view.m[3] = view.m[7] = view.m[11] = 0.0f;
    view.m[15] = 1.0f;
}

void TViewProjection::screenRayDirection(TVec3& out, const TVec2& pixel, int width, int height) const
{
    // The near and far distances of a perspective projection, recovered from m[10] and m[14].
    const float* p = projection.m;
    // For near 1 and far 3, m[10] = -2 and m[14] = -3, which give back -6 / -6 = 1 and -3 / -1 =
    // 3.
    const float near = 2.0f * p[14] / (2.0f * p[10] - 2.0f);
    const float far = (p[10] - 1.0f) * near / (p[10] + 1.0f);
    // A depth just beyond the far plane: the unprojected point lies so far out that it is the
    // ray's direction, whatever the camera's position.
    const TVec4 ndc(2.0f * pixel.x / float(width) - 1.0f, 1.0f - 2.0f * pixel.y / float(height),
                    2.0f * near / far + 1.0f, 1.0f);

    TMat4 inverse;
    projection.multiply(inverse, view);
    if (!inverse.invert()) {
        out = TVec3(0.0f, 0.0f, 0.0f);
        return;
    }
    // v is not divided by v.w, which for a perspective projection is near / far²: with 0.1 and 100
    // the camera's position enters with a weight of only 0.00001.
    const TVec4 v = inverse * ndc;
    out = normalize(TVec3(v.x, v.y, v.z));
}

void TViewProjection::unprojectPoint2D(TVec2& out, const TVec2& pixel, int width, int height) const
{
    const float nx = 2.0f * pixel.x / float(width) - 1.0f;
    const float ny = 1.0f - 2.0f * pixel.y / float(height);
    TMat4 inverse;
    projection.multiply(inverse, view);
    if (!inverse.invert()) {
        out = TVec2(0.0f, 0.0f);
        return;
    }
    // Depth 0 drops the third column, and there is no division by w, which fits orthographic
    // projections.
    out.x = inverse.m[0] * nx + inverse.m[4] * ny + inverse.m[12];
    out.y = inverse.m[1] * nx + inverse.m[5] * ny + inverse.m[13];
}

void TViewProjection::projectToPixels(TVec2& out, const TVec3& point, int width, int height) const
{
    TMat4 combined;
    projection.multiply(combined, view);
    const TVec4 c = combined * TVec4(point, 1.0f);
    // The division by w gives the perspective. In 800 × 600, c.x = c.y = 1 with c.w = 2 lands at
    // (600, 150).
    out.x = (c.x / c.w * 0.5f + 0.5f) * float(width);
    out.y = (-c.y / c.w * 0.5f + 0.5f) * float(height);
}

void TViewProjection::projectPoint2D(TVec2& out, const TVec2& point, int width, int height) const
{
    TMat4 combined;
    projection.multiply(combined, view);
    const TVec4 c = combined * TVec4(point.x, point.y, 0.0f, 1.0f);
    // No division by w here, as in unprojectPoint2D; an orthographic projection leaves w at 1.
    out.x = (c.x * 0.5f + 0.5f) * float(width);
    out.y = (-c.y * 0.5f + 0.5f) * float(height);
}
