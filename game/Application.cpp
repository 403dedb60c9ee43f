/*
 * Carries the process from display options to shutdown. runGame reads the options once, then
 * builds, runs and destroys one Application per pass of its loop, and goes round again while
 * g_restartRequested is set. Within a run, each pass shows the Game the input gathered by the pass
 * before and then collects the window's new events. The display globals outlive the Application,
 * which is how a new choice reaches the next window.
 */
#include "game/Application.h"

#include "core/data/Registry.h"
#include "core/files/DataPath.h"
#include "core/system/OperatingSystem.h"
#include "core/system/Print.h"
#include "game/Game.h"
#include "game/RandomFileReader.h"
#include "platform/Device.h"
#include "platform/DisplayModes.h"
#include "platform/Input.h"
#include "platform/TWindow.h"
#include "platform/VideoSystem.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int64_t FullHdPixels = 1920 * 1080;

} // namespace

int chooseDefaultResolution(const DisplayMode* modes, int count)
{
    // An exact match wins even when an earlier entry has the same pixel count in another shape.
    for (int i = 0; i < count; i++) {
        if (modes[i].width == 1920 && modes[i].height == 1080)
            return i;
    }
    // The reference starts as far away as 0 pixels, so only sizes below twice 1920 × 1080 qualify.
    int best = 0;
    int64_t bestDistance = FullHdPixels;
    for (int i = 0; i < count; i++) {
        // Widened to 64 bits before multiplying. 1920 × 1200 lies 230,400 pixels away and beats
        // 1680 × 1050 at 309,600.
        const int64_t distance = std::llabs(int64_t(modes[i].width) * modes[i].height - FullHdPixels);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

void loadDisplayOptions(const DisplayMode* modes, int count)
{
    const TString path = userPath(TString(), "options.xml");
    Registry registry;
    if (registry.load("options", path)) {
        // Held to the display modes and to the room of a size list; the window takes the nearest size its
        // mode's list holds.
        const int mode = registry.getInt("options.display.mode");
        const int resolution = registry.getInt("options.display.resolution");
        // Only the globals are corrected here; the file keeps its values, because this branch
        // returns before the save.
        g_displayMode = std::clamp(mode, 0, DisplayModeListCount - 1);
        g_displayResolution = std::clamp(resolution, 0, DisplayModeListSize - 1);
        if (g_displayMode != mode || g_displayResolution != resolution)
            printText(TString("Options out of range were changed: options.display.mode ") + mode + " -> " +
                      g_displayMode + ", options.display.resolution " + resolution + " -> " + g_displayResolution + "\n");
        return;
    }
    g_displayMode = 0;
    g_displayResolution = chooseDefaultResolution(modes, count);
    registry.setInt("options.display.mode", g_displayMode);
    registry.setInt("options.display.resolution", g_displayResolution);
    registry.save("options", path);
}

Application::~Application()
{
    // Harmless after a failed start, which has already shut down: shutdown leaves null pointers
    // behind.
    shutdown();
}

bool Application::start()
{
    reader = new RandomFileReader();
    reader->start();
    window = new TWindow();
    if (!window->create(g_displayMode, g_displayResolution, "Brokvale", nullptr)) {
        // The window printed its reason; without an OpenGL context there is no Game to build.
        printText("Error: Could not open the game window\n");
        shutdown();
        return false;
    }
    printText(TString("Starting up in resolution: ") + window->getWidth() + "x" + window->getHeight() + "\n");
    input = new Input();
    device = new DefaultDevice();
    device->window = window;
    game = new Game(device);
    return true;
}

bool Application::isRunning() const
{
    // game is tested first because window is null whenever game is.
    return game && !window->isQuitRequested() && !g_restartRequested && !game->quitRequested();
}

void Application::runPass()
{
    if (window->isActive()) {
        game->frame(*input);
        window->swapBuffers();
    } else {
        window->setMouseCaptured(false);
        input->clear();
        sleepMs(30);
    }
    // Must follow the frame, which reads this input, and precede processMessages, which fills it
    // for the next pass. Messages are handled while inactive too, so the window can become active
    // again.
    input->beginFrame();
    window->processMessages(input);
    input->updateKeyRepeat();
    // A close with unsaved changes in the editor waits for the answer to the Game's question.
    if (window->isQuitRequested() && game->holdsQuit())
        window->cancelQuit();
}

void Application::shutdown()
{
    // The thread stops before the Game goes, but the reader object is deleted last. The Game is
    // deleted while its device and window still exist.
    if (reader)
        reader->stopAndJoin();
    delete game;
    game = nullptr;
    delete device;
    device = nullptr;
    delete input;
    input = nullptr;
    delete window;  // restores the display mode
    window = nullptr;
    delete reader;
    reader = nullptr;
}

int runGame()
{
    if (!startVideoSystem())
        return 1;
    const DisplayModeLists& lists = getDisplayModeLists();
    // List 0 belongs to display mode 0, the mode chosen when no options file loads.
    loadDisplayOptions(lists.modes[0], lists.counts[0]);
    int status = 0;
    do {
        // Cleared before each run; left set, isRunning would be false at once and the loop would
        // never end.
        g_restartRequested = false;
        // Scoped to the loop body, so the old window is closed before the next one opens and
        // before stopVideoSystem.
        Application application;
        if (!application.start()) {
            status = 1;
            break;
        }
        while (application.isRunning())
            application.runPass();
    } while (g_restartRequested);
    stopVideoSystem();
    return status;
}
