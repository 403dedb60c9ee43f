#include "tools/TextureGenerator.h"

#include "core/files/FileReplace.h"
#include "core/files/FileSystem.h"
#include "core/math/Noise.h"
#include "core/math/Random.h"
#include "core/streams/TOutputStream.h"
#include "core/text/TString.h"
#include "graphics/TJpegWriter.h"
#include "graphics/TPngWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const char* const textureNames[] = {
    "bluenoise512rgb.png", "perlin.png",   "foam.png",   "window.png", "window_normal.png", "particles.png",
    "particles_normal.png", "boundary.png", "albedo.png", "normal.png", "glare.png",         "lensdirt.jpg",
    "cursor.png",          "sliderknob.png",
};
constexpr int textureCount = int(sizeof textureNames / sizeof textureNames[0]);

float clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

uint8_t toByte(float v)
{
    return uint8_t(clamp01(v) * 255.0f + 0.5f);
}

float smooth(float t)
{
    return t * t * (3.0f - 2.0f * t);
}

GeneratedImage blankImage(int width, int height, int channels)
{
    GeneratedImage image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.pixels.assign(size_t(width * height * channels), 0);
    return image;
}

// A value in 0..1 per lattice point: an integer hash, so any point can be asked in any order.
float latticeValue(int x, int y, uint32_t seed)
{
    uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return float(h & 0xffffffu) / 16777216.0f;
}

// Value noise that repeats every period lattice cells, blended with smoothstep weights.
float tiledValueNoise(float x, float y, int period, uint32_t seed)
{
    const float fx = std::floor(x);
    const float fy = std::floor(y);
    const int x0 = ((int(fx) % period) + period) % period;
    const int y0 = ((int(fy) % period) + period) % period;
    const int x1 = (x0 + 1) % period;
    const int y1 = (y0 + 1) % period;
    const float tx = smooth(x - fx);
    const float ty = smooth(y - fy);
    const float top = latticeValue(x0, y0, seed) + (latticeValue(x1, y0, seed) - latticeValue(x0, y0, seed)) * tx;
    const float bottom =
        latticeValue(x0, y1, seed) + (latticeValue(x1, y1, seed) - latticeValue(x0, y1, seed)) * tx;
    return top + (bottom - top) * ty;
}

// Octaves of tiledValueNoise over an image of size pixels that repeats across its edges; about 0..1.
float tiledFractal(float px, float py, int size, int cells, int octaves, uint32_t seed)
{
    float sum = 0.0f;
    float weight = 0.5f;
    float total = 0.0f;
    for (int o = 0; o < octaves; o++) {
        const int period = cells << o;
        const float scale = float(period) / float(size);
        sum += weight * tiledValueNoise(px * scale, py * scale, period, seed + uint32_t(o) * 101u);
        total += weight;
        weight *= 0.5f;
    }
    return sum / total;
}

// A height field's normal as bytes, 0.5 being flat, from central differences that wrap at the edges.
void writeNormals(GeneratedImage& out, const std::vector<float>& height, float strength)
{
    const int w = out.width;
    const int h = out.height;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const float dx = height[size_t(y * w + (x + 1) % w)] - height[size_t(y * w + (x + w - 1) % w)];
            const float dy = height[size_t(((y + 1) % h) * w + x)] - height[size_t(((y + h - 1) % h) * w + x)];
            float nx = -dx * strength;
            float ny = -dy * strength;
            float nz = 1.0f;
            const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
            nx /= length;
            ny /= length;
            nz /= length;
            uint8_t* p = out.at(x, y);
            p[0] = toByte(nx * 0.5f + 0.5f);
            p[1] = toByte(ny * 0.5f + 0.5f);
            p[2] = toByte(nz * 0.5f + 0.5f);
            if (out.channels == 4)
                p[3] = 255;
        }
    }
}

