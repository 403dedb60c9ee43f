// physics/PenetrationPolytope.cpp
// After van den Bergen, "Proximity Queries and Penetration Depth Computation on 3D Game Objects" (GDC 2001).
#include "collision/PenetrationPolytope.h"

#include "collision/MinkowskiSupport.h"

#include <utility>

namespace
{
constexpr float accuracy = 0.001f;

struct Edge
{
    int from, to;
};
} // namespace

// Winding decides which side is outside: the normal follows (b - a) x (c - a), so callers must
// pass the corners counter-clockwise as seen from outside the polytope. On false no slot is taken
// and no face changes.
bool PenetrationPolytope::makeFace(int a, int b, int c, bool initial)
{
    const TVec3& pa = mVertices[a].w;
    const TVec3& pb = mVertices[b].w;
    const TVec3& pc = mVertices[c].w;
    const TVec3 n = cross(pb - pa, pc - pa);
    const float len = length(n);
    // The length is twice the triangle's area. Slivers are refused before the division, and the
    // negated test refuses NaN as well.
    if (!(len > accuracy))
        return false;
    const float inverse = 1.0f / len;
    const float distance = dot(pa, n) * inverse;
    // A negative distance puts the origin on the outer side of the plane. During expansion that
    // means the hull has lost the origin; only the starting faces are excused.
    if (distance < -accuracy && !initial)
        return false;
    // Per edge (x, y): x . (n x (x - y)) / |n| is negative when the origin projects outside that edge.
    const TVec3* corners[3] = {&pa, &pb, &pc};
    // Each value is the origin's signed distance from the edge line times the edge's length. For
    // corners (1,1,1), (3,1,1), (1,3,1) the values are -2, 8 and -2, so the minimum is -2.
    float edgeValue = INFINITY;
    for (int e = 0; e < 3; ++e) {
        const TVec3& x = *corners[e];
        const TVec3& y = *corners[(e + 1) % 3];
        const float value = dot(x, cross(n, x - y)) * inverse;
        edgeValue = value < edgeValue ? value : edgeValue;
    }
    // Snapping to exactly 0 lets bestFace compare edge values with == and decide between such
    // faces by distance.
    if (edgeValue >= -0.01f)
        edgeValue = 0.0f;
    int slot = -1;
    // Reusing dead slots makes maxFaces a limit on the faces alive together, not on all those made
    // during an expansion.
    for (int i = 0; i < mFaceCount; ++i) {
        if (!mFaces[i].alive) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        if (mFaceCount == maxFaces)
            return false;
        slot = mFaceCount++;
    }
    Face& f = mFaces[slot];
    f.v[0] = a;
    f.v[1] = b;
    f.v[2] = c;
    f.normal = n * inverse;
    f.distance = distance;
    f.edgeValue = edgeValue;
    f.alive = true;
    return true;
}

int PenetrationPolytope::bestFace() const
{
    // The nearest face among those the origin projects into (edge value 0), else the least outside one.
    int best = -1;
    for (int i = 0; i < mFaceCount; ++i) {
        const Face& f = mFaces[i];
        if (!f.alive)
            continue;
        // Distances are compared squared because a starting face may have a negative one.
        if (best < 0 || f.edgeValue > mFaces[best].edgeValue ||
            (f.edgeValue == mFaces[best].edgeValue &&
             f.distance * f.distance < mFaces[best].distance * mFaces[best].distance))
            best = i;
    }
    return best;
}

PolytopeOutcome PenetrationPolytope::expand(const MinkowskiSupport& support, const MinkowskiVertex tetrahedron[4],
                                            MinkowskiVertex face[3])
{
    mVertexCount = 4;
    mFaceCount = 0;
    for (int i = 0; i < 4; ++i)
        mVertices[i] = tetrahedron[i];
    // Wind the tetrahedron so that face (0, 1, 2) looks away from vertex 3.
    if (dot(cross(mVertices[1].w - mVertices[0].w, mVertices[2].w - mVertices[0].w), mVertices[3].w - mVertices[0].w) >
        0.0f)
        std::swap(mVertices[1], mVertices[2]);
    // Neighbouring faces run along their shared edge in opposite directions, (0, 1) in the first
    // and (1, 0) in the second. The horizon search depends on this.
    if (!makeFace(0, 1, 2, true) || !makeFace(0, 3, 1, true) || !makeFace(0, 2, 3, true) || !makeFace(1, 3, 2, true))
        return PolytopeOutcome::noStart;

    int reported = bestFace();
    float reportedEdgeValue = mFaces[reported].edgeValue;
    auto report = [&](int index) {
        for (int k = 0; k < 3; ++k)
            face[k] = mVertices[mFaces[index].v[k]];
    };
    report(reported);

    for (int iteration = 0; iteration < maxIterations; ++iteration) {
        const int best = bestFace();
        if (best < 0)
            return PolytopeOutcome::invalidHull;
        // A face with a worse edge value than the reported one is still expanded but not reported,
        // so once the origin projects into a reported face, only another such face replaces it.
        if (mFaces[best].edgeValue >= reportedEdgeValue) {
            reportedEdgeValue = mFaces[best].edgeValue;
            report(best);
        }
        // Four starting vertices and one more per pass fill the 32 places after 28 passes, so the
        // 29th stops here.
        if (mVertexCount == maxVertices)
            return PolytopeOutcome::outOfVertices;
        const Face& nearest = mFaces[best];
        MinkowskiVertex& w = mVertices[mVertexCount];
        support.vertex(w, nearest.normal);
        // With the plane at 1.0 and a support reaching 1.0005, the gain of 0.0005 ends the search.
        // The new vertex is then not counted.
        if (!(dot(nearest.normal, w.w) - nearest.distance > accuracy))
            return PolytopeOutcome::accuracyReached;
        const int added = mVertexCount++;

        // Remove every face that sees the new vertex; the edges they do not share form the horizon.
        Edge horizon[maxFaces * 3];
        int horizonCount = 0;
        for (int i = 0; i < mFaceCount; ++i) {
            Face& f = mFaces[i];
            // Faces up to the accuracy in front of the vertex go too, which avoids nearly coplanar
            // neighbours.
            if (!f.alive || dot(f.normal, w.w) - f.distance < -accuracy)
                continue;
            f.alive = false;
            for (int e = 0; e < 3; ++e) {
                const Edge edge{f.v[e], f.v[(e + 1) % 3]};
                bool shared = false;
                for (int h = 0; h < horizonCount; ++h) {
                    if (horizon[h].from == edge.to && horizon[h].to == edge.from) {
                        // The last edge fills the gap. Order does not matter, since each remaining
                        // edge makes its own face.
                        horizon[h] = horizon[--horizonCount];
                        shared = true;
                        break;
                    }
                }
                if (!shared)
                    horizon[horizonCount++] = edge;
            }
        }
        if (horizonCount < 3)
            return PolytopeOutcome::invalidHull;
        for (int h = 0; h < horizonCount; ++h) {
            // Keeping the removed face's edge direction winds the new face outwards and opposite
            // to its surviving neighbour.
            if (!makeFace(horizon[h].from, horizon[h].to, added, false))
                return PolytopeOutcome::invalidHull;
        }
    }
    return PolytopeOutcome::iterationLimit;
}
