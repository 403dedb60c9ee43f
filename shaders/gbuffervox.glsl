// The G-buffer program of voxel shapes (needs common.glsl). The pass draws the back faces of the shape's
// box; each fragment marches the ray from the camera through the shape's 3D texture of palette indices
// (level 0 the voxels, levels 1 and 2 the largest index of each 2 x 2 x 2 block) and stops at the depth
// already drawn, which the pass copies into uDepth before each distance bucket. The hit writes colour,
// normal, material, motion and linear depth, and the hardware depth, so that later meshes are
// depth-tested against the marched surface.
// BINDLESS_TEXTURING reads the volume through a bindless handle (drivers with the extension only); CLIP
// fades out what stands between the camera and the driven vehicle. FRONT_FACES (drivers with conservative
// depth only) draws the box's front faces for a camera outside it: the marched surface is never nearer than
// the face, which the program promises, so the depth test runs before the march and a shape hidden behind
// what is drawn costs no march.
#define BINDLESS_TEXTURING 1
#define CLIP 0
#define FRONT_FACES 0

// Asked for whatever the define: the shader layer puts "#extension" lines first, outside any "#if", and a
// driver without the extension only warns about "enable".
#extension GL_ARB_bindless_texture : enable
#extension GL_ARB_conservative_depth : enable
#if BINDLESS_TEXTURING
uniform uvec2 uVolTexBindless;
#else
uniform usampler3D uVolTex;
#endif

uniform mat4 uStableVpMatrix;
uniform mat4 uOldStableVpMatrix;
uniform mat4 uVolMatrix;
uniform mat4 uOldVolMatrix;
uniform vec4 uVoxelSize;         // padded texture size xyz, voxel size w
uniform sampler2D uDepth;        // the linear depth drawn so far
uniform sampler2D uColor;        // palette colours, one row per palette
uniform sampler2D uMaterial;     // reflectivity, shininess, metalness, emission / 32
uniform sampler2D uAlbedoMap;    // 4 x 4 atlas of texture tiles
uniform sampler2D uNormalMap;
uniform sampler2D uWindowAlbedo;
uniform sampler2D uWindowNormal;
uniform float uTextureTile;
uniform vec4 uTextureParams;     // 10 x texture origin, texture weight
uniform int uPalette;
uniform float uEmissive;
uniform float uHighlight;
uniform float uAlpha;
uniform uint uEmissiveGlassCount;
uniform float uEmissiveGlass[12];
#if CLIP
uniform float uClipDist;
uniform float uClipHeight;
#endif

varying vec4 vClipPos;
varying vec3 vLocalPos;     // the box corner in the shape's frame
varying vec3 vLocalCamera;  // the camera in the shape's frame

#ifdef VERTEX
attribute vec3 aPosition;

void main()
{
    vLocalPos = aPosition * uVoxelSize.xyz * uVoxelSize.w;
    vLocalCamera = (inverse(uVolMatrix) * vec4(uCameraPos, 1.0)).xyz;
    vClipPos = uVpMatrix * (uVolMatrix * vec4(vLocalPos, 1.0));
    gl_Position = vClipPos;
}
#endif

#ifdef FRAGMENT
#if FRONT_FACES
layout(depth_greater) out float gl_FragDepth;
#endif

// Cells any one ray may visit over all levels: a bound so that no shape can stall the GPU.
const int VOX_MAX_STEPS = 4096;

uint volumeIndex(ivec3 cell, int level)
{
    ivec3 size = ivec3(uVoxelSize.xyz) >> level;
    if (any(lessThan(cell, ivec3(0))) || any(greaterThanEqual(cell, size)))
        return 0u;
#if BINDLESS_TEXTURING
    return texelFetch(usampler3D(uVolTexBindless), cell, level).r;
#else
    return texelFetch(uVolTex, cell, level).r;
#endif
}

struct VoxelHit
{
    float t;       // along the ray, in voxel lengths from its start
    uint index;
    ivec3 voxel;
    int axis;      // the axis of the last step: 0 x, 1 y, 2 z
    vec4 color;
};

// The first cell of the walk and the ray parameters of its next boundaries, restarted at t on level.
void startCell(vec3 origin, vec3 dir, vec3 invDir, float t, int level, out ivec3 cell, out vec3 tMax)
{
    float cellSize = float(1 << level);
    // A hair past t, so that a start on a boundary takes the cell the ray enters.
    vec3 p = origin + dir * (t + 1e-4);
    cell = ivec3(floor(p / cellSize));
    vec3 next = vec3(cell) * cellSize + step(0.0, dir) * cellSize;
    tMax = (next - origin) * invDir;
}

