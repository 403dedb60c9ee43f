// The drawing budget's measured bounds, fed the processor seconds frames took as the game hands them: a kind
// whose frames really cost more than the bound is cut, farthest first (the requests charged last), and comes
// back once they cost less; the ceiling still refuses a first frame past it; a lower render scale never
// allows less; a frame near the bound holds the scale.
#include "render/DrawBudget.h"

#include "support/CapturedOutput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int64_t window = 1280 * 720;

const DrawBudget::Limit& limitOf(DrawKind kind) { return DrawBudget::limits[int(kind)]; }

// One frame over a window at renderPixels: requests of kind, nearest first, each covering pixels; the
// number drawn.
int frame(DrawBudget& budget, DrawKind kind, int requests, int64_t pixels, int64_t renderPixels = window)
{
    budget.beginWorld(window, renderPixels);
    int drawn = 0;
    for (int i = 0; i < requests; i++)
        drawn += budget.takeIfFits(kind, pixels) ? 1 : 0;
    return drawn;
}

struct MeasureCase
{
    const char* name;
    DrawKind kind;
    int64_t pixels;     // a request's
    int requests;       // a frame's, within the ceiling
    double costFactor;  // what a frame costs, in drawSeconds, for each ceiling of requests drawn
};

// World kinds: frames of as many requests as the ceiling holds, which really cost a few bounds (less than
// the ceiling over the floor: the floor fits the bound).
const MeasureCase measureCases[] = {
    {"shapes costing 1.8 bounds", DrawKind::Shapes, window, int(limitOf(DrawKind::Shapes).ceilingViews), 1.8},
    {"particles costing one and a half", DrawKind::Particles, window / 4,
     int(limitOf(DrawKind::Particles).ceilingViews) * 4, 1.5},
    {"lights costing three", DrawKind::Lights, window, int(limitOf(DrawKind::Lights).ceilingViews), 3.0},
    {"ropes costing three", DrawKind::Ropes, window, int(limitOf(DrawKind::Ropes).ceilingViews), 3.0},
};

TEST(DrawBudgetMeasure, framesCostingMoreThanTheBoundAreCutFarthestFirstAndComeBackWhenTheyCostLess)
{
    for (const MeasureCase& c : measureCases) {
        SCOPED_TRACE(c.name);
        DrawBudget budget;
        budget.startLevel("measured");
        // The first frame: at the ceiling, whole (within the total as well: one kind at a time).
        const int64_t cost = budget.costOf(c.kind, c.pixels);
        const int fitTotal = cost > 0 ? int(DrawBudget::frameCost * DrawBudget::costParts / cost) : c.requests;
        const int first = frame(budget, c.kind, c.requests, c.pixels);
        EXPECT_EQ(first, std::min(c.requests, fitTotal));
        std::string printed;
        int drawn = first;
        // Each frame costs its share of costFactor bounds: it shrinks to fit, then holds.
        for (int i = 0; i < 6; i++) {
            budget.endFrame(c.costFactor * DrawBudget::drawSeconds * double(drawn) / double(c.requests));
            printed += printedBy([&] { drawn = frame(budget, c.kind, c.requests, c.pixels); });
        }
        const double cut = c.costFactor * double(drawn) / double(c.requests);
        EXPECT_LT(drawn, first);
        EXPECT_LE(cut, 1.0) << drawn;
        // Never below the floor.
        EXPECT_GE(budget.pixelsTaken(c.kind) + c.pixels, limitOf(c.kind).floorViews * window);
        // Those refused are the last asked, the farthest: every request past the drawn ones.
        EXPECT_EQ(budget.drawsTaken(c.kind), drawn);
        EXPECT_EQ(printed.find("Drawing budget: level measured's frames cost "), 0u) << printed;
        const std::string farthest = std::string("its farthest ") + limitOf(c.kind).name + " are not drawn";
        EXPECT_NE(printed.find(farthest), std::string::npos) << printed;
        // The level's frames turn cheap (the player looks away): the bounds grow back to the ceiling.
        for (int i = 0; i < 8; i++) {
            budget.endFrame(0.1 * DrawBudget::drawSeconds);
            frame(budget, c.kind, 1, c.pixels);
        }
        EXPECT_EQ(budget.scale(), 1.0);
        EXPECT_EQ(frame(budget, c.kind, c.requests, c.pixels), first);
    }
}

