// core/math/TColor.h
// Colour of light, sky, text, palettes and debug drawing: four floats, nominally 0..1. Values
// outside that range are kept (lights use them for intensity); only the packed form and clamp
// limit them. The packed form is 0xAABBGGRR: red in the low byte, so stored little-endian it is
// the byte sequence R, G, B, A of vertex colours and RGBA images. Defaults to (0, 0, 0, 0).
#pragma once
#include "core/math/TVec4.h"

#include <cstdint>

struct TColor
{
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;

    constexpr TColor() = default;
    constexpr TColor(float r, float g, float b, float a) : r(r), g(g), b(b), a(a) {}

    // Each byte × 0.003921569 (the float nearest 1/255).
    static TColor fromPacked(uint32_t packed);
    // Each channel c × 255 truncated, limited to 0..255; NaN gives 0. So 0.999 gives 254, 0.5 gives 127.
    uint32_t toPacked() const;

    void toVec4(TVec4& out) const { out = TVec4(r, g, b, a); }
    void rgb(TVec3& out) const { out = TVec3(r, g, b); }
    // Copies r, g and b; the opacity is unchanged.
    void fromRgb(const TVec3& v) { r = v.x; g = v.y; b = v.z; }
    void fromVec4(const TVec4& v) { r = v.x; g = v.y; b = v.z; a = v.w; }
    // Each of the four components limited to 0..1, in place.
    void clamp();

    // Of r, g and b: hue in degrees (0 for black and for greys), saturation and value.
    void toHsv(float& hue, float& saturation, float& value) const;
    // Sets r, g and b from a hue in degrees; the opacity is unchanged. Hues outside 0..360, and
    // exactly 360, take the branch of the last sixth (value, p, q).
    void fromHsv(float hue, float saturation, float value);

    // "(r, g, b, a)", each number with 5 decimals and trailing zeros cut.
    TString toString() const;
};

inline constexpr TColor g_colorBlack(0.0f, 0.0f, 0.0f, 1.0f);
inline constexpr TColor g_colorWhite(1.0f, 1.0f, 1.0f, 1.0f);
inline constexpr TColor g_colorRed(1.0f, 0.0f, 0.0f, 1.0f);
inline constexpr TColor g_colorGreen(0.0f, 1.0f, 0.0f, 1.0f);
inline constexpr TColor g_colorBlue(0.0f, 0.0f, 1.0f, 1.0f);
inline constexpr TColor g_colorYellow(1.0f, 1.0f, 0.0f, 1.0f);
inline constexpr TColor g_colorMagenta(1.0f, 0.0f, 1.0f, 1.0f);
inline constexpr TColor g_colorCyan(0.0f, 1.0f, 1.0f, 1.0f);
