// What the programs of one light's volume share (diffuselight.glsl, cctv.glsl): the light's uniforms and
// the surface a pixel of the volume lights. Needs common.glsl and raytracing.glsl. No define lines here:
// a program's defines rewrite the first matching line of every source, includes too.
uniform sampler2D uNormal;
uniform mat4 uMvpMatrix;
uniform int uLightType;        // 1 sphere, 2 cone, 3 area, 4 area coloured by a screen
uniform mat4 uLightTransform;
uniform mat4 uLightData;       // colour; (size, reach); (unshadowed); (outer cos, inner cos, half width, half height)
uniform int uTracePasses;      // the most passes of a ray's walk: what the light was charged for each pixel

#ifdef FRAGMENT
// The surface under this pixel: its normal n as the G-buffer holds it and its world position p. Starts
// the pixel's blue noise; a pixel where nothing was drawn is discarded.
void lightPixelSurface(out vec3 n, out vec3 p)
{
    vec2 tc = gl_FragCoord.xy * uPixelSize;
    blueNoiseInit(tc);
    float depth = textureLod(uDepth, tc, 0.0).r;
    if (depth >= 1.0)
        discard;
    n = textureLod(uNormal, tc, 0.0).xyz;
    p = uCameraPos + computeFarVec(tc) * depth;
}
#endif
