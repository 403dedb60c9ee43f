// The outline mask of a voxel shape: each pixel of the shape's box whose ray meets a non-zero voxel is
// marked in uColor, whatever the scene shows in front, so the outline goes round the whole silhouette.
// The box is drawn with front faces culled, so every pixel is a ray from the camera to the far side.
// Needs common.glsl.
uniform mat4 uMvpMatrix;
uniform mat4 uModelMatrix;
uniform mat4 uStableVpMatrix;
uniform mat4 uOldStableVpMatrix;
uniform mat4 uVolMatrix;
uniform mat4 uVolMatrixInv;
uniform mat4 uOldVolMatrix;
uniform usampler3D uVolTex;
uniform vec3 uVolResolution;   // padded size in voxels
uniform float uVolTexelSize;   // voxel size
uniform vec4 uColor;
varying vec3 vLocalPos;        // metres in the shape's frame

#ifdef VERTEX
attribute vec3 aPosition;

void main()
{
    vec4 world = uModelMatrix * vec4(aPosition, 1.0);
    vLocalPos = (uVolMatrixInv * world).xyz;
    gl_Position = uStableVpMatrix * world;
}
#endif

#ifdef FRAGMENT
const int MAX_STEPS = 1024;

uint voxelAt(ivec3 cell, int level)
{
    ivec3 size = max(ivec3(uVolResolution) >> level, ivec3(1));
    if (any(lessThan(cell, ivec3(0))) || any(greaterThanEqual(cell, size)))
        return 0u;
    return texelFetch(uVolTex, cell, level).r;
}

// Levels 2, 1 and 0 of the volume from the box entry to the far side: a set coarse cell descends, eight
// empty cells at level 1 or 0 climb again. True at the first non-zero voxel.
bool hitsVoxel(vec3 origin, vec3 dir, float start, float end)
{
    vec3 inv = 1.0 / max(abs(dir), vec3(1e-8)) * sign(dir + vec3(1e-12));
    int level = 2;
    int stint = 0;
    float t = start;
    for (int i = 0; i < MAX_STEPS && t <= end; i++) {
        float cellSize = float(1 << level);
        vec3 q = origin + dir * t;
        ivec3 cell = ivec3(floor(q / cellSize));
        if (voxelAt(cell, level) != 0u) {
            if (level == 0)
                return true;
            level--;
            stint = 0;
            continue;
        }
        vec3 bound = (vec3(cell) + step(vec3(0.0), dir)) * cellSize;
        vec3 exits = (bound - origin) * inv;
        t = min(exits.x, min(exits.y, exits.z)) + 1e-4;
        if (level < 2 && ++stint >= 8) {
            level++;
            stint = 0;
        }
    }
    return false;
}

void main()
{
    // In voxel units: the camera, and the point of the far side this pixel shows.
    vec3 camera = (uVolMatrixInv * vec4(uCameraPos, 1.0)).xyz / uVolTexelSize;
    vec3 far = vLocalPos / uVolTexelSize;
    vec3 dir = far - camera;
    float end = length(dir);
    if (!(end > 0.0))
        discard;
    dir /= end;
    // Entry into the box [0, size]: 0 when the camera is inside.
    vec3 inv = 1.0 / max(abs(dir), vec3(1e-8)) * sign(dir + vec3(1e-12));
    vec3 t0 = (vec3(0.0) - camera) * inv;
    vec3 t1 = (uVolResolution - camera) * inv;
    vec3 tmin = min(t0, t1);
    float start = max(max(tmin.x, tmin.y), max(tmin.z, 0.0));
    if (!hitsVoxel(camera, dir, start, end))
        discard;
    gl_FragColor = uColor;
}
#endif