// Void and cluster on a size x size torus: each pixel's rank in an order where every prefix is spread as
// evenly as possible, as a value in 0..1. Energy is a Gaussian of the distance to the set pixels.
std::vector<float> voidAndCluster(int size, uint32_t seed)
{
    const int n = size * size;
    constexpr int radius = 6;
    constexpr float sigma = 1.5f;
    float kernel[2 * radius + 1][2 * radius + 1];
    for (int dy = -radius; dy <= radius; dy++)
        for (int dx = -radius; dx <= radius; dx++)
            kernel[dy + radius][dx + radius] = std::exp(-float(dx * dx + dy * dy) / (2.0f * sigma * sigma));

    std::vector<uint8_t> set(size_t(n), 0);
    std::vector<float> energy(size_t(n), 0.0f);
    auto splat = [&](int index, float sign) {
        const int cx = index % size;
        const int cy = index / size;
        for (int dy = -radius; dy <= radius; dy++) {
            const int y = (cy + dy + size) % size;
            for (int dx = -radius; dx <= radius; dx++) {
                const int x = (cx + dx + size) % size;
                energy[size_t(y * size + x)] += sign * kernel[dy + radius][dx + radius];
            }
        }
    };
    // The set pixel with the most energy (the tightest cluster), or the free one with the least (the
    // largest void).
    auto extreme = [&](bool amongSet) {
        int best = -1;
        for (int i = 0; i < n; i++) {
            if ((set[size_t(i)] != 0) != amongSet)
                continue;
            if (best < 0 || (amongSet ? energy[size_t(i)] > energy[size_t(best)] : energy[size_t(i)] < energy[size_t(best)]))
                best = i;
        }
        return best;
    };

    // A random tenth, then moved pixel by pixel from clusters into voids until that settles.
    seedRandom(int(seed));
    const int initial = n / 10;
    for (int placed = 0; placed < initial;) {
        const int i = randomInt(0, n - 1);
        if (set[size_t(i)])
            continue;
        set[size_t(i)] = 1;
        splat(i, 1.0f);
        placed++;
    }
    for (int guard = 0; guard < n; guard++) {
        const int cluster = extreme(true);
        set[size_t(cluster)] = 0;
        splat(cluster, -1.0f);
        const int gap = extreme(false);
        set[size_t(gap)] = 1;
        splat(gap, 1.0f);
        if (gap == cluster)
            break;
    }

    std::vector<int> rank(size_t(n), 0);
    // The initial pixels ranked by taking the tightest cluster away, one at a time.
    const std::vector<uint8_t> initialSet = set;
    const std::vector<float> initialEnergy = energy;
    for (int r = initial - 1; r >= 0; r--) {
        const int cluster = extreme(true);
        set[size_t(cluster)] = 0;
        splat(cluster, -1.0f);
        rank[size_t(cluster)] = r;
    }
    // The rest by filling the largest void, one at a time. With the whole kernel this is the same as
    // taking the tightest cluster of the free pixels once more than half are set.
    set = initialSet;
    energy = initialEnergy;
    for (int r = initial; r < n; r++) {
        const int gap = extreme(false);
        set[size_t(gap)] = 1;
        splat(gap, 1.0f);
        rank[size_t(gap)] = r;
    }
    std::vector<float> values(static_cast<size_t>(n));
    for (int i = 0; i < n; i++)
        values[size_t(i)] = (float(rank[size_t(i)]) + 0.5f) / float(n);
    return values;
}

// 512 x 512: three independent 64 x 64 void-and-cluster tiles, one per channel, repeated.
GeneratedImage blueNoiseImage()
{
    constexpr int tile = 64;
    GeneratedImage image = blankImage(512, 512, 3);
    for (int c = 0; c < 3; c++) {
        const std::vector<float> values = voidAndCluster(tile, 7919u * uint32_t(c + 1));
        for (int y = 0; y < image.height; y++)
            for (int x = 0; x < image.width; x++)
                image.at(x, y)[c] = uint8_t(values[size_t((y % tile) * tile + x % tile)] * 256.0f);
    }
    return image;
}

// The lattice noise of the core library, a different field in each channel.
GeneratedImage perlinImage()
{
    constexpr int size = 256;
    GeneratedImage image = blankImage(size, size, 3);
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            for (int c = 0; c < 3; c++) {
                const float u = float(x) / float(size) + float(c) * 17.0f;
                const float v = float(y) / float(size) + float(c) * 31.0f;
                image.at(x, y)[c] = toByte(fractalNoise(u, v, 8.0f, 0.6f, 5) * 0.5f + 0.5f);
            }
        }
    }
    return image;
}

