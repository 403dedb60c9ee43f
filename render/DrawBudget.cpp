#include "render/DrawBudget.h"

#include "core/system/Print.h"

namespace {

// Until a frame says its window's size: a 1920 x 1080 window.
constexpr int64_t defaultViewPixels = int64_t(1920) * 1080;

} // namespace

// Each several times what the first level, the levels of many models and the game's own effects ask of a
// frame (at most a few dozen lights over about four views, a few hundred sprites and particles over a view
// or two), and far below what a level can ask: a light is a draw over its volume in the light pass and
// again in the fog pass, with a ray through the occupancy volume for each pixel, so that lights cost the
// most pixel for pixel.
const DrawBudget::Limit DrawBudget::limits[int(DrawKind::Count)] = {
    {"lights", 1024, 48},
    {"sprites", 10000, 64},
    {"particles", 131072, 64},
    {"outlines", 1024, 16},
    {"interface draws", 4096, 64},
};

void DrawBudget::begin(DrawKind kind, int64_t viewPixels)
{
    Count& count = mKinds[int(kind)];
    count.draws = 0;
    count.pixels = 0;
    count.spent = false;
    mViewPixels[int(kind)] = viewPixels > 0 ? viewPixels : defaultViewPixels;
}

void DrawBudget::beginWorld(int64_t viewPixels)
{
    for (int kind = 0; kind < int(DrawKind::Count); kind++) {
        if (DrawKind(kind) != DrawKind::Interface)
            begin(DrawKind(kind), viewPixels);
    }
}

void DrawBudget::beginInterfaces(int64_t viewPixels)
{
    begin(DrawKind::Interface, viewPixels);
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
                  int(limit.draws) + " draws over " + int(limit.views) +
                  " views of pixels; the rest of such a frame's " + limit.name + " are not drawn\n");
    }
    return false;
}
