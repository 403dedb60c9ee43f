// game/Application.h
// One run of the game from window to shutdown, and the entry point that repeats runs after a display
// change. A run builds the background file reader, the window, the live input, the device and the Game,
// then passes through the main loop until the window closes, the Game quits or a display change asks for
// a new window; shutdown joins the threads and closes the window, which restores the display mode.
// Threads: main thread.
#pragma once

class DefaultDevice;
class Game;
class Input;
class RandomFileReader;
class TWindow;
struct DisplayMode;

// The fullscreen size index when "options.xml" gives none: the first 1920 x 1080 of the list, else the
// entry whose pixel count is nearest to 1920 × 1080 and less than twice it (the earliest of equals), else 0.
int chooseDefaultResolution(const DisplayMode* modes, int count);
// g_displayMode and g_displayResolution from "options.xml" in the user folder (a missing key reads 0);
// without a usable file, fullscreen at chooseDefaultResolution of modes, which are then saved to the file.
void loadDisplayOptions(const DisplayMode* modes, int count);

class Application
{
public:
    Application() = default;
    // Shuts down what start built.
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Starts the reader, opens the window in g_displayMode and g_displayResolution, prints
    // "Starting up in resolution: WxH" and builds the input, the device and the Game. False, with the
    // reason printed and everything released, when the window cannot be opened: no Game is made.
    bool start();
    // The loop goes on while the window is open, no display change waits and the Game has not quit.
    bool isRunning() const;
    // One pass: the frame and the swap while the window is active, else the mouse released, the input
    // forgotten and a 30 ms sleep; then the window's events into the live input. A close of the window
    // while the editor holds unsaved changes is held for the Game's question (Game::holdsQuit).
    void runPass();
    // Stops and joins the reader, deletes the Game, the device and the input, and closes the window.
    void shutdown();

    Game* game = nullptr;
    TWindow* window = nullptr;
    Input* input = nullptr;
    DefaultDevice* device = nullptr;
    RandomFileReader* reader = nullptr;
};

// The whole process: starts the video system, reads the display options, then runs the application again
// after each display change. 0 when it ended normally, 1 when no window could be opened.
int runGame();
