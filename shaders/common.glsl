// Uniforms and helpers shared by the renderer's programs, added before a program's own source: the
// camera and fog uniforms the renderer sets every pass, distance fog, the far vector of a screen position,
// hash noise and the per-pixel blue-noise sequence. No define lines here: a program's defines rewrite
// the first matching line of every source, includes too.

uniform float uRndFrame;   // the anti-aliasing frame index, 0..7
uniform mat4 uVpMatrix;
uniform mat4 uVpInvMatrix;
uniform vec3 uCameraPos;
uniform float uNear;
uniform float uFar;
uniform float uInvFar;
uniform vec2 uPixelSize;   // 1 / target size
uniform sampler2D uBlueNoise;  // 512 x 512, repeat, nearest
uniform vec4 uFogColor;
uniform vec4 uFogParams;   // start, distance, maximum, height exponent

float saturate(float x)
{
    return clamp(x, 0.0, 1.0);
}

vec3 saturate(vec3 x)
{
    return clamp(x, 0.0, 1.0);
}

// Fog by view distance, thickest towards the horizon and below, blended in gamma space. depth is linear
// depth over the far plane. The level sets the fog values: a distance of 0 counts as a hard edge and an
// exponent of 0 as fog in every direction, never a division by zero or pow(0, 0).
vec4 applyDistanceFog(vec4 color, vec3 dir, float depth)
{
    float h = uFogParams.w > 0.0 ? pow(saturate(1.0 - dir.y), uFogParams.w) : 1.0;
    float t = saturate((depth * uFar - uFogParams.x) / max(uFogParams.y, 1e-6));
    t = clamp(t * t * h, 0.0, uFogParams.z);
    if (!(t > 0.0))
        return color;
    vec4 gamma = vec4(1.0 / 2.2);
    return pow(mix(pow(max(color, 0.0), gamma), pow(max(uFogColor, 0.0), gamma), t), vec4(2.2));
}

// From the camera to the far-plane point under the texture coordinate: a pixel's world position is
// uCameraPos + computeFarVec(tc) * depth.
vec3 computeFarVec(vec2 tc)
{
    vec4 p = uVpInvMatrix * vec4(2.0 * tc - 1.0, 1.0, 1.0);
    return p.xyz / p.w - uCameraPos;
}

// How computeFarVec changes per unit of texture coordinate, along x and along y. The far-plane point's w
// is the same under every texture coordinate for a perspective projection, jittered or not (the last row
// of the inverse has no x or y term), so the far vector is affine in the coordinate: computeFarVec(tc + o)
// = computeFarVec(tc) + slopeX o.x + slopeY o.y, without a matrix product per neighbour.
void farVecSlopes(vec2 tc, out vec3 slopeX, out vec3 slopeY)
{
    float w = (uVpInvMatrix * vec4(2.0 * tc - 1.0, 1.0, 1.0)).w;
    slopeX = uVpInvMatrix[0].xyz * (2.0 / w);
    slopeY = uVpInvMatrix[1].xyz * (2.0 / w);
}

// The unit direction of a golden-angle spiral turned one step further: the rotation by 2.39996323
// radians, without a sine and cosine per sample.
vec2 nextGoldenAngle(vec2 direction)
{
    const float c = cos(2.39996323);
    const float s = sin(2.39996323);
    return vec2(c * direction.x - s * direction.y, s * direction.x + c * direction.y);
}

float rnd(vec2 co)
{
    return fract(sin(dot(co, vec2(12.9898, 78.233))) * 43758.5453);
}

vec2 rnd2(vec2 co)
{
    return vec2(rnd(co), rnd(co.yx));
}

vec3 rnd3(vec2 co)
{
    vec2 xy = rnd2(co);
    return vec3(xy, rnd(xy));
}

// The pixel's place in the blue-noise tile; each draw advances it by the golden-ratio step a2, and the
// frame index shifts every value, so successive calls and frames decorrelate.
vec2 gBlueNoiseCoord;

void blueNoiseInit(vec2 tc)
{
    gBlueNoiseCoord = (tc / uPixelSize) / 512.0;
}

vec4 blueNoiseTexel()
{
    vec4 texel = textureLod(uBlueNoise, gBlueNoiseCoord, 0.0);
    gBlueNoiseCoord += vec2(0.75487762, 0.56984027);
    return texel;
}

float blueNoise()
{
    return fract(blueNoiseTexel().r + 0.618034005 * uRndFrame);
}

vec2 blueNoise2()
{
    return fract(blueNoiseTexel().rg + vec2(0.75487762, 0.56984027) * uRndFrame);
}

vec3 blueNoise3()
{
    return fract(blueNoiseTexel().rgb + vec3(0.819172502, 0.671043575, 0.549700439) * uRndFrame);
}
