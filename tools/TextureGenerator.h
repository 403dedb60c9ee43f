// tools/TextureGenerator.h
// The renderer's own textures, made procedurally and written as PNG (and one JPEG) under "gfx/": the
// blue noise every pass dithers with (void-and-cluster tiles), the noise of puddles and water (lattice
// value noise), the water's foam, the glass dirt and its normals, the 4 x 4 particle atlas and its normals,
// the boundary wall's stripes, the 4 x 4 voxel detail atlas (albedo and normals), the light glare, the
// lens dirt, the in-world screens' cursor and the interface sliders' knob. The result is the same on
// every run (fixed seeds).
// Threads: any; nothing shared.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

class TString;

// An 8-bit image, rows top first, channels 3 (RGB) or 4 (RGBA).
struct GeneratedImage
{
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> pixels;

    uint8_t* at(int x, int y) { return &pixels[std::size_t((y * width + x) * channels)]; }
    const uint8_t* at(int x, int y) const { return &pixels[std::size_t((y * width + x) * channels)]; }
};

// The file names below the data folder, in the order writeRendererTextures writes them.
const char* const* rendererTextureNames();
int rendererTextureCount();

// The image of one file of the list; an empty image (width 0) for a name not in it.
GeneratedImage makeRendererTexture(const char* name);

// Writes every texture under folder (the data folder's "gfx"), making the folder. False when a file
// cannot be encoded or written; the files written before stay.
bool writeRendererTextures(const TString& folder);
