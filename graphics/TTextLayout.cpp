/*
 * Breaks text into lines and measures it with the font's glyphs. layout decodes the UTF-8 text and
 * writes the line breaks into the codepoints themselves, so the measuring and counting that follow
 * need only look for newlines. measure runs layout, boxes the glyphs and adds the offset; getSize
 * builds on measure, while countLines needs layout alone.
 */
#include "graphics/TTextLayout.h"

#include "graphics/TFont.h"
#include "graphics/Utf8.h"

#include <cfloat>

namespace {

constexpr uint32_t NewLine = 10;
constexpr uint32_t Space = 32;
constexpr uint32_t Comma = 44;
constexpr uint32_t Hyphen = 45;
constexpr uint32_t FullStop = 46;

int nextOf(const uint32_t* codepoints, int count, int i)
{
    return i + 1 < count ? int(codepoints[i + 1]) : 0;
}

} // namespace

// Without a font only the spacing counts. A pixel size of 16 with spacing 4 at scale 2 gives 40.
float TTextLayout::lineHeight() const
{
    const int pixelSize = font != nullptr ? font->getPixelSize() : 0;
    return (float(pixelSize) + lineSpacing) * scale;
}

void TTextLayout::layout(const char* text, TArray<uint32_t>& out) const
{
    out.clear();
    // A malformed text is laid out as far as it decoded.
    decodeUtf8(text, out);
    if (wrapWidth <= 0.0f)
        return;
    int i = 0;
    int lastBreak = 0;     // where the current word starts; 0 while the line has no break position
    float wordWidth = 0.0f;
    float lineWidth = 0.0f; // the finished words of the line
    while (i < out.count()) {
        const uint32_t c = out[i];
        if (c == NewLine) {
            lineWidth = 0.0f;
            wordWidth = 0.0f;
            lastBreak = i + 1;
            i++;
            continue;
        }
        // A word wider than the whole line is cut with a hyphen before the current codepoint. With
        // glyphs 10 wide and a wrap width of 25, "abcd" reaches 30 at d and becomes "abc-",
        // newline, "d".
        if (wordWidth > wrapWidth) {
            out.insert(i, Hyphen);
            out.insert(i + 1, NewLine);
            i += 2;
            lastBreak = i;
            wordWidth = 0.0f;
            lineWidth = 0.0f;
        }
        // Moves the current word to a new line. With glyphs 10 wide and a wrap width of 50, "abc
        // defg" stands at 30 + 30 on reaching f, so the space before d becomes the newline.
        if (lineWidth + wordWidth > wrapWidth && lastBreak > 0) {
            if (out[lastBreak - 1] == Space) {
                out[lastBreak - 1] = NewLine;
            } else {
                // After a comma, hyphen or full stop the mark must stay, so a newline is inserted,
                // and both indices move up by one to keep their codepoints.
                out.insert(lastBreak, NewLine);
                lastBreak++;
                i++;
            }
            // wordWidth is kept, since the unfinished word now opens the new line.
            lineWidth = 0.0f;
        }
        if (c == Space || c == Comma || c == Hyphen || c == FullStop) {
            lineWidth += wordWidth;
            wordWidth = 0.0f;
            lastBreak = i + 1;
        }
        TVec2 p0, p1, uv0, uv1;
        float advance;
        if (font != nullptr && font->getGlyph(int(c), p0, p1, uv0, uv1, advance, nextOf(out.data(), out.count(), i)))
            wordWidth += (advance + letterSpacing) * scale;
        i++;
    }
}

void TTextLayout::measureCodepoints(const uint32_t* codepoints, int count, TVec2& min, TVec2& max) const
{
    // Starts inverted so that the first glyph sets both corners. With no font or no glyph found,
    // min stays above max.
    min = TVec2(FLT_MAX, FLT_MAX);
    max = TVec2(-FLT_MAX, -FLT_MAX);
    if (font == nullptr)
        return;
    TVec2 pen(0.0f, 0.0f);
    for (int i = 0; i < count; i++) {
        if (codepoints[i] == NewLine) {
            pen.x = 0.0f;
            pen.y += lineHeight();
        }
        TVec2 p0, p1, uv0, uv1;
        float advance;
        if (!font->getGlyph(int(codepoints[i]), p0, p1, uv0, uv1, advance, nextOf(codepoints, count, i)))
            continue;
        const TVec2 q0 = pen + p0 * scale;
        const TVec2 q1 = pen + p1 * scale;
        min = TVec2(q0.x < min.x ? q0.x : min.x, q0.y < min.y ? q0.y : min.y);
        max = TVec2(q1.x > max.x ? q1.x : max.x, q1.y > max.y ? q1.y : max.y);
        pen.x += (advance + letterSpacing) * scale;
    }
}

void TTextLayout::measure(const char* text, TVec2& min, TVec2& max) const
{
    TArray<uint32_t> codepoints;
    layout(text, codepoints);
    measureCodepoints(codepoints.data(), codepoints.count(), min, max);
    min = min + offset;
    max = max + offset;
}

TVec2 TTextLayout::getSize(const char* text) const
{
    TVec2 min, max;
    measure(text, min, max);
    return max - min;
}

int TTextLayout::countLines(const char* text) const
{
    TArray<uint32_t> codepoints;
    layout(text, codepoints);
    // Starts at one, so empty text counts as one line.
    int lines = 1;
    for (uint32_t c : codepoints) {
        if (c == NewLine)
            lines++;
    }
    return lines;
}
