#include "core/geometry/Triangulator.h"

#include "core/system/Assert.h"
#include "core/memory/Memory.h"

#include <cmath>
#include <cstdint>
#include <new>

namespace TRIANGULATOR {

struct Point
{
    double x, y, z;
};

// The clipping itself: the ear test's answer for every remaining corner is kept and brought up to date
// when it can change, and a grid of the remaining points answers each ear test from the cells the
// corner's triangle covers. The corners are clipped in exactly the order the plain scan finds them: from
// where the scan stands, the next corner that is an ear, every corner tried up to twice between two ears.
//
// A corner's answer changes only when one of its two neighbours is clipped (its triangle changes) or the
// point that lay in its triangle is clipped (removing a point can make an ear, never unmake one). So each
// corner that is no ear remembers the point found in its triangle, each point the corners it blocks, and
// a clip tests again its two neighbours and the corners it was blocking: the answers stay exact, for
// every outline, simple or not.
//
// Cost: each test visits the grid cells around the triangle's box and their points. On any outline this
// stays near n log n in practice; past a budget of that size (a shape built to make every triangle's box
// full of points, every clip a blocker of many corners), the clipping goes on without the blockers'
// lists: only the neighbours of a clip are tested again, and when no corner is known to be an ear all of
// them are, at most twice more before it stops. That part costs at most a few n² point tests, and its
// triangles are still ears of the outline (a point removed never unmakes one), if not in the plain order.
class EarClipper
{
public:
    EarClipper(const TArray<Point>& points, const TArray<unsigned>& order, double epsilon)
        : mPoints(points), mEpsilon(epsilon)
    {
        const int n = order.count();
        mPointOf.resize(n);
        mNext.resize(n);
        mPrevious.resize(n);
        mAlive.resize(n);
        mBlocker.resize(n);
        mWatchHead.resize(n);
        for (int i = 0; i < n; i++) {
            mPointOf[i] = int(order[i]);
            mNext[i] = i + 1 < n ? i + 1 : 0;
            mPrevious[i] = i > 0 ? i - 1 : n - 1;
            mAlive[i] = 1;
            mBlocker[i] = NotTested;
            mWatchHead[i] = -1;
        }
        mEars.resize((n + 63) / 64);
        for (uint64_t& word : mEars)
            word = 0;
        mRemaining = n;
        int logN = 1;
        while ((1 << logN) < n)
            logN++;
        mWorkLeft = int64_t(64) * n * (logN + 4) + 65536;
        buildGrid();
    }

    // Appends the triangles to result as the plain scan does, each (a, b, c) of the counter-clockwise
    // working order, and stops when none is left or no corner is an ear.
    void run(bool reversed, TArray<unsigned>& result)
    {
        for (int i = 0; i < mRemaining; i++)
            test(i);
        int tip = 0;
        while (mRemaining > 2) {
            const int ear = firstEarFrom(tip);
            if (ear < 0)
                return;
            const int a = mPrevious[ear], c = mNext[ear];
            const unsigned pa = unsigned(mPointOf[a]), pb = unsigned(mPointOf[ear]), pc = unsigned(mPointOf[c]);
            if (reversed) {
                result.append(pa);
                result.append(pb);
                result.append(pc);
            } else {
                result.append(pc);
                result.append(pb);
                result.append(pa);
            }
            remove(ear);
            if (mRemaining <= 2)
                return;
            test(a);
            test(c);
            {
                for (int entry = mWatchHead[ear]; entry >= 0; entry = mWatches[entry].next) {
                    const int corner = mWatches[entry].corner;
                    if (mAlive[corner] && mBlocker[corner] == ear)
                        test(corner);
                }
            }
            // Past the budget the outline is one no level draws (thousands of corners crossing and
            // folding): the triangles so far are kept and the rest is left uncovered, so that its worst case
            // costs the budget's time, not the clipper's square or cube.
            if (mWorkLeft < 0)
                return;
            if (2 * mRemaining < mGridPoints && mRemaining >= 64)
                buildGrid();
            // The plain scan goes on from the corner after c.
            tip = mNext[c];
        }
    }

private:
    static constexpr int NotTested = -3;
    static constexpr int Ear = -2;
    static constexpr int TurnsWrong = -1;  // turns right, or left by less than epsilon, or not a number

    struct Watch
    {
        int corner;  // blocked by the point whose list holds this entry
        int next;
    };

    const Point& at(int i) const { return mPoints[mPointOf[i]]; }

