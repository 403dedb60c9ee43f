#include "tools/SkyGenerator.h"

#include "core/files/FileReplace.h"
#include "core/files/FileSystem.h"
#include "core/math/Noise.h"
#include "core/streams/TOutputStream.h"
#include "core/text/TString.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Levels of a face: 32, 16, 8, 4, 2.
constexpr int skyLevels = 5;

struct Rgb
{
    float r, g, b;
};

Rgb mix(const Rgb& a, const Rgb& b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Direction to the centre of texel (row l, column m) of file face j of side s: the face table the
// renderer's sky reader uses for its sun.
TVec3 texelDirection(int face, int l, int m, int s)
{
    const float u = float(2 * m + 1) / float(s) - 1.0f;
    const float v = float(2 * l + 1) / float(s) - 1.0f;
    const TVec3 table[6] = {{1.0f, -v, u}, {-1.0f, -v, -u}, {u, 1.0f, -v},
                            {u, -1.0f, v}, {u, -v, -1.0f},  {u, -v, 1.0f}};
    return normalize(table[face]);
}

Rgb daySky(const TVec3& d)
{
    const Rgb horizon{0.75f, 0.85f, 1.0f}, zenith{0.22f, 0.42f, 0.9f}, ground{0.22f, 0.2f, 0.18f};
    Rgb sky = d.y >= 0.0f ? mix(horizon, zenith, std::sqrt(d.y)) : mix(horizon, ground, std::min(1.0f, -d.y * 6.0f));
    // A sun disc of about 4 degrees, wider than a texel of the top level, with a glow whose peak makes the
    // texel nearest the centre the brightest.
    const float c = std::max(0.0f, dot(d, skySunDirection(SkyKind::day)));
    const float glow = 3.0f * std::pow(c, 400.0f) + 0.3f * std::pow(c, 8.0f);
    const float disc = c > 0.9975f ? 30.0f : 0.0f;
    const Rgb sun{1.0f, 0.95f, 0.85f};
    return {sky.r + (glow + disc) * sun.r, sky.g + (glow + disc) * sun.g, sky.b + (glow + disc) * sun.b};
}

Rgb cloudySky(const TVec3& d)
{
    const Rgb low{0.45f, 0.46f, 0.48f}, high{0.62f, 0.64f, 0.67f}, ground{0.18f, 0.18f, 0.18f};
    Rgb sky = d.y >= 0.0f ? mix(low, high, d.y) : mix(low, ground, std::min(1.0f, -d.y * 6.0f));
    if (d.y > -0.1f) {
        // Clouds on a plane above the camera, so the pattern has no seams between faces.
        const float h = d.y + 0.3f;
        const float n = fractalNoise(d.x / h + 7.0f, d.z / h + 3.0f, 1.5f, 0.5f, 4);
        const float shade = std::clamp(1.0f + n * 0.6f, 0.6f, 1.3f);
        sky = {sky.r * shade, sky.g * shade, sky.b * shade};
    }
    const float c = std::max(0.0f, dot(d, skySunDirection(SkyKind::cloudy)));
    const float glow = 2.0f * std::pow(c, 60.0f) + 0.2f * std::pow(c, 4.0f);
    return {sky.r + glow, sky.g + glow * 0.98f, sky.b + glow * 0.95f};
}

void appendU32(std::vector<uint8_t>& out, uint32_t value)
{
    const size_t at = out.size();
    out.resize(at + 4);
    std::memcpy(out.data() + at, &value, 4);
}

void putU32(std::vector<uint8_t>& out, size_t offset, uint32_t value)
{
    std::memcpy(out.data() + offset, &value, 4);
}

} // namespace

TVec3 skySunDirection(SkyKind kind)
{
    return kind == SkyKind::day ? normalize(TVec3(0.5f, 0.55f, -0.65f)) : normalize(TVec3(-0.3f, 0.8f, 0.4f));
}

std::vector<uint8_t> makeSkyFile(SkyKind kind)
{
    std::vector<uint8_t> file(128, 0);
    putU32(file, 0, 0x20534444);                    // "DDS "
    putU32(file, 4, 124);                           // header size
    putU32(file, 8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000);  // caps, height, width, pixel format, mip count
    putU32(file, 12, skyFaceSide);
    putU32(file, 16, skyFaceSide);
    putU32(file, 28, skyLevels);
    putU32(file, 76, 32);                           // pixel format size
    putU32(file, 80, 4);                            // a four-character code follows
    putU32(file, 84, 0x30315844);                   // "DX10"
    putU32(file, 108, 0x1000 | 0x8 | 0x400000);     // texture, complex, mipmap
    putU32(file, 112, 0x200 | 0xFC00);              // cube map with all six faces
    appendU32(file, 2);                             // 32-bit float RGBA
    appendU32(file, 3);                             // two-dimensional
    appendU32(file, 4);                             // a cube
    appendU32(file, 1);                             // one element
    appendU32(file, 0);

    const int s0 = skyFaceSide;
    std::vector<Rgb> level(size_t(s0 * s0));
    for (int face = 0; face < 6; face++) {
        for (int l = 0; l < s0; l++) {
            for (int m = 0; m < s0; m++) {
                const TVec3 d = texelDirection(face, l, m, s0);
                level[size_t(l * s0 + m)] = kind == SkyKind::day ? daySky(d) : cloudySky(d);
            }
        }
        for (int k = 0, s = s0; k < skyLevels; k++, s /= 2) {
            if (k > 0) {
                // Each texel of a smaller level averages the 2 x 2 texels it covers above.
                std::vector<Rgb> smaller(size_t(s * s));
                for (int l = 0; l < s; l++) {
                    for (int m = 0; m < s; m++) {
                        const Rgb& a = level[size_t(2 * l * 2 * s + 2 * m)];
                        const Rgb& b = level[size_t(2 * l * 2 * s + 2 * m + 1)];
                        const Rgb& c = level[size_t((2 * l + 1) * 2 * s + 2 * m)];
                        const Rgb& e = level[size_t((2 * l + 1) * 2 * s + 2 * m + 1)];
                        smaller[size_t(l * s + m)] = {(a.r + b.r + c.r + e.r) * 0.25f, (a.g + b.g + c.g + e.g) * 0.25f,
                                                      (a.b + b.b + c.b + e.b) * 0.25f};
                    }
                }
                level.swap(smaller);
            }
            for (const Rgb& texel : level) {
                const float values[4] = {texel.r, texel.g, texel.b, 1.0f};
                const uint8_t* bytes = reinterpret_cast<const uint8_t*>(values);
                file.insert(file.end(), bytes, bytes + sizeof(values));
            }
        }
        level.resize(size_t(s0 * s0));
    }
    return file;
}

bool writeSkies(const TString& folder)
{
    const TString env = folder + "/env";
    if (!isDirectory(env) && !createDirectories(env))
        return false;
    const struct
    {
        const char* name;
        SkyKind kind;
    } skies[] = {{"day.dds", SkyKind::day}, {"cloudy.dds", SkyKind::cloudy}};
    for (const auto& sky : skies) {
        const std::vector<uint8_t> bytes = makeSkyFile(sky.kind);
        if (!writeFileReplacing(env + "/" + sky.name,
                                [&](TOutputStream& out) { return out.write(bytes.data(), bytes.size()); }))
            return false;
    }
    return true;
}