// Bubbles: the distance to the nearest of jittered cell points (repeating across the edges), bright at the
// bubbles' rims, broken up by noise.
GeneratedImage foamImage()
{
    constexpr int size = 256;
    constexpr int cells = 16;
    constexpr float cell = float(size) / float(cells);
    GeneratedImage image = blankImage(size, size, 3);
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            const int cx = int(float(x) / cell);
            const int cy = int(float(y) / cell);
            float nearest = 1e9f;
            float second = 1e9f;
            for (int oy = -1; oy <= 1; oy++) {
                for (int ox = -1; ox <= 1; ox++) {
                    const int gx = (cx + ox + cells) % cells;
                    const int gy = (cy + oy + cells) % cells;
                    const float px = (float(cx + ox) + latticeValue(gx, gy, 11u)) * cell;
                    const float py = (float(cy + oy) + latticeValue(gx, gy, 12u)) * cell;
                    const float d = std::hypot(px - float(x), py - float(y));
                    if (d < nearest) {
                        second = nearest;
                        nearest = d;
                    } else if (d < second) {
                        second = d;
                    }
                }
            }
            const float rim = clamp01(1.0f - (second - nearest) / (0.35f * cell));
            const float breakup = tiledFractal(float(x), float(y), size, 8, 3, 13u);
            const float value = clamp01(rim * rim * (0.4f + breakup) + 0.15f * breakup);
            uint8_t* p = image.at(x, y);
            p[0] = p[1] = p[2] = toByte(value);
        }
    }
    return image;
}

// The height of the glass's dirt: smudges of soft noise and a few thin scratches.
std::vector<float> windowHeight(int size)
{
    std::vector<float> height(size_t(size * size));
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            const float smudge = tiledFractal(float(x), float(y), size, 4, 4, 21u);
            const float streak = tiledValueNoise(float(x) * 32.0f / float(size), float(y) * 2.0f / float(size), 32, 22u);
            height[size_t(y * size + x)] = smudge * 0.8f + (streak > 0.93f ? (streak - 0.93f) * 3.0f : 0.0f);
        }
    }
    return height;
}

GeneratedImage windowImage()
{
    constexpr int size = 256;
    const std::vector<float> height = windowHeight(size);
    GeneratedImage image = blankImage(size, size, 4);
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            const float h = height[size_t(y * size + x)];
            uint8_t* p = image.at(x, y);
            p[0] = toByte(0.85f + 0.1f * h);
            p[1] = toByte(0.86f + 0.1f * h);
            p[2] = toByte(0.84f + 0.1f * h);
            p[3] = toByte(clamp01((h - 0.45f) * 0.8f));
        }
    }
    return image;
}

GeneratedImage windowNormalImage()
{
    constexpr int size = 256;
    GeneratedImage image = blankImage(size, size, 3);
    writeNormals(image, windowHeight(size), 2.0f);
    return image;
}

// The particle atlas: 4 x 4 tiles of 128 x 128, tile t in column t mod 4 and row t / 4 from the top
// (the particle mesh's texture coordinates; the file is loaded without flipping). Each tile is a soft
// round puff of its own noise that fades to nothing well inside the tile's edge, so that mipmaps do not
// bleed between tiles. The height is what the normal map is made from.
// The particle program reads its coverage from the red channel (the particle's colour comes from the
// particle itself), so red carries the puff's falloff; alpha holds the same. The renderer loads the file
// linearized (red to the power 2.2) and the program takes the square root of the coverage, so a stored
// value c draws as about c^1.1.
constexpr int atlasTile = 128;

float puffHeight(int tile, int x, int y)
{
    const float cx = (float(x) + 0.5f) / float(atlasTile) * 2.0f - 1.0f;
    const float cy = (float(y) + 0.5f) / float(atlasTile) * 2.0f - 1.0f;
    const float r = std::sqrt(cx * cx + cy * cy);
    const float dome = clamp01(1.0f - r * r / 0.64f);  // nothing beyond 0.8 of the half tile
    // Odd tiles are lumpier, later tiles smaller-grained.
    const int cells = 3 + tile / 4;
    const float lumps = tiledFractal(float(x), float(y), atlasTile, cells, 3, 31u + uint32_t(tile));
    const float roughness = (tile % 2 == 0) ? 0.35f : 0.6f;
    return clamp01(dome * (1.0f - roughness + roughness * lumps * 1.6f));
}

