/*
 * Checks how a store of palettes adds, clears, packs, saves, loads and uploads them. addPalette
 * returns the index of a matching entry or appends a copy with its tints built, so a stored
 * palette can hold more materials than the one handed in. Two helpers carry a store through a
 * memory stream, which lets tests compare, cut or patch the bytes between write and read. The
 * dirty flag ties the parts together: adding, clearing and reading raise it, and an upload lowers
 * it and leaves the textures alone when nothing has changed.
 */
#include "voxel/PaletteStore.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/streams/TMemoryStream.h"
#include "support/CapturedOutput.h"
#include "support/GlTest.h"

#include "MaterialSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Each call builds a new palette, so a test can alter its own copy and still add the unaltered one
// beside it.
std::unique_ptr<Palette> twoMaterials()
{
    auto p = std::make_unique<Palette>();
    p->materials[1] = opaque(MaterialWood, 1, 0, 0);
    p->materials[2] = opaque(MaterialMetal, 0.2f, 0.4f, 0.6f);
    p->materials[2].metalness = 1.0f;
    return p;
}

std::vector<uint8_t> written(const PaletteStore& store)
{
    TMemoryStream stream;
    BinaryWriter writer(&stream);
    EXPECT_TRUE(store.write(writer));
    return std::vector<uint8_t>(stream.data(), stream.data() + stream.size());
}

// Passes on the result of read, so callers can expect failure too. The reader starts at the front
// although the bytes were only just written: the stream keeps its read position apart from
// writing.
bool readInto(PaletteStore& store, const std::vector<uint8_t>& bytes)
{
    TMemoryStream stream;
    stream.write(bytes.data(), bytes.size());
    BinaryReader reader(&stream);
    return store.read(reader);
}

} // namespace

