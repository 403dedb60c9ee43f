// physics/MinkowskiPortal.cpp
// After Snethen, "XenoCollide: Complex Collision Made Simple" (Game Programming Gems 7), with the rays
// starting at the origin instead of at an interior point.
#include "collision/MinkowskiPortal.h"

#include "collision/MinkowskiSupport.h"
#include "collision/PerpendicularHint.h"

#include <utility>

namespace
{
// The ray's coordinates against the triangle's edges: r = (alpha a + beta b + gamma c) / volume.
struct RayCoordinates
{
    float alpha, beta, gamma, volume;
    float sum() const { return alpha + beta + gamma; }
    float worst() const
    {
        const float low = alpha < beta ? alpha : beta;
        return low < gamma ? low : gamma;
    }
};

RayCoordinates rayCoordinates(const TVec3& r, const TVec3& a, const TVec3& b, const TVec3& c)
{
    return {dot(r, cross(b, c)), dot(r, cross(c, a)), dot(r, cross(a, b)), dot(a, cross(b, c))};
}

// How well the ray runs through the portal: negative when it misses; -infinity when the portal faces away.
float passScore(const MinkowskiPortal& portal, const TVec3& r)
{
    const RayCoordinates k = rayCoordinates(r, portal.v[0].w, portal.v[1].w, portal.v[2].w);
    const float s = k.sum();
    if (!(s > 0.0f))
        return -INFINITY;
    float score = k.worst() / s;
    if (k.volume < 0.0f)
        score = score < k.volume / s ? score : k.volume / s;
    return score;
}
} // namespace

void MinkowskiPortal::setVertices(const MinkowskiVertex* vertices, const TVec3* directions, const int index[3])
{
    for (int k = 0; k < 3; ++k) {
        v[k] = vertices[index[k]];
        direction[k] = directions[index[k]];
    }
}

TVec3 MinkowskiPortal::surfaceNormal(const MinkowskiSupport& support, const float weight[3], const TVec3& hitPoint,
                                     float tol, const TVec3& fallback) const
{
    TVec3 blend;
    for (int k = 0; k < 3; ++k) {
        const float len = length(direction[k]);
        if (!(len > 0.0f))
            return fallback;
        blend += direction[k] * (weight[k] / len);
    }
    const float len = length(blend);
    if (!(len > 0.0f))
        return fallback;
    blend *= 1.0f / len;
    MinkowskiVertex x;
    support.vertex(x, blend);
    return dot(blend, x.w - hitPoint) <= tol ? blend : fallback;
}

TVec3 MinkowskiPortal::normal() const
{
    const TVec3 n = cross(v[1].w - v[0].w, v[2].w - v[0].w);
    const float len = length(n);
    return len > 0.0f ? n * (1.0f / len) : TVec3();
}

bool MinkowskiPortal::orientTowards(const TVec3& r)
{
    RayCoordinates k = rayCoordinates(r, v[0].w, v[1].w, v[2].w);
    if (k.sum() < 0.0f) {
        std::swap(v[1], v[2]);
        std::swap(direction[1], direction[2]);
        k = rayCoordinates(r, v[0].w, v[1].w, v[2].w);
    }
    return k.sum() > 0.0f && k.worst() >= 0.0f && k.volume >= 0.0f;
}

bool MinkowskiPortal::correct(const MinkowskiSupport& support, const TVec3& r, int maxCorrections)
{
    for (int i = 0; i <= maxCorrections; ++i) {
        if (orientTowards(r))
            return true;
        if (i == maxCorrections)
            break;
        const RayCoordinates k = rayCoordinates(r, v[0].w, v[1].w, v[2].w);
        if (!(k.sum() > 0.0f) || k.volume < 0.0f)
            return false; // edge-on or behind the origin: no edge to step across
        // Step across the edge the ray passes outside of: search beyond the plane through that edge and
        // the origin, on the ray's side, and replace the vertex opposite the edge.
        int opposite = 0;
        if (k.beta < k.alpha && k.beta <= k.gamma)
            opposite = 1;
        else if (k.gamma < k.alpha && k.gamma < k.beta)
            opposite = 2;
        const TVec3& e0 = v[(opposite + 1) % 3].w;
        const TVec3& e1 = v[(opposite + 2) % 3].w;
        const TVec3 d = cross(e1, e0);
        MinkowskiVertex x;
        support.vertex(x, d);
        if (!(dot(x.w, d) > 0.0f))
            return false; // the difference does not reach past that plane
        v[opposite] = x;
        direction[opposite] = d;
    }
    return false;
}

