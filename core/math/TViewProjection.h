// core/math/TViewProjection.h
// The camera pair every drawing pass carries: projection and view, combined as projection × view,
// with the conversions between pixels and world space that picking and the 2D interface need.
// Pixels run from (0, 0) at the top-left corner to (width, height) at the bottom-right; y grows
// downward.
#pragma once
#include "core/math/TMat4.h"
#include "core/math/TVec2.h"

struct TViewProjection
{
    TMat4 projection = defaultProjection();
    TMat4 view;

    // Identity view; the projection is the identity except m[10] = m[14] = -0.5, so z maps to -0.5·z - 0.5.
    TViewProjection() = default;

    void resetProjection();
    void resetView();
    // A projection that maps pixel (0, 0) to clip (-1, 1) and (width, height) to (1, -1), with
    // m[10] = -far/(far - near) and m[14] = -near·far/(far - near), and an identity view. Nothing
    // changes when width or height is 0.
    void setPixelOrtho(int width, int height, float near, float far);
    // The view becomes the inverse of the camera pose {position; rotation}.
    void setViewFromPose(const TVec3& position, const TQuat& rotation);

    // The unit world direction of the ray through pixel, for a perspective projection; (0, 0, 0)
    // when projection × view cannot be inverted.
    void screenRayDirection(TVec3& out, const TVec2& pixel, int width, int height) const;
    // The plane point (depth 0, no divide) under pixel, for a flat orthographic camera; (0, 0)
    // when projection × view cannot be inverted.
    void unprojectPoint2D(TVec2& out, const TVec2& pixel, int width, int height) const;
    // The pixel of a world point. There is no test of w: a point behind the camera lands on a
    // mirrored pixel, and one in the camera's plane gives inf or NaN. Callers test depth themselves.
    void projectToPixels(TVec2& out, const TVec3& point, int width, int height) const;
    // The pixel of the plane point (x, y, 0), without the perspective divide.
    void projectPoint2D(TVec2& out, const TVec2& point, int width, int height) const;

private:
    static TMat4 defaultProjection();
};
