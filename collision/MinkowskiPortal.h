// physics/MinkowskiPortal.h
// A portal of Minkowski portal refinement: a triangle of vertices of the difference A - B through which a
// ray from the origin leaves the difference. Refining it along the ray finds the exit point (shape casts);
// refining it along its own normal finds the face nearest the origin (penetration depth).
// Cost: one support per advance or correction, each loop bounded by its caller's limit. Threads: any.
#pragma once
#include "collision/MinkowskiVertex.h"

struct MinkowskiSupport;

struct MinkowskiPortal
{
    MinkowskiVertex v[3];
    // The direction each vertex was found along (any length), or zero when not known.
    TVec3 direction[3];

    // Takes three vertices with their search directions.
    void setVertices(const MinkowskiVertex* vertices, const TVec3* directions, const int index[3]);

    // Winds the portal so that its normal faces r; true when the ray from the origin along r passes
    // through the triangle (hitting its plane ahead of or at the origin).
    bool orientTowards(const TVec3& r);
    // Replaces vertices until the ray along r passes through the portal, at most maxCorrections times.
    // False when no such portal turned up (the portal is then unchanged from its last replacement).
    bool correct(const MinkowskiSupport& support, const TVec3& r, int maxCorrections);
    // Moves the portal outwards along the ray r (which must pass through it) until the support along its
    // normal gains less than tol. False when maxIterations ran out or no sub-portal held the ray.
    bool advance(const MinkowskiSupport& support, const TVec3& r, float tol, int maxIterations);
    // Refinement passes along the portal normal (at most maxIterations) towards the boundary face nearest
    // the origin; ends when a pass turns the normal by less than acos(0.99). Always leaves a usable portal
    // when it started with one; false when a pass did not end on its tolerance.
    bool refineDepth(const MinkowskiSupport& support, float tol, int maxIterations);
    // Finds a first portal for the ray from the origin along r from scratch (at most maxCorrections).
    bool discover(const MinkowskiSupport& support, const TVec3& r, int maxCorrections);

    // The unit normal of the portal as wound (zero for a degenerate triangle).
    TVec3 normal() const;
    // Where the ray from the origin along unit r meets the portal's plane (lambda) and the barycentric
    // weights of that point. False when the ray runs parallel to the plane.
    bool hit(const TVec3& r, float& lambda, float weight[3]) const;
    // On a curved surface the portal's own normal is good only to about sqrt(2 tol / radius); the search
    // directions of its vertices, weighted like the hit point, give the normal there to about tol. That
    // normal is returned when the support plane along it passes within tol of hitPoint (it is then a true
    // normal at the hit); otherwise, or when a direction is unknown, fallback.
    TVec3 surfaceNormal(const MinkowskiSupport& support, const float weight[3], const TVec3& hitPoint, float tol,
                        const TVec3& fallback) const;
    // The weighted combinations of the portal vertices' support points (witness points).
    TVec3 witnessA(const float weight[3]) const;
    TVec3 witnessB(const float weight[3]) const;
};