// Palettes that differ only where matching does not look (free, generated, 0 and 255) share one entry;
// a used material that differs in any bit, or that the stored palette holds as generated, does not.
TEST(PaletteStore, addPaletteMatches)
{
    auto store = std::make_unique<PaletteStore>();
    const auto base = twoMaterials();
    ASSERT_EQ(store->addPalette(*base), 0);
    EXPECT_TRUE(store->dirty);
    // The stored copy got its tints, so slot 3 onwards holds generated materials.
    ASSERT_TRUE(store->getPalette(0)->materials[3].generated);

    struct Case
    {
        const char* name;
        void (*change)(Palette&);
        int expected;
    };
    // All cases share one store, so the expected indices depend on their order: the first four
    // find entry 0, the last two append entries 1 and 2. -0.0f equals 0.0f as a number but differs
    // in the sign bit, hence a new entry.
    const Case cases[] = {
        {"the same palette", [](Palette&) {}, 0},
        {"a free slot of another kind", [](Palette& p) { p.materials[50].kind = MaterialRock; }, 0},
        {"a generated material of its own", [](Palette& p) { p.materials[60] = opaque(MaterialRock, 0, 1, 0); p.materials[60].generated = true; }, 0},
        {"entries 0 and 255", [](Palette& p) { p.materials[0] = opaque(MaterialRock, 1, 1, 1); p.materials[255] = opaque(MaterialRock, 0, 0, 0); }, 0},
        {"emissive -0 against 0", [](Palette& p) { p.materials[1].emissive = -0.0f; }, 1},
        {"an authored material where the store has a generated one", [](Palette& p) { p.materials[3] = opaque(MaterialWood, 0.5f, 0, 0); }, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts again from base, so no change leaks from one case into the next.
        auto p = std::make_unique<Palette>(*base);
        c.change(*p);
        EXPECT_EQ(store->addPalette(*p), c.expected);
    }
    EXPECT_EQ(store->count(), 3);
}

TEST(PaletteStore, transparentWhenAUsedMaterialIsTranslucent)
{
    auto store = std::make_unique<PaletteStore>();
    auto p = twoMaterials();
    EXPECT_FALSE(store->getPalette(store->addPalette(*p))->transparent) << "free slots are not translucent materials";
    p->materials[9] = opaque(MaterialGlass, 0, 0, 1);
    p->materials[9].color.a = 0.5f;
    // Slot 9 no longer matches the first entry, so this call appends a second one, and the flag is
    // worked out from its materials.
    EXPECT_TRUE(store->getPalette(store->addPalette(*p))->transparent);
}

TEST(PaletteStore, clearForgetsAndMarksDirty)
{
    auto store = std::make_unique<PaletteStore>();
    store->addPalette(*twoMaterials());
    // Adding raised the flag. It is lowered here so that the check below can only pass if clear
    // raises it itself.
    store->dirty = false;
    store->clear();
    EXPECT_EQ(store->count(), 0);
    EXPECT_TRUE(store->dirty);
    store->resize(3);
    EXPECT_FALSE(store->getPalette(2)->materials[1].used());
}

TEST(PaletteStore, texelPacking)
{
    auto p = std::make_unique<Palette>();
    p->materials[1] = opaque(MaterialNone, 1.0f, 0.5f, 0.0f);
    p->materials[1].emissive = 16.0f;
    p->materials[2].emissive = 32.0f;
    p->materials[3].emissive = 40.0f;
    p->materials[4].reflectivity = 2.0f;
    p->materials[4].shinyness = -1.0f;
    p->materials[4].metalness = 0.5f;
    uint32_t color[256], values[256];
    PaletteStore::packTexels(*p, color, values);
    // Red sits in the lowest byte and alpha in the highest. Channels are cut down, not rounded:
    // 0.5 * 255 = 127.5 gives 0x7F. The slot is packed although its kind is none.
    EXPECT_EQ(color[1], 0xFF007FFFu);
    // Emissive fills the top byte on a scale where 32 is full: 16 / 32 * 255 = 127.5 becomes 127,
    // and 40 is held at 255.
    EXPECT_EQ(values[1] >> 24, 127u);
    EXPECT_EQ(values[2] >> 24, 255u);
    EXPECT_EQ(values[3] >> 24, 255u);
    // From the lowest byte up: reflectivity 2 clamped to 0xFF, shinyness -1 clamped to 0,
    // metalness 0.5 as 0x7F, emissive 0.
    EXPECT_EQ(values[4], 0x007F00FFu);
}

// The block: a count, then per palette 256 × 34 material bytes, the transparent byte and the tint table.
TEST(PaletteStore, blockRoundTrip)
{
    auto store = std::make_unique<PaletteStore>();
    store->addPalette(*twoMaterials());
    auto second = twoMaterials();
    second->materials[7] = opaque(MaterialGlass, 0.1f, 0.2f, 0.3f);
    second->materials[7].color.a = 0.25f;
    second->materials[7].emissive = 3.5f;
    store->addPalette(*second);
    const std::vector<uint8_t> bytes = written(*store);
    ASSERT_EQ(bytes.size(), 4u + 2u * PaletteStore::paletteBlockSize);
    EXPECT_EQ(bytes[0], 2);

    // Material 7 of palette 1: kind byte, then r as a little-endian float; tint 1 level 1 of material 1.
    const uint8_t* second0 = bytes.data() + 4 + PaletteStore::paletteBlockSize;
    EXPECT_EQ(second0[7 * 34], MaterialGlass);
    float r = 0.0f;
    std::memcpy(&r, second0 + 7 * 34 + 1, 4);
    EXPECT_EQ(r, 0.1f);
    EXPECT_EQ(second0[8704], 1) << "transparent";
    // The tint table follows the transparent byte at 8704. Each tint takes 4 levels * 256 entries
    // = 1024 bytes, so tint 1, level 0, material 1 lies 1024 + 1 bytes into it.
    EXPECT_EQ(second0[8705 + 1024 + 1], store->getPalette(1)->tintTable[1][0][1]);

    auto copy = std::make_unique<PaletteStore>();
    copy->addPalette(*twoMaterials());
    copy->addPalette(*second);
    copy->addPalette(*twoMaterials()); // dropped by the read
    copy->dirty = false;
    ASSERT_TRUE(readInto(*copy, bytes));
    EXPECT_TRUE(copy->dirty);
    // The read replaces what the store held; appending would have left four entries.
    ASSERT_EQ(copy->count(), 2);
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(std::memcmp(copy->getPalette(i)->tintTable, store->getPalette(i)->tintTable, 2048), 0);
    // Writing the copy again compares every stored field at once, including those not checked one
    // by one above.
    EXPECT_EQ(written(*copy), bytes);
}

TEST(PaletteStore, badBlocksFailCleanly)
{
    auto store = std::make_unique<PaletteStore>();
    store->addPalette(*twoMaterials());
    store->addPalette(*twoMaterials()); // matched: one palette
    auto other = twoMaterials();
    other->materials[4] = opaque(MaterialDirt, 0.4f, 0.3f, 0.2f);
    store->addPalette(*other);
    const std::vector<uint8_t> bytes = written(*store);

    struct Case
    {
        const char* name;
        size_t keep;        // bytes of the block handed to the reader
        uint32_t count;     // the count written in front
        // Palettes that were read whole before the data ran out stay in the store, even though the
        // read as a whole fails.
        int palettesKept;
    };
    const Case cases[] = {
        {"empty", 0, 2, 0},
        {"count only", 4, 2, 0},
        {"cut inside the first material", 4 + 10, 2, 0},
        {"cut inside the second tint table", bytes.size() - 1, 2, 1},
        {"a count of a billion", bytes.size(), 1000000000u, 2},
        {"a count of 2^32 - 1", bytes.size(), 0xFFFFFFFFu, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> block(bytes.begin(), bytes.begin() + c.keep);
        // An empty block has no room for the count, so patching it would write past the end of the
        // vector.
        if (block.size() >= 4)
            std::memcpy(block.data(), &c.count, 4);
        auto reader = std::make_unique<PaletteStore>();
        // Starts as the opposite of the expected result, so the check fails if the read never sets
        // it.
        bool ok = true;
        const std::string printed = printedBy([&] { ok = readInto(*reader, block); });
        EXPECT_FALSE(ok);
        EXPECT_NE(printed, "");
        EXPECT_EQ(reader->count(), c.palettesKept);
        EXPECT_TRUE(reader->dirty);
    }
}

// A kind byte beyond the table indexes past every per-kind table: it reads as none.
TEST(PaletteStore, unknownKindReadsAsNone)
{
    auto store = std::make_unique<PaletteStore>();
    store->addPalette(*twoMaterials());
    std::vector<uint8_t> bytes = written(*store);
    // Skips the 4-byte count, then 34 bytes per material; the kind is the first byte of each. 14
    // is the lowest value outside the table, 200 one far beyond it.
    bytes[4 + 1 * 34] = 200;
    bytes[4 + 2 * 34] = 14;
    auto reader = std::make_unique<PaletteStore>();
    bool ok = false;
    const std::string printed = printedBy([&] { ok = readInto(*reader, bytes); });
    EXPECT_TRUE(ok);
    EXPECT_NE(printed.find("2 materials of an unknown kind"), std::string::npos) << printed;
    EXPECT_EQ(reader->getPalette(0)->materials[1].kind, MaterialNone);
    EXPECT_EQ(reader->getPalette(0)->materials[2].kind, MaterialNone);
    // Only the kind is replaced; the colour next to it is still read.
    EXPECT_EQ(reader->getPalette(0)->materials[2].color.r, 0.2f);
}

class GlPaletteStore : public GlTest
{
protected:
    // Reads the whole texture back, one uint32_t per texel in row order. On a little-endian
    // machine red lands in the low byte, the same layout packTexels produces. The texture stays
    // bound afterwards.
    static std::vector<uint32_t> texels(const TTexture& texture)
    {
        std::vector<uint32_t> out(size_t(texture.getWidth()) * texture.getHeight());
        glBindTexture(GL_TEXTURE_2D, texture.getName());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
};

// Both textures hold one row per palette; an upload after a change replaces them and deletes the old ones.
TEST_F(GlPaletteStore, uploadBuildsRowsAndReleasesOldTextures)
{
    auto store = std::make_unique<PaletteStore>();
    store->addPalette(*twoMaterials());
    auto other = twoMaterials();
    other->materials[1].emissive = 16.0f;
    other->materials[1].color = TColor(0.0f, 1.0f, 0.0f, 1.0f);
    store->addPalette(*other);
    store->upload();
    EXPECT_FALSE(store->dirty);
    ASSERT_EQ(store->colorTexture.getHeight(), 2);
    const std::vector<uint32_t> colors = texels(store->colorTexture);
    const std::vector<uint32_t> values = texels(store->materialTexture);
    EXPECT_EQ(colors[1], 0xFF0000FFu);
    // Rows are 256 texels wide, so material m of palette p is at p * 256 + m.
    EXPECT_EQ(colors[256 + 1], 0xFF00FF00u);
    EXPECT_EQ(values[2], 0x00FF0000u) << "metalness 1 in blue";
    EXPECT_EQ(values[256 + 1] >> 24, 127u);

    // The names are kept because the store gives them up later, and glIsTexture needs them to show
    // that the textures are gone.
    const uint32_t oldColor = store->colorTexture.getName(), oldMaterial = store->materialTexture.getName();
    store->upload(); // nothing changed: nothing happens
    EXPECT_EQ(store->colorTexture.getName(), oldColor);
    store->clear();
    store->upload();
    EXPECT_EQ(store->colorTexture.getHeight(), 0);
    EXPECT_EQ(store->colorTexture.getName(), 0u) << "an empty store has no textures";
    EXPECT_FALSE(glIsTexture(oldColor));
    EXPECT_FALSE(glIsTexture(oldMaterial));
}
