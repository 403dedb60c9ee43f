// A water surface seen from below: its waves and rings bend the view of the scene above, fogged like the
// rest of the underwater view by the surface's own distance. Needs common.glsl and wavenoise.glsl.
#define WAVE_SPEED 1.0
#define WAVE_FREQ 14.0
#define WAVE_SCALE 1.0
#define SIGHT_DEPTH 0.5

uniform mat4 uMvpMatrix;
uniform sampler2D uTexture;
uniform sampler2D uDepth;
uniform mat4 uStableVpMatrix;
uniform mat4 uOldStableVpMatrix;
uniform float uTime;
uniform vec4 uAmbientColor;
uniform int uRingCount;
uniform vec4 uRings[64];   // x, z, life, age
uniform float uWave;
uniform float uRipple;
uniform float uMotion;
uniform float uFoam;
varying vec3 vWorldPos;
varying float vLinearDepth;

#ifdef VERTEX
attribute vec3 aPosition;

void main()
{
    vWorldPos = aPosition;
    vec4 clip = uMvpMatrix * vec4(aPosition, 1.0);
    vLinearDepth = clip.w;
    // Never cut by the near plane, whatever the camera's height over the water.
    clip.z = 0.0;
    gl_Position = clip;
}
#endif

#ifdef FRAGMENT
// The height of the surface point o, looked up at the drifting point p, seen along viewDir.
float waterHeight(vec2 o, vec2 p, vec3 viewDir)
{
    float h = layeredNoise(0.15 * p, 2, uTime) * uWave;
    int count = min(uRingCount, 64);
    for (int i = 0; i < count; i++) {
        vec4 ring = uRings[i];
        float radius = ring.w * WAVE_SPEED;
        float dist = length(o - ring.xy);
        // A ring of age 0 has no radius yet: nothing inside it, and no division by zero.
        if (dist < radius) {
            float r = dist / radius;
            float wave = (sin((radius - dist) * WAVE_FREQ - 1.57) * 0.5 + 0.5) * r * r;
            float fade = 1.0 - ring.w / max(ring.z, 1e-4);
            h += wave * fade * fade * WAVE_SCALE;
        }
    }
    p -= (viewDir * h).xz;
    h += layeredNoise(p, 5, uTime * (0.5 + uRipple * 5.0)) * uRipple * 0.2;
    return h;
}

void main()
{
    vec2 tc = gl_FragCoord.xy * uPixelSize;
    blueNoiseInit(tc);
    float sceneDepth = texture(uDepth, tc).r;
    if (sceneDepth * uFar < vLinearDepth - blueNoise() * 5.0)
        discard;

    vec2 o = vWorldPos.xz;
    vec2 p = o + vec2(layeredNoise(0.07 * o, 1, 0.4 * uTime), layeredNoise(0.09 * o, 1, 0.3 * uTime)) * uMotion * 2.0;
    vec3 viewDir = normalize(vWorldPos - uCameraPos);
    float h = waterHeight(o, p, viewDir);
    vec3 normal = normalize(vec3(dFdx(h), -0.1, dFdy(h)));

    vec4 color = texture(uTexture, tc + min(2.0, sceneDepth * 30.0) * normal.xz);
    vec4 murk = uAmbientColor * vec4(0.1, 0.12, 0.11, 1.0);
    gl_FragColor = mix(color, murk, sqrt(saturate(vLinearDepth / 6.0)));
}
#endif
