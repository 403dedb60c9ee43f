// Random bytes as a font file and a UTF-8 text. Layout of the input: byte 0 chooses the pixel size,
// byte 1 the wrap width (0: no wrapping), byte 2 the length n of the text, which is the last n bytes;
// the font is what lies between. The font is checked and parsed, up to six glyphs of the text are added
// (each is rasterised and kerned against the others), then the text is laid out, wrapped, measured and
// its lines counted. Nothing here needs a GL context.
#include "core/containers/TArray.h"
#include "core/math/TVec2.h"
#include "graphics/TFont.h"
#include "graphics/TTextLayout.h"
#include "graphics/Utf8.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The loader and the decoder print a line for nearly every input; libFuzzer's own report goes to
// standard error.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // When it cannot be redirected the lines only clutter the log.
    std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
    (void)quiet;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    const int pixelSize = 1 + data[0] % 32;
    const float wrapWidth = float(data[1]);
    const size_t textLength = data[2] < size - 3 ? data[2] : size - 3;
    const uint8_t* fontBytes = data + 3;
    const size_t fontSize = size - 3 - textLength;
    // The text ends at its first zero byte, as every text handed to the layout does.
    const std::string text(reinterpret_cast<const char*>(data + size - textLength), textLength);

    TFont font;
    if (font.loadFromMemory(fontBytes, int(fontSize), pixelSize)) {
        TArray<uint32_t> codepoints;
        decodeUtf8(text.c_str(), codepoints);
        for (int i = 0; i < codepoints.count() && i < 6; i++)
            font.addGlyph(int(codepoints[i]));
        font.addGlyph(' ');
        font.addGlyph('-');
    }

    TTextLayout layout;
    layout.font = &font;
    layout.wrapWidth = wrapWidth;
    TArray<uint32_t> laidOut;
    layout.layout(text.c_str(), laidOut);
    TVec2 min, max;
    layout.measureCodepoints(laidOut.data(), laidOut.count(), min, max);
    layout.countLines(text.c_str());
    return 0;
}
