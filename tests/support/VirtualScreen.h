// tests/support/VirtualScreen.h
// A virtual X server (Xvfb) of a test's own: a window test on it sees no other test's windows, keyboard
// focus or pointer grab, whatever runs beside it, and gets the screen size it asks for. DISPLAY names
// the server while the object lives. Only the OpenGL group's tests may start one: outside it
// (BROKVALE_HEADLESS_TEST set) the process ends, saying why, and the test fails.
#pragma once
#include <string>
#include <sys/types.h>

class VirtualScreen
{
public:
    // The screen of the play tests whose frames are many and costly and whose checks do not depend on the
    // window's size (the interface places its buttons in 1920 x 1080 units, the drawing budget counts views
    // of the window's pixels): its first window size is 640 x 360, and borderless the window is the screen.
    static constexpr int smallWidth = 854, smallHeight = 480;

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
