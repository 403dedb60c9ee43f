// tests/support/WindowTestSeam.h
// Hands one SDL event straight to a window's private event handler, as processMessages would, without
// going through SDL's queue. The declaration matches the one in platform/TWindow.cpp.
#pragma once
#include "platform/TWindow.h"

#include <SDL.h>

struct TWindowTestSeam
{
    static void windowProc(TWindow& window, const void* sdlEvent, Input* listener);
};

inline void deliverEvent(TWindow& window, const SDL_Event& event, Input* listener)
{
    TWindowTestSeam::windowProc(window, &event, listener);
}
