// The sun on each pixel, added to the raw light: a direction jittered by the sun's spread for soft
// shadows, traced over the sun's length; the shadow fades out towards the end of that length. A pixel
// without geometry adds nothing. Needs common.glsl and raytracing.glsl.
uniform sampler2D uNormal;
uniform vec3 uLightColor;
uniform vec3 uLightDir;
uniform float uLightSpread;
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
void main()
{
    blueNoiseInit(vTexCoord);
    vec3 n = textureLod(uNormal, vTexCoord, 0.0).xyz;
    if (dot(n, n) < 1e-6) {
        gl_FragColor = vec4(0.0);
        return;
    }
    n = normalize(n);
    vec3 d = normalize(uLightDir + (blueNoise3() * 2.0 - 1.0) * uLightSpread);
    float facing = dot(d, n);
    if (!(facing > 0.0)) {
        gl_FragColor = vec4(0.0);
        return;
    }
    float depth = textureLod(uDepth, vTexCoord, 0.0).r;
    vec3 p = uCameraPos + computeFarVec(vTexCoord) * depth;
    float h = traceFromSurface(p, n, d, uLightLength, TRACE_SPARSE, uTracePasses);
    // A length of 0 traces nothing and lights nothing, rather than dividing by it.
    float open = smoothstep(0.8, 1.0, h / max(uLightLength, 1e-6));
    gl_FragColor = vec4(uLightColor * open * facing, 1.0);
}
#endif
