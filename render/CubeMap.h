// render/CubeMap.h
// The sky of a level, owned by its Environment: a GL cube map of float colour read from a DDS file, a 2 x 2
// copy of each face for lookups on the CPU, and the colour and direction of the brightest texel, from
// which the level's sun is derived.
// The sky file is outside data: its width, level count and length are checked before anything changes,
// and a file that fails any check prints one line and leaves the map as it was. Without a GL context (a
// headless game, the fuzz targets) the checks, the face copies and the sun work the same and nothing is
// uploaded.
// Threads: main thread.
#pragma once
#include "core/math/TColor.h"
#include "core/math/TVec3.h"
#include "core/math/TVec4.h"

#include <cstdint>

class LevelAccount;
class TString;

class CubeMap
{
public:
    // Largest face side accepted without a GL context to ask.
    static constexpr uint32_t headlessMaxSide = 16384;

    // Makes the cube-map texture when withGl says a render context is current: seamless filtering, linear
    // with mipmaps, clamped at the edges. No face copies yet; sun (1, 1, 1, 1) from (0, 0, 0).
    explicit CubeMap(bool withGl);
    // Deletes the texture and the face copies.
    ~CubeMap();
    CubeMap(const CubeMap&) = delete;
    CubeMap& operator=(const CubeMap&) = delete;

    // Reads the DDS file at path (or its scrambled twin path + ".bve") once, within the bound for sky maps
    // (core/files/LevelFile.h), and loads it with loadData. False after one printed line: "Could not
    // find: " when neither file gives a byte, the bound's line for a longer file, the account's line when
    // account (a level's sky) cannot take the file's bytes. A level's sky is charged to its account as
    // files while the map holds it: its texels are the file's, the file's size whether or not a GL takes
    // them, so that the figures are the same on every machine; the charge goes back with the next load or
    // the map, while that level runs.
    bool load(const TString& path, const TVec3& tint, bool withGl, LevelAccount* account = nullptr);
    // Loads the bytes of a sky file, its colours multiplied by tint: uploads every level of the six faces,
    // refills the face copies and, when the top level has a texel brighter than black, the sun. False after
    // one printed line naming path ("Not a DDS file: ", "Only DX10 pixel format is supported: ",
    // "Not in RGBA32F format: "), with nothing changed. withGl: a render context is current, and the texture
    // is made if it is not yet.
    bool loadData(const uint8_t* bytes, uint64_t size, const TString& path, const TVec3& tint, bool withGl);
    // The bilinear colour of the face copies in direction, alpha 1. (0, 0, 0, 1) before a load, for the
    // zero vector or one that is not finite, and for a sky that had no level of side 2.
    TVec4 sample(const TVec3& direction) const;

    uint32_t texture = 0;                     // the GL cube map; 0 without a render context
    float* faceCopies[6] = {};                // per file face, faceCopySize² RGB texels as uploaded; owned
    int32_t faceCopySize = 0;                 // 2 after a load
    TColor sunColor{1.0f, 1.0f, 1.0f, 1.0f};  // colour of the brightest top-level texel after the tint
    TVec3 sunDirection;                       // unit direction to that texel; (0, 0, 1) when none was found

private:
    // Makes the texture on first need, when withGl says a render context is current.
    void createTexture(bool withGl);
    // Gives the level's charge for the sky held back.
    void releaseCharge();

    LevelAccount* mAccount = nullptr;
    int64_t mChargeSerial = -1;  // the level it was charged under
    int64_t mCharged = 0;
};
