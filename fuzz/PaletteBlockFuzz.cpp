// Random bytes as the palette block of a scene file. Reading must never crash or allocate by the count
// alone; whatever reads must write a block of the stated size that reads back to the same palettes and
// writes the same bytes again.
#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/streams/TMemoryStream.h"
#include "voxel/PaletteStore.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void writeBlock(const PaletteStore& store, TMemoryStream& out)
{
    BinaryWriter writer(&out);
    if (!store.write(writer))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TMemoryStream input;
    input.write(data, size);
    BinaryReader reader(&input);
    // The stores are about 3 MB each: made once, and every read replaces what they hold.
    static PaletteStore* const store = new PaletteStore();
    static PaletteStore* const copy = new PaletteStore();
    const bool ok = store->read(reader);
    // Only palettes the data held whole are kept.
    if (store->count() > 0 && uint64_t(store->count()) * PaletteStore::paletteBlockSize + 4 > size)
        __builtin_trap();
    if (!ok)
        return 0;
    for (const Palette& palette : store->palettes)
        for (const Material& m : palette.materials)
            if (m.kind < 0 || m.kind >= g_materialKindCount)
                __builtin_trap();

    TMemoryStream first;
    writeBlock(*store, first);
    if (first.size() != 4 + uint64_t(store->count()) * PaletteStore::paletteBlockSize)
        __builtin_trap();
    BinaryReader again(&first);
    if (!copy->read(again) || copy->count() != store->count())
        __builtin_trap();
    TMemoryStream second;
    writeBlock(*copy, second);
    if (second.size() != first.size() || std::memcmp(second.data(), first.data(), first.size()) != 0)
        __builtin_trap();
    return 0;
}
