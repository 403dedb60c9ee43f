// platform/TWindow.h
// The one window of the process with its OpenGL 3.3 core context, over SDL. It opens in one of three
// display modes (0 fullscreen, 1 window, 2 borderless) at a size picked by index from the lists of
// platform/DisplayModes.h, turns window-system events into calls on an Input, hides and captures the
// mouse for mouse look, and swaps the buffers. A display change destroys it and creates a new one.
// Exactly one window exists at a time. Threads: main thread only, which is also the OpenGL thread.
#pragma once

class Input;
struct TWindowEvent;
struct TWindowImpl;

// Pixels for the window's icon: width x height RGBA bytes, top row first. The caller reads the image.
struct WindowIcon
{
    const unsigned char* rgba;
    int width;
    int height;
};

class TWindow
{
public:
    TWindow();
    // Destroys the window: restores the display mode, releases the context and the window.
    ~TWindow();
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;

    // Opens the window in the given display mode with the list entry at resolution (clamped to the list)
    // and makes its OpenGL 3.3 core context current, with the OpenGL functions loaded. Any other mode
    // opens a 1280 x 720 window at (50, 50). When the fullscreen mode change fails the window opens at
    // (100, 100), 200 pixels smaller than the screen; with no fullscreen size of the screen's aspect it
    // takes the screen's size. icon may be null. On failure: the reason printed and shown in a box
    // captioned "ERROR", everything made so far released, false.
    bool create(int mode, int resolution, const char* title, const WindowIcon* icon);

    // Hands every waiting event to windowProc, then recentres the mouse while it is captured, at the
    // centre of the window's current size.
    void processMessages(Input* listener);

    // Capturing hides the cursor, keeps it in the window and recentres it after every processMessages,
    // so that only the movement counts. Nothing when the state is unchanged.
    void setMouseCaptured(bool captured);
    // The window has the keyboard focus.
    bool isActive() const;
    // The window was closed or the process was asked to quit.
    bool isQuitRequested() const;
    // Forgets the close request, for a caller that holds the close to ask first; a later close or quit
    // event requests it again.
    void cancelQuit();
    void swapBuffers();

    // The client size in pixels, following size changes.
    int getWidth() const { return mWidth; }
    int getHeight() const { return mHeight; }

    // Failures are always printed; with false they are not also shown in a box that waits for a click
    // (for runs that nobody watches).
    void setMessageBoxesShown(bool shown) { mMessageBoxesShown = shown; }

    // Counts the OpenGL contexts this process has made (0 before the first). GL names and bindings of one
    // context mean nothing in the next, so caches of them (the shader's current program) compare this.
    static unsigned int getContextSerial();

private:
    // Tests hand single events to windowProc through this seam (tests/support/WindowTestSeam.h).
    friend struct TWindowTestSeam;

    // Handles one event: size, focus and close events of this window change it (those of an earlier
    // window are ignored); keyboard, text, mouse and wheel events reach listener (which may be null) as
    // the Input codes. TWindowEvent wraps the window system's own event in TWindow.cpp, so that no header
    // above platform/ sees that system's types.
    void windowProc(const TWindowEvent& event, Input* listener);
    bool createImpl(int mode, int resolution, const char* title, const WindowIcon* icon);

    int mWidth = 0;
    int mHeight = 0;
    TWindowImpl* mImpl = nullptr;
    bool mMessageBoxesShown = true;
};
