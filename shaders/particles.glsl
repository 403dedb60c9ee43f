// Particle billboards into the G-buffer (after common.glsl and raytracing.glsl, which declares uDepth).
// Coverage comes from the atlas's red channel and is drawn as dithered transparency against the blue
// noise, softened where the billboard meets geometry and faded out right in front of the camera; half the
// surviving fragments take a random normal, so that lighting sees a soft volume rather than a card.
// Depths are linear (the clip w) over the far plane, as every G-buffer pass writes them.
#define DISPLACE 0

uniform sampler2D uTexture;  // the 4 x 4 atlas: coverage in red
uniform sampler2D uNormal;   // its normal map
uniform mat4 uMvpMatrix;
uniform mat4 uStableVpMatrix;
uniform mat4 uOldStableVpMatrix;

varying vec3 vWorldPosition;
varying vec4 vStablePosition;
varying vec4 vOldStablePosition;
varying vec3 vNormal;
varying vec2 vTexCoord;
varying vec4 vColor;
varying float vEmissive;
varying float vIndex;
varying vec3 vTangent;
varying vec3 vBitangent;
varying float vLinearDepth;

#ifdef VERTEX
attribute vec3 aPosition;
attribute vec3 aPositionOld;
attribute vec3 aNormal;
attribute vec2 aTexCoord;
attribute vec4 aColor;
attribute float aEmissive;
attribute float aIndex;
attribute vec3 aTangent;
attribute vec3 aBitangent;

void main()
{
    gl_Position = uMvpMatrix * vec4(aPosition, 1.0);
    vLinearDepth = gl_Position.w;
    vWorldPosition = aPosition;
    vStablePosition = uStableVpMatrix * vec4(aPosition, 1.0);
    vOldStablePosition = uOldStableVpMatrix * vec4(aPositionOld, 1.0);
    vNormal = aNormal;
    vTexCoord = aTexCoord;
    vColor = aColor;
    vEmissive = aEmissive;
    vIndex = aIndex;
    vTangent = aTangent;
    vBitangent = aBitangent;
}
#endif

#ifdef FRAGMENT
void main()
{
    vec2 tc = gl_FragCoord.xy * uPixelSize;
    // Each particle starts the noise elsewhere, so overlapping billboards do not dither alike.
    blueNoiseInit(tc + vec2(vIndex * 0.618034) * uPixelSize);

    vec4 color = vec4(1.0, 1.0, 1.0, texture(uTexture, vTexCoord).r) * vColor;
    float alpha = sqrt(max(color.a, 0.0));
    float depth = vLinearDepth * uInvFar;
    alpha *= smoothstep(-0.01, 0.0, texture(uDepth, tc).r - depth);
    float viewDistance = length(vWorldPosition - uCameraPos);
    alpha *= clamp((viewDistance - 0.4) / (2.0 - 0.4), 0.0, 1.0);
    if (!(blueNoise() < alpha))
        discard;

    vec2 bump = texture(uNormal, vTexCoord).xy * 2.0 - 1.0;
    vec3 normal = normalize(vNormal + 0.7 * (bump.x * vTangent + bump.y * vBitangent));
    if (blueNoise() > 0.5) {
        // A direction spread evenly over the sphere from two noise values.
        vec2 r = blueNoise2();
        float z = r.x * 2.0 - 1.0;
        float s = sqrt(max(1.0 - z * z, 0.0));
        float a = 6.2831853 * r.y;
        normal = vec3(s * cos(a), s * sin(a), z);
    }

    vec2 now = vStablePosition.xy / (2.0 * vStablePosition.w) + 0.5;
    vec2 before = vOldStablePosition.xy / (2.0 * vOldStablePosition.w) + 0.5;

    oColor = vec4(color.rgb, 0.0);
    oNormal = vec4(normal, 0.0);
    oMaterial = vec4(0.0, 0.0, 0.0, vEmissive);
    oMotion = vec4(now - before, 0.0, 0.0);
    oDepth = vec4(depth, 0.0, 0.0, 0.0);
}
#endif
