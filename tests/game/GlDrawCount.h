// tests/game/GlDrawCount.h
// Every draw the game_tests program makes, counted where the graphics driver is entered, whatever function,
// file, header or context makes it and whatever it is named: the GL 1.1 draws (glDrawArrays, glDrawElements),
// which the program calls straight into libGL, are wrapped at the link (-Wl,--wrap, tests/CMakeLists.txt);
// every later draw is called through one of GLEW's function pointers, and each glewInit (a window's context)
// replaces those of the draw functions with counting ones. A check built on this count cannot be fooled by
// names the way a search of the sources can: a draw of a level's content that the drawing budget does not
// charge grows the counts with the level.
// Threads: the thread that draws.
#pragma once
#include <cstdint>

// The draws made since the program started, and the vertices (or indices) they asked for, times their
// instances: a level's content batched into one draw grows the second.
int64_t glDrawsMade();
int64_t glVerticesDrawn();
