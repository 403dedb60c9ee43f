/*
 * Holds constant tables giving a material kind its name, density, breaking strength and hardness,
 * and compares palette entries. The kind is the index into all four tables, so their rows must
 * stay in the same order: kind 1 reads "glass", 1.5, 0.2 and 0.
 */
#include "voxel/Material.h"

#include <cstring>

const char* const g_materialNames[g_materialKindCount] = {
    "none", "glass", "wood", "masonry", "plaster", "metal", "heavymetal",
    "rock", "dirt", "foliage", "plastic", "hardmetal", "hardmasonry", "unphysical",
};

const float g_materialDensity[g_materialKindCount] = {
    1.0f, 1.5f, 0.8f, 2.0f, 2.0f, 3.0f, 3.0f, 3.0f, 1.5f, 0.7f, 0.7f, 3.0f, 2.0f, 1.0f,
};

const float g_materialStrength[g_materialKindCount] = {
    0.0f, 0.2f, 1.0f, 2.0f, 1.0f, 3.0f, 0.0f, 0.0f, 3.0f, 0.2f, 0.6f, 0.0f, 0.0f, 0.0f,
};

const uint8_t g_materialHardness[g_materialKindCount] = {3, 0, 0, 1, 0, 1, 3, 3, 0, 0, 0, 2, 2, 0};

namespace {

bool sameBits(float a, float b)
{
    // A NaN also equals a NaN with the same bits, which == would deny.
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}

} // namespace

bool sameMaterial(const Material& a, const Material& b)
{
    return a.kind == b.kind && sameBits(a.color.r, b.color.r) && sameBits(a.color.g, b.color.g) &&
           sameBits(a.color.b, b.color.b) && sameBits(a.color.a, b.color.a) &&
           sameBits(a.reflectivity, b.reflectivity) && sameBits(a.shinyness, b.shinyness) &&
           sameBits(a.metalness, b.metalness) && sameBits(a.emissive, b.emissive) && a.generated == b.generated;
}
