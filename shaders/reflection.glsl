// Reflections: a ray along the mirror direction (spread by the roughness) is traced through the
// occupancy volume; where it hits, the lit scene is read at the hit's place on the screen, else the sky
// is reflected. Fresnel makes every surface a mirror at grazing angles. The alpha is the reflection's
// weight in the composite. FAST traces with the coarse schedule. Needs common.glsl and raytracing.glsl.
#define FAST 0
uniform sampler2D uNormal;
uniform sampler2D uDiffuse;
uniform sampler2D uMaterial;
uniform float uAmbientScale;
uniform mat3 uCubeMapRot;
uniform samplerCube uCubeMap;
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
const float TRACE_DISTANCE = 32.0;

void main()
{
    vec2 tc = vTexCoord;
    float depth = textureLod(uDepth, tc, 0.0).r;
    vec3 n = textureLod(uNormal, tc, 0.0).xyz;
    if (depth > 0.99 || dot(n, n) < 0.01) {
        gl_FragColor = vec4(0.0);
        return;
    }
    n = normalize(n);
    blueNoiseInit(tc);
    vec3 p = uCameraPos + computeFarVec(tc) * depth;
    vec4 material = textureLod(uMaterial, tc, 0.0);
    float reflectivity = material.r;
    float shininess = material.g;
    float roughness = 1.0 - shininess;

    vec3 v = p - uCameraPos;
    vec3 mirror = normalize(v - n * 2.0 * dot(n, v));
    float fresnel = exp2(-8.656170 * saturate(-dot(normalize(v), n)));
    reflectivity += fresnel * (1.0 - reflectivity) * (0.1 + 0.9 * shininess);
    reflectivity -= 0.01;
    if (reflectivity <= 0.0) {
        gl_FragColor = vec4(0.0);
        return;
    }

    vec3 d = normalize(mirror + (blueNoise3() * 2.0 - 1.0) * 0.1 * roughness);
    float h;
    if (blockedInScreenspace(p, d)) {
        h = uVolTexelSize * 0.5;
    } else {
        vec3 start = p + n * uVolTexelSize * 0.5;
#if FAST
        h = raycastShadowVolumeSuperSparse(start, d, TRACE_DISTANCE);
#else
        h = raycastShadowVolumeSparse(start, d, TRACE_DISTANCE, 2 * VOLUME_MAX_STEPS);
#endif
    }

    vec3 environment = applyDistanceFog(textureLod(uCubeMap, uCubeMapRot * mirror, 5.0 * roughness), mirror, 1.0).rgb;
    if (h < TRACE_DISTANCE) {
        // The hit as the camera sees it: faded at the screen's edges, and black unless it is the visible
        // surface there (a hidden hit shows only as much sky as its distance lets through).
        vec3 screen = vec3(0.0);
        vec4 clip = uVpMatrix * vec4(p + d * h, 1.0);
        if (clip.w > 0.0) {
            vec2 ndc = clamp(clip.xy / clip.w, -1.0, 1.0);
            vec2 hitTc = ndc * 0.5 + 0.5;
            float edge = (1.0 - abs(ndc.x)) * (1.0 - abs(ndc.y));
            float mismatch = abs(textureLod(uDepth, hitTc, 0.0).r - clip.w * uInvFar);
            float visible = 1.0 - smoothstep(0.0, 2.0 * uVolTexelSize * uInvFar, mismatch);
            screen = textureLod(uDiffuse, hitTc, 0.0).rgb * edge * visible;
        }
        float far = h / TRACE_DISTANCE;
        gl_FragColor = vec4(mix(screen, environment, far * far * far * far), reflectivity);
    } else {
        gl_FragColor = vec4(environment, reflectivity);
    }
}
#endif
