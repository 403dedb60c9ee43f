// The beam of a security camera that has seen the player, added to the denoised light: moving rings
// inside the inner half of its cone, where the exact trace reaches, brighter when seen face on. Needs
// common.glsl, raytracing.glsl and lightvolume.glsl.
uniform float uTime;

#ifdef VERTEX
attribute vec3 aPosition;

void main()
{
    gl_Position = uMvpMatrix * vec4(aPosition, 1.0);
}
#endif

#ifdef FRAGMENT
void main()
{
    vec3 n;
    vec3 p;
    lightPixelSurface(n, p);
    vec3 lightPos = uLightTransform[3].xyz;
    float reach = uLightData[1].y;
    vec3 toLight = lightPos - p;
    float distanceSq = dot(toLight, toLight);
    if (distanceSq < 0.01 || distanceSq > reach * reach)
        discard;
    float dist = sqrt(distanceSq);
    vec3 dir = toLight / dist;

    float c = dot(normalize(uLightTransform[2].xyz), -dir);
    float m = (uLightData[3].x + uLightData[3].y) * 0.5;
    // A cone of zero width (both cosines 1) would divide by 0.
    if ((c - m) / max(1.0 - m, 1e-6) < 0.0)
        discard;
    float b = mod(acos(clamp(c, -1.0, 1.0)) - uTime * 0.01, 0.03) / 0.03 - 0.5;
    // 1 at the ring's centre, falling to 0 at 0.03: written with its edges in order, which GLSL defines.
    float k = 1.0 - smoothstep(0.0, 0.03, abs(b));
    float incoming = dot(dir, n) * k;
    if (!(incoming > 0.0))
        discard;
    float traced = dist - max(uLightData[2].x, 2.0 * uLightData[1].x);
    if (traced > 0.0 && traceFromSurface(p, n, dir, traced, TRACE_EXACT, uTracePasses) < traced)
        discard;
    incoming *= pow(saturate(dot(n, normalize(uCameraPos - p))), 0.5);
    gl_FragColor = vec4(incoming * uLightData[0].rgb, 1.0) * 0.3;
}
#endif
