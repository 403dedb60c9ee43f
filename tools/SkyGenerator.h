// tools/SkyGenerator.h
// The game's own skies: float cube maps in the DDS layout the renderer reads (the DX10 header with 32-bit
// float RGBA texels), faces of 32 texels with levels down to the side of 2, each level the 2 x 2 average of
// the one above. "day" is a clear blue sky with a small bright sun; "cloudy" a grey overcast sky of noise
// clouds with a dim, wide sun. The sun is the brightest texel of each, where the renderer finds it. The
// result is the same on every run.
// Threads: any; nothing shared.
#pragma once
#include "core/math/TVec3.h"

#include <cstdint>
#include <vector>

class TString;

enum class SkyKind
{
    day,
    cloudy,
};

// Side of the top level of every face.
constexpr int skyFaceSide = 32;

// Where the sky's sun stands: a unit direction.
TVec3 skySunDirection(SkyKind kind);
// The whole DDS file of the sky: header, DX10 header, then the six faces (+X, -X, +Y, -Y, +Z, -Z) each
// with its levels from the largest down.
std::vector<uint8_t> makeSkyFile(SkyKind kind);
// Writes "env/day.dds" and "env/cloudy.dds" below folder (the data folder), making "env". False when a
// file cannot be written.
bool writeSkies(const TString& folder);
