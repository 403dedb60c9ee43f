// Random bytes as the voxel block of a scene file, the first byte giving the number of palettes. Reading
// must never crash, write out of bounds or allocate much beyond what the runs cover; whatever reads must
// write a block that reads back to the same cells and fields and writes the same bytes again.
#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/streams/TMemoryStream.h"
#include "voxel/VoxelVolume.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

void writeBlock(const VoxelVolume& volume, TMemoryStream& out)
{
    BinaryWriter writer(&out);
    if (!volume.writeState(writer))
        __builtin_trap();
}

int64_t cellsOf(const VoxelVolume& v)
{
    return int64_t(v.sizeX) * v.sizeY * v.sizeZ;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int paletteCount = data[0];
    TMemoryStream input;
    input.write(data + 1, size - 1);
    BinaryReader reader(&input);
    VoxelVolume volume;
    if (!volume.readState(reader, paletteCount)) {
        if (!volume.isEmpty() || volume.voxels)
            __builtin_trap();
        return 0;
    }
    if (volume.sizeX < 0 || volume.sizeX > VoxelVolume::maxAxis || volume.sizeY < 0 || volume.sizeZ < 0 ||
        !(std::isfinite(volume.voxelSize) && volume.voxelSize > 0.0f))
        __builtin_trap();
    if (!volume.isEmpty() && (volume.paletteIndex < 0 || volume.paletteIndex >= paletteCount))
        __builtin_trap();

    TMemoryStream first;
    writeBlock(volume, first);
    BinaryReader again(&first);
    VoxelVolume copy;
    if (!copy.readState(again, paletteCount))
        __builtin_trap();
    if (copy.sizeX != volume.sizeX || copy.sizeY != volume.sizeY || copy.sizeZ != volume.sizeZ ||
        copy.paletteIndex != volume.paletteIndex || copy.voxelSize != volume.voxelSize ||
        std::memcmp(copy.emissiveScale, volume.emissiveScale, 8) != 0)
        __builtin_trap();
    if (cellsOf(volume) > 0 && std::memcmp(copy.voxels, volume.voxels, size_t(cellsOf(volume))) != 0)
        __builtin_trap();
    TMemoryStream second;
    writeBlock(copy, second);
    if (second.size() != first.size() || std::memcmp(second.data(), first.data(), first.size()) != 0)
        __builtin_trap();
    return 0;
}
