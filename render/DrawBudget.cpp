#include "render/DrawBudget.h"

#include "core/system/BuildChecks.h"
#include "core/system/Print.h"

#include <algorithm>

namespace {

// Until a frame says its window's size: a 1920 x 1080 window. The least view of the kinds that count
// screens' pictures and their effects.
constexpr int64_t defaultViewPixels = int64_t(1920) * 1080;

} // namespace

// The calibrations, one row a kind (docs/limits.md mirrors this table row for row). A world kind's floor is
// about what it held before the frames were measured, far above the first level's and the player's own
// effects'; its ceiling, a level's first frame's bound, a few times that. Views are of the window's pixels
// (shapes: of pixel steps, the pixels of a box times the steps of its march; traces: of trace passes). A
// view's cost is in views of a plain textured fill, measured on llvmpipe at High and full scale in a window
// of 1280 x 720, where a view of plain fill takes about 0.016 s of processor time. Interface kinds are not
// measured (floor = ceiling); blurs count the texels their passes read (a full-strength blur of 1920 x 1080
// takes about 5 s on llvmpipe), screens their pictures' pixels.
const DrawBudget::Limit DrawBudget::limits[int(DrawKind::Count)] = {
    //  name               draws  floor ceiling cost  unit
    {"lights",             1024,     8,    24,  16},  // volume and fog programs over each light's square
    {"sprites",           10000,    64,   192,   1},
    {"particles",        131072,   128,   768,   1},  // two bombs' smoke at the eye lies over it hundreds of times
    {"outlines",           1024,    16,    48,   8},  // a march through the volume over each box's square
    {"interface draws",    4096,    64,    64,   0},
    {"shapes",            16384,    64,   192,   3, "views of pixel steps"},  // a hill seen from above: 166
    {"water surfaces",       64,     8,    24,   2},
    {"ropes",              1024,    64,   192,   1},
    {"interface blurs",     256,    72,    72,   0},
    {"screen pictures",     256,    32,    32,   0},
    {"traces",             4096,  1024,  3072,   0, "views of trace steps"},  // the lights' ceiling's rays too
};

// The world's kinds together, in views of plain fill: 192 cost about 3 s of processor time at High and full
// scale in 1280 x 720, where the first level's frame costs about 1.4 s.
const int64_t DrawBudget::frameCostFloor = 192;
const int64_t DrawBudget::frameCost = 1024;

// The measure's rules. drawSeconds: a frame whose drawing took more processor time shrinks the scale to
// what the frame used times landAt x drawSeconds over what it took (never below the least floor's share);
// under growBelow of it the scale grows by landAt x drawSeconds over what it took, at most growAtMost times a
// frame, up to 1; between them it holds, so that a frame near the bound does not flicker. A build with
// checks (assertions, AddressSanitizer) draws the same frames with a slower main thread.
namespace {

constexpr double landAt = 0.8;
constexpr double growAtMost = 2.0;

} // namespace

const double DrawBudget::drawSeconds = checkedBuild ? 18.0 : 6.0;
const double DrawBudget::growBelow = 0.6;

void DrawBudget::begin(DrawKind kind, int64_t viewPixels)
{
    Count& count = mKinds[int(kind)];
    count.draws = 0;
    count.pixels = 0;
    count.spent = false;
    mViewPixels[int(kind)] = viewPixels > 0 ? viewPixels : defaultViewPixels;
}

bool DrawBudget::isInterfaceKind(DrawKind kind)
{
    return kind == DrawKind::Interface || kind == DrawKind::Effects || kind == DrawKind::Screens;
}

void DrawBudget::beginWorld(int64_t windowPixels, int64_t renderPixels)
{
    // A request covers pixels of the render size; every world kind counts views of the window's, so that a
    // lower render scale is charged less of the same bound.
    (void)renderPixels;
    for (int kind = 0; kind < int(DrawKind::Count); kind++) {
        if (!isInterfaceKind(DrawKind(kind)))
            begin(DrawKind(kind), windowPixels);
    }
    mCostTaken = 0;
}

