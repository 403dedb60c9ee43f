// The raw light smoothed over space and time. METHOD 0 passes it through; METHOD 2 blends it half and half
// with last frame's, reprojected by the motion; METHOD 1 first averages it over a spiral of neighbours on
// the pixel's own plane (depth predicted by the plane, normals alike), then blends with last frame's
// light held within the range of those neighbours, so that moving light does not smear. Pixels beyond 0.9
// of the far plane are left unwritten by METHOD 1. Needs common.glsl.
#define METHOD 1

uniform sampler2D uNew;
uniform sampler2D uOld;
uniform sampler2D uNormal;
uniform sampler2D uMotion;
uniform sampler2D uDepth;
uniform vec2 uRandom;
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
    vec4 current = textureLod(uNew, vTexCoord, 0.0);
#if METHOD == 0
    gl_FragColor = current;
#elif METHOD == 2
    vec2 motion = textureLod(uMotion, vTexCoord, 0.0).xy;
    gl_FragColor = mix(current, textureLod(uOld, vTexCoord - motion, 0.0), 0.5);
#else
    float depth = textureLod(uDepth, vTexCoord, 0.0).r;
    if (depth > 0.9)
        discard;
    blueNoiseInit(vTexCoord);
    vec3 n = textureLod(uNormal, vTexCoord, 0.0).xyz;
    // The pixel's plane through its camera-relative position: the depth it predicts under another
    // texture coordinate is dot(n, p) / dot(n, far vector there), and the far vector is affine in the
    // coordinate, so that denominator is this pixel's plus a slope times the offset.
    vec3 farVec = computeFarVec(vTexCoord);
    vec3 slopeX, slopeY;
    farVecSlopes(vTexCoord, slopeX, slopeY);
    float planeDistance = dot(n, farVec * depth);
    float denominator = dot(n, farVec);
    vec2 denominatorSlope = vec2(dot(n, slopeX), dot(n, slopeY));
    vec4 sum = current;
    float weightSum = 1.0;
    vec4 lowest = current;
    vec4 highest = current;
    float angle = blueNoise() * 2.39996323;
    vec2 direction = vec2(cos(angle), sin(angle));
    for (float radius = 1.0; radius < 12.0;) {
        radius += 1.0;
        vec2 offset = direction * radius * uPixelSize;
        vec2 tc = vTexCoord + offset;
        direction = nextGoldenAngle(direction);
        float predicted = planeDistance / (denominator + dot(denominatorSlope, offset));
        float weight = 1.2 - radius / 12.0;
        if (!(abs(textureLod(uDepth, tc, 0.0).r - predicted) <= 8.0 / 65535.0) ||
            dot(textureLod(uNormal, tc, 0.0).xyz, n) < 0.9)
            weight = 0.0;
        vec4 neighbour = textureLod(uNew, tc, 0.0);
        sum += neighbour * weight;
        weightSum += weight;
        vec4 bounded = mix(current, neighbour, weight);
        lowest = min(lowest, bounded);
        highest = max(highest, bounded);
    }
    vec2 motion = textureLod(uMotion, vTexCoord, 0.0).xy;
    vec4 history = clamp(textureLod(uOld, vTexCoord - motion, 0.0), lowest, highest);
    gl_FragColor = mix(sum / weightSum, history, 0.5);
#endif
}
#endif
