// The edit view's voxel program. The pass draws the back faces of each volume's box; each fragment walks
// the ray from the camera (ISO: from the view plane along uIsoForward) through the volume's 3D texture of
// palette indices, cell by cell at level 0 from where it enters the box, and writes the first visible
// voxel's colour, world normal and linear depth, and the hardware depth of the hit. A voxel whose palette
// colour is not opaque counts on the even squares of a pixel checkerboard only.
#define ISO 0

uniform usampler3D uVolTex;
uniform sampler2D uColor;        // palette colours, one row per palette
uniform mat4 uModelMatrix;
uniform mat4 uMvpMatrix;
uniform mat4 uVpMatrix;
uniform mat4 uVolMatrix;
uniform mat4 uVolMatrixInv;
uniform vec3 uVolResolution;     // cells of the texture on each axis
uniform float uVolTexelSize;     // metres per cell
uniform int uPalette;
uniform vec4 uMultColor;
uniform vec3 uCameraPos;
uniform float uNear;
uniform float uFar;
uniform uint uMaxValue;
uniform vec3 uIsoForward;

varying vec3 vWorldPos;

#ifdef VERTEX
attribute vec3 aPosition;

void main()
{
    vWorldPos = (uModelMatrix * vec4(aPosition, 1.0)).xyz;
    gl_Position = uMvpMatrix * vec4(aPosition, 1.0);
}
#endif

#ifdef FRAGMENT
layout(location=0) out vec4 oColor;
layout(location=1) out vec4 oNormal;
layout(location=2) out vec4 oDepth;

// A bound on the cells one ray visits, so that no volume can stall the GPU.
const int MAX_SAMPLES = 200;

// The distance along the ray at which it enters the box [0, size]: 0 from inside.
float boxEntry(vec3 origin, vec3 dir, vec3 size)
{
    vec3 inv = vec3(dir.x != 0.0 ? 1.0 / dir.x : 0.0, dir.y != 0.0 ? 1.0 / dir.y : 0.0,
                    dir.z != 0.0 ? 1.0 / dir.z : 0.0);
    vec3 t0 = (vec3(0.0) - origin) * inv;
    vec3 t1 = (size - origin) * inv;
    vec3 near = min(t0, t1);
    return max(max(max(near.x, near.y), near.z), 0.0);
}

// The walk at level 0 from start to end (metres along the unit direction); the distance of the hit or
// -1, with the palette index and the axis last stepped.
float march(vec3 origin, vec3 dir, float start, float end, out uint value, out int axis)
{
    value = 0u;
    axis = 0;
    float offset = uVolTexelSize * 0.5;
    float t = max(start - offset, 0.0);
    vec3 p = (origin + dir * t) / uVolTexelSize;
    ivec3 cell = ivec3(floor(p));
    ivec3 stepDir = ivec3(dir.x < 0.0 ? -1 : 1, dir.y < 0.0 ? -1 : 1, dir.z < 0.0 ? -1 : 1);
    vec3 delta = 1.0 / (abs(dir) + 0.00001);
    vec3 next = vec3(cell) + step(0.0, dir);
    vec3 tMax = abs(next - p) * delta;
    ivec3 size = ivec3(uVolResolution);
    bool even = ((int(gl_FragCoord.x) + int(gl_FragCoord.y)) & 1) == 0;
    float walked = 0.0;
    for (int i = 0; i < MAX_SAMPLES; i++) {
        if (t + walked * uVolTexelSize > end + offset)
            return -1.0;
        if (all(greaterThanEqual(cell, ivec3(0))) && all(lessThan(cell, size))) {
            uint a = texelFetch(uVolTex, cell, 0).r;
            if (a > 0u && a <= uMaxValue) {
                vec4 color = texelFetch(uColor, ivec2(int(a), uPalette), 0);
                if (color.a * uMultColor.a >= 1.0 || even) {
                    value = a;
                    return t + walked * uVolTexelSize;
                }
            }
        }
        if (tMax.x < tMax.y && tMax.x < tMax.z) {
            walked = tMax.x;
            tMax.x += delta.x;
            cell.x += stepDir.x;
            axis = 0;
        } else if (tMax.y < tMax.z) {
            walked = tMax.y;
            tMax.y += delta.y;
            cell.y += stepDir.y;
            axis = 1;
        } else {
            walked = tMax.z;
            tMax.z += delta.z;
            cell.z += stepDir.z;
            axis = 2;
        }
    }
    return -1.0;
}

void main()
{
    vec3 away = vWorldPos - uCameraPos;
#if ISO
    float maxDist = dot(uIsoForward, away);
    vec3 dir = (uVolMatrixInv * vec4(uIsoForward, 0.0)).xyz;
    vec3 origin = (uVolMatrixInv * vec4(vWorldPos, 1.0)).xyz - dir * maxDist;
#else
    float maxDist = length(away);
    vec3 origin = (uVolMatrixInv * vec4(uCameraPos, 1.0)).xyz;
    vec3 dir = ((uVolMatrixInv * vec4(vWorldPos, 1.0)).xyz - origin) / maxDist;
#endif
    float minDist = boxEntry(origin, dir, uVolResolution * uVolTexelSize);
    uint value;
    int axis;
    float hit = march(origin, dir, minDist, maxDist, value, axis);
    if (hit < 0.0)
        discard;

    vec3 localNormal = vec3(0.0);
    localNormal[axis] = dir[axis] < 0.0 ? 1.0 : -1.0;
    vec3 normal = normalize((uVolMatrix * vec4(localNormal, 0.0)).xyz);
#if ISO
    // The depth target holds distance / far in both views: its 16-bit unsigned texels end at 1.
    gl_FragDepth = hit / uFar;
    oDepth = vec4(hit / uFar, 0.0, 0.0, 1.0);
#else
    vec3 world = uCameraPos + away / maxDist * hit;
    float w = (uVpMatrix * vec4(world, 1.0)).w;
    gl_FragDepth = (1.0 / w - 1.0 / uNear) / (1.0 / uFar - 1.0 / uNear);
    oDepth = vec4(w / uFar, 0.0, 0.0, 1.0);
#endif
    vec4 color = texelFetch(uColor, ivec2(int(value), uPalette), 0);
    oColor = vec4(color.rgb * uMultColor.rgb, 1.0);
    oNormal = vec4(normal, 1.0);
}
#endif
