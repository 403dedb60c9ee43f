// The noise the water's waves are made of, seen from above (gbufferwater.glsl) and from below
// (underwatersurface.glsl), so that both show the same surface. Needs common.glsl. No define lines here:
// a program's defines rewrite the first matching line of every source, includes too.

#ifdef FRAGMENT
// Smoothly interpolated hash noise on the unit grid, 0..1.
float valueNoise(vec2 p)
{
    vec2 i = floor(p);
    vec2 f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    return mix(mix(rnd(i), rnd(i + vec2(1.0, 0.0)), u.x), mix(rnd(i + vec2(0.0, 1.0)), rnd(i + vec2(1.0, 1.0)), u.x), u.y);
}

// layers octaves of value noise, each turned, twice as fine, half as strong and 1.5 times as fast as the
// one before, every octave swinging with time.
float layeredNoise(vec2 p, int layers, float time)
{
    float sum = 0.0;
    float a = 1.0;
    for (int i = 0; i < layers; i++) {
        sum += a * (sin(valueNoise(p) * 6.28 + time) * 0.5 + 0.5);
        p = mat2(0.8, -0.6, 0.6, 0.8) * p * 2.0;
        time *= 1.5;
        a *= 0.5;
    }
    return sum;
}
#endif