void DrawBudget::endFrame(double seconds)
{
    if (!(seconds >= 0.0) || seconds > 1e9)
        return;
    mMeasuredSeconds = seconds;
    // The least scale that matters: below every kind's floor's share of its ceiling nothing changes.
    double least = double(frameCostFloor) / double(frameCost);
    for (int kind = 0; kind < int(DrawKind::Count); kind++) {
        if (measured(DrawKind(kind)))
            least = std::min(least, double(limits[kind].floorViews) / double(limits[kind].ceilingViews));
    }
    if (seconds > drawSeconds) {
        // What the frame used, as a share of the ceilings: the scale at which it would still have fitted.
        double used = double(mCostTaken) / double(frameCost * costParts);
        for (int kind = 0; kind < int(DrawKind::Count); kind++) {
            if (measured(DrawKind(kind)))
                used = std::max(used, double(mKinds[kind].pixels) / double(pixelCeiling(DrawKind(kind))));
        }
        mScale = std::clamp(used * landAt * drawSeconds / seconds, least, mScale);
        mOverSeconds = seconds;
    } else if (seconds < growBelow * drawSeconds) {
        const double grow = seconds > 0.0 ? std::min(growAtMost, landAt * drawSeconds / seconds) : growAtMost;
        mScale = std::clamp(mScale * grow, least, 1.0);
    }
}

void DrawBudget::beginInterfaces(int64_t viewPixels)
{
    begin(DrawKind::Interface, viewPixels);
    // A screen's picture costs what its resolution costs in any window.
    const int64_t leastView = std::max(viewPixels, defaultViewPixels);
    begin(DrawKind::Effects, leastView);
    begin(DrawKind::Screens, leastView);
}

void DrawBudget::startLevel(const TString& levelId)
{
    mLevelId = levelId;
    mLinePrinted = false;
    mNotice = TString();
    mScale = 1.0;
    mOverSeconds = 0.0;
    for (Count& count : mKinds)
        count.refused = 0;
}

int64_t DrawBudget::viewPixels(DrawKind kind) const
{
    return mViewPixels[int(kind)] > 0 ? mViewPixels[int(kind)] : defaultViewPixels;
}

int64_t DrawBudget::pixelCeiling(DrawKind kind) const
{
    return limits[int(kind)].ceilingViews * viewPixels(kind);
}

int64_t DrawBudget::pixelLimit(DrawKind kind) const
{
    const Limit& limit = limits[int(kind)];
    if (!measured(kind) || mScale >= 1.0)
        return pixelCeiling(kind);
    const double views = std::max(double(limit.floorViews), mScale * double(limit.ceilingViews));
    return int64_t(views * double(viewPixels(kind)));
}

int64_t DrawBudget::costLimit() const
{
    if (mScale >= 1.0)
        return frameCost * costParts;
    return int64_t(std::max(double(frameCostFloor), mScale * double(frameCost)) * double(costParts));
}

int64_t DrawBudget::costOf(DrawKind kind, int64_t pixels) const
{
    const int64_t view = viewPixels(kind);
    // Past the kind's ceiling a request fits neither way: held there, the product cannot overflow.
    const int64_t counted = std::clamp<int64_t>(pixels, 0, pixelCeiling(kind) + 1);
    return (counted * limits[int(kind)].cost * costParts + view - 1) / view;
}

bool DrawBudget::fitsKind(DrawKind kind, int64_t pixels, bool atCeiling) const
{
    const Count& count = mKinds[int(kind)];
    const int64_t limit = atCeiling ? pixelCeiling(kind) : pixelLimit(kind);
    return count.draws < limits[int(kind)].draws && pixels <= limit - count.pixels;
}

