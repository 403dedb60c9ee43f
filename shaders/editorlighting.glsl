// The edit view's lighting pass over its three targets: a fixed sun (l = max(0, n . -L) x 0.3 + 0.7)
// darkened by screen-space ambient occlusion of PROBES probes within a radius that grows with the distance,
// into the lit image at the render size. The probes are most of the edit view's frame: 48 of them, their
// directions and lengths following the same low-discrepancy sequence from each pixel's blue noise, give
// the image of 128 within a level a pixel on average at three eighths of the cost. ISO: the orthographic view, which has no ambient occlusion,
// whose probes are placed and projected along perspective rays.
// COPY: the pass that brings the lit image to the window, filtered, with the hardware depth of the
// linear depth, so that the meshes and lines drawn later at the window's size are hidden behind voxels.
// ISO: the orthographic view's hardware depth, which is linear in the distance.
#define ISO 0
#define COPY 0
#define PROBES 48

uniform sampler2D uTexture;
uniform sampler2D uNormal;
uniform sampler2D uDepth;        // linear depth: distance / far, 1 for empty sky
uniform sampler2D uBlueNoise;
uniform vec2 uPixelSize;
uniform vec3 uCameraPos;
uniform float uNear;
uniform float uFar;
uniform mat4 uVpMatrix;
uniform mat4 uVpInvMatrix;
uniform vec3 uLightDir;

varying vec2 vTexCoord;
varying vec3 vFar;               // from the camera to the far plane through this point

#ifdef VERTEX
attribute vec2 aPosition;
attribute vec2 aTexCoord;

void main()
{
    vTexCoord = aTexCoord;
    vec4 far = uVpInvMatrix * vec4(aPosition, 1.0, 1.0);
    vFar = far.xyz / far.w - uCameraPos;
    gl_Position = vec4(aPosition, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT
#if COPY
void main()
{
    float depth = texture(uDepth, vTexCoord).r;
    gl_FragColor = vec4(texture(uTexture, vTexCoord).rgb, 1.0);
    // The voxel pass wrote the view depth w / far (perspective) or the distance / far (ISO).
    float w = depth * uFar;
#if ISO
    gl_FragDepth = clamp((w - uNear) / (uFar - uNear), 0.0, 1.0);
#else
    gl_FragDepth = clamp((1.0 / w - 1.0 / uNear) / (1.0 / uFar - 1.0 / uNear), 0.0, 1.0);
#endif
}
#else
void main()
{
    float depth = texture(uDepth, vTexCoord).r;
    vec3 position = uCameraPos + vFar * depth;
    vec3 normal = texture(uNormal, vTexCoord).xyz;
    float l = max(0.0, dot(normal, -uLightDir)) * 0.3 + 0.7;
    if (ISO == 0 && depth < 0.99) {
        vec2 coords = (vTexCoord / uPixelSize) / 512.0;
        float r1 = texture(uBlueNoise, coords + vec2(0.5, 0.5)).r;
        vec3 r3 = texture(uBlueNoise, coords).rgb;
        float radius = clamp(depth * uFar * 0.1, 0.5, 2.0);
        float o = 0.0;
        float c = 0.0;
        for (int i = 0; i < PROBES; i++) {
            coords += vec2(0.39, 0.23);
            vec3 direction = normalize(r3 * 2.0 - 1.0 + vec3(0.0, 0.0, 1e-6));
            r3 = fract(r3 + vec3(0.819172502, 0.671043575, 0.549700439));
            r1 = fract(r1 + 0.618034005);
            float d = dot(direction, normal);
            if (d < 0.1)
                continue;
            vec4 probe = uVpMatrix * vec4(position + direction * r1 * radius, 1.0);
            vec2 probeUv = probe.xy / probe.w * 0.5 + 0.5;
            float sceneDepth = texture(uDepth, probeUv).r * uFar;
            d *= 1.0 - r1;
            if (probe.w > sceneDepth * 1.01 && probe.w < sceneDepth + radius)
                o += d;
            c += d;
        }
        if (c > 0.0)
            l *= 1.0 - o / c;
    }
    gl_FragColor = vec4(texture(uTexture, vTexCoord).rgb * l, 1.0);
}
#endif
#endif
