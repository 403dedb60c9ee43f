// platform/DisplayModes.h
// The three lists of window sizes the display options choose from by index: list 0 for fullscreen
// (the screen's own modes of its aspect, tallest first), list 1 for a window (the screen shrunk by 120
// lines, then 1920 x 1080, 1600 x 900 and 1280 x 720 when the screen is larger), list 2 for borderless
// (the screen). The process-wide lists are built from the primary screen on first use and are kept
// across window restarts. Threads: main thread only.
#pragma once

struct DisplayMode
{
    int width;
    int height;
    int refresh; // Hz: 59 or 60, or 0 for the driver's default
};

constexpr int DisplayModeListCount = 3;
constexpr int DisplayModeListSize = 12;

struct DisplayModeLists
{
    DisplayMode modes[DisplayModeListCount][DisplayModeListSize];
    int counts[DisplayModeListCount];
};

// Builds the lists from a screen of screenWidth x screenHeight and the display's modes, in the order
// the display reports them. Keeps modes at least 720 lines tall whose aspect is within 0.01 of the
// screen's, one per height: a later mode of a height replaces the kept one when it runs at 59 or 60 Hz
// and the kept one not at 60, or when its aspect is strictly closer to the screen's.
void buildDisplayModeLists(int screenWidth, int screenHeight, const DisplayMode* modes, int modeCount,
                           DisplayModeLists& lists);

// Builds the process-wide lists from the primary screen now (they are otherwise built on first use).
// False when the video system cannot tell the screen; the lists are then empty.
bool buildDisplayModes();

// The number of entries of a mode's list (0 fullscreen, 1 window, 2 borderless); 0 for another mode.
int getDisplayResolutionCount(int mode);
// Writes the size of entry index of the mode's list, the index clamped to the list; 0 x 0 for an empty
// list or another mode.
void getDisplayResolution(int mode, int index, int* width, int* height);
// The process-wide lists, built on first use.
const DisplayModeLists& getDisplayModeLists();
// The primary screen's size; 0 x 0 when the video system cannot tell it.
void getScreenSize(int* width, int* height);
