#include "render/DrawBudget.h"

#include "core/system/Print.h"

#include <algorithm>

namespace {

// Until a frame says its window's size: a 1920 x 1080 window. The least view of the kinds that count
// screens' pictures and their effects.
constexpr int64_t defaultViewPixels = int64_t(1920) * 1080;

} // namespace

// Far above what the first level asks at its spawn point (one light over the whole view) and what the game's
// own effects ask of a frame (a fire's few lights, a tool's flash, the outline of a held body), and far
// below what a level can ask for. Lights cost the most pixel for pixel: each is a draw over its volume in
// the light pass and again in the fog pass, with a ray through the occupancy volume for every pixel. Their
// budget holds a room of eight lamps of 2.5 m a few metres ahead (each charged the square about its
// volume's sphere: about half a view). The smoke of a fire seen from within lies over the view many times,
// so the particles' pixels are the most.
// A voxel shape is charged each pixel its box covers (its corners projected and cut to the view) times the
// steps its rays may take through the box from the eye (VisibleLists::shapeCost): a thin ground costs a
// few steps however wide it is, and a shape the camera stands within no more than its box's reach. It is
// counted at the window's size whatever the render scale, so that a level shows the same shapes at every
// scale. The first level seen from its spawn point asks about 10 views of such pixel steps, a level of
// 320 of the game's models spread before the player about 9, a ground of 1024 x 2 x 1024 voxels under two
// hundred models at most 48 (from its edge), a terrain of sixteen tiles of 256 x 4 x 256 at most 13: the
// budget holds a third more than the most of these. A plate of 64 x 64 x 1 voxels filling the view costs
// a few, so a pile of such plates at one spot is drawn some twenty deep (on llvmpipe a hidden plate still
// runs its program over its pixels; a driver that tests depth before the program runs, as conservative
// depth lets it, makes a plate hidden behind another cheap: Renderer::drawVoxels). Water
// surfaces are charged for each of their draws (from above and from below the surface); a level rarely
// shows more than a lake or two, each within a view. A rope is charged the box of its points.
// An interface blur costs far more a pixel than any draw: each of its two passes reads up to 65 texels for
// every pixel of its target, and on llvmpipe a full-strength blur of a 1920 x 1080 target takes about 5 s
// of processor time (all threads, a busy machine), one of 4096 x 4096 about 42 s. Its pixels are the
// passes' reads and writes (Hud::blurPixels), and the budget holds one full-strength blur of a 1024 x 1024
// screen or one of strength 1 over a 1920 x 1080 interface, and refuses a blur of the largest screen
// whole. Clearing a picture of 4096 x 4096 takes about 0.06 s: the screens' budget holds three of them, or
// two hundred of the default 640 x 480.
// A ray through the occupancy volume (the sun's shadow and fog, a light's shadow, the samples of its
// fog) walks the volume's levels, a pass at a time: half a texel a pass near matter, longer in the open,
// and half a texel for its whole length among thin matter (a field of one-voxel columns), where a ray
// never meets what it walks beside. It is charged two passes a texel of its length (which the volume's
// extent bounds) and eight to climb and descend the levels, and its walk stops there
// (Renderer::traceSteps), so the charge is all the work its pixel may do, whatever the level holds. With
// the game's texels of 0.2 m the first level asks 498 views of such passes at High (its sun of 16 m over
// the view and its fog over a quarter of it, 210; its lamp of 22 m and its fog, 288), a sun of 32 m with
// four lights of 8 m over the whole view about 850: the budget holds those, and a sun that asks more is
// traced as far as the budget lets it. Walked to the last pass, as among the columns, a view of passes
// takes about 5 ms of processor time on llvmpipe (a busy 8-core machine), so the whole budget about 5 s.
// What a view of each kind costs of the frame's total, in views of a plain textured fill (a sprite's), as
// measured in the whole game on llvmpipe at High and full scale in a window of 1280 x 720, where a view of
// plain fill takes about 0.016 s of processor time (at quality 1 and a quarter scale, a sixteenth of that):
// a view of lights about sixteen (their volume and fog programs, 0.25 s), a view of outlines by the square
// about each shape's box's sphere about eight (a march through the volume, where nothing hidden is
// skipped, 0.13 s), a view of shapes' pixel steps about three (a pile of plates at one spot, 6.4 s for 128
// views), a view of water two; a view of particles by the square about each billboard's
// sphere less than one, charged one. Each kind alone at its bound fits the total, which its own bound
// refuses first. The total of 192 such views costs about 3 s at High, where the first level's whole frame
// costs about 1.4 s, and about 0.2 s at quality 1 and a quarter scale, where it costs about 0.16 s: a level
// at every kind's bound at once costs a few of the first level's frames. The first level asks about 46 of
// them (its lamp over the view, 16; its shapes, 30), a ground seen from its edge 144, a room of eight lamps
// with fires burning, their smoke, an explosion, outlined items and sprites (GlLevelDrawBudgetTest) about
// 130. Traces have their own budget and are not charged to the total, nor are the interface kinds, which
// the game begins apart.
const DrawBudget::Limit DrawBudget::limits[int(DrawKind::Count)] = {
    {"lights", 1024, 8, 16},
    {"sprites", 10000, 64, 1},
    {"particles", 131072, 128, 1},
    {"outlines", 1024, 16, 8},
    {"interface draws", 4096, 64, 0},
    {"shapes", 16384, 64, 3, "views of pixel steps"},
    {"water surfaces", 64, 8, 2},
    {"ropes", 1024, 64, 1},
    {"interface blurs", 256, 72, 0},
    {"screen pictures", 256, 32, 0},
    {"traces", 4096, 1024, 0, "views of trace steps"},
};

