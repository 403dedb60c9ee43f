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

} // namespace
