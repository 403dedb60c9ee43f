// Converting a 2048 x 2048 RGBA image's colour channels to linear light, as TTexture::load does when asked:
// through a 256-entry table (ours) beside the formula worked out per byte with powf. And the whole of the
// texture's CPU side for a PNG file (decode, then linearise): TPngReader with the table beside stb_image
// with powf.
#include "core/streams/TMemoryStream.h"
#include "graphics/TPngReader.h"
#include "graphics/TPngWriter.h"
#include "graphics/TTexture.h"

#include <benchmark/benchmark.h>

#define STBI_ONLY_PNG
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The ramp in makePicture divides the column by 8, which at 2048 columns spans exactly 0 to 255.
constexpr int side = 2048;

// Smooth shading with some noise, every byte value present.
Bytes makePicture()
{
    Bytes pixels(size_t(side) * side * 4);
    // A fixed seed makes the picture identical on each call, so all four benchmarks work on the
    // same pixels.
    uint32_t seed = 7;
    for (size_t i = 0; i < pixels.size(); i++) {
        seed = seed * 1664525u + 1013904223u;
        // i / 4 is the pixel index, so the four channels share a ramp value and differ only by
        // noise of 0 to 7. Column 1000 gives 125 to 132; at column 2047 the sum can reach 262,
        // which the cast wraps to 6.
        pixels[i] = uint8_t((i / 4) % side / 8 + (seed >> 29));
    }
    return pixels;
}

// Works in place on count RGBA pixels and leaves the fourth byte, alpha, as it was. The result is
// truncated, not rounded: 128 becomes about 55.98 and is stored as 55, so a table that rounds
// would fail the comparison in linearizeTable.
void linearizeWithPow(uint8_t* pixels, int64_t count)
{
    for (int64_t i = 0; i < count; i++) {
        uint8_t* p = pixels + i * 4;
        for (int c = 0; c < 3; c++)
            p[c] = uint8_t(int(255.0f * powf(float(p[c]) * 0.003921569f, 2.2f)));
    }
}

const Bytes& pngFile()
{
    // Encoded once, on the first call, and shared by both decoding benchmarks. They fetch it
    // before their loops, so the encoding is not timed.
    static const Bytes file = [] {
        const Bytes pixels = makePicture();
        TMemoryStream stream;
        TPngWriter writer;
        writer.open(stream, side, side, true);
        writer.write(pixels.data(), false);
        // Copied out because the stream is destroyed when the lambda returns.
        return Bytes(stream.data(), stream.data() + stream.size());
    }();
    return file;
}

void linearizeTable(benchmark::State& state)
{
    const Bytes source = makePicture();
    Bytes pixels = source;
    for (auto _ : state) {
        state.PauseTiming();
        // The conversion overwrites its input, so each iteration needs the original bytes again;
        // otherwise it would darken an already converted picture. The copy is kept out of the
        // timing.
        pixels = source;
        state.ResumeTiming();
        TTexture::linearizePixels(pixels.data(), int64_t(side) * side, 4);
        benchmark::DoNotOptimize(pixels.data());
    }
    // The table must give exactly the formula's bytes.
    Bytes reference = source;
    linearizeWithPow(reference.data(), int64_t(side) * side);
    // pixels still holds the last iteration's output. The whole buffers are compared, so a changed
    // alpha byte fails too.
    if (reference != pixels)
        state.SkipWithError("the table differs from the formula");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}

void linearizePow(benchmark::State& state)
{
    const Bytes source = makePicture();
    Bytes pixels = source;
    for (auto _ : state) {
        state.PauseTiming();
        pixels = source;
        state.ResumeTiming();
        linearizeWithPow(pixels.data(), int64_t(side) * side);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}

void pngLinearTPngReader(benchmark::State& state)
{
    const Bytes& file = pngFile();
    // Allocated once and reused by each decode, whereas the stb_image run allocates and frees its
    // picture every time.
    Bytes rgba(size_t(side) * side * 4);
    for (auto _ : state) {
        TMemoryStream stream;
        // Filling a fresh stream is inside the timed loop, so this side also pays for a copy of
        // the compressed file.
        stream.write(file.data(), file.size());
        TPngReader reader;
        if (!reader.open(stream, int(file.size()), true) || !reader.read(rgba.data(), true)) {
            state.SkipWithError("decode failed");
            break;
        }
        TTexture::linearizePixels(rgba.data(), int64_t(side) * side, 4);
        benchmark::DoNotOptimize(rgba.data());
    }
}

void pngLinearStbImage(benchmark::State& state)
{
    const Bytes& file = pngFile();
    // This is a global stb_image setting and stays on after the benchmark ends.
    stbi_set_flip_vertically_on_load(1);
    for (auto _ : state) {
        int width = 0;
        int height = 0;
        int channels = 0;
        // The final 4 forces RGBA output, which the four-byte stride of linearizeWithPow relies
        // on; channels receives the file's own count.
        stbi_uc* rgba = stbi_load_from_memory(file.data(), int(file.size()), &width, &height, &channels, 4);
        if (!rgba) {
            state.SkipWithError("decode failed");
            break;
        }
        linearizeWithPow(rgba, int64_t(width) * height);
        benchmark::DoNotOptimize(rgba);
        // stb_image hands over ownership of the buffer, so it must be released in each iteration.
        stbi_image_free(rgba);
    }
}

} // namespace

BENCHMARK(linearizeTable)->Unit(benchmark::kMillisecond);
BENCHMARK(linearizePow)->Unit(benchmark::kMillisecond);
BENCHMARK(pngLinearTPngReader)->Unit(benchmark::kMillisecond);
BENCHMARK(pngLinearStbImage)->Unit(benchmark::kMillisecond);
