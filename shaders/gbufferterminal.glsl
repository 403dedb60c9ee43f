// The G-buffer program of in-world screens (needs common.glsl): the screen's own picture on its bulged
// mesh, with the switch-on squeeze, chromatic aberration, raster lines and noise. Screens glow
// (uEmissive) and their picture changes on its own, so the motion is marked unreliable (z = 1).
uniform mat4 uMvpMatrix;
uniform mat4 uModelMatrix;
uniform mat4 uStableVpMatrix;
uniform mat4 uOldStableVpMatrix;
uniform sampler2D uTexture;   // the screen's picture
uniform vec2 uTexelSize;      // 1 / picture size
uniform vec2 uRandom;         // one random unit vector per frame
uniform float uAlpha;
uniform float uEmissive;
uniform float uRaster;
uniform float uChromatic;
uniform float uNoise;
uniform float uScale;         // the on-fade: 0 off, 1 fully on

varying vec3 vNormal;
varying vec2 vTexCoord;
varying vec4 vStablePos;
varying vec4 vOldStablePos;
varying float vDepth;

#ifdef VERTEX
attribute vec3 aPosition;
attribute vec3 aNormal;
attribute vec2 aTexCoord;

void main()
{
    vec4 world = uModelMatrix * vec4(aPosition, 1.0);
    vNormal = mat3(uModelMatrix) * aNormal;
    vTexCoord = aTexCoord;
    vStablePos = uStableVpMatrix * world;
    vOldStablePos = uOldStableVpMatrix * world;
    gl_Position = uMvpMatrix * vec4(aPosition, 1.0);
    vDepth = gl_Position.w * uInvFar;
}
#endif

#ifdef FRAGMENT
void main()
{
    vec2 tc = gl_FragCoord.xy * uPixelSize;
    blueNoiseInit(tc);
    vec3 color = vec3(0.0);
    if (uScale > 0.0) {
        // Switching on opens the picture from a bright line: the height grows much later than the width.
        float s2 = uScale * uScale;
        vec2 uv = vec2((2.0 * vTexCoord.x - 1.0) / s2, (2.0 * vTexCoord.y - 1.0) / (s2 * s2 * s2)) * 0.5 + 0.5;
        if (uChromatic > 0.0) {
            vec2 offset = vec2(uChromatic * uTexelSize.x, 0.0);
            color = vec3(texture(uTexture, uv + offset).r, texture(uTexture, uv).g, texture(uTexture, uv - offset).b);
        } else {
            color = texture(uTexture, uv).rgb;
        }
        // Raster lines every four picture rows. The row position itself carries the lines; the blue noise,
        // scaled by the row's size on screen, only dithers them where they are finer than a pixel.
        float r = (uv.y + (blueNoise() - 0.5) * dFdy(uv.y)) / uTexelSize.y / 4.0;
        color += sin(r * 6.28) * uRaster;
        color += (rnd(tc + uRandom) - 0.5) * uNoise;
        color = pow(max(color, vec3(0.0)), vec3(2.2));
        if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))))
            color = vec3(0.0);
    }
    oColor = vec4(clamp(color * uAlpha, 0.0, 1.0), uAlpha);
    oNormal = vec4(normalize(vNormal), 0.0);
    oMaterial = vec4(0.05, 0.5, 0.0, uEmissive);
    oMotion = vec4((vStablePos.xy / vStablePos.w - vOldStablePos.xy / vOldStablePos.w) * 0.5, 1.0, 0.0);
    oDepth = vec4(vDepth, 0.0, 0.0, 0.0);
}
#endif
