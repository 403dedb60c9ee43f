// The sun's light scattered by the air, one sample per pixel of the half-size fog: a random point along
// the view ray up to the scene surface, lit when the sun reaches it, with forward scattering stronger
// for blue. Needs common.glsl and raytracing.glsl.
uniform vec3 uLightColor;
uniform vec3 uLightDir;
uniform float uFogScale;
uniform float uLightLength;
uniform int uTracePasses;  // the most passes of a ray's walk: what the pass was charged for each pixel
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
// Henyey-Greenstein phase function for anisotropy g at cosine c.
float henyeyGreenstein(float g, float c)
{
    return (1.0 - g * g) / (4.0 * 3.14159 * pow(1.0 + g * g - 2.0 * g * c, 1.5));
}

void main()
{
    // A sun without a direction scatters nothing (and would trace in place).
    if (!(dot(uLightDir, uLightDir) > 1e-12)) {
        gl_FragColor = vec4(0.0);
        return;
    }
    blueNoiseInit(vTexCoord);
    vec3 farVec = computeFarVec(vTexCoord);
    float farLength = length(farVec);
    vec3 view = farVec / farLength;
    float dist = farLength * textureLod(uDepth, vTexCoord, 0.0).r;
    vec3 p = uCameraPos + view * (blueNoise() * dist);
    float f = 0.005 * uFogScale * min(dist, 8.0);
    float c = dot(uLightDir, view);
    vec3 scatter = vec3(henyeyGreenstein(0.7, c), henyeyGreenstein(0.8, c), henyeyGreenstein(0.9, c));
    scatter = clamp(scatter * 0.5 + 0.5, 0.0, 10.0);
    if (raycastShadowVolumeSparse(p, uLightDir, uLightLength, uTracePasses) < uLightLength) {
        gl_FragColor = vec4(0.0);
        return;
    }
    gl_FragColor = vec4(uLightColor * f * scatter, 1.0);
}
#endif