GeneratedImage particlesImage()
{
    GeneratedImage image = blankImage(4 * atlasTile, 4 * atlasTile, 4);
    for (int tile = 0; tile < 16; tile++) {
        const int left = (tile % 4) * atlasTile;
        const int top = (tile / 4) * atlasTile;
        for (int y = 0; y < atlasTile; y++) {
            for (int x = 0; x < atlasTile; x++) {
                const float h = puffHeight(tile, x, y);
                uint8_t* p = image.at(left + x, top + y);
                p[0] = p[1] = p[2] = p[3] = toByte(smooth(clamp01(h * 1.5f)));
            }
        }
    }
    return image;
}

GeneratedImage particlesNormalImage()
{
    GeneratedImage image = blankImage(4 * atlasTile, 4 * atlasTile, 3);
    GeneratedImage tileImage = blankImage(atlasTile, atlasTile, 3);
    std::vector<float> height(size_t(atlasTile * atlasTile));
    for (int tile = 0; tile < 16; tile++) {
        for (int y = 0; y < atlasTile; y++)
            for (int x = 0; x < atlasTile; x++)
                height[size_t(y * atlasTile + x)] = puffHeight(tile, x, y);
        // The edges are flat (height 0), so the wrapping differences of writeNormals stay inside the tile.
        writeNormals(tileImage, height, 6.0f);
        const int left = (tile % 4) * atlasTile;
        const int top = (tile / 4) * atlasTile;
        for (int y = 0; y < atlasTile; y++)
            std::memcpy(image.at(left, top + y), tileImage.at(0, y), size_t(atlasTile * 3));
    }
    return image;
}

// The boundary wall: diagonal stripes that repeat across the edges, opaque on the stripes.
GeneratedImage boundaryImage()
{
    constexpr int size = 128;
    constexpr int period = 32;
    GeneratedImage image = blankImage(size, size, 4);
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            const float phase = float((x + y) % period) / float(period);
            const float stripe = smooth(clamp01((0.25f - std::fabs(phase - 0.5f)) * 12.0f + 0.5f));
            uint8_t* p = image.at(x, y);
            p[0] = toByte(0.95f);
            p[1] = toByte(0.75f);
            p[2] = toByte(0.2f);
            p[3] = toByte(0.15f + 0.85f * stripe);
        }
    }
    return image;
}

// The voxel detail atlas: 4 x 4 tiles of 256 x 256 (one texel per voxel of a 256-voxel span), each a
// surface of its own: grain, bricks, speckles and cloudy noise, at four scales.
constexpr int detailTile = 256;

float detailHeight(int tile, int x, int y)
{
    const uint32_t seed = 41u + uint32_t(tile) * 7u;
    const int scale = 1 << (tile % 4);  // 1, 2, 4, 8 cells across the tile for the coarse octave
    const float noise = tiledFractal(float(x), float(y), detailTile, 2 * scale, 3, seed);
    switch (tile / 4) {
    case 0:  // cloudy
        return noise;
    case 1: {  // grain along x
        const float grain = tiledValueNoise(float(x) * 4.0f / float(detailTile), float(y) * 64.0f / float(detailTile),
                                            64, seed + 1u);
        return 0.5f * noise + 0.5f * grain;
    }
    case 2: {  // bricks: mortar lines every 8 by 16 voxels, shifted each row
        const int row = y / 8;
        const int bx = (x + (row % 2) * 8) % 16;
        const float mortar = (y % 8 == 0 || bx == 0) ? 0.0f : 1.0f;
        return mortar * (0.6f + 0.4f * noise);
    }
    default: {  // speckles
        const float speck = latticeValue(x, y, seed + 2u);
        return 0.7f * noise + (speck > 0.9f ? 0.3f : 0.0f);
    }
    }
}

GeneratedImage albedoImage()
{
    GeneratedImage image = blankImage(4 * detailTile, 4 * detailTile, 3);
    for (int tile = 0; tile < 16; tile++) {
        const int left = (tile % 4) * detailTile;
        const int top = (tile / 4) * detailTile;
        for (int y = 0; y < detailTile; y++) {
            for (int x = 0; x < detailTile; x++) {
                // Near white: the atlas scales the voxel's colour; red also steers the shininess.
                const float value = 0.7f + 0.3f * detailHeight(tile, x, y);
                uint8_t* p = image.at(left + x, top + y);
                p[0] = p[1] = p[2] = toByte(value);
            }
        }
    }
    return image;
}

