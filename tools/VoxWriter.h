// tools/VoxWriter.h
// Writes ".vox" model files chunk by chunk, for the reader's tests, fuzz seeds and benchmarks: every model
// the project tests against is made here. Chunks are written as given (nothing is checked), so a test can
// also make damaged files. bytes() wraps them in the outer "MAIN" chunk unless asked not to.
// Header only; plain standard library, so that tests, benchmarks and tools share it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

class VoxWriter
{
public:
    using Bytes = std::vector<uint8_t>;
    using Dictionary = std::vector<std::pair<std::string, std::string>>;
    struct Voxel
    {
        uint8_t x, y, z, color;
    };
    struct ShapeModel
    {
        int32_t model;
        Dictionary attributes;
    };

    static void int32(Bytes& out, int32_t v)
    {
        const uint32_t u = uint32_t(v);
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(uint8_t(u >> shift));
    }
    static void string(Bytes& out, const std::string& s)
    {
        int32(out, int32_t(s.size()));
        out.insert(out.end(), s.begin(), s.end());
    }
    static void dictionary(Bytes& out, const Dictionary& d)
    {
        int32(out, int32_t(d.size()));
        for (const auto& [key, value] : d) {
            string(out, key);
            string(out, value);
        }
    }

    // Any chunk; children are not nested, as the format's writers only nest under "MAIN".
    void chunk(const char id[4], const Bytes& content)
    {
        mChunks.insert(mChunks.end(), id, id + 4);
        int32(mChunks, int32_t(content.size()));
        int32(mChunks, 0);
        mChunks.insert(mChunks.end(), content.begin(), content.end());
    }

    void size(int32_t x, int32_t y, int32_t z)
    {
        Bytes c;
        int32(c, x);
        int32(c, y);
        int32(c, z);
        chunk("SIZE", c);
    }
    // count < 0 writes the real number of voxels.
    void voxels(const std::vector<Voxel>& v, int32_t count = -1)
    {
        Bytes c;
        int32(c, count < 0 ? int32_t(v.size()) : count);
        for (const Voxel& x : v)
            c.insert(c.end(), {x.x, x.y, x.z, x.color});
        chunk("XYZI", c);
    }
    // A model: its size chunk and its voxel chunk.
    void model(int32_t x, int32_t y, int32_t z, const std::vector<Voxel>& v)
    {
        size(x, y, z);
        voxels(v);
    }
    // 256 entries of {r, g, b, a}; entry k is palette slot k + 1.
    void rgba(const std::vector<uint32_t>& packed)
    {
        Bytes c;
        for (int k = 0; k < 256; k++) {
            const uint32_t p = k < int(packed.size()) ? packed[k] : 0xFF000000u;
            c.insert(c.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16), uint8_t(p >> 24)});
        }
        chunk("RGBA", c);
    }
    void material(int32_t id, const Dictionary& d)
    {
        Bytes c;
        int32(c, id);
        dictionary(c, d);
        chunk("MATL", c);
    }
    void transform(int32_t id, const Dictionary& attributes, int32_t child, int32_t layer,
                   const std::vector<Dictionary>& frames)
    {
        Bytes c;
        int32(c, id);
        dictionary(c, attributes);
        int32(c, child);
        int32(c, -1);
        int32(c, layer);
        int32(c, int32_t(frames.size()));
        for (const Dictionary& f : frames)
            dictionary(c, f);
        chunk("nTRN", c);
    }
    void group(int32_t id, const std::vector<int32_t>& children)
    {
        Bytes c;
        int32(c, id);
        dictionary(c, {});
        int32(c, int32_t(children.size()));
        for (int32_t child : children)
            int32(c, child);
        chunk("nGRP", c);
    }
    void shape(int32_t id, const std::vector<ShapeModel>& models, const Dictionary& attributes = {})
    {
        Bytes c;
        int32(c, id);
        dictionary(c, attributes);
        int32(c, int32_t(models.size()));
        for (const ShapeModel& m : models) {
            int32(c, m.model);
            dictionary(c, m.attributes);
        }
        chunk("nSHP", c);
    }

    // The file: magic, version, then the chunks inside "MAIN" (or bare).
    Bytes bytes(int32_t version = 150, bool withMain = true) const
    {
        Bytes out;
        for (char c : {'V', 'O', 'X', ' '})
            out.push_back(uint8_t(c));
        int32(out, version);
        if (withMain) {
            for (char c : {'M', 'A', 'I', 'N'})
                out.push_back(uint8_t(c));
            int32(out, 0);
            int32(out, int32_t(mChunks.size()));
        }
        out.insert(out.end(), mChunks.begin(), mChunks.end());
        return out;
    }

    static bool save(const std::string& path, const Bytes& bytes)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return false;
        const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        return std::fclose(f) == 0 && ok;
    }

private:
    Bytes mChunks;
};