const int64_t DrawBudget::frameCost = 192;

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
    for (int kind = 0; kind < int(DrawKind::Count); kind++) {
        if (!isInterfaceKind(DrawKind(kind)))
            begin(DrawKind(kind), DrawKind(kind) == DrawKind::Shapes ? windowPixels : renderPixels);
    }
    mCostTaken = 0;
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
    for (Count& count : mKinds)
        count.refused = 0;
}

int64_t DrawBudget::viewPixels(DrawKind kind) const
{
    return mViewPixels[int(kind)] > 0 ? mViewPixels[int(kind)] : defaultViewPixels;
}

int64_t DrawBudget::pixelLimit(DrawKind kind) const
{
    return limits[int(kind)].views * viewPixels(kind);
}

int64_t DrawBudget::costOf(DrawKind kind, int64_t pixels) const
{
    const int64_t view = viewPixels(kind);
    // Past the kind's own bound a request fits neither way: held there, the product cannot overflow.
    const int64_t counted = std::clamp<int64_t>(pixels, 0, pixelLimit(kind) + 1);
    return (counted * limits[int(kind)].cost * costParts + view - 1) / view;
}

bool DrawBudget::fitsKind(DrawKind kind, int64_t pixels) const
{
    const Count& count = mKinds[int(kind)];
    return count.draws < limits[int(kind)].draws && pixels <= pixelLimit(kind) - count.pixels;
}

bool DrawBudget::fitsTotal(DrawKind kind, int64_t pixels) const
{
    return costOf(kind, pixels) <= frameCost * costParts - mCostTaken;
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
    refuse(kind, covered, refuseAlone, kindFits);
    return false;
}

void DrawBudget::refuse(DrawKind kind, int64_t pixels, bool alone, bool overTotal)
{
    Count& count = mKinds[int(kind)];
    const Limit& limit = limits[int(kind)];
    count.refused++;
    if (mLinePrinted)
        return;
    mLinePrinted = true;
    // What the frame asked of the kind by this request, rounded up, against the bound, rounded down, as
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
                  int(limit.draws) + " draws over " + int(limit.views) + " " + limit.unit + " (" + asked + rest;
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
