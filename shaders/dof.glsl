// Depth of field, three programs in one text. PREPARE: each pixel's signed blur amount (negative in front
// of the sharp range, positive behind it) from its distance and the focus range. Without a define: a
// gather along a blue-noise spiral out to the largest blur nearby, each sample counting as far as its own
// blur reaches this pixel; the alpha says where the blur outgrows the small scale. COMBINE: the small and
// the large blur mixed by the large one's alpha. Uses common.glsl (uFar, uPixelSize, the blue noise).
#define PREPARE 0
#define SHARP_CENTER 0
#define COMBINE 0

uniform sampler2D uTexture;
uniform sampler2D uTexture2;
uniform sampler2D uDepth;        // linear depth over the far plane
uniform sampler2D uFocus;        // 1 × 1: near and far focus over the far plane
uniform float uFocusMin;         // metres; negative: the measured near focus
uniform float uFocusMax;         // metres; negative: the measured far focus
uniform float uFocusScale;
uniform float uMaxRadius;        // pixels of the target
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
#if PREPARE
void main()
{
    vec2 uv = vTexCoord;
    vec4 c = texture(uTexture, uv);
    vec2 focus = texture(uFocus, vec2(0.5)).rg;
    float near = uFocusMin >= 0.0 ? uFocusMin : focus.r * uFar;
    float farEnd = uFocusMax >= 0.0 ? uFocusMax : focus.g * uFar;
    float dist = texture(uDepth, uv).r * uFar;
    // Zero distances (an unmeasured focus, an empty depth) would divide by zero; a tenth of a millimetre
    // gives the same answer without infinities.
    near = max(near, 1e-4);
    farEnd = max(farEnd, 1e-4);
    dist = max(dist, 1e-4);
    float blur = (min(0.0, 1.0 / near - 1.0 / dist) + max(0.0, 1.0 / farEnd - 1.0 / dist)) * uFocusScale;
#if SHARP_CENTER
    blur *= clamp(length(uv * 2.0 - 1.0) - 0.2, 0.0, 1.0);
#endif
    gl_FragColor = vec4(c.rgb, blur);
}
#elif COMBINE
void main()
{
    vec4 sharpBlur = texture(uTexture, vTexCoord);
    vec4 wideBlur = texture(uTexture2, vTexCoord);
    gl_FragColor = mix(sharpBlur, wideBlur, wideBlur.a);
}
#else
void main()
{
    vec2 uv = vTexCoord;
    vec2 p = uPixelSize;
    float maxRadius = uMaxRadius;
    blueNoiseInit(uv);
    vec4 c = texture(uTexture, uv);
    vec3 color = c.rgb;
    float blur = c.a;
    float total = 1.0;
    float alpha = 1.0;

    float size = abs(blur);
    vec2 around[8] = vec2[8](vec2(0.7, 0.7), vec2(0.7, -0.7), vec2(-0.7, 0.7), vec2(-0.7, -0.7), vec2(0.0, 1.0),
                             vec2(0.0, -1.0), vec2(1.0, 0.0), vec2(-1.0, 0.0));
    for (int i = 0; i < 8; i++)
        size = max(size, abs(texture(uTexture, uv + maxRadius * p * around[i]).a));
    size = clamp(size / p.x, 0.0, maxRadius);

    float radius = 0.5 + 0.5 * blueNoise();
    float angle = 6.28 * blueNoise();
    // The radius grows by 0.5 / radius a sample, so about maxRadius² samples: at most some forty.
    while (radius < size) {
        radius += 0.5 / radius;
        vec4 t = texture(uTexture, uv + vec2(cos(angle), sin(angle)) * p * radius);
        float b = t.a;
        if (b > blur)
            b = clamp(abs(b), 0.0, abs(2.0 * blur));
        float z = clamp(abs(b) / p.x, 0.0, maxRadius);
        float m = smoothstep(radius - 0.5, radius + 0.5, z);
        color += mix(color / total, t.rgb, m);
        alpha += mix(alpha / total, z, m);
        total += 1.0;
        angle += 2.39996323;
    }
    gl_FragColor = vec4(color / total, smoothstep(1.0, 1.2, alpha / total));
}
#endif
#endif
