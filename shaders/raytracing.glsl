// Tracing rays through the level's occupancy volume (needs common.glsl). Level 0 holds eight octant bits
// per texel (bit bx + 2 by + 4 bz, 1 for the upper half along an axis); levels 1 and 2 are read as "some
// matter below". Positions are metres relative to uVolOffset. Reads outside the volume count as empty (a
// fetch out of range is undefined in GL 3.3), and every walk has a fixed cap on its steps, so no ray can
// hang the GPU whatever the distance asked for. The walks a level's sun and lights ask for are held to
// the passes their draw was charged for (maxPasses, the renderer's traceSteps): however much matter a ray
// meets, it takes no more passes of its loop than that.

uniform usampler3D uVolTex;
uniform vec3 uVolResolution;  // level-0 size in texels
uniform float uVolTexelSize;
uniform vec3 uVolOffset;
uniform vec3 uVolMatterMin;   // the box that holds all matter of the volume, metres from uVolOffset
uniform vec3 uVolMatterMax;
uniform sampler2D uDepth;     // the G-buffer's linear depth over the far plane

// Longest walk of any trace, in cells or steps; the sparse walk takes up to twice as many passes.
const int VOLUME_MAX_STEPS = 4096;

// The byte of cell at level (0..2); 0 outside the volume.
uint volumeByte(ivec3 cell, int level)
{
    uvec3 size = uvec3(uVolResolution) >> level;
    // A negative cell turns into a huge unsigned one: one comparison per axis tests both sides.
    if (any(greaterThanEqual(uvec3(cell), size)))
        return 0u;
    return texelFetch(uVolTex, cell, level).r;
}

// The byte of the level's cell holding position q.
uint volumeByteAt(vec3 q, int level)
{
    return volumeByte(ivec3(floor(q / (uVolTexelSize * float(1 << level)))), level);
}

// The octant bit of the level-0 position texel (q / texel size) within bits, the byte of its cell.
bool octantBitSet(uint bits, vec3 texel, ivec3 cell)
{
    ivec3 upper = ivec3(floor(texel * 2.0)) - 2 * cell;
    return (bits & (1u << uint(upper.x + 2 * upper.y + 4 * upper.z))) != 0u;
}

// The octant bit of q within its level-0 byte.
bool volumeOctantSet(vec3 q)
{
    vec3 texel = q / uVolTexelSize;
    ivec3 cell = ivec3(floor(texel));
    uint bits = volumeByte(cell, 0);
    return bits != 0u && octantBitSet(bits, texel, cell);
}

// The distance at which the ray q + d t (t >= 0) leaves the box that holds the volume's matter (beyond it
// every read is empty, so a trace ends there: a ray into the sky stops above the highest roof rather than
// at the volume's ceiling); 0 when it never meets the box. The box is widened by a tenth of a texel so
// that a sample on its face, rounded either way, is still read.
float volumeExit(vec3 q, vec3 d)
{
    vec3 low = uVolMatterMin - 0.1 * uVolTexelSize;
    vec3 high = uVolMatterMax + 0.1 * uVolTexelSize;
    float entry = 0.0;
    float exit = 1e30;
    for (int a = 0; a < 3; a++) {
        if (abs(d[a]) < 1e-8) {
            if (q[a] < low[a] || q[a] > high[a])
                return 0.0;
        } else {
            float t0 = (low[a] - q[a]) / d[a];
            float t1 = (high[a] - q[a]) / d[a];
            entry = max(entry, min(t0, t1));
            exit = min(exit, max(t0, t1));
        }
    }
    return exit >= entry ? exit : 0.0;
}

#ifdef FRAGMENT
// The point a little along d from start lies just behind the visible surface of its pixel, thinner than
// the volume's half texel would show.
bool blockedInScreenspace(vec3 start, vec3 d)
{
    vec3 m = start + d * (uVolTexelSize * 0.5 * blueNoise());
    vec4 p = uVpMatrix * vec4(m, 1.0);
    if (!(p.w > 0.0))
        return false;
    vec2 tc = p.xy / p.w * 0.5 + 0.5;
    float pd = p.w * uInvFar * 0.99;
    float s = textureLod(uDepth, tc, 0.0).r;
    return s < pd && pd < s + uVolTexelSize * uInvFar;
}
#endif

