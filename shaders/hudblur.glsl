// The interface's blur of what lies behind it: one axis of a separable blur, the vertical one with
// VERTICAL 1. With A = uAmount it samples every second texel from -A - 0.5 while the offset stays within
// A + 0.5 (each sample between two texels, so linear filtering averages both), weighted by a smooth
// falloff t * t * (3 - 2t) with t = 1 - |s| / (A + 1), and writes the weighted mean.
#define VERTICAL 1
// The strength is bounded here as well as by the caller, so that no value can make the loop long.
#define MAX_AMOUNT 64.0

uniform sampler2D uTexture;
uniform vec2 uPixelSize;
uniform float uAmount;
varying vec2 vTexCoord;

#ifdef VERTEX
attribute vec2 aPosition;
attribute vec2 aTexCoord;

void main()
{
    vTexCoord = aTexCoord;
    gl_Position = vec4(aPosition, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT
void main()
{
    float amount = clamp(uAmount, 0.0, MAX_AMOUNT);
#if VERTICAL == 1
    vec2 axis = vec2(0.0, uPixelSize.y);
#else
    vec2 axis = vec2(uPixelSize.x, 0.0);
#endif
    vec4 sum = vec4(0.0);
    float weights = 0.0;
    for (int i = 0; i <= int(MAX_AMOUNT) + 1; i++) {
        float s = -amount - 0.5 + 2.0 * float(i);
        if (s > amount + 0.5)
            break;
        float t = clamp(1.0 - abs(s) / (amount + 1.0), 0.0, 1.0);
        float w = t * t * (3.0 - 2.0 * t);
        sum += texture(uTexture, vTexCoord + axis * s) * w;
        weights += w;
    }
    gl_FragColor = sum / max(weights, 1e-6);
}
#endif
