// tests/support/VirtualScreen.h
// A virtual X server (Xvfb) of a test's own: a window test on it sees no other test's windows, keyboard
// focus or pointer grab, whatever runs beside it, and gets the screen size it asks for. DISPLAY names
// the server while the object lives.
// It also keeps Mesa's software rasteriser in the thread that draws, for every context made after it
// (unless the environment says otherwise): llvmpipe starts a rasteriser thread and a compute thread per
// processor, and its shader cache a writer thread. LeakSanitizer stops every thread of the process with
// a tracer at exit, and on a busy machine driver threads still ending there crashed the tracer ("Tracer
// caught signal 11") after a passing test. Without them a test process ends with its main thread alone,
// and its results cannot depend on the processor count or on what an earlier run left in the cache.
#pragma once
#include <string>
#include <sys/types.h>

class VirtualScreen
{
public:
    // Starts the server and waits until it accepts clients; see isRunning.
    VirtualScreen(int width, int height);
    // Stops the server and gives DISPLAY back its earlier value.
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

    bool isRunning() const { return !mDisplay.empty(); }
    // ":" and the display number.
    const std::string& display() const { return mDisplay; }

private:
    pid_t mPid = -1;
    std::string mDisplay;
    bool mHadDisplay = false;
    std::string mPreviousDisplay;
};
