// physics/GjkSimplex.cpp
// Closest points on segments, triangles and tetrahedra after Ericson, Real-Time Collision Detection,
// sections 5.1.2, 5.1.5 and 5.1.6, with the query point at the origin.
#include "collision/GjkSimplex.h"

namespace
{
// Finds the point of a simplex nearest the origin and drops the vertices that don't carry it.
// reduce picks the case by count: a tetrahedron takes the nearest of its candidate faces, a
// triangle may fall back on an edge, and an edge on a vertex. The answer travels in a Feature,
// whose indices refer to the vertex array before it is compacted. witnessA and witnessB blend
// support points with the weights reduce leaves, so they need a preceding reduce that returned
// false.
struct Feature
{
    int index[3];
    float weight[3];
    int count;
    TVec3 closest;
    float distanceSq;
};

void vertexFeature(Feature& f, const MinkowskiVertex* v, int i)
{
    f.index[0] = i;
    f.weight[0] = 1.0f;
    f.count = 1;
    f.closest = v[i].w;
    f.distanceSq = dot(f.closest, f.closest);
}

void segmentFeature(Feature& f, const MinkowskiVertex* v, int i, int j)
{
    const TVec3 a = v[i].w;
    const TVec3 ab = v[j].w - a;
    const float denom = dot(ab, ab);
    // The origin's projection as a fraction of ab: from (-1, 1, 0) to (3, 1, 0) it is 4 / 16 =
    // 0.25, giving (0, 1, 0). Coincident ends give 0 and so vertex i.
    const float t = denom > 0.0f ? -dot(a, ab) / denom : 0.0f;
    // Written as a negation so that a NaN also ends at vertex i.
    if (!(t > 0.0f)) {
        vertexFeature(f, v, i);
        return;
    }
    if (t >= 1.0f) {
        vertexFeature(f, v, j);
        return;
    }
    f.index[0] = i;
    f.index[1] = j;
    f.weight[0] = 1.0f - t;
    f.weight[1] = t;
    f.count = 2;
    f.closest = a + ab * t;
    f.distanceSq = dot(f.closest, f.closest);
}

void triangleFeature(Feature& f, const MinkowskiVertex* v, int i, int j, int k)
{
    const TVec3 a = v[i].w, b = v[j].w, c = v[k].w;
    const TVec3 ab = b - a, ac = c - a;
    // d1 to d6 project the origin, as seen from a, b and c in turn, onto ab and ac; their signs
    // tell which vertex or edge region holds it.
    const float d1 = -dot(ab, a), d2 = -dot(ac, a);
    if (d1 <= 0.0f && d2 <= 0.0f) {
        vertexFeature(f, v, i);
        return;
    }
    const float d3 = -dot(ab, b), d4 = -dot(ac, b);
    if (d3 >= 0.0f && d4 <= d3) {
        vertexFeature(f, v, j);
        return;
    }
    // vc, vb and va are the unscaled weights of c, b and a. One that isn't positive puts the
    // origin on or beyond the edge opposite that vertex.
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
        segmentFeature(f, v, i, j);
        return;
    }
    const float d5 = -dot(ab, c), d6 = -dot(ac, c);
    if (d6 >= 0.0f && d5 <= d6) {
        vertexFeature(f, v, k);
        return;
    }
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
        segmentFeature(f, v, i, k);
        return;
    }
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f) {
        segmentFeature(f, v, j, k);
        return;
    }
    const float sum = va + vb + vc;
    if (!(sum > 0.0f)) {
        // A collinear triangle: its nearest edge stands for it.
        Feature edge;
        segmentFeature(f, v, i, j);
        segmentFeature(edge, v, j, k);
        if (edge.distanceSq < f.distanceSq)
            f = edge;
        segmentFeature(edge, v, i, k);
        if (edge.distanceSq < f.distanceSq)
            f = edge;
        return;
    }
    const float wb = vb / sum, wc = vc / sum;
    f.index[0] = i;
    f.index[1] = j;
    f.index[2] = k;
    f.weight[0] = 1.0f - wb - wc;
    f.weight[1] = wb;
    f.weight[2] = wc;
    f.count = 3;
    f.closest = a + ab * wb + ac * wc;
    f.distanceSq = dot(f.closest, f.closest);
}

