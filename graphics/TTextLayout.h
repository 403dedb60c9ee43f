// graphics/TTextLayout.h
// Lays out UTF-8 text with a TFont: decoding, automatic line wrapping with hyphenation of over-long
// words, and the bounds of the laid-out glyph quads. Text space has x to the right and y downward in
// output units (font pixels × scale); the first baseline is y = 0 and each further line lies
// (pixel size + lineSpacing) × scale lower. TTextRenderer adds drawing on top; the layout itself needs no
// GL context.
// Cost: O(code points) per call, each a glyph lookup. Threads: one thread at a time.
#pragma once
#include "core/containers/TArray.h"
#include "core/math/TVec2.h"

#include <cstdint>

class TFont;

class TTextLayout
{
public:
    // Empties out and decodes the text into it (up to a decoding failure); with wrapWidth above 0 inserts
    // line breaks: a line that overflows breaks at its last space (which becomes the break) or after its
    // last ",", "-" or "."; a word wider than the whole width gets "-" and a break before the character
    // at which it overflows. Overflow is strict: a line exactly wrapWidth wide stays whole.
    void layout(const char* text, TArray<uint32_t>& out) const;
    // The bounds of the glyph quads of a laid-out list in text space. A list with no glyph of the font
    // (or no font) leaves min at +FLT_MAX and max at −FLT_MAX.
    void measureCodepoints(const uint32_t* codepoints, int count, TVec2& min, TVec2& max) const;
    // layout, then measureCodepoints, with both corners moved by offset.
    void measure(const char* text, TVec2& min, TVec2& max) const;
    // max − min of measure.
    TVec2 getSize(const char* text) const;
    // 1 + the number of line breaks after layout.
    int countLines(const char* text) const;

    // Line width limit in output units; 0 or less: no wrapping.
    float wrapWidth = 0.0f;
    // Output units per font pixel.
    float scale = 1.0f;
    // Added to every advance, in font pixels.
    float letterSpacing = 0.0f;
    // Added to the line height, in font pixels.
    float lineSpacing = 0.0f;
    // Added to every laid-out position.
    TVec2 offset = TVec2(0.0f, 0.0f);
    // Not owned; no font lays out no glyphs.
    TFont* font = nullptr;

protected:
    // Distance between baselines in output units.
    float lineHeight() const;
};