    // The first corner known to be an ear at or after position from in the working order, going round; -1
    // when there is none. Working positions only lose members, so their order is the outline's.
    int firstEarFrom(int from) const
    {
        const int words = mEars.count();
        int word = from >> 6;
        uint64_t bits = mEars[word] & (~uint64_t(0) << (from & 63));
        for (int k = 0; k <= words; k++) {
            if (bits)
                return (word << 6) + __builtin_ctzll(bits);
            word = word + 1 < words ? word + 1 : 0;
            bits = mEars[word];
        }
        return -1;
    }

    void setEar(int i, bool ear)
    {
        const uint64_t bit = uint64_t(1) << (i & 63);
        if (ear)
            mEars[i >> 6] |= bit;
        else
            mEars[i >> 6] &= ~bit;
    }

    void remove(int i)
    {
        mAlive[i] = 0;
        setEar(i, false);
        const int a = mPrevious[i], c = mNext[i];
        mNext[a] = c;
        mPrevious[c] = a;
        if (mFirstAlive == i)
            mFirstAlive = c;
        mRemaining--;
    }

    // The ear test of the plain clipper, with the same arithmetic: the corner turns left by at least
    // epsilon and no other remaining point lies in its triangle or on its edges.
    void test(int v)
    {
        const int u = mPrevious[v], w = mNext[v];
        const Point& a = at(u);
        const Point& b = at(v);
        const Point& c = at(w);
        const double turn = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        int blocker = TurnsWrong;
        if (turn >= mEpsilon)
            blocker = findInside(u, v, w, a, b, c);
        mBlocker[v] = blocker;
        setEar(v, blocker == Ear);
        if (blocker >= 0) {
            mWatches.append(Watch{v, mWatchHead[blocker]});
            mWatchHead[blocker] = mWatches.count() - 1;
        }
        mWorkLeft--;
    }

    static bool inside(const Point& a, const Point& b, const Point& c, const Point& q)
    {
        const double acrossBC = (c.x - b.x) * (q.y - b.y) - (c.y - b.y) * (q.x - b.x);
        const double acrossCA = (a.x - c.x) * (q.y - c.y) - (a.y - c.y) * (q.x - c.x);
        const double acrossAB = (b.x - a.x) * (q.y - a.y) - (b.y - a.y) * (q.x - a.x);
        return acrossBC >= 0.0 && acrossCA >= 0.0 && acrossAB >= 0.0;
    }

    // A remaining point other than u, v and w in the closed triangle abc, or Ear when there is none.
    int findInside(int u, int v, int w, const Point& a, const Point& b, const Point& c)
    {
        const double minX = std::fmin(a.x, std::fmin(b.x, c.x)), maxX = std::fmax(a.x, std::fmax(b.x, c.x));
        const double minY = std::fmin(a.y, std::fmin(b.y, c.y)), maxY = std::fmax(a.y, std::fmax(b.y, c.y));
        const bool boxed = std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y) &&
                           std::isfinite(c.x) && std::isfinite(c.y);
        if (!boxed) {
            // A corner off the grid's plane: every remaining point is looked at.
            for (int i = mFirstAlive, k = 0; k < mRemaining; i = mNext[i], k++) {
                mWorkLeft--;
                if (i != u && i != v && i != w && inside(a, b, c, at(i)))
                    return i;
            }
            return Ear;
        }
        // One cell more on every side: a point that rounding puts on the triangle lies next to it.
        const int x0 = cellX(minX) - 1, x1 = cellX(maxX) + 1, y0 = cellY(minY) - 1, y1 = cellY(maxY) + 1;
        for (int cy = y0 < 0 ? 0 : y0; cy <= y1 && cy < mCellsY; cy++) {
            for (int cx = x0 < 0 ? 0 : x0; cx <= x1 && cx < mCellsX; cx++) {
                const int cell = cy * mCellsX + cx;
                mWorkLeft--;
                for (int k = mCellStart[cell]; k < mCellStart[cell + 1]; k++) {
                    const int i = mCellPoints[k];
                    mWorkLeft--;
                    if (mAlive[i] && i != u && i != v && i != w && inside(a, b, c, at(i)))
                        return i;
                }
            }
        }
        // Points that are not finite lie in no cell, but the arithmetic may still call them inside.
        for (int i : mWild) {
            mWorkLeft--;
            if (mAlive[i] && i != u && i != v && i != w && inside(a, b, c, at(i)))
                return i;
        }
        return Ear;
    }

    static int cell(double value, double low, double scale, int cells)
    {
        const double t = (value - low) * scale;
        if (!(t >= 0.0))
            return 0;
        return t >= double(cells - 1) ? cells - 1 : int(t);
    }
    int cellX(double x) const { return cell(x, mGridMinX, mScaleX, mCellsX); }
    int cellY(double y) const { return cell(y, mGridMinY, mScaleY, mCellsY); }