// True when the origin and d lie strictly on opposite sides of the plane through a, b, c.
bool originOutside(const TVec3& a, const TVec3& b, const TVec3& c, const TVec3& d)
{
    // Both signs use the same n, so the winding of a, b, c doesn't matter. An origin in the plane
    // gives 0 and counts as not outside.
    const TVec3 n = cross(b - a, c - a);
    const float signOrigin = -dot(a, n);
    const float signD = dot(d - a, n);
    return signOrigin * signD < 0.0f;
}
} // namespace

bool GjkSimplex::reduce(bool grownTowardsOrigin)
{
    Feature f;
    if (count == 1) {
        vertexFeature(f, v, 0);
    } else if (count == 2) {
        segmentFeature(f, v, 0, 1);
    } else if (count == 3) {
        triangleFeature(f, v, 0, 1, 2);
    } else {
        const TVec3 a = v[0].w, b = v[1].w, c = v[2].w, d = v[3].w;
        const TVec3 ab = b - a, ac = c - a, ad = d - a;
        const float volume = dot(ad, cross(ab, ac));
        // A flat tetrahedron has no inside: its faces alone decide, and it never encloses the origin.
        const float scale = std::sqrt(lengthSquared(ab) * lengthSquared(ac) * lengthSquared(ad));
        // The volume is compared with the product of the three edge lengths, which makes the test
        // independent of the shapes' size.
        const bool solid = std::fabs(volume) > 1e-6f * scale;
        // Each row names a face's three vertices, then the vertex opposite it.
        const int faces[4][4] = {{0, 1, 2, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}, {1, 3, 2, 0}};
        bool outsideAny = false;
        f.distanceSq = INFINITY;
        f.count = 0;
        for (const auto& face : faces) {
            // The search adds v[3] on the origin's side of the old triangle, so the origin isn't
            // beyond face 0, 1, 2. A simplex rebuilt from a cache has no such history, and its
            // caller passes false to test all four faces.
            if (solid && grownTowardsOrigin && face[3] == 3)
                continue;
            if (solid && !originOutside(v[face[0]].w, v[face[1]].w, v[face[2]].w, v[face[3]].w))
                continue;
            outsideAny = true;
            Feature candidate;
            triangleFeature(candidate, v, face[0], face[1], face[2]);
            if (candidate.distanceSq < f.distanceSq)
                f = candidate;
        }
        if (!outsideAny) {
            // All four vertices stay in place, but the weights are not updated on this path.
            closest = TVec3();
            return true;
        }
        if (f.count == 0) // NaN everywhere: keep one vertex so that the caller sees a finite state or NaN
            vertexFeature(f, v, 0);
    }
    // The kept vertices are copied out first because their indices need not ascend: for face 0, 3,
    // 1, writing v[3] into slot 1 directly would destroy the v[1] still needed for slot 2.
    MinkowskiVertex kept[3];
    TVec3 keptDirection[3];
    for (int i = 0; i < f.count; ++i) {
        kept[i] = v[f.index[i]];
        keptDirection[i] = direction[f.index[i]];
    }
    for (int i = 0; i < f.count; ++i) {
        v[i] = kept[i];
        direction[i] = keptDirection[i];
        weight[i] = f.weight[i];
    }
    count = f.count;
    closest = f.closest;
    return false;
}

TVec3 GjkSimplex::witnessA() const
{
    TVec3 p;
    // The weights sum to 1 up to rounding, so the result is a point within the hull of A's kept
    // support points.
    for (int i = 0; i < count; ++i)
        p += v[i].supportA * weight[i];
    return p;
}

TVec3 GjkSimplex::witnessB() const
{
    TVec3 p;
    for (int i = 0; i < count; ++i)
        p += v[i].supportB * weight[i];
    return p;
}
