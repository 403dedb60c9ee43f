// physics/CollisionContext.h
// The convex collision routines: separation distance with normal and witness points (GJK), penetration
// depth (EPA refined by portal refinement, portal refinement alone as the fallback), a boolean overlap
// test, contact manifolds, shape casts and ray casts, all between plain convex descriptors with shape B
// placed in shape A's frame. Normals point from A towards B; a distance is negative when the shapes overlap.
// Cost: no allocation, a few dozen supports per query, every loop bounded by maxIterations or a fixed
// store. Threads: the context is only read, so any number of threads may query it at once; each query
// writes only the caller's result, manifold and cache.
#pragma once
#include <cstddef>

struct ConvexPairQuery;
struct ConvexQueryResult;
struct ConvexManifoldQuery;
struct ContactManifold;
struct ConvexCastQuery;
struct ConvexRayQuery;
struct ConvexRayResult;
struct ConvexShapeDesc;
struct GjkSimplex;
struct MinkowskiSupport;

// The limits a new context starts with.
inline constexpr int g_collisionMaxIterations = 32;
inline constexpr float g_collisionTolerance = 1e-4f;

class CollisionContext
{
public:
    using AllocateFunction = void* (*)(std::size_t size);
    using FreeFunction = void (*)(void* memory);

    // A context in memory from allocate (malloc and free when null). Null when the allocation fails.
    static CollisionContext* create(AllocateFunction allocate = nullptr, FreeFunction free = nullptr);
    // Releases the context with its own free callback; null is ignored.
    static void destroy(CollisionContext* context);

    void setMaxIterations(int maxIterations) { mMaxIterations = maxIterations; }
    void setTolerance(float tolerance) { mTolerance = tolerance; }
    int maxIterations() const { return mMaxIterations; }
    float tolerance() const { return mTolerance; }

    // Separation or penetration of two shapes. Spheres and capsules are reduced to their cores first.
    // A query that cannot be answered (a NaN or infinite input or result) gets flags inexact alone.
    void distance(const ConvexPairQuery& query, ConvexQueryResult& result) const;
    // result: 32 when a tetrahedron of the difference encloses the origin, otherwise 16 (touching, a
    // reached iteration limit and unanswerable input included).
    void intersects(const ConvexPairQuery& query, int& result) const;
    // Updates the caller's manifold in place (up to four contact pairs); count 0 means no contact.
    void updateManifold(ContactManifold& manifold, const ConvexManifoldQuery& query) const;
    // Sweeps A along the query's direction against B: distance is the travel to the first touch (negative
    // when already overlapping); noHit | separated when the sweep does not touch within 2 x the distance
    // between the shapes' centres, or the input cannot be answered.
    void shapeCast(const ConvexCastQuery& query, ConvexQueryResult& result) const;
    // A ray against one shape, in the shape's frame; the normal faces the ray's side.
    void raycast(const ConvexRayQuery& query, ConvexRayResult& result) const;

private:
    CollisionContext(AllocateFunction allocate, FreeFunction free);

    // The distance query on the descriptors as given (no sphere or capsule reduction).
    void coreDistance(const ConvexPairQuery& query, ConvexQueryResult& result) const;
    // The separated answer from a converged simplex.
    static void closestPoints(const GjkSimplex& simplex, bool wantPoints, ConvexQueryResult& result);
    // Depth, normal and points of overlapping shapes from the enclosing tetrahedron.
    void penetration(const MinkowskiSupport& support, const GjkSimplex& simplex, bool wantPoints,
                     ConvexQueryResult& result) const;

    AllocateFunction mAllocate;
    FreeFunction mFree;
    int mMaxIterations;
    float mTolerance;
};