// The hierarchical walk from origin (voxel units) along dir for length voxel lengths: level 2 until a
// non-empty cell, then level 1 for at most 5 cells, level 0 for at most 5 voxels. A voxel whose colour
// is not opaque is hit only on the even squares of a pixel checkerboard.
// A program runs every branch of a loop for a group of pixels whenever one of them takes it, so the walk
// reads one texel a pass and restarts a level in one place; the colour of a non-empty voxel is read
// outside the walk, which goes on past a voxel that is not hit from where it stopped.
bool marchVolume(vec3 origin, vec3 dir, float len, int entryAxis, bool evenPixel, out VoxelHit hit)
{
    hit.t = 0.0;
    hit.index = 0u;
    hit.voxel = ivec3(0);
    hit.axis = entryAxis;
    hit.color = vec4(0.0);
    // An axis the ray does not move along never reaches its next boundary.
    vec3 invDir = mix(vec3(1e12), 1.0 / dir, notEqual(dir, vec3(0.0)));
    ivec3 stepDir = ivec3(dir.x < 0.0 ? -1 : 1, dir.y < 0.0 ? -1 : 1, dir.z < 0.0 ? -1 : 1);

    int level = 2;
    int levelSteps = 0;
    float t = 0.0;
    int axis = entryAxis;
    ivec3 cell;
    vec3 tMax;
    startCell(origin, dir, invDir, t, level, cell, tMax);
    // Set when the walk goes on past a non-empty voxel that was not hit: its cell is not read again.
    bool passVoxel = false;
    int i = 0;
    while (i < VOX_MAX_STEPS) {
        uint found = 0u;
        for (; i < VOX_MAX_STEPS; i++) {
            if (!passVoxel) {
                if (t >= len)
                    return false;
                uint value = volumeIndex(cell, level);
                if (value != 0u && level == 0) {
                    found = value;
                    break;
                }
                int newLevel = value != 0u ? level - 1 : level;
                if (newLevel == level && level < 2 && levelSteps >= 5)
                    newLevel = level + 1;
                if (newLevel != level) {
                    level = newLevel;
                    levelSteps = 0;
                    startCell(origin, dir, invDir, t, level, cell, tMax);
                    continue;
                }
            } else if (levelSteps >= 5) {
                level = 1;
                levelSteps = 0;
                startCell(origin, dir, invDir, t, level, cell, tMax);
                passVoxel = false;
                continue;
            }
            passVoxel = false;
            float cellSize = float(1 << level);
            if (tMax.x <= tMax.y && tMax.x <= tMax.z) {
                axis = 0;
                t = tMax.x;
                cell.x += stepDir.x;
                tMax.x += cellSize * abs(invDir.x);
            } else if (tMax.y <= tMax.z) {
                axis = 1;
                t = tMax.y;
                cell.y += stepDir.y;
                tMax.y += cellSize * abs(invDir.y);
            } else {
                axis = 2;
                t = tMax.z;
                cell.z += stepDir.z;
                tMax.z += cellSize * abs(invDir.z);
            }
            levelSteps++;
        }
        if (found == 0u)
            return false;
        vec4 color = texelFetch(uColor, ivec2(int(found), uPalette), 0);
        if (evenPixel || color.a == 1.0) {
            hit.t = t;
            hit.index = found;
            hit.voxel = cell;
            hit.axis = axis;
            hit.color = color;
            return true;
        }
        passVoxel = true;
    }
    return false;
}

vec2 faceCoords(vec3 p, int axis)
{
    return axis == 0 ? p.yz : (axis == 1 ? p.xz : p.xy);
}

// A map value (0..1 per channel) turned so that its third channel lies along the face's axis.
vec3 alongFace(vec3 value, int axis)
{
    return axis == 0 ? value.zxy : (axis == 1 ? value.xzy : value.xyz);
}

