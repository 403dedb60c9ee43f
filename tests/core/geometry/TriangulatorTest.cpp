#include "core/geometry/Triangulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

TArray<TVec2> polygonOf(std::initializer_list<TVec2> points)
{
    TArray<TVec2> polygon;
    for (const TVec2& p : points)
        polygon.append(p);
    return polygon;
}

std::vector<int> listOf(const TArray<int>& indices)
{
    return std::vector<int>(indices.begin(), indices.end());
}

double signedArea(const TVec2& a, const TVec2& b, const TVec2& c)
{
    return 0.5 * ((static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
                  (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x));
}

double signedArea(const TArray<TVec2>& polygon)
{
    double area = 0.0;
    for (int i = 0; i < polygon.count(); i++) {
        const TVec2& a = polygon[i];
        const TVec2& b = polygon[(i + 1) % polygon.count()];
        area += 0.5 * (static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y);
    }
    return area;
}

struct ExactCase
{
    const char* name;
    TArray<TVec2> polygon;
    std::vector<int> triangles;
};

TEST(Triangulator, squaresGiveExactTrianglesInTheInputWinding)
{
    const ExactCase cases[] = {
        {"counter-clockwise", polygonOf({{0, 0}, {1, 0}, {1, 1}, {0, 1}}), {3, 0, 1, 1, 2, 3}},
        {"clockwise", polygonOf({{0, 0}, {0, 1}, {1, 1}, {1, 0}}), {2, 3, 0, 0, 1, 2}},
    };
    for (const ExactCase& c : cases) {
        SCOPED_TRACE(c.name);
        TArray<int> indices;
        indices.append(42); // cleared first
        EXPECT_TRUE(polygonTriangulate(c.polygon, indices));
        EXPECT_EQ(listOf(indices), c.triangles);
    }
}

TEST(Triangulator, concaveOutlineAndAMidpointThatIsNeverAnEarTip)
{
    TArray<int> indices;
    const TArray<TVec2> lShape = polygonOf({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
    EXPECT_TRUE(polygonTriangulate(lShape, indices));
    EXPECT_EQ(indices.count(), 4 * 3);

    const TArray<TVec2> withMidpoint = polygonOf({{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}});
    EXPECT_TRUE(polygonTriangulate(withMidpoint, indices));
    ASSERT_EQ(indices.count(), 3 * 3);
    for (int t = 0; t < 3; t++) {
        // Triangles are appended as (c, b, a) of the clipped ear (a, b, c): the tip is in the middle.
        EXPECT_NE(indices[3 * t + 1], 1) << "triangle " << t;
        EXPECT_GT(signedArea(withMidpoint[indices[3 * t]], withMidpoint[indices[3 * t + 1]], withMidpoint[indices[3 * t + 2]]),
                  0.0);
    }
}

TEST(Triangulator, tooFewPointsAndStallsAreFailures)
{
    TArray<int> indices;
    indices.append(7);
    EXPECT_FALSE(polygonTriangulate(polygonOf({{0, 0}, {1, 1}}), indices));
    EXPECT_EQ(listOf(indices), std::vector<int>{7}); // untouched

    EXPECT_FALSE(polygonTriangulate(polygonOf({{0, 0}, {1, 1}, {2, 2}}), indices));
    EXPECT_EQ(indices.count(), 0);

    // A repeated point stalls the clipping after some triangles: they are kept, but it is not a success.
    const TArray<TVec2> repeated = polygonOf({{0, 0}, {4, 0}, {4, 4}, {2, 2}, {0, 4}, {2, 2}});
    EXPECT_FALSE(polygonTriangulate(repeated, indices));
    EXPECT_LT(indices.count(), (repeated.count() - 2) * 3);
    EXPECT_EQ(indices.count() % 3, 0);

    // A bow tie crosses itself.
    EXPECT_FALSE(polygonTriangulate(polygonOf({{0, 0}, {2, 2}, {2, 0}, {0, 2}}), indices));
}

TEST(Triangulator, randomStarPolygonsInBothWindings)
{
    std::mt19937 engine(31);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int trial = 0; trial < 60; trial++) {
        const int n = 3 + static_cast<int>(unit(engine) * 60);
        SCOPED_TRACE(testing::Message() << "trial " << trial << " points " << n);
        TArray<TVec2> polygon;
        for (int i = 0; i < n; i++) {
            const float angle = (i + 0.5f * unit(engine)) * 6.2831853f / n;
            const float radius = 1.0f + 2.0f * unit(engine);
            polygon.append(TVec2(radius * std::cos(angle) * 3.0f + 10.0f, radius * std::sin(angle) - 5.0f));
        }
        if (trial % 2) {
            for (int i = 0; i < n / 2; i++) {
                const TVec2 swap = polygon[i];
                polygon[i] = polygon[n - 1 - i];
                polygon[n - 1 - i] = swap;
            }
        }
        TArray<int> indices;
        ASSERT_TRUE(polygonTriangulate(polygon, indices));
        ASSERT_EQ(indices.count(), 3 * (n - 2));
        const double area = signedArea(polygon);
        double total = 0.0;
        for (int t = 0; t < n - 2; t++) {
            const double part = signedArea(polygon[indices[3 * t]], polygon[indices[3 * t + 1]], polygon[indices[3 * t + 2]]);
            EXPECT_GE(part * area, 0.0) << "triangle " << t << " is wound against the outline";
            total += part;
        }
        EXPECT_NEAR(total, area, 1e-4 * std::fabs(area));
    }
}

TEST(Triangulator, interfaceProjectsOntoTheLargestExtents)
{
    Triangulator* triangulator = createTriangulator();
    ASSERT_NE(triangulator, nullptr);
    unsigned count = 9;
    EXPECT_EQ(triangulator->triangulate(count, 1e-11), nullptr);
    EXPECT_EQ(count, 0u);

    // A square standing in the x-z plane, given in float and double.
    triangulator->addPoint(0.0f, 1.0f, 0.0f);
    triangulator->addPoint(2.0, 1.0, 0.0);
    triangulator->addPoint(2.0f, 1.0f, 3.0f);
    triangulator->addPoint(0.0, 1.0, 3.0);
    const unsigned* triangles = triangulator->triangulate(count, 1e-11);
    ASSERT_NE(triangles, nullptr);
    EXPECT_EQ(count, 2u);
    for (unsigned i = 0; i < 3 * count; i++)
        EXPECT_LT(triangles[i], 4u);
    double x, y, z;
    triangulator->getPoint(2, x, y, z);
    EXPECT_EQ(x, 2.0);
    EXPECT_EQ(z, 3.0);
    float fx, fy, fz;
    triangulator->getPoint(3, fx, fy, fz);
    EXPECT_EQ(fy, 1.0f);

    triangulator->reset();
    EXPECT_EQ(triangulator->triangulate(count, 1e-11), nullptr);
    releaseTriangulator(triangulator);
    releaseTriangulator(nullptr);
}

// Outlines that made the plain ear clipper cubic, at the most points a level may give a water.

// A ring cut open: the corners of the outer arc are convex, but the inner arc runs a quarter of their
// sagitta inside it, so each holds a point of the inner arc in its triangle and none is an ear.
TArray<TVec2> crescent(int points, double radius)
{
    TArray<TVec2> polygon;
    const int half = points / 2;
    const double from = 0.1, to = 2.0 * 3.14159265358979 - 0.1;
    const double step = (to - from) / (half - 1);
    const double inner = radius - 0.25 * radius * (1.0 - std::cos(step));
    for (int i = 0; i < half; i++)
        polygon.append(TVec2(float(radius * std::cos(from + i * step)), float(radius * std::sin(from + i * step))));
    for (int i = half - 1; i >= 0; i--)
        polygon.append(TVec2(float(inner * std::cos(from + i * step)), float(inner * std::sin(from + i * step))));
    return polygon;
}

// Teeth one unit wide and tall standing on a bar, one unit apart.
TArray<TVec2> comb(int teeth, float height)
{
    TArray<TVec2> polygon = polygonOf({{0.0f, -1.0f}, {float(2 * teeth - 1), -1.0f}});
    for (int k = teeth - 1; k >= 0; k--) {
        polygon.append(TVec2(float(2 * k + 1), height));
        polygon.append(TVec2(float(2 * k), height));
        if (k > 0) {
            polygon.append(TVec2(float(2 * k), 0.0f));
            polygon.append(TVec2(float(2 * k - 1), 0.0f));
        }
    }
    return polygon;
}

// A band wound round and round: out along one spiral, back along one beside it.
TArray<TVec2> spiral(int points, double turns)
{
    TArray<TVec2> polygon;
    const int half = points / 2;
    const double from = 2.0 * 3.14159265358979, to = from * (1.0 + turns);
    for (int side = 0; side < 2; side++) {
        for (int k = 0; k < half; k++) {
            const int i = side == 0 ? k : half - 1 - k;
            const double t = from + (to - from) * i / (half - 1);
            const double r = t + side * 3.14159265358979;
            polygon.append(TVec2(float(r * std::cos(t)), float(r * std::sin(t))));
        }
    }
    return polygon;
}

bool strictlyInside(const TVec2& a, const TVec2& b, const TVec2& c, double x, double y)
{
    const auto across = [x, y](const TVec2& p, const TVec2& q) {
        return (double(q.x) - p.x) * (y - p.y) - (double(q.y) - p.y) * (x - p.x);
    };
    const double ab = across(a, b), bc = across(b, c), ca = across(c, a);
    return (ab > 0.0 && bc > 0.0 && ca > 0.0) || (ab < 0.0 && bc < 0.0 && ca < 0.0);
}

// A whole triangulation: n - 2 triangles, each wound as the outline, their areas adding up to the
// outline's, and none overlapping another (the centres of some spread over the outline lie in no other).
void expectTriangulation(const TArray<TVec2>& polygon)
{
    TArray<int> indices;
    ASSERT_TRUE(polygonTriangulate(polygon, indices));
    const int n = polygon.count();
    ASSERT_EQ(indices.count(), 3 * (n - 2));
    const double area = signedArea(polygon);
    double total = 0.0;
    for (int t = 0; t < n - 2; t++) {
        for (int k = 0; k < 3; k++)
            ASSERT_TRUE(indices[3 * t + k] >= 0 && indices[3 * t + k] < n);
        const double part = signedArea(polygon[indices[3 * t]], polygon[indices[3 * t + 1]], polygon[indices[3 * t + 2]]);
        EXPECT_GT(part * area, 0.0) << "triangle " << t << " is wound against the outline or flat";
        total += part;
    }
    EXPECT_NEAR(total, area, 1e-6 * std::fabs(area));
    int overlaps = 0;
    for (int t = 0; t < n - 2; t += 61) {
        const TVec2& a = polygon[indices[3 * t]];
        const TVec2& b = polygon[indices[3 * t + 1]];
        const TVec2& c = polygon[indices[3 * t + 2]];
        const double x = (double(a.x) + b.x + c.x) / 3.0, y = (double(a.y) + b.y + c.y) / 3.0;
        for (int other = 0; other < n - 2; other++) {
            if (other != t && strictlyInside(polygon[indices[3 * other]], polygon[indices[3 * other + 1]],
                                             polygon[indices[3 * other + 2]], x, y))
                overlaps++;
        }
    }
    EXPECT_EQ(overlaps, 0);
}

TEST(Triangulator, worstOutlinesOfALevelTriangulateWhole)
{
    const TArray<TVec2> ring = crescent(4096, 100.0);
    // The fixture is what its name says: the inner point beside each outer corner lies in its triangle.
    for (int i = 1; i + 1 < 2048; i++) {
        const TVec2& inner = ring[4095 - i];
        ASSERT_TRUE(strictlyInside(ring[i - 1], ring[i], ring[i + 1], inner.x, inner.y)) << "corner " << i;
    }
    struct Case
    {
        const char* name;
        TArray<TVec2> polygon;
    };
    Case cases[] = {{"crescent", ring}, {"comb", comb(1024, 50.0f)}, {"spiral", spiral(4096, 12.0)}};
    for (Case& c : cases) {
        for (int winding = 0; winding < 2; winding++) {
            SCOPED_TRACE(testing::Message() << c.name << (winding ? " clockwise" : " counter-clockwise"));
            expectTriangulation(c.polygon);
            for (int i = 0; i < c.polygon.count() / 2; i++) {
                const TVec2 swap = c.polygon[i];
                c.polygon[i] = c.polygon[c.polygon.count() - 1 - i];
                c.polygon[c.polygon.count() - 1 - i] = swap;
            }
        }
    }
}

} // namespace