// Exact hierarchical walk: cells of the octant level (-1), then levels 0 to 2, with a 3D DDA per level.
// A set cell descends (a set octant is the hit, at the distance its cell was entered); eight empty cells
// at the octant level, level 0 or level 1 climb one level. At most maxPasses passes: a ray that has not
// met matter by then counts as open.
float raycastShadowVolume(vec3 origin, vec3 d, float dist, int maxPasses)
{
    if (!(uVolTexelSize > 0.0))
        return dist;
    vec3 q = origin - uVolOffset;
    float end = min(dist, volumeExit(q, d));
    vec3 inv = 1.0 / (abs(d) + 0.00001);
    ivec3 dirStep = ivec3(sign(d));
    int level = -1;
    float t = 0.0;
    int walked = 0;
    int passes = min(maxPasses, VOLUME_MAX_STEPS);
    for (int i = 0; i < passes && t < end; i++) {
        float cellSize = level < 0 ? 0.5 * uVolTexelSize : uVolTexelSize * float(1 << level);
        vec3 p = q + d * t;
        ivec3 cell = ivec3(floor(p / cellSize));
        // The next boundary on each axis, from the cell's faces in the direction of travel.
        vec3 lower = vec3(cell) * cellSize;
        vec3 toBoundary = mix(p - lower, lower + cellSize - p, step(0.0, d));
        vec3 next = max(toBoundary, 0.0) * inv;
        float leave = t + min(min(next.x, next.y), next.z);
        bool occupied;
        if (level < 0) {
            ivec3 texel = cell >> 1;
            uint bits = volumeByte(texel, 0);
            ivec3 upper = cell - 2 * texel;
            occupied = (bits & (1u << uint(upper.x + 2 * upper.y + 4 * upper.z))) != 0u;
            if (occupied)
                return t;
        } else {
            occupied = volumeByte(cell, level) != 0u;
            if (occupied) {
                level--;
                walked = 0;
                continue;
            }
        }
        // Empty: into the neighbour across the nearest boundary (a tiny nudge keeps floor on its side).
        t = leave + cellSize * 1e-4;
        walked++;
        if (level < 2 && walked >= 8) {
            level++;
            walked = 0;
        } else if (level == 2 && walked >= 1024) {
            break;
        }
    }
    return dist;
}

// Fixed steps that halve going down a level and double going up: half a texel at the octant level.
// An empty sample below level 2 climbs when the level above is empty at the same point too. That test
// is a pass of its own, so that each pass of the loop reads one texel: a program runs every branch of a
// loop for a group of pixels whenever one of them takes it, and a second read in a branch cost every
// pass a second read. Among thin matter (a field of one-voxel columns) a ray walks the octant level for
// its whole length, two passes a texel and more where it climbs and descends: at most maxPasses passes,
// and a ray that has not met matter by then counts as open.
float raycastShadowVolumeSparse(vec3 origin, vec3 d, float dist, int maxPasses)
{
    if (!(uVolTexelSize > 0.0))
        return dist;
    vec3 q = origin - uVolOffset;
    float end = min(dist, volumeExit(q, d));
    int level = -1;
    float stepLength = 0.5 * uVolTexelSize;
    float t = 0.0;
    // Set when the sample at t was empty at level and the pass to come reads level + 1 there.
    bool testAbove = false;
    int passes = min(maxPasses, 2 * VOLUME_MAX_STEPS);
    for (int i = 0; i < passes && t < end; i++) {
        vec3 p = q + d * t;
        // One fetch of the level's byte (level 0's for the octant level, the level above's when testing
        // above) wherever the rays of a group of pixels are, rather than one per kind of step.
        int fetched = testAbove ? level + 1 : max(level, 0);
        vec3 texel = p / (uVolTexelSize * float(1 << fetched));
        ivec3 cell = ivec3(floor(texel));
        uint bits = volumeByte(cell, fetched);
        if (testAbove) {
            testAbove = false;
            if (bits == 0u) {
                level++;
                stepLength *= 2.0;
            }
        } else if (level < 0) {
            if (bits != 0u) {
                if (octantBitSet(bits, texel, cell))
                    return t;
            } else {
                level = 0;
                stepLength *= 2.0;
            }
        } else if (bits != 0u) {
            level--;
            stepLength *= 0.5;
            t = max(t - stepLength, 0.0);
            continue;
        } else if (level < 2) {
            testAbove = true;
            continue;
        }
        t += stepLength;
    }
    return dist;
}

