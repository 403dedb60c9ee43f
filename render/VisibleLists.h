// render/VisibleLists.h
// What one drawn frame shows, rebuilt from the level's RenderWorld before the G-buffer passes: the voxel shapes in view
// in eight depth slices of 15 m with a distance fade, each slice nearest first, the convex shapes in view,
// and the lights whose volumes meet the view. The same walk queues up to ten pieces of out-of-view debris for removal.
// Cost: one pass over the shapes and lights, eight corners in clip space each. Threads: main thread.
#pragma once
#include "core/containers/TArray.h"
#include "core/math/TMat4.h"
#include "render/RenderWorld.h"

#include <cstdint>

class Shape;
class VoxelVolume;
struct TAabb;
struct TTransform;

// A voxel shape in view with its fade, 0.1 .. 1 (1 fully shown), and the depth of its box's centre ahead of
// the camera.
struct VisibleShape
{
    Shape* shape = nullptr;
    float fade = 1.0f;
    float depth = 0.0f;
};

class VisibleLists
{
public:
    static constexpr int bucketCount = 8;
    static constexpr float bucketMetres = 15.0f;
    // Out-of-view debris bodies queued for removal per build at most.
    static constexpr int maxDebrisRemovals = 10;

    // Empty lists, visibleCount 0, viewProjection the identity.
    VisibleLists() = default;

    // The steps a march of voxelSize voxels takes along a ray's path of that length: one for the hit and one
    // for each cell of the coarsest level (4 voxels a side), at most the program's cap; the cap for a path
    // or a voxel size that is not finite or not positive.
    static int64_t pathSteps(double path, float voxelSize);
    // The same for a march through see-through voxels (alpha below 1), a pixel on average: the program hits
    // such a voxel on half the pixels (pathSteps), and on the others passes it and walks on a voxel at a
    // time, two passes of its loop a voxel (one finds the voxel, the next steps past it). Half of those,
    // one step a voxel of the path, on top of pathSteps; at most the cap, like pathSteps.
    static int64_t seeThroughSteps(double path, float voxelSize);

    // Refills everything from the world's shapes and lights with projection × view (the frame's
    // jittered projection). Camera position and forward come from the inverse of view.
    void build(const TMat4& projection, const TMat4& view, RenderWorld* world);
    // Only the view of build: the matrix, the camera and the focal scales that boxInFrustum, the pixel
    // counts and boxDepth use, for a view that charges its own draws (the editor's). The lists stay.
    void setView(const TMat4& projection, const TMat4& view);
    // False only when all eight corners of box lie outside one and the same clip plane of viewProjection
    // (a conservative test: a box beyond two different planes near a frustum corner stays in).
    bool boxInFrustum(const TAabb& box) const;
    // The pixels of a width x height view that a sphere of radius about center covers at most, by the
    // square around its projection, cut to the view: the whole view when the camera is within or close
    // to it, or when the sphere is not finite; 0 off the view or wholly behind the camera. What the draw budget charges a request.
    int64_t spherePixels(const TVec3& center, float radius, int width, int height) const;
    // The same for the sphere about a box (its centre, half its diagonal).
    int64_t boxPixels(const TAabb& box, int width, int height) const;
    // The pixels of a width x height view that a box covers at most: the rectangle about the projections of
    // its corners, of the part before the near plane only (an edge through the plane is cut there), cut to
    // the view; 0 off the view or wholly behind the camera, the whole view when not finite. The box spans
    // size from the origin of pose.
    int64_t orientedBoxPixels(const TTransform& pose, const TVec3& size, int width, int height) const;
    // The same for a box of the world's axes.
    int64_t worldBoxPixels(const TAabb& box, int width, int height) const;
    // The steps the march of such a box of voxelSize voxels may take through one pixel, seen from the eye:
    // one for the hit, and one for each cell of the coarsest level (4 voxels a side) along the longest path
    // a ray from the eye may take through the box. A ray that reaches a box from outside along an axis
    // crosses that axis's gap g within its length to the farthest corner R, so its direction along the
    // axis is at least g / R, and its path through the box's side s along the axis at most s R / g: a thin
    // ground seen from above costs a few steps however wide it is. The path is also at most the box's
    // diagonal, the farthest corner's distance less the nearest point's, and the box's extent along the
    // view over the least share along the view's forward direction that a ray of the frustum has.
    // seeThrough: the box holds see-through voxels, counted by seeThroughSteps along the same path.
    int64_t boxMarchSteps(const TTransform& pose, const TVec3& size, float voxelSize, bool seeThrough = false) const;
    // What drawing a voxel shape costs the frame's budget: the pixels of its box (the padded texture the
    // program marches) at width x height times the steps of its march from the eye, a volume with
    // see-through cells (VoxelVolume::seeThrough) at seeThroughSteps.
    int64_t shapeCost(const Shape& shape, int width, int height) const;
    // How far the centre of box lies ahead of the camera, along its forward direction: the order in which
    // the world's kinds are drawn and charged, nearest first.
    float boxDepth(const TAabb& box) const;

    int32_t visibleCount = 0;  // shapes counted as visible this frame
    // Voxel shapes by view depth: bucket k from 15k to 15(k + 1) m; bucket 0 also nearer, 7 also farther.
    TArray<VisibleShape> buckets[bucketCount];
    TArray<Shape*> convexShapes;  // convex shapes in view
    TArray<RenderLight> lights;   // lights whose volume meets the view
    TMat4 viewProjection;         // the matrix of the frustum test
    TVec3 eye;                    // the camera's position and forward direction
    TVec3 forward{0.0f, 0.0f, -1.0f};
    float focalX = 1.0f;          // the projection's scale of x and y, for spherePixels
    float focalY = 1.0f;

private:
    // The longest path a ray from the eye may take through the box (boxMarchSteps), in metres.
    double boxMarchPath(const TTransform& pose, const TVec3& size) const;

    TArray<RenderLight> levelLights;  // every light of the level, kept for its room
};