TEST(DrawBudgetMeasure, aFrameNearTheBoundHoldsAndACheapOneIsNeverCut)
{
    DrawBudget budget;
    budget.startLevel("near");
    const int requests = int(limitOf(DrawKind::Shapes).ceilingViews);
    frame(budget, DrawKind::Shapes, requests, window);
    budget.endFrame(2.0 * DrawBudget::drawSeconds);
    const double cut = budget.scale();
    EXPECT_LT(cut, 1.0);
    // Between growBelow and the bound: held, frame after frame.
    for (double share : {0.95, DrawBudget::growBelow + 0.01, 1.0}) {
        frame(budget, DrawKind::Shapes, requests, window);
        budget.endFrame(share * DrawBudget::drawSeconds);
        EXPECT_EQ(budget.scale(), cut) << share;
    }
    // A level whose frames cost little is drawn at the ceiling however much it asks within it.
    DrawBudget cheap;
    cheap.startLevel("cheap");
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(frame(cheap, DrawKind::Shapes, requests, window), requests);
        cheap.endFrame(0.5 * DrawBudget::drawSeconds);
    }
    EXPECT_EQ(cheap.refused(DrawKind::Shapes), 0);
    // No measure at all (the editor's view): the ceiling.
    DrawBudget unmeasured;
    EXPECT_EQ(unmeasured.scale(), 1.0);
    // A new level starts at the ceiling again.
    budget.startLevel("next");
    EXPECT_EQ(budget.scale(), 1.0);
}

TEST(DrawBudgetMeasure, theCeilingRefusesAFirstFramePastItWithItsOwnWords)
{
    DrawBudget budget;
    budget.startLevel("huge");
    const int64_t ceiling = limitOf(DrawKind::Shapes).ceilingViews;
    std::string printed;
    int drawn = 0;
    printed = printedBy([&] { drawn = frame(budget, DrawKind::Shapes, int(ceiling) + 10, window); });
    EXPECT_EQ(drawn, int(ceiling));
    EXPECT_EQ(budget.refused(DrawKind::Shapes), 10);
    EXPECT_EQ(printed, "Drawing budget: level huge asked a frame for more shapes than 16384 draws over " +
                           std::to_string(ceiling) + " views of pixel steps (" +
                           TString::fromSeconds(double(ceiling + 1), TString::Rounding::Up).c_str() +
                           " views of pixel steps); the shapes that do not fit are not drawn\n");
}

// A request covers pixels of the render size; every world kind counts views of the window: at a quarter
// scale the same content is charged a sixteenth, so a lower scale never draws less of any kind.
TEST(DrawBudgetMeasure, aLowerRenderScaleNeverAllowsLess)
{
    const DrawKind kinds[] = {DrawKind::Lights, DrawKind::Sprites, DrawKind::Particles, DrawKind::Outlines,
                              DrawKind::Shapes, DrawKind::Water, DrawKind::Ropes, DrawKind::Traces};
    for (DrawKind kind : kinds) {
        SCOPED_TRACE(limitOf(kind).name);
        int last = 0;
        for (int64_t divisor : {1, 4, 16}) {
            DrawBudget budget;
            budget.startLevel("scale");
            const int64_t render = window / divisor;
            // Each request over the whole render target.
            int drawn = 0;
            printedBy([&] { drawn = frame(budget, kind, 1000, render, render); });
            EXPECT_GE(drawn, last) << divisor;
            EXPECT_EQ(budget.pixelLimit(kind), limitOf(kind).ceilingViews * window);
            last = drawn;
        }
    }
}

} // namespace
