// tests/support/VoxFiles.h
// Small .vox files made in memory, for the tests and benchmarks of the model reader's bounds.
#pragma once
#include "tools/VoxWriter.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A .vox of one model of 2³ cells holding one voxel, then a scene node chunk that declares chunkBytes of
// content, which the caller pads the file with (zeros, or a sparse file's length): fileBytes is the whole
// file's length.
inline std::string voxWithLargeNodeChunk(uint32_t chunkBytes, uint64_t& fileBytes)
{
    const auto put32 = [](std::string& out, uint32_t value) {
        out.append(reinterpret_cast<const char*>(&value), 4);
    };
    std::string vox = "VOX ";
    put32(vox, 150);
    vox += "MAIN";
    put32(vox, 0);
    put32(vox, 24 + 12 + 20 + 12 + chunkBytes);
    vox += "SIZE";
    put32(vox, 12);
    put32(vox, 0);
    for (int i = 0; i < 3; i++)
        put32(vox, 2);
    vox += "XYZI";
    put32(vox, 8);
    put32(vox, 0);
    put32(vox, 1);
    vox += std::string("\0\0\0\1", 4);
    vox += "nTRN";
    put32(vox, chunkBytes);
    put32(vox, 0);
    fileBytes = vox.size() + chunkBytes;
    return vox;
}

// One model of sx × sy × sz cells (each at most 256), every cell a voxel of colour 1, for a writer to add
// its palette or save.
inline VoxWriter solidModel(int sx, int sy, int sz)
{
    std::vector<VoxWriter::Voxel> voxels;
    for (int z = 0; z < sz; z++)
        for (int y = 0; y < sy; y++)
            for (int x = 0; x < sx; x++)
                voxels.push_back({uint8_t(x), uint8_t(y), uint8_t(z), 1});
    VoxWriter w;
    w.model(sx, sy, sz, voxels);
    return w;
}

// A .vox of one model of sx × sy × sz cells (each at most 256), every cell a voxel of colour 1, placed count
// times 300 cells apart in x by a group of transforms, the first named "one": its reader keeps count
// copies of the model's voxels, 4 bytes each, beside the model.
inline VoxWriter::Bytes voxPlacedManyTimes(int sx, int sy, int sz, int count)
{
    VoxWriter w;
    w.size(sx, sy, sz);
    const uint32_t cells = uint32_t(sx) * uint32_t(sy) * uint32_t(sz);
    VoxWriter::Bytes voxels(4 + 4 * size_t(cells));
    std::memcpy(voxels.data(), &cells, 4);
    uint8_t* out = voxels.data() + 4;
    for (int z = 0; z < sz; z++)
        for (int y = 0; y < sy; y++)
            for (int x = 0; x < sx; x++, out += 4) {
                out[0] = uint8_t(x);
                out[1] = uint8_t(y);
                out[2] = uint8_t(z);
                out[3] = 1;
            }
    w.chunk("XYZI", voxels);
    voxels = {};
    w.transform(0, {}, 1, 0, {{}});
    std::vector<int32_t> children;
    for (int i = 0; i < count; i++)
        children.push_back(2 + i);
    w.group(1, children);
    for (int i = 0; i < count; i++) {
        const VoxWriter::Dictionary name = i == 0 ? VoxWriter::Dictionary{{"_name", "one"}} : VoxWriter::Dictionary{};
        w.transform(2 + i, name, 2 + count, 0, {{{"_t", std::to_string(300 * i) + " 0 0"}}});
    }
    w.shape(2 + count, {{0, {}}});
    return w.bytes();
}
