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
// the light pass and again in the fog pass, with a ray through the occupancy volume for every pixel. On a
// software renderer (Mesa's llvmpipe on two cores) a view of lights costs about 0.15 s, so their budget is
// a few views: 48 made frames of 8 s, 8 frames of 1.2-1.4 s. The smoke of a fire seen from within lies
// over the view many times, so the particles' pixels are the most.
// A voxel shape is charged each pixel of its box times the steps of its march (VisibleLists::marchSteps),
// a worst case that a solid shape seldom comes near, and at the window's size whatever the render scale,
// so that a level shows the same shapes at every scale: the first level seen from its spawn point asks
// 103.5 views of such pixel steps, its floor most of them; a level of 320 of the game's models spread
// before the player about 51. A plate of 64 x 64 x 1 voxels filling the view costs 24 (on llvmpipe about
// 0.17 s of processor time at render scale 100; a driver that tests depth before the program runs, as
// conservative depth lets it, makes a plate hidden behind another cheap: Renderer::drawVoxels). Water
// surfaces are charged for each of their draws (from above and from below the surface); a level rarely
// shows more than a lake or two, each within a view. A rope is charged the box of its points.
// An interface blur costs far more a pixel than any draw: each of its two passes reads up to 65 texels for
// every pixel of its target, and on llvmpipe a full-strength blur of a 1920 x 1080 target takes about 5 s
// of processor time (all threads, a busy machine), one of 4096 x 4096 about 42 s. Its pixels are the
// passes' reads and writes (Hud::blurPixels), and the budget holds one full-strength blur of a 1024 x 1024
// screen or one of strength 1 over a 1920 x 1080 interface, and refuses a blur of the largest screen
// whole. Clearing a picture of 4096 x 4096 takes about 0.06 s: the screens' budget holds three of them, or
// two hundred of the default 640 x 480.
const DrawBudget::Limit DrawBudget::limits[int(DrawKind::Count)] = {
    {"lights", 1024, 4},
    {"sprites", 10000, 64},
    {"particles", 131072, 256},
    {"outlines", 1024, 64},
    {"interface draws", 4096, 64},
    {"shapes", 16384, 256, "views of pixel steps"},
    {"water surfaces", 64, 8},
    {"ropes", 1024, 64},
    {"interface blurs", 256, 72},
    {"screen pictures", 256, 32},
};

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

void DrawBudget::beginWorld(int64_t viewPixels)
{
    for (int kind = 0; kind < int(DrawKind::Count); kind++) {
        if (!isInterfaceKind(DrawKind(kind)))
            begin(DrawKind(kind), viewPixels);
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
    for (Count& count : mKinds)
        count.refused = 0;
}

int64_t DrawBudget::pixelLimit(DrawKind kind) const
{
    const int64_t view = mViewPixels[int(kind)] > 0 ? mViewPixels[int(kind)] : defaultViewPixels;
    return limits[int(kind)].views * view;
}

bool DrawBudget::take(DrawKind kind, int64_t pixels)
{
    Count& count = mKinds[int(kind)];
    const Limit& limit = limits[int(kind)];
    const int64_t covered = pixels > 0 ? pixels : 0;
    if (!count.spent && count.draws < limit.draws && covered <= pixelLimit(kind) - count.pixels) {
        count.draws++;
        count.pixels += covered;
        return true;
    }
    count.spent = true;
    count.refused++;
    if (!mLinePrinted) {
        mLinePrinted = true;
        printText(TString("Drawing budget: level ") + mLevelId + " asked a frame for more " + limit.name + " than " +
                  int(limit.draws) + " draws over " + int(limit.views) + " " + limit.unit +
                  "; the rest of such a frame's " + limit.name + " are not drawn\n");
    }
    return false;
}
