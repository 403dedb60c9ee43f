/*
 * Adds darkened and yellowed copies of a palette's materials and records which index shows each
 * look. buildTintTable works in two stages, both resting on nearestOfKind: it puts the copies made
 * by tinted into free slots, then looks up the nearest material for each table entry, so an entry
 * can point at a copy from anywhere in the first stage. remapPaletteMaterials may overwrite
 * generated copies in dst, whose tint table fits again only after another buildTintTable.
 */
#include "voxel/Palette.h"

#include <cmath>
#include <cstring>

namespace {

// The distance the tint builder compares materials by; alpha is not counted.
float materialDistance(const Material& a, const Material& b)
{
    // A plain sum of seven differences, so small ones add up: three colour channels each off by
    // 0.04 give 0.12, already past the 0.1 limit in buildTintTable.
    return std::fabs(a.color.r - b.color.r) + std::fabs(a.color.g - b.color.g) + std::fabs(a.color.b - b.color.b) +
           std::fabs(a.reflectivity - b.reflectivity) + std::fabs(a.shinyness - b.shinyness) +
           std::fabs(a.metalness - b.metalness) + std::fabs(a.emissive - b.emissive);
}

// The used material 1..254 of m's kind nearest to m, the lowest index on ties; its distance in outDistance.
// -1 when no used material has that kind.
int nearestOfKind(const Palette& palette, const Material& m, float& outDistance)
{
    int best = -1;
    outDistance = 0.0f;
    for (int j = 1; j < 255; j++) {
        const Material& other = palette.materials[j];
        if (!other.used() || other.kind != m.kind)
            continue;
        const float d = materialDistance(m, other);
        if (best < 0 || d < outDistance) {
            best = j;
            outDistance = d;
        }
    }
    return best;
}

int firstFreeSlot(const Palette& palette)
{
    for (int j = 1; j < 255; j++)
        if (palette.materials[j].color.a == 0.0f)
            return j;
    return -1;
}

} // namespace

void Palette::clear()
{
    std::memset(static_cast<void*>(this), 0, sizeof(Palette));
}

Material Palette::tinted(const Material& m, int tint, int level)
{
    // Level 4 of the dark tint gives f = 4 × 0.25 × 0.7 = 0.7, so a red of 1 becomes 0.3 × 1 + 0.7
    // × 0.1 = 0.37. Level 4 of yellow gives f = 1: the colour is the tint's own and the PBR values
    // are 0.
    const float f = float(level) * 0.25f * g_tintStrength[tint];
    const float keep = 1.0f - f;
    const TColor& c = g_tintColor[tint];
    Material out = m;
    out.color = TColor(keep * m.color.r + f * c.r, keep * m.color.g + f * c.g, keep * m.color.b + f * c.b,
                       keep * m.color.a + f * c.a);
    out.reflectivity = m.reflectivity * keep;
    out.shinyness = m.shinyness * keep;
    out.metalness = m.metalness * keep;
    out.emissive = m.emissive * keep;
    out.generated = true;
    return out;
}

void Palette::buildTintTable()
{
    // The candidates come from the authored materials as they are before any insertion.
    bool authored[256] = {};
    for (int i = 1; i < 255; i++)
        authored[i] = materials[i].used() && !materials[i].generated;

    // Translucent candidates first, so that they take free slots before opaque ones.
    for (int pass = 0; pass < 2; pass++) {
        for (int t = 0; t < g_tintCount; t++) {
            for (int i = 1; i < 255; i++) {
                if (!authored[i])
                    continue;
                for (int k = 1; k <= g_tintLevels; k++) {
                    const Material candidate = tinted(materials[i], t, k);
                    // A candidate's own alpha picks its pass, not its source's: alpha 0.5 under
                    // yellow is 0.625 at level 1 (pass 0) and 1 at level 4 (pass 1).
                    if ((candidate.color.a < 0.99f) != (pass == 0))
                        continue;
                    float distance = 0.0f;
                    // Copies inserted earlier count too, so candidates that look alike share one
                    // slot.
                    if (nearestOfKind(*this, candidate, distance) >= 0 && distance < 0.1f)
                        continue;
                    const int slot = firstFreeSlot(*this);
                    if (slot >= 0)
                        materials[slot] = candidate;
                }
            }
        }
    }

    for (int t = 0; t < g_tintCount; t++) {
        for (int i = 1; i < 255; i++) {
            // Generated materials get entries as well, so a voxel already tinted can be tinted
            // again.
            if (!materials[i].used())
                continue;
            for (int k = 1; k <= g_tintLevels; k++) {
                float distance = 0.0f;
                const int nearest = nearestOfKind(*this, tinted(materials[i], t, k), distance);
                // Material i itself is of its own kind, so a nearest one always exists.
                tintTable[t][k - 1][i] = uint8_t(nearest);
            }
        }
    }
}

void remapPaletteMaterials(Palette& dst, const Palette& src, uint8_t remap[256])
{
    std::memset(remap, 0, 256);
    remap[255] = 255;
    for (int i = 1; i < 255; i++) {
        const Material& m = src.materials[i];
        if (!m.used() || m.generated)
            continue;
        int target = 0;
        // All of dst is searched for an equal material before a slot is taken, so a match at 200
        // wins over a free slot at 5.
        for (int j = 1; j < 255 && target == 0; j++)
            if (sameMaterial(dst.materials[j], m))
                target = j;
        for (int j = 1; j < 255 && target == 0; j++) {
            const Material& slot = dst.materials[j];
            if (slot.color.a == 0.0f || slot.generated) {
                dst.materials[j] = m;
                target = j;
            }
        }
        remap[i] = uint8_t(target);
    }
}
