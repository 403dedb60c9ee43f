// voxel/PaletteStore.h
// The game's one list of shared palettes. Every voxel volume names its palette by index here; adding a
// palette returns an existing one whose materials match. The store draws as two RGBA8 textures of one row
// per palette (colours; reflectivity, shinyness, metalness, emissive / 32) and is saved as one block.
// About 3 MB with its inline room for 256 palettes: create it on the heap.
// Threads: changes and uploads on the main thread. Pool tasks (face flags, merges, physics jobs) only
// read palettes, so the store must not grow while they run.
#pragma once
#include "core/containers/TArray.h"
#include "graphics/TTexture.h"
#include "voxel/Palette.h"

#include <cstdint>

class BinaryReader;
class BinaryWriter;

class PaletteStore
{
public:
    // The bytes of one palette in the block.
    static constexpr int paletteBlockSize = 10753;

    PaletteStore() = default;
    PaletteStore(const PaletteStore&) = delete;
    PaletteStore& operator=(const PaletteStore&) = delete;

    int count() const { return palettes.count(); }
    // The palette at index, which must be one the store gave out. The pointer lasts until the store grows
    // beyond its room, or until resize or read.
    Palette* getPalette(int index);
    const Palette* getPalette(int index) const;
    // The first palette whose materials match p's used, authored ones bit for bit, or a new tinted copy of
    // p (the store then needs an upload). Returns its index.
    int addPalette(const Palette& p);
    // Forgets every palette; the store needs an upload.
    void clear();
    // Rebuilds both textures, only when something changed; an empty store releases them. Main thread,
    // with the GL context current.
    void upload();

    // The palette block: a uint32 count, then each palette's materials, transparent flag and tint table.
    bool write(BinaryWriter& writer) const;
    // Replaces the palettes by the block's, as they were written (no matching, no re-tinting); a material
    // kind unknown to this build reads as none (with a line saying so). On a short block prints a line and
    // returns false, the store keeping the palettes read whole by then. Either way the store needs an upload.
    bool read(BinaryReader& reader);

    // A new cleared palette at the end.
    Palette& appendEmpty();
    void reserve(int n);
    // New palettes are cleared; surplus ones are dropped.
    void resize(int n);

    // The texels of one palette row: colour packed 0xAABBGGRR, and (reflectivity, shinyness, metalness,
    // emissive × 0.03125) each limited to 0..1, packed the same way.
    static void packTexels(const Palette& palette, uint32_t outColor[256], uint32_t outMaterial[256]);

    TArray<Palette, 256> palettes;
    TTexture colorTexture;
    TTexture materialTexture;
    // The textures must be rebuilt before the next frame.
    bool dirty = false;
};
