/*
 * Connects the game to its window: size and mouse capture pass straight to the TWindow, the
 * resolution lists come from the process-wide display mode lists, and a display change is only
 * noted in globals that outlive the device. The movement keys are settled once, in the
 * constructor, from the keyboard layout.
 */
#include "platform/Device.h"

#include "core/system/Assert.h"
#include "platform/DisplayModes.h"
#include "platform/TWindow.h"

#include <SDL.h>

int g_displayMode = 0;
int g_displayResolution = 0;
bool g_restartRequested = false;
bool g_displayChanged = false;

void Device::setMouseCaptured(bool)
{
}

int Device::getWidth()
{
    return 0;
}

int Device::getHeight()
{
    return 0;
}

int Device::getResolutionCount(int)
{
    return 0;
}

void Device::getResolution(int, int, int*, int*)
{
}

void Device::setDisplay(int, int)
{
}

bool Device::isDisplayChanged()
{
    return false;
}

int queryKeyPosition(int letter)
{
    // SDL's key code of a lower-case letter is its character code, so the letter needs no table.
    return static_cast<int>(SDL_GetScancodeFromKey(static_cast<SDL_Keycode>(letter)));
}

DefaultDevice::DefaultDevice(KeyPositionQuery keyPosition)
{
    keyForward = 'w';
    keyBack = 's';
    keyLeft = 'a';
    keyRight = 'd';
    // All four letters must match; on a US layout q already fails, as it sits at SDL_SCANCODE_Q.
    // Back and right keep s and d, which both layouts place alike.
    const bool azerty = keyPosition('q') == SDL_SCANCODE_A && keyPosition('s') == SDL_SCANCODE_S
                        && keyPosition('d') == SDL_SCANCODE_D && keyPosition('z') == SDL_SCANCODE_W;
    if (azerty) {
        keyForward = 'z';
        keyLeft = 'q';
    }
}

void DefaultDevice::setMouseCaptured(bool captured)
{
    TASSERT(window);
    window->setMouseCaptured(captured);
}

int DefaultDevice::getWidth()
{
    TASSERT(window);
    return window->getWidth();
}

int DefaultDevice::getHeight()
{
    TASSERT(window);
    return window->getHeight();
}

int DefaultDevice::getResolutionCount(int mode)
{
    return getDisplayResolutionCount(mode);
}

void DefaultDevice::getResolution(int mode, int index, int* width, int* height)
{
    getDisplayResolution(mode, index, width, height);
}

void DefaultDevice::setDisplay(int mode, int resolution)
{
    g_displayMode = mode;
    g_displayResolution = resolution;
    g_restartRequested = true;
    g_displayChanged = true;
}

bool DefaultDevice::isDisplayChanged()
{
    return g_displayChanged;
}
