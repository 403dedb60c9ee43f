#include "core/geometry/Triangulator.h"

#include "core/system/Assert.h"
#include "core/memory/Memory.h"

#include <new>

namespace TRIANGULATOR {

struct Point
{
    double x, y, z;
};

class CTriangulator : public Triangulator
{
public:
    void addPoint(float x, float y, float z) override;
    void addPoint(double x, double y, double z) override;
    const unsigned* triangulate(unsigned& triangleCount, double epsilon) override;
    void reset() override;
    void getPoint(unsigned index, double& x, double& y, double& z) override;
    void getPoint(unsigned index, float& x, float& y, float& z) override;

private:
    double signedArea() const;
    bool isEar(int u, int v, int w, int nv, const TArray<unsigned>& working) const;
    void clip();

    double mEpsilon = 0.0;
    double mBoundsMin[3] = {0.0, 0.0, 0.0};
    double mBoundsMax[3] = {0.0, 0.0, 0.0};
    TArray<Point> mInput;
    TArray<Point> mProjected;
    TArray<unsigned> mResult;
};

void CTriangulator::addPoint(float x, float y, float z)
{
    addPoint(static_cast<double>(x), static_cast<double>(y), static_cast<double>(z));
}

void CTriangulator::addPoint(double x, double y, double z)
{
    const double p[3] = {x, y, z};
    for (int axis = 0; axis < 3; axis++) {
        if (mInput.count() == 0 || p[axis] < mBoundsMin[axis])
            mBoundsMin[axis] = p[axis];
        if (mInput.count() == 0 || p[axis] > mBoundsMax[axis])
            mBoundsMax[axis] = p[axis];
    }
    mInput.append(Point{x, y, z});
}

void CTriangulator::reset()
{
    mInput.clear();
    mProjected.clear();
    mResult.clear();
}

void CTriangulator::getPoint(unsigned index, double& x, double& y, double& z)
{
    TASSERT(index < static_cast<unsigned>(mInput.count()));
    const Point& p = mInput[static_cast<int>(index)];
    x = p.x;
    y = p.y;
    z = p.z;
}

void CTriangulator::getPoint(unsigned index, float& x, float& y, float& z)
{
    double dx, dy, dz;
    getPoint(index, dx, dy, dz);
    x = static_cast<float>(dx);
    y = static_cast<float>(dy);
    z = static_cast<float>(dz);
}

const unsigned* CTriangulator::triangulate(unsigned& triangleCount, double epsilon)
{
    mEpsilon = epsilon;
    triangleCount = 0;
    if (mInput.count() == 0)
        return nullptr;

    // The largest extent becomes the first projected axis and the second largest the second. Ties: x
    // before y before z.
    const double dx = mBoundsMax[0] - mBoundsMin[0];
    const double dy = mBoundsMax[1] - mBoundsMin[1];
    const double dz = mBoundsMax[2] - mBoundsMin[2];
    int first, second, third;
    if (dx >= dy && dx >= dz) {
        first = 0;
        second = dy >= dz ? 1 : 2;
    } else if (dy >= dz) {
        first = 1;
        second = dx >= dz ? 0 : 2;
    } else {
        first = 2;
        second = dx >= dy ? 0 : 1;
    }
    third = 3 - first - second;

    mProjected.clear();
    for (const Point& p : mInput) {
        const double c[3] = {p.x, p.y, p.z};
        mProjected.append(Point{c[first], c[second], c[third]});
    }
    mResult.clear();
    clip();
    triangleCount = static_cast<unsigned>(mResult.count() / 3);
    return triangleCount > 0 ? mResult.data() : nullptr;
}

// Positive for a counter-clockwise outline in the projected plane.
double CTriangulator::signedArea() const
{
    const int n = mProjected.count();
    double area = 0.0;
    for (int previous = n - 1, current = 0; current < n; previous = current++)
        area += mProjected[previous].x * mProjected[current].y - mProjected[current].x * mProjected[previous].y;
    return area * 0.5;
}

// The corner at working positions (u, v, w) is an ear when it turns left by at least epsilon and no other
// remaining point lies inside it or on its edges (a repeated point counts as inside).
bool CTriangulator::isEar(int u, int v, int w, int nv, const TArray<unsigned>& working) const
{
    const Point& a = mProjected[static_cast<int>(working[u])];
    const Point& b = mProjected[static_cast<int>(working[v])];
    const Point& c = mProjected[static_cast<int>(working[w])];
    const double turn = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    if (!(turn >= mEpsilon))
        return false;
    for (int k = 0; k < nv; k++) {
        if (k == u || k == v || k == w)
            continue;
        const Point& q = mProjected[static_cast<int>(working[k])];
        const double acrossBC = (c.x - b.x) * (q.y - b.y) - (c.y - b.y) * (q.x - b.x);
        const double acrossCA = (a.x - c.x) * (q.y - c.y) - (a.y - c.y) * (q.x - c.x);
        const double acrossAB = (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x);
        if (acrossBC >= 0.0 && acrossCA >= 0.0 && acrossAB >= 0.0)
            return false;
    }
    return true;
}

void CTriangulator::clip()
{
    const int n = mProjected.count();
    if (n < 3)
        return;
    // The working list always runs counter-clockwise; the triangles come out wound clockwise.
    TArray<unsigned> working;
    working.resize(n);
    const bool reversed = !(signedArea() > 0.0);
    for (int i = 0; i < n; i++)
        working[i] = static_cast<unsigned>(reversed ? n - 1 - i : i);

    int nv = n;
    int guard = 2 * nv;
    for (int v = nv - 1; nv > 2;) {
        // Every corner has been tried twice since the last ear: the outline is not simple, or degenerate.
        if (guard-- <= 0)
            return;
        int u = v < nv ? v : 0;
        v = u + 1 < nv ? u + 1 : 0;
        const int w = v + 1 < nv ? v + 1 : 0;
        if (!isEar(u, v, w, nv, working))
            continue;
        const unsigned a = working[u], b = working[v], c = working[w];
        if (reversed) {
            mResult.append(a);
            mResult.append(b);
            mResult.append(c);
        } else {
            mResult.append(c);
            mResult.append(b);
            mResult.append(a);
        }
        working.removeAt(v, true);
        nv--;
        guard = 2 * nv;
    }
}

} // namespace TRIANGULATOR

Triangulator* createTriangulator()
{
    void* memory = memAlloc(sizeof(TRIANGULATOR::CTriangulator));
    if (!memory)
        return nullptr;
    return new (memory) TRIANGULATOR::CTriangulator;
}

void releaseTriangulator(Triangulator* triangulator)
{
    if (!triangulator)
        return;
    triangulator->~Triangulator();
    memFree(triangulator);
}

bool polygonTriangulate(const TArray<TVec2>& polygon, TArray<int>& indices)
{
    const int count = polygon.count();
    if (count < 3)
        return false;
    // One instance for the process, so that repeated calls reuse its lists.
    static TRIANGULATOR::CTriangulator shared;
    shared.reset();
    for (const TVec2& p : polygon)
        shared.addPoint(p.x, p.y, 0.0f);
    unsigned triangleCount = 0;
    const unsigned* triangles = shared.triangulate(triangleCount, 1e-11);
    indices.clear();
    // The clipper winds its triangles against the outline; reversing each keeps the outline's winding.
    for (unsigned t = 0; t < triangleCount; t++) {
        indices.append(static_cast<int>(triangles[3 * t + 2]));
        indices.append(static_cast<int>(triangles[3 * t + 1]));
        indices.append(static_cast<int>(triangles[3 * t]));
    }
    return static_cast<int>(triangleCount) == count - 2;
}
