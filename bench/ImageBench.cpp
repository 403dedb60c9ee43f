// Decoding a 2048 x 2048 RGBA PNG and an RGB JPEG of that size from memory, as textures are read: through
// TPngReader and TJpegReader (libpng and libjpeg-turbo behind the stream callbacks) beside libspng and
// stb_image decoding the same bytes into 8-bit RGBA (PNG) and RGB (JPEG) buffers. Each side checks its
// pixels before its time counts: PNG is lossless, so every decoder must give the picture back exactly; a
// JPEG decoder must stay within a mean error of 6 levels of the picture ("meanError": quality 85 loses
// about 5.1 on this noisy picture with either decoder; a decoder that dropped rows or misplaced blocks
// would be far above).
#include "core/streams/TMemoryStream.h"
#include "graphics/TJpegReader.h"
#include "graphics/TJpegWriter.h"
#include "graphics/TPngReader.h"
#include "graphics/TPngWriter.h"

#include <benchmark/benchmark.h>
#include <spng.h>

#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int side = 2048;

// A texture-like picture: smooth shading with a fine pattern and some noise, so that neither the PNG
// filters nor the JPEG quantiser find it trivial.
Bytes makePicture(int channels)
{
    Bytes pixels(size_t(side) * side * channels);
    uint32_t seed = 2024;
    for (int y = 0; y < side; y++) {
        for (int x = 0; x < side; x++) {
            seed = seed * 1664525u + 1013904223u;
            const int noise = int(seed >> 28);
            uint8_t* p = &pixels[(size_t(y) * side + x) * channels];
            p[0] = uint8_t(x / 8 + noise);
            p[1] = uint8_t(y / 8 + ((x ^ y) & 15));
            p[2] = uint8_t((x + y) / 16);
            if (channels == 4)
                p[3] = uint8_t(255 - (x * y) % 64);
        }
    }
    return pixels;
}

const Bytes& picture(int channels)
{
    static const Bytes rgb = makePicture(3);
    static const Bytes rgba = makePicture(4);
    return channels == 4 ? rgba : rgb;
}

bool sameAsPicture(benchmark::State& state, const uint8_t* pixels)
{
    const Bytes& expected = picture(4);
    if (pixels && std::equal(expected.begin(), expected.end(), pixels))
        return true;
    state.SkipWithError("the decoded pixels differ from the picture");
    return false;
}

bool closeToPicture(benchmark::State& state, const uint8_t* pixels)
{
    const Bytes& expected = picture(3);
    uint64_t error = 0;
    for (size_t i = 0; pixels && i < expected.size(); i++)
        error += uint64_t(std::abs(int(pixels[i]) - int(expected[i])));
    const double mean = double(error) / double(expected.size());
    state.counters["meanError"] = mean;
    if (pixels && mean <= 6.0)
        return true;
    state.SkipWithError("the decoded pixels are far from the picture");
    return false;
}

const Bytes& pngFile()
{
    static const Bytes file = [] {
        const Bytes pixels = makePicture(4);
        TMemoryStream stream;
        TPngWriter writer;
        writer.open(stream, side, side, true);
        writer.write(pixels.data(), false);
        return Bytes(stream.data(), stream.data() + stream.size());
    }();
    return file;
}

const Bytes& jpegFile()
{
    static const Bytes file = [] {
        const Bytes pixels = makePicture(3);
        TMemoryStream stream;
        TJpegWriter writer;
        writer.open(stream, side, side, 85);
        writer.write(pixels.data(), false);
        return Bytes(stream.data(), stream.data() + stream.size());
    }();
    return file;
}

void pngTPngReader(benchmark::State& state)
{
    const Bytes& file = pngFile();
    Bytes rgba(size_t(side) * side * 4);
    for (auto _ : state) {
        TMemoryStream stream;
        stream.write(file.data(), file.size());
        TPngReader reader;
        if (!reader.open(stream, int(file.size()), true) || !reader.read(rgba.data(), false))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(rgba.data());
    }
    if (!sameAsPicture(state, rgba.data()))
        return;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgba.size()));
}

void pngSpng(benchmark::State& state)
{
    const Bytes& file = pngFile();
    Bytes rgba(size_t(side) * side * 4);
    for (auto _ : state) {
        spng_ctx* context = spng_ctx_new(0);
        spng_set_png_buffer(context, file.data(), file.size());
        if (spng_decode_image(context, rgba.data(), rgba.size(), SPNG_FMT_RGBA8, 0) != 0)
            state.SkipWithError("decode failed");
        spng_ctx_free(context);
        benchmark::DoNotOptimize(rgba.data());
    }
    if (!sameAsPicture(state, rgba.data()))
        return;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgba.size()));
}

// stb_image decodes into a buffer of its own; the last one is kept for the check.
void stbImage(benchmark::State& state, const Bytes& file, int channels, bool (*check)(benchmark::State&, const uint8_t*))
{
    stbi_uc* last = nullptr;
    int width = 0, height = 0, fileChannels = 0;
    for (auto _ : state) {
        stbi_uc* pixels = stbi_load_from_memory(file.data(), int(file.size()), &width, &height, &fileChannels, channels);
        if (!pixels)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pixels);
        stbi_image_free(last);
        last = pixels;
    }
    const bool checked = width == side && height == side && check(state, last);
    stbi_image_free(last);
    if (checked)
        state.SetBytesProcessed(int64_t(state.iterations()) * side * side * channels);
}

void pngStbImage(benchmark::State& state)
{
    stbImage(state, pngFile(), 4, sameAsPicture);
}

void jpegTJpegReader(benchmark::State& state)
{
    const Bytes& file = jpegFile();
    Bytes rgb(size_t(side) * side * 3);
    for (auto _ : state) {
        TMemoryStream stream;
        stream.write(file.data(), file.size());
        TJpegReader reader;
        if (!reader.open(stream, int(file.size()), false) || !reader.read(rgb.data(), false))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(rgb.data());
    }
    if (!closeToPicture(state, rgb.data()))
        return;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgb.size()));
}

void jpegStbImage(benchmark::State& state)
{
    stbImage(state, jpegFile(), 3, closeToPicture);
}

} // namespace

BENCHMARK(pngTPngReader)->Unit(benchmark::kMillisecond);
BENCHMARK(pngSpng)->Unit(benchmark::kMillisecond);
BENCHMARK(pngStbImage)->Unit(benchmark::kMillisecond);
BENCHMARK(jpegTJpegReader)->Unit(benchmark::kMillisecond);
BENCHMARK(jpegStbImage)->Unit(benchmark::kMillisecond);
