// physics/MinkowskiSupport.h
// The support mapping of a pair of convex shapes, B placed in A's frame: the vertex of A - B farthest
// along a direction, optionally swept (a shape cast adds the sweep vector s to w whenever d.s > 0).
// Cost: one support of each shape. Threads: any (reads the descriptors only).
#pragma once
#include "collision/ConvexShapeDesc.h"
#include "collision/ConvexTransformDesc.h"
#include "collision/MinkowskiVertex.h"

struct MinkowskiSupport
{
    const ConvexShapeDesc* a = nullptr;
    const ConvexShapeDesc* b = nullptr;
    const ConvexTransformDesc* bInA = nullptr;
    TVec3 sweep;
    bool sweeping = false;

    void vertex(MinkowskiVertex& out, const TVec3& d) const
    {
        out.supportA = a->supportPoint(d);
        out.supportB = b->supportPoint(bInA->inverseRotate(-d));
        out.w = out.supportA - bInA->apply(out.supportB);
        if (sweeping && dot(d, sweep) > 0.0f)
            out.w += sweep;
    }

    // w of stored support points under the current pose (a cached simplex); the sweep is not applied.
    void rebuild(MinkowskiVertex& v) const { v.w = v.supportA - bInA->apply(v.supportB); }

    // An interior point of the (swept) difference: the centres' difference, plus half the sweep.
    TVec3 centre() const
    {
        TVec3 c = a->centre() - bInA->apply(b->centre());
        if (sweeping)
            c += sweep * 0.5f;
        return c;
    }
};