GeneratedImage normalImage()
{
    GeneratedImage image = blankImage(4 * detailTile, 4 * detailTile, 3);
    GeneratedImage tileImage = blankImage(detailTile, detailTile, 3);
    std::vector<float> height(size_t(detailTile * detailTile));
    for (int tile = 0; tile < 16; tile++) {
        for (int y = 0; y < detailTile; y++)
            for (int x = 0; x < detailTile; x++)
                height[size_t(y * detailTile + x)] = detailHeight(tile, x, y);
        writeNormals(tileImage, height, 3.0f);
        const int left = (tile % 4) * detailTile;
        const int top = (tile / 4) * detailTile;
        for (int y = 0; y < detailTile; y++)
            std::memcpy(image.at(left, top + y), tileImage.at(0, y), size_t(detailTile * 3));
    }
    return image;
}

// A light's glare: a bright core, a soft halo and six thin rays, black at the edges.
GeneratedImage glareImage()
{
    constexpr int size = 128;
    GeneratedImage image = blankImage(size, size, 4);
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            const float cx = (float(x) + 0.5f) / float(size) * 2.0f - 1.0f;
            const float cy = (float(y) + 0.5f) / float(size) * 2.0f - 1.0f;
            const float r = std::sqrt(cx * cx + cy * cy);
            const float angle = std::atan2(cy, cx);
            const float core = std::exp(-r * r * 60.0f);
            const float halo = 0.35f * std::exp(-r * r * 6.0f);
            const float rays = 0.25f * std::pow(std::fabs(std::cos(angle * 3.0f)), 40.0f) * clamp01(1.0f - r);
            const float fade = clamp01((1.0f - r) * 4.0f);
            const float value = clamp01((core + halo + rays) * fade);
            uint8_t* p = image.at(x, y);
            p[0] = toByte(value);
            p[1] = toByte(value * 0.97f);
            p[2] = toByte(value * 0.92f);
            p[3] = toByte(value);
        }
    }
    return image;
}

// The pointer of an in-world screen: a white arrow with a black rim, its tip at the top-left pixel, on a
// transparent square.
GeneratedImage cursorImage()
{
    constexpr int size = 16;
    // The arrow is the triangle (0, 0), (0, 14), (10, 10) in pixel centres.
    auto inside = [](int x, int y) {
        if (x < 0 || y < 0 || x >= size || y >= size)
            return false;
        const float px = float(x), py = float(y);
        // Left of the edge from (0, 0) to (10, 10), and above the edge from (10, 10) to (0, 14).
        return px <= py + 0.5f && py <= 14.0f - 0.4f * px + 0.5f;
    };
    GeneratedImage image = blankImage(size, size, 4);
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            if (!inside(x, y))
                continue;
            const bool rim = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) || !inside(x, y + 1);
            uint8_t* p = image.at(x, y);
            p[0] = p[1] = p[2] = rim ? 0 : 255;
            p[3] = 255;
        }
    }
    return image;
}

// The knob of the interface's sliders: a light rounded bar with a dark rim, clear outside its corners.
GeneratedImage sliderKnobImage()
{
    constexpr int width = 24;
    constexpr int height = 40;
    constexpr float radius = 6.0f;
    // The distance of a pixel centre outside the rounded rectangle (negative inside).
    auto outside = [&](int x, int y) {
        const float px = float(x) + 0.5f, py = float(y) + 0.5f;
        const float dx = std::max(std::max(radius - px, px - (float(width) - radius)), 0.0f);
        const float dy = std::max(std::max(radius - py, py - (float(height) - radius)), 0.0f);
        const float corner = std::sqrt(dx * dx + dy * dy);
        const float edge = std::min(std::min(px, float(width) - px), std::min(py, float(height) - py));
        return corner > 0.0f ? corner - radius : -edge;
    };
    GeneratedImage image = blankImage(width, height, 4);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const float d = outside(x, y);
            uint8_t* p = image.at(x, y);
            const bool rim = d > -2.0f;
            p[0] = rim ? 70 : 226;
            p[1] = rim ? 76 : 229;
            p[2] = rim ? 88 : 234;
            // Half a pixel of soft edge.
            p[3] = toByte(clamp01(0.5f - d));
        }
    }
    return image;
}

