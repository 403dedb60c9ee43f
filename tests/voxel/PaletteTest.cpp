#include "voxel/Palette.h"

#include "MaterialSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

int generatedCount(const Palette& p)
{
    int n = 0;
    for (int i = 1; i < 255; i++)
        n += p.materials[i].used() && p.materials[i].generated;
    return n;
}

} // namespace

TEST(Palette, clearFreesEverySlot)
{
    auto p = std::make_unique<Palette>();
    p->materials[7] = opaque(MaterialWood, 1, 0, 0);
    p->tintTable[1][2][3] = 9;
    p->transparent = true;
    p->clear();
    const Palette zero = [] { Palette z; return z; }();
    EXPECT_EQ(std::memcmp(p.get(), &zero, sizeof(Palette)), 0);
    EXPECT_FALSE(p->materials[7].used());
}

// One opaque red wood material: each dark and yellow level lies at least 0.19 from its neighbours, so all
// eight tinted copies are added, in candidate order, into slots 2..9.
TEST(Palette, tintsOfOneMaterial)
{
    auto p = std::make_unique<Palette>();
    p->materials[1] = opaque(MaterialWood, 1, 0, 0);
    p->buildTintTable();
    EXPECT_EQ(generatedCount(*p), 8);
    for (int k = 1; k <= 4; k++) {
        SCOPED_TRACE(k);
        const Material& dark = p->materials[1 + k];
        const Material& yellow = p->materials[5 + k];
        EXPECT_TRUE(dark.generated && yellow.generated);
        EXPECT_EQ(dark.kind, MaterialWood);
        EXPECT_NEAR(dark.color.r, 1.0f - 0.1575f * k, 1e-6f);
        EXPECT_NEAR(dark.color.g, 0.0175f * k, 1e-6f);
        EXPECT_NEAR(dark.color.b, 0.0175f * k, 1e-6f);
        EXPECT_NEAR(yellow.color.r, 1.0f - 0.025f * k, 1e-6f);
        EXPECT_NEAR(yellow.color.g, 0.175f * k, 1e-6f);
        EXPECT_NEAR(yellow.color.b, 0.025f * k, 1e-6f);
        EXPECT_EQ(p->tintTable[TintDark][k - 1][1], 1 + k);
        EXPECT_EQ(p->tintTable[TintYellow][k - 1][1], 5 + k);
    }
    EXPECT_FALSE(p->materials[10].used());
    // Entries of free slots and of 0 and 255 stay 0.
    EXPECT_EQ(p->tintTable[TintDark][0][0], 0);
    EXPECT_EQ(p->tintTable[TintDark][0][255], 0);
    EXPECT_EQ(p->tintTable[TintYellow][3][200], 0);
}

// A material that already has the dark tint's colour gains no dark copies (each is at distance 0 from
// it), and its dark levels show itself.
TEST(Palette, materialOfTheTintColourMapsToItself)
{
    auto p = std::make_unique<Palette>();
    p->materials[1] = opaque(MaterialMasonry, 0.1f, 0.1f, 0.1f);
    p->buildTintTable();
    for (int k = 0; k < 4; k++)
        EXPECT_EQ(p->tintTable[TintDark][k][1], 1);
    for (int i = 2; i < 255; i++)
        if (p->materials[i].used()) {
            EXPECT_NE(p->materials[i].color.r, p->materials[i].color.b) << "only yellow copies, slot " << i;
        }
    EXPECT_EQ(generatedCount(*p), 4);
}

// A full palette gains nothing; a material alone of its kind maps to itself, the others to materials of
// their own kind.
TEST(Palette, fullPaletteMapsWithinKinds)
{
    auto p = std::make_unique<Palette>();
    for (int i = 1; i < 255; i++)
        p->materials[i] = opaque(MaterialWood, float(i) / 254.0f, 0.5f, 0.2f);
    p->materials[100] = opaque(MaterialMetal, 0.3f, 0.3f, 0.3f);
    auto before = std::make_unique<Palette>(*p);
    p->buildTintTable();
    EXPECT_EQ(std::memcmp(p->materials, before->materials, sizeof(p->materials)), 0);
    for (int t = 0; t < 2; t++) {
        for (int k = 0; k < 4; k++) {
            EXPECT_EQ(p->tintTable[t][k][100], 100);
            for (int i = 1; i < 255; i++)
                if (i != 100) {
                    EXPECT_EQ(p->materials[p->tintTable[t][k][i]].kind, MaterialWood);
                }
        }
    }
    // Darkening the brightest wood lands on a darker wood.
    EXPECT_LT(p->tintTable[TintDark][3][254], 254);
}

// Translucent candidates take the free slots before opaque ones: with four slots left, a glass
// material's darkened copies take all four and the opaque wood gets none.
TEST(Palette, translucentCandidatesGoFirst)
{
    auto p = std::make_unique<Palette>();
    p->materials[1] = opaque(MaterialWood, 1, 0, 0);
    p->materials[2] = opaque(MaterialGlass, 0, 0, 1);
    p->materials[2].color.a = 0.5f;
    for (int i = 3; i <= 250; i++)
        p->materials[i] = opaque(MaterialRock, 0.5f, 0.5f, float(i) / 250.0f);
    p->buildTintTable();
    for (int i = 251; i < 255; i++) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(p->materials[i].generated);
        EXPECT_EQ(p->materials[i].kind, MaterialGlass);
        EXPECT_LT(p->materials[i].color.a, 0.99f);
    }
}

TEST(Palette, remapMaterials)
{
    auto dst = std::make_unique<Palette>();
    auto src = std::make_unique<Palette>();
    dst->materials[1] = opaque(MaterialWood, 1, 0, 0);
    dst->materials[2] = opaque(MaterialWood, 0, 1, 0);
    dst->materials[2].generated = true;
    src->materials[5] = opaque(MaterialWood, 1, 0, 0);  // identical to dst 1
    src->materials[6] = opaque(MaterialRock, 0, 0, 1);  // new: the generated slot 2 is reused
    src->materials[7] = opaque(MaterialRock, 1, 1, 1);  // new: first free slot 3
    src->materials[8] = opaque(MaterialRock, 0, 0, 0);
    src->materials[8].generated = true;                  // generated in src: 0
    uint8_t remap[256];
    remapPaletteMaterials(*dst, *src, remap);
    EXPECT_EQ(remap[5], 1);
    EXPECT_EQ(remap[6], 2);
    EXPECT_EQ(remap[7], 3);
    EXPECT_EQ(remap[8], 0);
    EXPECT_EQ(remap[9], 0);
    EXPECT_EQ(remap[0], 0);
    EXPECT_EQ(remap[255], 255);
    EXPECT_TRUE(sameMaterial(dst->materials[2], src->materials[6]));
    EXPECT_FALSE(dst->materials[2].generated);

    // A full destination sends new materials to 0.
    for (int i = 1; i < 255; i++)
        dst->materials[i] = opaque(MaterialDirt, 0.2f, 0.2f, float(i) / 254.0f);
    remapPaletteMaterials(*dst, *src, remap);
    EXPECT_EQ(remap[5], 0);
    EXPECT_EQ(remap[6], 0);
    EXPECT_EQ(remap[255], 255);
}
