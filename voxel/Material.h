// voxel/Material.h
// What one palette entry means: the physical kind of a voxel (how heavy it is, whether contacts break it,
// which hole radius removes it) and the colour and PBR values the renderer shades it with.
// Threads: plain values and constant tables, readable from any thread.
#pragma once
#include "core/math/TColor.h"

#include <cstdint>

// The physical kind of a material; one byte in files. Level XML, editor properties and voxel scripts
// name the kinds by g_materialNames.
enum MaterialKind : int32_t
{
    MaterialNone = 0,
    MaterialGlass = 1,
    MaterialWood = 2,
    MaterialMasonry = 3,
    MaterialPlaster = 4,
    MaterialMetal = 5,
    MaterialHeavyMetal = 6,
    MaterialRock = 7,
    MaterialDirt = 8,
    MaterialFoliage = 9,
    MaterialPlastic = 10,
    MaterialHardMetal = 11,
    MaterialHardMasonry = 12,
    // Drawn but never solid: no collisions, no part in face flags.
    MaterialUnphysical = 13,
};

inline constexpr int g_materialKindCount = 14;

extern const char* const g_materialNames[g_materialKindCount];
// Multiplies a voxel's mass: voxel size³ × 500 × shape density × this.
extern const float g_materialDensity[g_materialKindCount];
// Breaking strength in contacts; 0 means contacts never break the material. The break limit is
// strength × shape strength × 1200.
extern const float g_materialStrength[g_materialKindCount];
// The hole radius that removes the material: 0 soft, 1 medium, 2 hard, 3 never.
extern const uint8_t g_materialHardness[g_materialKindCount];

// One palette entry. Alpha 0 marks a free slot.
struct Material
{
    int32_t kind = MaterialNone;
    TColor color = TColor(1.0f, 1.0f, 1.0f, 1.0f);
    float reflectivity = 0.0f; // 0..1
    float shinyness = 0.0f;    // 0..1
    float metalness = 0.0f;    // 0..1
    float emissive = 0.0f;     // 0..32
    // Added by the tint-table builder, not by the palette's author.
    bool generated = false;

    bool used() const { return color.a > 0.0f; }
};

// Every field equal bit for bit (so -0.0 and 0.0 differ); padding is not compared.
bool sameMaterial(const Material& a, const Material& b);