    // The remaining points in about as many cells as there are points, each listed in its cell; the cells
    // about as wide as they are high.
    void buildGrid()
    {
        mWild.clear();
        bool any = false;
        double minX = 0.0, maxX = 0.0, minY = 0.0, maxY = 0.0;
        for (int i = mFirstAlive, k = 0; k < mRemaining; i = mNext[i], k++) {
            const Point& p = at(i);
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                continue;
            if (!any || p.x < minX)
                minX = p.x;
            if (!any || p.x > maxX)
                maxX = p.x;
            if (!any || p.y < minY)
                minY = p.y;
            if (!any || p.y > maxY)
                maxY = p.y;
            any = true;
        }
        const double width = maxX - minX, height = maxY - minY;
        const auto cellsFor = [](double wanted) { return !(wanted >= 1.0) ? 1 : wanted >= 1024.0 ? 1024 : int(wanted); };
        if (!(width > 0.0 && width < 1e300 && height > 0.0 && height < 1e300)) {
            // All on one line (or one point): a row of cells along it.
            mCellsX = width > 0.0 && width < 1e300 ? cellsFor(double(mRemaining)) : 1;
            mCellsY = height > 0.0 && height < 1e300 ? cellsFor(double(mRemaining)) : 1;
        } else {
            mCellsX = cellsFor(std::sqrt(double(mRemaining) * width / height));
            mCellsY = cellsFor(double(mRemaining) / double(mCellsX));
        }
        mGridMinX = minX;
        mGridMinY = minY;
        mScaleX = mCellsX > 1 ? double(mCellsX) / width : 0.0;
        mScaleY = mCellsY > 1 ? double(mCellsY) / height : 0.0;
        const int cells = mCellsX * mCellsY;
        mCellStart.resize(cells + 1);
        for (int& start : mCellStart)
            start = 0;
        TArray<int> cellOf;
        cellOf.resize(mPointOf.count());
        for (int i = mFirstAlive, k = 0; k < mRemaining; i = mNext[i], k++) {
            const Point& p = at(i);
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
                cellOf[i] = -1;
                mWild.append(i);
                continue;
            }
            cellOf[i] = cellY(p.y) * mCellsX + cellX(p.x);
            mCellStart[cellOf[i] + 1]++;
        }
        for (int c = 0; c < cells; c++)
            mCellStart[c + 1] += mCellStart[c];
        mCellPoints.resize(mCellStart[cells]);
        TArray<int> fill;
        fill.resize(cells);
        for (int c = 0; c < cells; c++)
            fill[c] = mCellStart[c];
        for (int i = mFirstAlive, k = 0; k < mRemaining; i = mNext[i], k++) {
            if (cellOf[i] >= 0)
                mCellPoints[fill[cellOf[i]]++] = i;
        }
        mGridPoints = mRemaining;
        mWorkLeft -= mRemaining + cells;
    }

    const TArray<Point>& mPoints;
    const double mEpsilon;
    // Per working position: its point, its neighbours among the remaining ones, whether it remains, what
    // its last test found (Ear, TurnsWrong or the position of a point in its triangle) and the head of
    // the list of corners whose triangle held it.
    TArray<int> mPointOf, mNext, mPrevious;
    TArray<uint8_t> mAlive;
    TArray<int> mBlocker;
    TArray<int> mWatchHead;
    TArray<Watch> mWatches;
    TArray<uint64_t> mEars;  // one bit a position known to be an ear
    int mRemaining = 0;
    int mFirstAlive = 0;
    int64_t mWorkLeft = 0;
    // The grid of the points remaining when it was built: mCellsX × mCellsY cells from (mGridMinX,
    // mGridMinY), mScaleX and mScaleY cells a unit.
    int mCellsX = 1, mCellsY = 1;
    int mGridPoints = 0;
    double mGridMinX = 0.0, mGridMinY = 0.0, mScaleX = 0.0, mScaleY = 0.0;
    TArray<int> mCellStart, mCellPoints;
    TArray<int> mWild;  // remaining positions with a coordinate that is not finite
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

void CTriangulator::clip()
{
    const int n = mProjected.count();
    if (n < 3)
        return;
    // The working order always runs counter-clockwise; the triangles come out wound clockwise.
    TArray<unsigned> working;
    working.resize(n);
    const bool reversed = !(signedArea() > 0.0);
    for (int i = 0; i < n; i++)
        working[i] = static_cast<unsigned>(reversed ? n - 1 - i : i);
    EarClipper clipper(mProjected, working, mEpsilon);
    clipper.run(reversed, mResult);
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
