#include "platform/VideoSystem.h"

#include "core/system/Print.h"
#include "core/text/TString.h"

#include <SDL.h>

bool startVideoSystem()
{
    // Hints at normal priority: an SDL_VIDEODRIVER set in the environment still wins.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // The window stays on screen when it loses the focus, as a fullscreen window of the game should.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        printText(TString("Failed to start the video system: ") + SDL_GetError() + "\n");
        return false;
    }
    return true;
}

void stopVideoSystem()
{
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

bool setSwapInterval(int interval)
{
    return SDL_GL_SetSwapInterval(interval) == 0;
}