// One phase of the super-sparse schedule: the first t = start + i step (i = 0, 1, ...) below stop whose
// sample q + d t is set at level (its octant bit for level -1), or -1 when none is. Called with a constant
// level, so that each phase's loop is compiled for its own level.
float superSparsePhase(vec3 q, vec3 d, float start, float stop, float stepLength, int level)
{
    for (int i = 0; i < VOLUME_MAX_STEPS; i++) {
        float t = start + float(i) * stepLength;
        if (!(t < stop))
            break;
        vec3 p = q + d * t;
        if (level < 0 ? volumeOctantSet(p) : volumeByteAt(p, level) != 0u)
            return t;
    }
    return -1.0;
}

// A fixed schedule by distance: octant bits in half-texel steps to 0.5 m, level 0 in texel steps to 1 m,
// level 1 in two-texel steps to 2 m, then level 2 in four-texel steps. Phase k tests level k - 1 (the
// octant bits for k = 0) from its start in steps counted from there.
float raycastShadowVolumeSuperSparse(vec3 origin, vec3 d, float dist)
{
    if (!(uVolTexelSize > 0.0))
        return dist;
    vec3 q = origin - uVolOffset;
    float end = min(dist, volumeExit(q, d));
    float texel = uVolTexelSize;
    float hit = superSparsePhase(q, d, 0.0, min(end, 0.5), 0.5 * texel, -1);
    if (hit < 0.0 && end > 0.5)
        hit = superSparsePhase(q, d, 0.5, min(end, 1.0), texel, 0);
    if (hit < 0.0 && end > 1.0)
        hit = superSparsePhase(q, d, 1.0, min(end, 2.0), 2.0 * texel, 1);
    if (hit < 0.0 && end > 2.0)
        hit = superSparsePhase(q, d, 2.0, end, 4.0 * texel, 2);
    return hit < 0.0 ? dist : hit;
}

// --- Tracing from a lit surface, and the falloff of the level's lights (the light, fog and camera programs)
#ifdef FRAGMENT
// Which trace traceFromSurface runs.
const int TRACE_EXACT = 0;
const int TRACE_SPARSE = 1;
const int TRACE_SUPER_SPARSE = 2;

// The distance a ray from surface point p (unit normal n) towards unit d travels, up to dist. The start is
// moved off the surface so that the surface's own octants do not hit: a random tangent offset within half a
// texel, half a texel along d, and for grazing rays half a texel more out along n. A point just behind
// the visible surface, which the half-texel volume may miss, counts as blocked at once. The exact and the
// sparse walks take at most maxPasses passes.
float traceFromSurface(vec3 p, vec3 n, vec3 d, float dist, int kind, int maxPasses)
{
    if (blockedInScreenspace(p, d))
        return 0.0;
    vec3 v = blueNoise3() - 0.5;
    v -= n * dot(v, n);
    float tangentLength = length(v);
    if (tangentLength > 1e-6)
        p += v / tangentLength * (uVolTexelSize * 0.5 * blueNoise());
    p += d * (uVolTexelSize * 0.5);
    p += n * (uVolTexelSize * 0.6 * (1.0 - max(0.0, dot(d, n))));
    if (kind == TRACE_EXACT)
        return raycastShadowVolume(p, d, dist, maxPasses);
    if (kind == TRACE_SPARSE)
        return raycastShadowVolumeSparse(p, d, dist, maxPasses);
    return raycastShadowVolumeSuperSparse(p, d, dist);
}
#endif

// Falloff of a light of reach R at distance s: ((1 - (s / R)^4)^+)^2 / (s^2 + 0.1). A reach of 0 or less
// lights nothing.
float lightAttenuation(float s, float reach)
{
    if (!(reach > 0.0))
        return 0.0;
    float w = pow(s / reach, 4.0);
    w = max(0.0, 1.0 - w);
    return max(w * w / (s * s + 0.1), 0.0);
}

// The part of a light that reaches along unit dir (from the light to the point) by its kind: 1 for a
// sphere, the smoothed penumbra of a cone between its outer and inner cosines, the facing of an area
// light (kinds 3 and 4). A cone whose two cosines are equal has a hard edge instead of a division by 0.
float lightShapeFactor(int type, vec3 axis, vec3 dir, float cosOuter, float cosInner)
{
    float c = dot(axis, dir);
    if (type == 2)
        return smoothstep(0.0, 1.0, clamp((c - cosOuter) / max(cosInner - cosOuter, 1e-6), 0.0, 1.0));
    if (type >= 3)
        return clamp(c, 0.0, 1.0);
    return 1.0;
}
