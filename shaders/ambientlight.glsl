// The sky's light on each pixel, replacing the raw light: SAMPLES cosine-weighted directions over the
// normal's hemisphere, each traced up to DIST through the occupancy volume; open directions let the
// average sky colour in, brighter from above, and even closed rooms keep a faint floor of light. A pixel
// without geometry gets 0.5. Needs common.glsl and raytracing.glsl.
#define SAMPLES 2
#define DIST 24.0

uniform sampler2D uNormal;
uniform vec4 uAmbientColorAvg;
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
        gl_FragColor = vec4(0.5);
        return;
    }
    n = normalize(n);
    float depth = textureLod(uDepth, vTexCoord, 0.0).r;
    vec3 p = uCameraPos + computeFarVec(vTexCoord) * depth;
    vec3 t0 = abs(n.z) > 0.5 ? vec3(0.0, -n.z, n.y) : vec3(-n.y, n.x, 0.0);
    t0 = normalize(t0);
    vec3 t1 = cross(n, t0);
    vec3 sum = vec3(0.0);
    for (int i = 0; i < SAMPLES; i++) {
        vec2 uv = blueNoise2();
        float r = sqrt(uv.x);
        float angle = 6.28 * uv.y;
        vec3 local = vec3(r * cos(angle), r * sin(angle), sqrt(max(0.0, 1.0 - uv.x)));
        vec3 d = normalize(t0 * local.x + t1 * local.y + n * local.z);
        float incoming = d.y * 0.2 + 0.8;
        float h = traceFromSurface(p, n, d, DIST, TRACE_SUPER_SPARSE, VOLUME_MAX_STEPS);
        sum += uAmbientColorAvg.rgb * incoming * pow(h / DIST, 1.3) + 0.003 * incoming * max(1.0, h / 4.0);
    }
    gl_FragColor = vec4(sum / float(SAMPLES), 1.0);
}
#endif