bool MinkowskiPortal::advance(const MinkowskiSupport& support, const TVec3& r, float tol, int maxIterations)
{
    for (int i = 0; i < maxIterations; ++i) {
        const TVec3 n = normal();
        if (lengthSquared(n) == 0.0f)
            return false;
        MinkowskiVertex x;
        support.vertex(x, n);
        if (!(dot(n, x.w - v[0].w) >= tol))
            return dot(n, x.w - v[0].w) < tol; // converged (false only for NaN)
        // Of the three portals that share the new vertex, keep the one the ray passes through best.
        MinkowskiPortal best = *this;
        float bestScore = -INFINITY;
        for (int k = 0; k < 3; ++k) {
            MinkowskiPortal candidate = *this;
            candidate.v[k] = x;
            candidate.direction[k] = n;
            candidate.orientTowards(r);
            const float score = passScore(candidate, r);
            if (score > bestScore) {
                bestScore = score;
                best = candidate;
            }
        }
        if (!(bestScore > -1e-3f))
            return false;
        *this = best;
    }
    return false;
}

bool MinkowskiPortal::refineDepth(const MinkowskiSupport& support, float tol, int maxIterations)
{
    TVec3 r = normal();
    if (lengthSquared(r) == 0.0f)
        return false;
    bool exact = false;
    for (int pass = 0; pass < maxIterations; ++pass) {
        const MinkowskiPortal before = *this;
        if (!correct(support, r, maxIterations)) {
            *this = before;
            return false;
        }
        exact = advance(support, r, tol, maxIterations);
        const TVec3 n = normal();
        if (lengthSquared(n) == 0.0f) {
            *this = before;
            return false;
        }
        if (dot(n, r) > 0.99f)
            return exact;
        r = n;
    }
    return false;
}

bool MinkowskiPortal::discover(const MinkowskiSupport& support, const TVec3& r, int maxCorrections)
{
    // Three supports around the ray, tilted 45 degrees towards it, usually surround it already.
    const TVec3 u = perpendicularHint(r);
    const TVec3 t = cross(r, u);
    const float c = -0.5f, s = 0.8660254f;
    const TVec3 first[3] = {r + u, r + u * c + t * s, r + u * c - t * s};
    for (int k = 0; k < 3; ++k) {
        support.vertex(v[k], first[k]);
        direction[k] = first[k];
    }
    return correct(support, r, maxCorrections);
}

bool MinkowskiPortal::hit(const TVec3& r, float& lambda, float weight[3]) const
{
    const RayCoordinates k = rayCoordinates(r, v[0].w, v[1].w, v[2].w);
    const float s = k.sum();
    if (!(std::fabs(s) > 1e-30f))
        return false;
    lambda = k.volume / s;
    weight[0] = k.alpha / s;
    weight[1] = k.beta / s;
    weight[2] = k.gamma / s;
    return std::isfinite(lambda);
}

TVec3 MinkowskiPortal::witnessA(const float weight[3]) const
{
    return v[0].supportA * weight[0] + v[1].supportA * weight[1] + v[2].supportA * weight[2];
}

TVec3 MinkowskiPortal::witnessB(const float weight[3]) const
{
    return v[0].supportB * weight[0] + v[1].supportB * weight[1] + v[2].supportB * weight[2];
}
