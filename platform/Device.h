// platform/Device.h
// The platform as the game sees it: the window's size, the display-mode lists, mouse capture, a
// requested display change (which makes the main body run again with the new window) and the four
// movement keys that suit the keyboard layout. DefaultDevice is the one implementation, over TWindow.
// Threads: main thread only.
#pragma once

class TWindow;

// The display request, kept across restarts of the main body: the entry point reads it, and clears
// g_restartRequested before each run; Device::setDisplay sets it. g_displayChanged is never cleared.
extern int g_displayMode;       // 0 fullscreen, 1 window, 2 borderless
extern int g_displayResolution; // index into that mode's list of sizes
extern bool g_restartRequested;
extern bool g_displayChanged;

class Device
{
public:
    virtual ~Device() = default;
    // The base versions do nothing and answer 0 or false.
    virtual void setMouseCaptured(bool captured);
    virtual int getWidth();
    virtual int getHeight();
    virtual int getResolutionCount(int mode);
    virtual void getResolution(int mode, int index, int* width, int* height);
    virtual void setDisplay(int mode, int resolution);
    virtual bool isDisplayChanged();

    // Key codes of Input for moving forward, back, left and right.
    int keyForward = 0;
    int keyBack = 0;
    int keyLeft = 0;
    int keyRight = 0;
};

// Answers where the key that types the lower-case letter sits on the keyboard, as a USB HID usage (the
// numbering of SDL's scancodes: 4 is the key left of "s" on a US keyboard), or 0 when no key types it.
using KeyPositionQuery = int (*)(int letter);

// The keyboard layout of the running system.
int queryKeyPosition(int letter);

class DefaultDevice : public Device
{
public:
    // Movement keys w, s, a, d; on an AZERTY layout (q, s, d and z typed by the keys that type a, s, d
    // and w on a US layout) z, s, q, d.
    explicit DefaultDevice(KeyPositionQuery keyPosition = queryKeyPosition);

    void setMouseCaptured(bool captured) override;
    int getWidth() override;
    int getHeight() override;
    int getResolutionCount(int mode) override;
    void getResolution(int mode, int index, int* width, int* height) override;
    // Asks for a new window in that mode and size: the main loop ends after its pass and runs again.
    void setDisplay(int mode, int resolution) override;
    bool isDisplayChanged() override;

    // Set by the main body right after construction; not owned.
    TWindow* window = nullptr;
};
