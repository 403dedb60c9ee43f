// render/LineBatch.h
// Coloured lines gathered into a mesh and drawn with one call: the game's debug and overlay lines and the
// editor's grid, gizmos and outlines. A line is two vertices ("aPosition" 3 floats, "aColor" 4 bytes) and
// one pair of indices; the mesh is refilled every frame.
// Threads: filling touches no GL state; uploadLines on the main thread with the GL context current.
#pragma once

class TMesh;
struct TColor;
struct TVec3;

// Gives mesh the line layout with room for capacity vertices (it grows past them), empty.
void initLineMesh(TMesh& mesh, int capacity);
// Appends the line from..to, each end with its colour. Nothing when the mesh never had initLineMesh: a
// headless renderer or editor collects no lines.
void appendLine(TMesh& mesh, const TVec3& from, const TColor& fromColor, const TVec3& to, const TColor& toColor);
// Sends the lines to the mesh's GL buffers as dynamic data.
void uploadLines(TMesh& mesh);
// No lines; the storage and the GL buffers stay for the next frame.
void clearLines(TMesh& mesh);
