// One light's volume, added to the raw light of the pixels it covers. The light's position is jittered
// over its sphere, or over its rectangle for area and screen lights (a screen light takes its colour from
// the screen's picture there); a pixel out of reach, facing away or in shadow is discarded before the
// colour is added. Needs common.glsl, raytracing.glsl and lightvolume.glsl.
uniform sampler2D uScreen;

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
    vec3 axis = normalize(uLightTransform[2].xyz);
    vec3 color = uLightData[0].rgb;
    float radius = uLightData[1].x;
    float reach = uLightData[1].y;
    if (uLightType <= 2) {
        lightPos += (blueNoise3() * 2.0 - 1.0) * radius;
    } else {
        vec2 r = blueNoise2() * 2.0 - 1.0;
        lightPos += normalize(uLightTransform[0].xyz) * r.x * uLightData[3].z +
                    normalize(uLightTransform[1].xyz) * r.y * uLightData[3].w;
        if (uLightType == 4)
            color *= textureLod(uScreen, r * 0.5 + 0.5, 0.0).rgb;
    }

    vec3 toLight = lightPos - p;
    float distanceSq = dot(toLight, toLight);
    if (distanceSq < 0.01 || distanceSq > reach * reach)
        discard;
    float dist = sqrt(distanceSq);
    vec3 dir = toLight / dist;
    float a = lightAttenuation(dist, reach) * lightShapeFactor(uLightType, axis, -dir, uLightData[3].x, uLightData[3].y);
    if (!(a > 0.0))
        discard;
    float facing = dot(dir, n);
    if (!(facing * a > 0.0))
        discard;
    float traced = dist - max(uLightData[2].x, 2.0 * radius);
    if (traced > 0.0 && traceFromSurface(p, n, dir, traced, TRACE_SPARSE, uTracePasses) < traced)
        discard;
    gl_FragColor = vec4(color * facing * a, 1.0);
}
#endif
