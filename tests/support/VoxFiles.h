// tests/support/VoxFiles.h
// Small .vox files made in memory, for the tests and benchmarks of the model reader's bounds.
#pragma once
#include <cstdint>
#include <string>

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
