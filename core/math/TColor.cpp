#include "core/math/TColor.h"

#include "core/text/TString.h"

#include <algorithm>
#include <cmath>

namespace {

// c × 255 truncated toward zero and limited to 0..255. The limits are applied in float before the
// conversion: converting NaN or a value beyond the int range to an integer is undefined.
uint32_t packChannel(float c)
{
    const float v = c * 255.0f;
    if (!(v > 0.0f))
        return 0;
    if (v >= 255.0f)
        return 255;
    return uint32_t(v);
}

} // namespace

TColor TColor::fromPacked(uint32_t packed)
{
    const float k = 0.003921569f;
    return TColor(float(packed & 0xFFu) * k, float((packed >> 8) & 0xFFu) * k, float((packed >> 16) & 0xFFu) * k,
                  float(packed >> 24) * k);
}

uint32_t TColor::toPacked() const
{
    return (packChannel(a) << 24) | (packChannel(b) << 16) | (packChannel(g) << 8) | packChannel(r);
}

TString TColor::toString() const
{
    return TString("(") + TString::fromFloat(r, 5) + ", " + TString::fromFloat(g, 5) + ", " + TString::fromFloat(b, 5) +
           ", " + TString::fromFloat(a, 5) + ")";
}

void TColor::clamp()
{
    r = std::clamp(r, 0.0f, 1.0f);
    g = std::clamp(g, 0.0f, 1.0f);
    b = std::clamp(b, 0.0f, 1.0f);
    a = std::clamp(a, 0.0f, 1.0f);
}

void TColor::toHsv(float& hue, float& saturation, float& value) const
{
    const float largest = std::max(r, std::max(g, b));
    if (largest == 0.0f) {
        hue = saturation = value = 0.0f;
        return;
    }
    const float d = largest - std::min(r, std::min(g, b));
    value = largest;
    saturation = d / largest;
    if (d == 0.0f) {
        // A grey has no hue; the formulas below would divide 0 by 0.
        hue = 0.0f;
        return;
    }
    float h;
    if (largest == r)
        h = (g - b) / d;
    else if (largest == g)
        h = (b - r) / d + 2.0f;
    else
        h = (r - g) / d + 4.0f;
    h *= 60.0f;
    if (!(h >= 0.0f))
        h += 360.0f;
    hue = h;
}

void TColor::fromHsv(float hue, float saturation, float value)
{
    if (saturation == 0.0f) {
        r = g = b = value;
        return;
    }
    const float h = hue * (1.0f / 60.0f);
    // The sixth is picked by comparing floats: converting a huge or NaN hue to int is undefined.
    const float sixth = std::floor(h);
    const float f = h - sixth;
    const float p = value * (1.0f - saturation);
    const float q = value * (1.0f - f * saturation);
    const float t = value * (1.0f - (1.0f - f) * saturation);
    if (sixth == 0.0f) {
        r = value, g = t, b = p;
    } else if (sixth == 1.0f) {
        r = q, g = value, b = p;
    } else if (sixth == 2.0f) {
        r = p, g = value, b = t;
    } else if (sixth == 3.0f) {
        r = p, g = q, b = value;
    } else if (sixth == 4.0f) {
        r = t, g = p, b = value;
    } else {
        r = value, g = p, b = q;
    }
}
