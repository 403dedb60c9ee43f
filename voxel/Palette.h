// voxel/Palette.h
// 256 materials that voxel bytes index, and the tint table that maps each material to its burnt (dark)
// or spray-painted (yellow) look at four levels, pointing at generated materials where the palette had
// none close enough. Entry 0 is the empty voxel, entry 255 the hole marker; 1..254 are materials.
// Cost: buildTintTable is quadratic in the used materials (up to 2 × 4 × 254 candidates against 254).
// Threads: plain value; one writer at a time.
#pragma once
#include "voxel/Material.h"

#include <cstdint>

enum PaletteTint : int
{
    TintDark = 0,   // burning and blackening
    TintYellow = 1, // spray paint
};

inline constexpr int g_tintCount = 2;
inline constexpr int g_tintLevels = 4;
inline constexpr TColor g_tintColor[g_tintCount] = {TColor(0.1f, 0.1f, 0.1f, 1.0f), TColor(0.9f, 0.7f, 0.1f, 1.0f)};
inline constexpr float g_tintStrength[g_tintCount] = {0.7f, 1.0f};

struct Palette
{
    // Some used material 1..254 has alpha below 1.
    bool transparent;
    Material materials[256];
    // tintTable[t][l][i]: the index that shows material i under tint t at level l + 1.
    uint8_t tintTable[g_tintCount][g_tintLevels][256];

    // Cleared.
    Palette() { clear(); }
    // Every byte 0: every slot free (kind none, colour (0, 0, 0, 0)), not transparent, table all 0.
    void clear();
    // Adds a tinted copy of each used, authored material at each level where no material of its kind lies
    // within 0.1 (into the first free slot; dropped when none is left), then fills tintTable for every
    // used material with the nearest material of its kind. Free slots and 0 and 255 keep their entries.
    void buildTintTable();
    // Material i of tint t at level k (1..4): colour mixed with the tint by k × 0.25 × strength, the PBR
    // values scaled down by the same factor, marked generated.
    static Material tinted(const Material& m, int tint, int level);
};

// Merges src's used, authored materials into dst: each goes to the first bit-identical material of dst,
// else into dst's first free or generated slot (which stops being generated), else to 0. remap receives
// where each index of src went; free and generated entries of src go to 0, 255 stays 255. dst's tint
// table is left as it was.
void remapPaletteMaterials(Palette& dst, const Palette& src, uint8_t remap[256]);
