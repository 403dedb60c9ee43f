// Normals averaged over a small screen disc near the camera, where single voxels would show their faces
// in the lighting: up to 3 pixels at the camera, shrinking to none at 4 m. Only samples at the pixel's
// own depth count, so edges stay sharp. A pixel without geometry keeps its zero normal. Needs common.glsl.
uniform sampler2D uNormal;
uniform sampler2D uDepth;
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
    float depth = textureLod(uDepth, vTexCoord, 0.0).r;
    vec3 sum = textureLod(uNormal, vTexCoord, 0.0).xyz;
    float r = 3.0 * saturate(1.0 - depth * uFar / 4.0);
    if (r > 0.0) {
        float angle = 0.0;
        for (float radius = 0.5; radius < r; radius += 0.3) {
            vec2 tc = vTexCoord + vec2(cos(angle), sin(angle)) * radius * uPixelSize;
            if (abs(textureLod(uDepth, tc, 0.0).r - depth) < 0.0001)
                sum += textureLod(uNormal, tc, 0.0).xyz * (radius / r);
            angle += 2.39996323;
        }
    }
    gl_FragColor = vec4(sum / (length(sum) + 0.001), 1.0);
}
#endif
