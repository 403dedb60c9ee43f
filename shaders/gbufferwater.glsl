// The G-buffer program of water surfaces (needs common.glsl and wavenoise.glsl): waves from layered value
// noise and the ripple rings, a dithered shore where the water is shallow, the scene below seen through
// refraction, and foam. The pass copies the albedo into uColor and the depth into uDepth before drawing.
#define WAVE_SPEED 1.0
#define WAVE_FREQ 14.0
#define WAVE_SCALE 0.8
#define SIGHT_DEPTH 0.5

uniform mat4 uMvpMatrix;
uniform mat4 uStableVpMatrix;
uniform mat4 uOldStableVpMatrix;
uniform sampler2D uDepth;         // the linear depth before the water
uniform sampler2D uColor;         // the albedo before the water
uniform sampler2D uFoamTexture;
uniform float uTime;
uniform int uRingCount;
uniform vec4 uRings[64];          // x, z, life, age
uniform float uWave;
uniform float uRipple;
uniform float uMotion;
uniform float uFoam;

varying vec3 vWorldPos;
varying vec4 vStablePos;
varying vec4 vOldStablePos;
varying float vDepth;

#ifdef VERTEX
attribute vec3 aPosition;

void main()
{
    vWorldPos = aPosition;
    vStablePos = uStableVpMatrix * vec4(aPosition, 1.0);
    vOldStablePos = uOldStableVpMatrix * vec4(aPosition, 1.0);
    gl_Position = uMvpMatrix * vec4(aPosition, 1.0);
    vDepth = gl_Position.w * uInvFar;
    // A camera at or just above the surface must not see it cut away by the near plane.
    if (uCameraPos.y - aPosition.y < 0.3)
        gl_Position.z = 0.0;
}
#endif

#ifdef FRAGMENT
// The height of the surface point o, looked up at the drifting point p; p comes back moved along the
// view for the foam.
float waveHeight(vec2 o, inout vec2 p, vec3 toCamera)
{
    float h = layeredNoise(0.15 * p, 2, uTime) * uWave;
    int count = clamp(uRingCount, 0, 64);
    for (int i = 0; i < count; i++) {
        vec4 ring = uRings[i];
        float radius = (ring.w + 0.2) * WAVE_SPEED;
        float dist = length(o - ring.xy);
        // Only inside the ring: a radius of 0 must not divide.
        if (dist < radius && ring.z > 0.0) {
            float scale = pow(max(1.0 - ring.w / ring.z, 0.0), 2.0);
            float r = dist / radius;
            h += (sin((radius - dist) * WAVE_FREQ - 1.57) * 0.5 + 0.5) * r * r * scale * WAVE_SCALE;
        }
    }
    p -= (toCamera * h).xz;
    h += layeredNoise(p, 5, uTime * (0.5 + uRipple * 5.0)) * uRipple * 0.2;
    return h;
}

void main()
{
    vec2 tc = gl_FragCoord.xy * uPixelSize;
    blueNoiseInit(tc);
    float t = uTime;
    vec2 xz = vWorldPos.xz;
    vec2 p = xz + vec2(layeredNoise(0.07 * xz, 1, 0.4 * t), layeredNoise(0.09 * xz, 1, 0.3 * t)) * uMotion * 2.0;
    vec3 toCamera = normalize(uCameraPos - vWorldPos);
    float h = waveHeight(xz, p, toCamera);

    float surfaceDepth = vDepth;
    float waterDepth = (texture(uDepth, tc).r - surfaceDepth) * uFar;
    if (blueNoise() * SIGHT_DEPTH > waterDepth)
        discard;
    float dhdx = dFdx(h);
    float dhdy = dFdy(h);
    vec3 normal = normalize(vec3(0.0, 0.1, 0.0) + vec3(dhdx, 0.0, dhdy) * pow(max(0.0, 1.0 - 20.0 * abs(dhdy)), 3.0));

    // What lies below, seen through the waves; a point in front of the surface is not refracted.
    vec2 refractedTc = tc + normal.xz;
    float refractedDepth = texture(uDepth, refractedTc).r;
    if ((surfaceDepth - refractedDepth) * uFar > 0.01) {
        refractedTc = tc;
        refractedDepth = texture(uDepth, tc).r;
    }
    vec3 refractedPos = uCameraPos + computeFarVec(refractedTc) * refractedDepth;
    float below = max(0.0, (vWorldPos.y - h) - refractedPos.y);
    float lightFade = pow(clamp(1.0 - below / 2.0, 0.0, 1.0), 2.0);
    float depthFade = clamp(clamp((refractedDepth - surfaceDepth) * uFar, 0.0, 10.0) / 4.0, 0.0, 1.0);
    vec4 color = vec4(0.001, 0.001, 0.001, 1.0) + texture(uColor, refractedTc) * lightFade * vec4(0.2, 0.25, 0.23, 1.0) * depthFade;

    vec2 q = p + toCamera.xz * h;
    color.rgb += texture(uFoamTexture, 0.13 * q).r * texture(uFoamTexture, 0.009 * q).r * uFoam * 0.1;
    float ringFoam = 0.0;
    int count = clamp(uRingCount, 0, 64);
    for (int i = 0; i < count; i++) {
        vec4 ring = uRings[i];
        float alpha = ring.w < 0.1 ? ring.w / 0.1 : 1.0 - (ring.w - 0.1) / max(ring.z - 0.1, 1e-4);
        float near = clamp(1.0 - length(xz - ring.xy) / 1.1, 0.0, 1.0);
        ringFoam = max(ringFoam, max(alpha, 0.0) * near * near);
    }
    color.rgb += ringFoam * texture(uFoamTexture, 0.52 * q).r;

    oColor = clamp(color, 0.0, 1.0);
    oNormal = vec4(normal, 0.0);
    oMaterial = vec4(0.02, 1.0, 0.0, 0.0);
    oMotion = vec4((vStablePos.xy / vStablePos.w - vOldStablePos.xy / vOldStablePos.w) * 0.5, 1.0, 0.0);
    oDepth = vec4(surfaceDepth, 0.0, 0.0, 0.0);
}
#endif
