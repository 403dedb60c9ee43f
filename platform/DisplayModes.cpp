/*
 * Turns the primary screen's size and SDL's mode list into the three lists of window sizes, and
 * answers lookups by list and index. The lookups go through builtLists, which fills the shared
 * lists on first use. buildDisplayModeLists does the choosing from plain numbers and touches
 * neither SDL nor the globals; SDL is asked only between startVideoSystem and stopVideoSystem.
 */
#include "platform/DisplayModes.h"

#include "core/system/Assert.h"
#include "core/containers/TArray.h"
#include "platform/VideoSystem.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace {

DisplayModeLists g_displayModes = {};
bool g_displayModesBuilt = false;

bool isKeptRefresh(int refresh)
{
    return refresh == 59 || refresh == 60;
}

float aspectDistance(const DisplayMode& mode, float aspect)
{
    return std::fabs(static_cast<float>(mode.width) / static_cast<float>(mode.height) - aspect);
}

void appendMode(DisplayModeLists& lists, int list, int width, int height, int refresh)
{
    // Callers stay within the size: list 0 is filled under a check of the count, list 1 gets at
    // most 4 entries and list 2 gets one.
    TASSERT(lists.counts[list] < DisplayModeListSize);
    lists.modes[list][lists.counts[list]++] = DisplayMode{width, height, refresh};
}

const DisplayModeLists& builtLists()
{
    if (!g_displayModesBuilt)
        buildDisplayModes();
    return g_displayModes;
}

bool isListIndex(int mode)
{
    return mode >= 0 && mode < DisplayModeListCount;
}

} // namespace

void buildDisplayModeLists(int screenWidth, int screenHeight, const DisplayMode* modes, int modeCount,
                           DisplayModeLists& lists)
{
    lists = {};
    const float width = static_cast<float>(screenWidth);
    const float height = static_cast<float>(screenHeight);
    const float aspect = screenHeight > 0 ? width / height : 0.0f;

    // One entry per height, in the order the heights first appear.
    TArray<DisplayMode, 64> heights;
    for (int i = 0; i < modeCount; i++) {
        const DisplayMode& mode = modes[i];
        // The height test comes first, so the division in aspectDistance never meets a height of
        // 0.
        if (mode.height < 720 || aspectDistance(mode, aspect) >= 0.01f)
            continue;
        const DisplayMode kept = {mode.width, mode.height, isKeptRefresh(mode.refresh) ? mode.refresh : 0};
        DisplayMode* stored = nullptr;
        for (DisplayMode& entry : heights) {
            if (entry.height == kept.height)
                stored = &entry;
        }
        // A height kept at 0 or 59 Hz gives way to a later 60 Hz mode; one kept at 60 yields only
        // to a closer aspect.
        if (!stored) {
            heights.append(kept);
        } else if ((isKeptRefresh(kept.refresh) && stored->refresh != 60)
                   || aspectDistance(kept, aspect) < aspectDistance(*stored, aspect)) {
            *stored = kept;
        }
    }
    // Ascending order lets the loop below walk back from the tallest; beyond 12 heights the
    // shortest are dropped.
    std::sort(heights.begin(), heights.end(),
              [](const DisplayMode& a, const DisplayMode& b) { return a.height < b.height; });

    for (int i = heights.count() - 1; i >= 0 && lists.counts[0] < DisplayModeListSize; i--)
        appendMode(lists, 0, heights[i].width, heights[i].height, heights[i].refresh);

    // A 1920 x 1080 screen gives 1920 - 213.3, cut to 1706, by 960: the width shrinks with the
    // height to hold the aspect.
    appendMode(lists, 1, static_cast<int>(width - aspect * 120.0f), screenHeight - 120, 0);
    if (screenWidth > 1920 && screenHeight > 1080)
        appendMode(lists, 1, 1920, 1080, 0);
    if (screenWidth > 1600 && screenHeight > 900)
        appendMode(lists, 1, 1600, 900, 0);
    if (screenWidth > 1280 && screenHeight > 720)
        appendMode(lists, 1, 1280, 720, 0);

    appendMode(lists, 2, screenWidth, screenHeight, 0);
}

bool buildDisplayModes()
{
    // Set before anything can fail, so a failed build is not tried again at each lookup; the lists
    // then stay empty.
    g_displayModesBuilt = true;
    g_displayModes = {};
    if (!startVideoSystem())
        return false;
    SDL_DisplayMode desktop;
    const bool known = SDL_GetDesktopDisplayMode(0, &desktop) == 0;
    if (known) {
        TArray<DisplayMode, 64> modes;
        const int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; i++) {
            SDL_DisplayMode mode;
            if (SDL_GetDisplayMode(0, i, &mode) == 0)
                modes.append(DisplayMode{mode.w, mode.h, mode.refresh_rate});
        }
        buildDisplayModeLists(desktop.w, desktop.h, modes.data(), modes.count(), g_displayModes);
    }
    stopVideoSystem();
    return known;
}

const DisplayModeLists& getDisplayModeLists()
{
    return builtLists();
}

int getDisplayResolutionCount(int mode)
{
    const DisplayModeLists& lists = builtLists();
    return isListIndex(mode) ? lists.counts[mode] : 0;
}

void getDisplayResolution(int mode, int index, int* width, int* height)
{
    TASSERT(width && height);
    const DisplayModeLists& lists = builtLists();
    *width = 0;
    *height = 0;
    if (!isListIndex(mode) || lists.counts[mode] == 0)
        return;
    // The return above leaves at least one entry, which clamp needs; index 9 in a list of 4 gives
    // entry 3.
    const int clamped = std::clamp(index, 0, lists.counts[mode] - 1);
    *width = lists.modes[mode][clamped].width;
    *height = lists.modes[mode][clamped].height;
}

void getScreenSize(int* width, int* height)
{
    TASSERT(width && height);
    *width = 0;
    *height = 0;
    if (!startVideoSystem())
        return;
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
        *width = desktop.w;
        *height = desktop.h;
    }
    stopVideoSystem();
}
