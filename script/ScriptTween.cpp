#include "script/ScriptTween.h"

#include "core/text/TString.h"

#include <cmath>

namespace {

struct BounceTable
{
    float values[ScriptTween::bounceTableSize];

    // A damped spring pulled towards 1 (velocity v, position p), blended into a straight rise by w: the
    // steps are in single precision so that every machine gets the same table.
    BounceTable()
    {
        float p = 0.0f;
        float v = 0.0f;
        for (int i = 0; i < ScriptTween::bounceTableSize; i++) {
            v = (1.0f - p) * 0.0007f + v * 0.98f;
            const float x = float(i) * 0.0019569471f;
            const float w = x * x;
            values[i] = (1.0f - w) * p + w;
            p += v;
        }
    }
};

} // namespace

float ScriptTween::bounceValue(int index)
{
    static const BounceTable table;
    if (index < 0)
        index = 0;
    if (index >= bounceTableSize)
        index = bounceTableSize - 1;
    return table.values[index];
}

void ScriptTween::set(float fromValue, float toValue, const TString& easingName, float seconds)
{
    easing = Other;
    if (easingName == "linear")
        easing = Linear;
    else if (easingName == "easein")
        easing = EaseIn;
    else if (easingName == "easeout")
        easing = EaseOut;
    else if (easingName == "cosine")
        easing = Cosine;
    else if (easingName == "bounce")
        easing = Bounce;
    duration = seconds;
    elapsed = 0.0f;
    from = fromValue + (toValue - fromValue) * 0.01f;
    to = toValue;
}

float ScriptTween::evaluate() const
{
    if (duration == 0.0f || std::isnan(duration))
        return to;
    const float t = elapsed / duration;
    float s = 1.0f;
    switch (easing) {
    case Linear:
        s = t;
        break;
    case EaseIn: {
        const float c = 1.0f - std::cos(t * 1.5707964f);
        s = c * c;
        break;
    }
    case EaseOut:
        s = std::sqrt(std::sin(t * 1.5707964f));
        break;
    case Cosine:
        s = (1.0f - std::cos(t * 3.1415927f)) * 0.5f;
        break;
    case Bounce: {
        // A duration of -inf gives t = NaN; such a t counts as the end rather than an index off the table.
        const float index = std::isfinite(t) ? t * float(bounceTableSize - 1) : float(bounceTableSize - 1);
        s = bounceValue(index < 0.0f ? 0 : index > float(bounceTableSize - 1) ? bounceTableSize - 1 : int(index));
        break;
    }
    default:
        break;
    }
    return from + (to - from) * s;
}
