// platform/VideoSystem.h
// Starting and stopping the window system under the window and the display-mode queries. Starts are
// counted: the system stays up until every start has been matched by a stop. Main thread only.
#pragma once

// Starts the video system, asking for X11 (the OpenGL loader needs GLX) unless the environment names
// another driver. False, with the reason printed, when no display can be opened.
bool startVideoSystem();
void stopVideoSystem();

// Sets the swap interval of the current OpenGL context (0 off, 1 wait for the vertical blank); false when
// the driver does not offer it.
bool setSwapInterval(int interval);