bool DrawBudget::fitsTotal(DrawKind kind, int64_t pixels, bool atCeiling) const
{
    return costOf(kind, pixels) <= (atCeiling ? frameCost * costParts : costLimit()) - mCostTaken;
}

bool DrawBudget::fits(DrawKind kind, int64_t pixels) const
{
    return fitsKind(kind, pixels) && fitsTotal(kind, pixels);
}

bool DrawBudget::take(DrawKind kind, int64_t pixels)
{
    return charge(kind, pixels, false);
}

bool DrawBudget::takeIfFits(DrawKind kind, int64_t pixels)
{
    return charge(kind, pixels, true);
}

bool DrawBudget::charge(DrawKind kind, int64_t pixels, bool refuseAlone)
{
    Count& count = mKinds[int(kind)];
    const int64_t covered = pixels > 0 ? pixels : 0;
    const bool kindFits = fitsKind(kind, covered);
    if (!count.spent && kindFits && fitsTotal(kind, covered)) {
        count.draws++;
        count.pixels += covered;
        mCostTaken += costOf(kind, covered);
        return true;
    }
    // A refusal ends the kind's frame, unless it refuses this request alone; past the draws nothing more
    // fits this frame either way.
    if (!refuseAlone || count.draws >= limits[int(kind)].draws)
        count.spent = true;
    // The measure's cut when the ceilings would have taken it.
    const bool byMeasure = fitsKind(kind, covered, true) && fitsTotal(kind, covered, true);
    refuse(kind, covered, refuseAlone, kindFits, byMeasure);
    return false;
}

void DrawBudget::refuse(DrawKind kind, int64_t pixels, bool alone, bool overTotal, bool byMeasure)
{
    Count& count = mKinds[int(kind)];
    const Limit& limit = limits[int(kind)];
    count.refused++;
    if (mLinePrinted)
        return;
    mLinePrinted = true;
    if (byMeasure) {
        // What the frames really cost, rounded up, against the bound, rounded down, as the nets' lines say it.
        const TString cost = TString::fromSeconds(mOverSeconds, TString::Rounding::Up);
        const TString bound = TString::fromSeconds(drawSeconds, TString::Rounding::Down);
        mNotice = TString("Drawing budget: level ") + mLevelId + "'s frames cost " + cost +
                  " s of processor time to draw, more than " + bound + " s: its farthest " + limit.name +
                  " are not drawn";
        printText(mNotice + "\n");
        return;
    }
    // What the frame asked of the kind by this request, rounded up, against the ceiling, rounded down, as
    // the nets' lines give theirs (to the hundredth).
    const double view = double(viewPixels(kind));
    const double askedViews = double(count.pixels + pixels) / view;
    const TString asked = count.draws >= limit.draws
                              ? TString() + (long long)(count.draws + 1) + " draws"
                              : TString::fromSeconds(askedViews, TString::Rounding::Up) + " " + limit.unit;
    const TString rest = alone ? TString("); the ") + limit.name + " that do not fit are not drawn"
                               : TString("); the rest of such a frame's ") + limit.name + " are not drawn";
    if (overTotal) {
        const double askedCost = double(mCostTaken + costOf(kind, pixels)) / double(costParts);
        mNotice = TString("Drawing budget: level ") + mLevelId + " asked a frame for more drawing than " +
                  int(frameCost) + " views of plain fill, what all its kinds may cost together (" +
                  TString::fromSeconds(askedCost, TString::Rounding::Up) + " views with its " + limit.name + rest;
    } else {
        mNotice = TString("Drawing budget: level ") + mLevelId + " asked a frame for more " + limit.name + " than " +
                  int(limit.draws) + " draws over " + int(limit.ceilingViews) + " " + limit.unit + " (" + asked + rest;
    }
    printText(mNotice + "\n");
}

bool DrawBudget::takeNotice(TString& out)
{
    if (mNotice.length() == 0)
        return false;
    out = mNotice;
    mNotice = TString();
    return true;
}
