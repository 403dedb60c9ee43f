// What a menu waits for when it opens a font: DejaVu Sans parsed and its Latin-1 glyphs rasterised as
// distance fields and kerned (TFont, without the GL upload of the atlas), beside stb_truetype's own
// packer rasterising the same glyphs as coverage bitmaps into an atlas (stbtt_PackFontRanges), at 24, 48
// and 96 pixels. The peer does less (no distance field, no kerning table), so the ratio shows what the
// distance field and the kerning cost. Then the layout of a 2 KB paragraph wrapped at 400 pixels and
// measured, as the interface does for each text every frame (no peer: a regression measure).
#include "core/containers/TArray.h"
#include "core/math/TVec2.h"
#include "graphics/TFont.h"
#include "graphics/TTextLayout.h"

#include <benchmark/benchmark.h>
#include <stb_rect_pack.h>
#include <stb_truetype.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::vector<uint8_t>& fontBytes()
{
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream stream(std::string(BROKVALE_SOURCE_DIR) + "/data/fonts/DejaVuSans.ttf", std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

void BM_TFontLatin1(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = fontBytes();
    for (auto _ : state) {
        TFont font;
        if (!font.loadFromMemory(bytes.data(), int(bytes.size()), int(state.range(0)))) {
            state.SkipWithError("font did not load");
            return;
        }
        font.addLatin1Glyphs();
        benchmark::DoNotOptimize(font.getData());
    }
}
BENCHMARK(BM_TFontLatin1)->Arg(24)->Arg(48)->Arg(96)->Unit(benchmark::kMillisecond);


void BM_StbPackFontRanges(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = fontBytes();
    const float pixels = float(state.range(0));
    const int side = int(state.range(0)) * 16;
    std::vector<uint8_t> atlas(size_t(side) * size_t(side));
    stbtt_packedchar ascii[95];
    stbtt_packedchar latin[96];
    stbtt_pack_range ranges[2] = {};
    ranges[0] = {pixels, 32, nullptr, 95, ascii, 0, 0};
    ranges[1] = {pixels, 160, nullptr, 96, latin, 0, 0};
    for (auto _ : state) {
        stbtt_fontinfo info;
        stbtt_InitFont(&info, bytes.data(), 0);
        stbtt_pack_context context;
        stbtt_PackBegin(&context, atlas.data(), side, side, 0, 1, nullptr);
        const int packed = stbtt_PackFontRanges(&context, bytes.data(), 0, ranges, 2);
        stbtt_PackEnd(&context);
        if (!packed) {
            state.SkipWithError("atlas too small");
            return;
        }
        benchmark::DoNotOptimize(atlas.data());
    }
}
BENCHMARK(BM_StbPackFontRanges)->Arg(24)->Arg(48)->Arg(96)->Unit(benchmark::kMillisecond);

void BM_TextLayoutParagraph(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = fontBytes();
    TFont font;
    font.loadFromMemory(bytes.data(), int(bytes.size()), 24);
    font.addLatin1Glyphs();
    std::string paragraph;
    while (paragraph.size() < 2048)
        paragraph += "The old bridge gave way under the truck, and the river took what was left of it. ";
    TTextLayout layout;
    layout.font = &font;
    layout.wrapWidth = 400.0f;
    TArray<uint32_t> codepoints;
    for (auto _ : state) {
        layout.layout(paragraph.c_str(), codepoints);
        TVec2 min, max;
        layout.measureCodepoints(codepoints.data(), codepoints.count(), min, max);
        benchmark::DoNotOptimize(max);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(paragraph.size()));
}
BENCHMARK(BM_TextLayoutParagraph);

} // namespace
