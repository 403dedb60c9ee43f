/*
 * Keeps the list of palettes, turns it into two textures and writes or reads it as one block. A
 * palette's index is also its texture row, so addPalette appends and leaves the others in place.
 * addPalette, clear and read set dirty, and upload does its work only while that is set.
 * visitPalette gives the material fields one order for both writing and reading, and the tint
 * table follows them as raw bytes.
 */
#include "voxel/PaletteStore.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/data/StateStream.h"
#include "core/math/TColor.h"
#include "core/memory/Memory.h"
#include "core/streams/TOutputStream.h"
#include "core/system/Print.h"
#include "core/text/TString.h"

#include <cstring>

namespace {

// Compares index by index, since voxels hold indices. Only p's authored materials are asked for,
// so existing may hold more: a p with materials 1 to 3 matches a palette whose 1 to 5 begin with
// the same three, and a p with none matches whatever it is compared with.
bool matches(const Palette& existing, const Palette& p)
{
    for (int i = 1; i < 255; i++) {
        const Material& m = p.materials[i];
        if (!m.used() || m.generated)
            continue;
        if (existing.materials[i].generated || !sameMaterial(existing.materials[i], m))
            return false;
    }
    return true;
}

// A palette's stored fields but its tint table, in file order, for both directions of the block.
void visitPalette(StateStream& stream, Palette& palette)
{
    // A material takes 1 + 16 + 4 × 4 + 1 = 34 bytes; 256 of them, the transparent byte and the 2
    // × 4 × 256 bytes of the table make the 10753 of paletteBlockSize. A change of fields or order
    // here changes the stored format.
    for (Material& m : palette.materials) {
        stream.fieldAs<uint8_t>(m.kind);
        stream.field(m.color);
        stream.field(m.reflectivity);
        stream.field(m.shinyness);
        stream.field(m.metalness);
        stream.field(m.emissive);
        stream.field(m.generated);
    }
    stream.field(palette.transparent);
}

// A kind byte this build does not know counts as none: the kind indexes the per-kind tables.
void checkKinds(Palette& palette, int& unknownKinds)
{
    for (Material& m : palette.materials) {
        if (m.kind >= g_materialKindCount) {
            unknownKinds++;
            m.kind = MaterialNone;
        }
    }
}

// A palette's worth of scratch space, too big for a worker's stack.
struct ScratchPalette
{
    Palette* palette = new (memAlloc(sizeof(Palette))) Palette();
    ~ScratchPalette() { memFree(palette); }
};

// Packs four values of 0..1 like a colour.
uint32_t packUnit(float a, float b, float c, float d)
{
    TColor packed(a, b, c, d);
    packed.clamp();
    return packed.toPacked();
}

} // namespace

Palette* PaletteStore::getPalette(int index)
{
    return &palettes[index];
}

const Palette* PaletteStore::getPalette(int index) const
{
    return &palettes[index];
}

int PaletteStore::addPalette(const Palette& p)
{
    for (int i = 0; i < palettes.count(); i++)
        if (matches(palettes[i], p))
            return i;
    // p may live inside this store, which appending can move.
    ScratchPalette copy;
    *copy.palette = p;
    Palette& added = appendEmpty();
    added = *copy.palette;
    // Tinting comes before the alpha scan, so translucent generated materials count for the flag
    // too; p's own flag is not used.
    added.buildTintTable();
    added.transparent = false;
    for (int i = 1; i < 255; i++)
        if (added.materials[i].used() && added.materials[i].color.a < 1.0f)
            added.transparent = true;
    dirty = true;
    return palettes.count() - 1;
}

void PaletteStore::clear()
{
    palettes.clear();
    dirty = true;
}

Palette& PaletteStore::appendEmpty()
{
    return palettes.add();
}

void PaletteStore::reserve(int n)
{
    palettes.reserve(n);
}

void PaletteStore::resize(int n)
{
    palettes.resize(n);
}

void PaletteStore::packTexels(const Palette& palette, uint32_t outColor[256], uint32_t outMaterial[256])
{
    for (int i = 0; i < 256; i++) {
        const Material& m = palette.materials[i];
        outColor[i] = m.color.toPacked();
        // Emissive 16 is stored as 0.5, and anything above 32 as 1.
        outMaterial[i] = packUnit(m.reflectivity, m.shinyness, m.metalness, m.emissive * 0.03125f);
    }
}

void PaletteStore::upload()
{
    if (!dirty)
        return;
    const int rows = palettes.count();
    if (rows == 0) {
        // No palette, no texture: GL has no texture of height 0.
        colorTexture.release();
        materialTexture.release();
        dirty = false;
        return;
    }
    uint32_t* colors = static_cast<uint32_t*>(memAlloc(uint64_t(rows) * 256 * 4 + 4));
    uint32_t* values = static_cast<uint32_t*>(memAlloc(uint64_t(rows) * 256 * 4 + 4));
    if (!colors || !values) {
        // dirty stays set on this path, so the next upload call tries again.
        printText(TString("Out of memory for the palette textures of ") + rows + " palettes\n");
    } else {
        for (int p = 0; p < rows; p++)
            packTexels(palettes[p], colors + 256 * p, values + 256 * p);
        // create releases the texture of the previous upload.
        if (colorTexture.create(TTextureFormat::Rgba, 256, rows))
            colorTexture.upload(colors, false);
        if (materialTexture.create(TTextureFormat::Rgba, 256, rows))
            materialTexture.upload(values, false);
        dirty = false;
    }
    memFree(colors);
    memFree(values);
}

bool PaletteStore::write(BinaryWriter& writer) const
{
    bool ok = writer.writeUint32(uint32_t(palettes.count()));
    StateStream out(writer);
    for (const Palette& palette : palettes) {
        visitPalette(out, const_cast<Palette&>(palette));
        // The write stands left of && so that it runs even after an earlier failure.
        ok = writer.writeBytes(palette.tintTable, sizeof(palette.tintTable)) && ok;
    }
    // visitPalette returns nothing, so a failed field has to be found through the stream's error
    // state.
    return ok && !writer.stream()->error();
}

bool PaletteStore::read(BinaryReader& reader)
{
    // Set before the first return, because a failed read has dropped the old palettes too.
    dirty = true;
    uint32_t count = 0;
    reader.readUint32(count);
    palettes.clear();
    if (reader.failed()) {
        printText("Palette block: the palette count is missing\n");
        return false;
    }
    // The count comes from a file: the store grows only by palettes actually read, never by the count.
    ScratchPalette scratch;
    StateStream in(reader);
    int unknownKinds = 0;
    for (uint32_t p = 0; p < count; p++) {
        // One scratch palette serves every round, and it is copied into the store only once its
        // fields and table are read whole. If palette 2 is cut short, 0 and 1 stay.
        Palette& palette = *scratch.palette;
        visitPalette(in, palette);
        checkKinds(palette, unknownKinds);
        const bool tableRead = reader.readBytes(palette.tintTable, sizeof(palette.tintTable));
        if (!tableRead || reader.failed()) {
            printText(TString("Palette block: palette ") + int(p) + " of " + (long long)count +
                      " is cut short; the palettes read before it are kept\n");
            return false;
        }
        appendEmpty() = palette;
    }
    if (unknownKinds > 0)
        printText(TString("Palette block: ") + unknownKinds + " materials of an unknown kind read as none\n");
    return true;
}