// Dust on the lens, lit up by a bright light: faint blotches and soft rings scattered over black.
GeneratedImage lensDirtImage()
{
    constexpr int width = 512;
    constexpr int height = 256;
    GeneratedImage image = blankImage(width, height, 3);
    std::vector<float> value(size_t(width * height), 0.0f);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            value[size_t(y * width + x)] = 0.08f * clamp01(tiledFractal(float(x), float(y), width, 6, 4, 51u) * 1.6f - 0.6f);
    seedRandom(52);
    for (int spot = 0; spot < 60; spot++) {
        const float sx = randomFloat(0.0f, float(width));
        const float sy = randomFloat(0.0f, float(height));
        const float radius = randomFloat(3.0f, 18.0f);
        const float strength = randomFloat(0.05f, 0.35f);
        const int x0 = std::max(0, int(sx - radius) - 1), x1 = std::min(width - 1, int(sx + radius) + 1);
        const int y0 = std::max(0, int(sy - radius) - 1), y1 = std::min(height - 1, int(sy + radius) + 1);
        for (int y = y0; y <= y1; y++) {
            for (int x = x0; x <= x1; x++) {
                const float d = std::hypot(float(x) - sx, float(y) - sy) / radius;
                if (d < 1.0f)
                    value[size_t(y * width + x)] += strength * (0.6f + 0.4f * d * d) * smooth(clamp01((1.0f - d) * 4.0f));
            }
        }
    }
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            const float v = value[size_t(y * width + x)];
            uint8_t* p = image.at(x, y);
            p[0] = toByte(v * 0.95f);
            p[1] = toByte(v);
            p[2] = toByte(v * 1.05f);
        }
    }
    return image;
}

bool hasEnding(const char* name, const char* ending)
{
    const size_t n = std::strlen(name);
    const size_t e = std::strlen(ending);
    return n >= e && std::strcmp(name + n - e, ending) == 0;
}

bool writeImage(const TString& path, const GeneratedImage& image, bool jpeg)
{
    return writeFileReplacing(path, [&](TOutputStream& out) {
        if (jpeg) {
            TJpegWriter writer;
            return TJpegWriter::create(writer, out, image.width, image.height, 90) &&
                   writer.write(image.pixels.data(), false);
        }
        TPngWriter writer;
        return TPngWriter::create(writer, out, image.width, image.height, image.channels == 4) &&
               writer.write(image.pixels.data(), false);
    });
}

} // namespace

const char* const* rendererTextureNames()
{
    return textureNames;
}

int rendererTextureCount()
{
    return textureCount;
}

GeneratedImage makeRendererTexture(const char* name)
{
    struct Maker
    {
        const char* name;
        GeneratedImage (*make)();
    };
    const Maker makers[] = {
        {"bluenoise512rgb.png", blueNoiseImage},
        {"perlin.png", perlinImage},
        {"foam.png", foamImage},
        {"window.png", windowImage},
        {"window_normal.png", windowNormalImage},
        {"particles.png", particlesImage},
        {"particles_normal.png", particlesNormalImage},
        {"boundary.png", boundaryImage},
        {"albedo.png", albedoImage},
        {"normal.png", normalImage},
        {"glare.png", glareImage},
        {"lensdirt.jpg", lensDirtImage},
        {"cursor.png", cursorImage},
        {"sliderknob.png", sliderKnobImage},
    };
    for (const Maker& maker : makers) {
        if (std::strcmp(maker.name, name) == 0)
            return maker.make();
    }
    return GeneratedImage();
}

bool writeRendererTextures(const TString& folder)
{
    if (!isDirectory(folder) && !createDirectories(folder))
        return false;
    for (int i = 0; i < textureCount; i++) {
        const char* name = textureNames[i];
        const GeneratedImage image = makeRendererTexture(name);
        if (image.width == 0 || !writeImage(folder + "/" + name, image, hasEnding(name, ".jpg")))
            return false;
    }
    return true;
}
