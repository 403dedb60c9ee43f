// tests/voxel/MaterialSupport.h
// Materials for the palette and volume tests.
#pragma once
#include "voxel/Material.h"

// An opaque material of the kind and colour; PBR values 0, not generated.
inline Material opaque(int kind, float r, float g, float b)
{
    Material m;
    m.kind = kind;
    m.color = TColor(r, g, b, 1.0f);
    return m;
}