void main()
{
    vec2 tc = vClipPos.xy / vClipPos.w * 0.5 + 0.5;
    blueNoiseInit(tc);
    if (uAlpha < 1.0 && blueNoise() > uAlpha)
        discard;

    ivec2 pixel = ivec2(gl_FragCoord.xy);
    float s = length(computeFarVec(tc) * texelFetch(uDepth, pixel, 0).r);

    // The ray in the shape's frame, from the camera to the face of the box drawn: the back face, or the
    // front face, where it leaves through the far side's slab.
    vec3 toCorner = vLocalPos - vLocalCamera;
    float e = length(toCorner);
    if (!(e > 0.0))
        discard;
    vec3 d = toCorner / e;
    vec3 boxSize = uVoxelSize.xyz * uVoxelSize.w;
    float b = 0.0;
    int entryAxis = 0;
    bool inside = all(greaterThanEqual(vLocalCamera, vec3(0.0))) && all(lessThanEqual(vLocalCamera, boxSize));
    if (!inside) {
        vec3 invD = mix(vec3(1e12), 1.0 / d, notEqual(d, vec3(0.0)));
        vec3 t0 = (vec3(0.0) - vLocalCamera) * invD;
        vec3 t1 = (boxSize - vLocalCamera) * invD;
        vec3 entry = min(t0, t1);
        b = max(max(entry.x, entry.y), entry.z);
        entryAxis = entry.x >= entry.y && entry.x >= entry.z ? 0 : (entry.y >= entry.z ? 1 : 2);
#if FRONT_FACES
        vec3 exit = max(t0, t1);
        e = min(min(exit.x, exit.y), exit.z);
#endif
    }
    // A box entered at or behind what is drawn holds nothing nearer: within the rounding of the stored
    // depth (a step of 16 bits over the far plane), so that a shape flush with one drawn before it ends
    // here too and costs no march.
    if (b > s - 0.6 * uFar / 65535.0)
        discard;
    e = min(e, s);

    float voxel = uVoxelSize.w;
    float start = b - 0.001;
    VoxelHit hit;
    bool evenPixel = ((pixel.x + pixel.y) & 1) == 0;
    if (!marchVolume((vLocalCamera + d * start) / voxel, d, (e - start) / voxel, entryAxis, evenPixel, hit))
        discard;
    float dist = start + hit.t * voxel;
    if (dist >= e)
        discard;

    vec4 material = texelFetch(uMaterial, ivec2(int(hit.index), uPalette), 0);
    if (hit.index <= uEmissiveGlassCount)
        material.w *= uEmissiveGlass[int(hit.index) - 1];
    vec4 color = vec4(pow(hit.color.rgb, vec3(2.2)), hit.color.a);
    vec3 normal = vec3(0.0);
    normal[hit.axis] = -sign(d[hit.axis]);
    material.w *= 32.0 * uEmissive;

    vec3 localHit = vLocalCamera + d * dist;
    if (hit.color.a < 1.0) {
        vec2 windowCoords = faceCoords(localHit, hit.axis) * 0.2;
        vec3 windowNormal = texture(uWindowNormal, windowCoords).rgb - 0.5;
        normal = normalize(normal + alongFace(windowNormal, hit.axis) * 0.2);
        color.rgb += (texture(uWindowAlbedo, windowCoords).rgb - 0.5) * 0.2;
        material.x = 0.1;
        material.y = 1.0;
    } else if (uTextureTile != 0.0) {
        vec3 v = vec3(hit.voxel);
        float u = hit.axis == 0 ? v.y + uTextureParams.y : v.x + uTextureParams.x;
        float w = hit.axis == 2 ? v.y + uTextureParams.y : v.z + uTextureParams.z;
        vec2 uv = floor(vec2(u, w)) / 256.0;
        float tile = floor(uTextureTile);
        vec2 atlas = (vec2(mod(tile, 4.0), floor(tile / 4.0)) + fract(uv)) / 4.0;
        // The sample is mixed with white in place, and the shininess reads the red of that mix: a weight
        // of 0 then leaves the voxel's colour and shininess as its palette gives them, as it leaves the
        // colour; the raw sample's red would still change the shininess of an untextured-looking voxel.
        vec3 albedo = mix(vec3(1.0), texture(uAlbedoMap, atlas).rgb, uTextureParams.w);
        if (material.w == 0.0) {
            color.rgb *= albedo;
            material.y *= clamp((albedo.r - 0.5) * 2.0, 0.0, 1.0);
        }
        // Three additions, each skipping one axis: (p, q) goes to (y, z) unless the face is an x face, to
        // (x, z) unless it is a y face, to (x, y) unless it is a z face. Each face thus takes two of them;
        // the part that lands on the face's own axis is mostly taken back by the renormalisation, the rest
        // tilts the normal across the face. That is the engine's rule for tile maps (each condition names
        // the axis it skips), not an in-plane tilt of the face's two components.
        vec2 bump = (mix(vec2(0.5), texture(uNormalMap, atlas).xy, uTextureParams.w) * 2.0 - 1.0) * 0.2;
        if (hit.axis != 0)
            normal.yz += bump;
        if (hit.axis != 1)
            normal.xz += bump;
        if (hit.axis != 2)
            normal.xy += bump;
        normal = normalize(normal);
    }
    color.rgb += uHighlight * 0.3;
    material.w += uHighlight * 0.3;

    vec4 world = uVolMatrix * vec4(localHit, 1.0);
    vec3 worldNormal = normalize(mat3(uVolMatrix) * normal);
    float linearDepth = (uVpMatrix * world).w;

#if CLIP
    float f = (linearDepth - uNear) / (uClipDist - uNear) + 1.0 - clamp(world.y - uClipHeight, 0.0, 1.0);
    if (f < 1.0 && blueNoise() > f)
        discard;
#endif

    vec4 now = uStableVpMatrix * world;
    vec4 old = uOldStableVpMatrix * (uOldVolMatrix * vec4(localHit, 1.0));
    vec2 motion = (now.xy / now.w - old.xy / old.w) * 0.5;

    oColor = clamp(color, 0.0, 1.0);
    oNormal = vec4(worldNormal, 0.0);
    oMaterial = material;
    oMotion = vec4(motion, 0.0, 0.0);
    oDepth = vec4(linearDepth * uInvFar, 0.0, 0.0, 0.0);
    gl_FragDepth = (1.0 / (linearDepth + 0.001) - 1.0 / uNear) / (1.0 / uFar - 1.0 / uNear);
}
#endif
