// One light's volumetric fog, added to the half-size raw fog: the view ray is clipped to the light's
// volume (the reach sphere; for a cone the cone inside it; for an area or screen light the half of it in
// front) and to the scene surface, and marched in the light's fog steps; each step adds the light that
// reaches it unshadowed. The step count comes from level data, so the march has a fixed upper bound.
// Needs common.glsl and raytracing.glsl.
uniform sampler2D uScreen;
uniform mat4 uMvpMatrix;
uniform int uLightType;           // 1 sphere, 2 cone, 3 area, 4 area coloured by a screen
uniform mat4 uLightTransform;
uniform mat4 uLightTransformInv;
uniform mat4 uLightData;          // colour; (size, reach); (unshadowed, fog steps, fog scale); (outer cos, inner cos, half width, half height)
uniform int uTracePasses;         // the most passes of a sample's walk: what the light was charged for each

// Most fog steps of one light and pixel, far above what levels ask for.
const int FOG_MAX_STEPS = 64;

#ifdef VERTEX
attribute vec3 aPosition;

void main()
{
    gl_Position = uMvpMatrix * vec4(aPosition, 1.0);
}
#endif

#ifdef FRAGMENT
// Where the ray o + d t meets the sphere at centre of radius r: (entry, exit), entry > exit when it misses.
vec2 sphereSpan(vec3 o, vec3 d, vec3 centre, float r)
{
    vec3 oc = o - centre;
    float b = dot(oc, d);
    float disc = b * b - (dot(oc, oc) - r * r);
    if (disc < 0.0)
        return vec2(1.0, 0.0);
    float s = sqrt(disc);
    return vec2(-b - s, -b + s);
}

// The part of span (light-local ray o + d t) inside the cone: the span is cut at the cone's surface and
// at the plane z = 0, and the first to last piece whose middle lies inside is kept.
vec2 coneSpan(vec3 o, vec3 d, float cosOuter, vec2 span)
{
    float c2 = cosOuter * cosOuter;
    float qa = d.z * d.z - c2 * dot(d, d);
    float qb = 2.0 * (d.z * o.z - c2 * dot(d, o));
    float qc = o.z * o.z - c2 * dot(o, o);
    float cuts[5];
    int count = 0;
    cuts[count++] = span.x;
    if (abs(qa) > 1e-8) {
        float disc = qb * qb - 4.0 * qa * qc;
        if (disc >= 0.0) {
            float s = sqrt(disc);
            cuts[count++] = (-qb - s) / (2.0 * qa);
            cuts[count++] = (-qb + s) / (2.0 * qa);
        }
    } else if (abs(qb) > 1e-8) {
        cuts[count++] = -qc / qb;
    }
    if (abs(d.z) > 1e-8)
        cuts[count++] = -o.z / d.z;
    float entry = 1.0, exit = 0.0;
    bool found = false;
    // The pieces between successive cut points inside the span, in order.
    float from = span.x;
    for (int step = 0; step < 5; step++) {
        float to = span.y;
        for (int i = 0; i < count; i++) {
            if (cuts[i] > from && cuts[i] < to)
                to = cuts[i];
        }
        vec3 middle = o + d * ((from + to) * 0.5);
        if (middle.z >= cosOuter * length(middle)) {
            if (!found)
                entry = from;
            found = true;
            exit = to;
        }
        if (!(to < span.y))
            break;
        from = to;
    }
    return found ? vec2(entry, exit) : vec2(1.0, 0.0);
}

void main()
{
    vec2 tc = (gl_FragCoord.xy + 0.25) * uPixelSize;
    blueNoiseInit(tc);
    vec3 farVec = computeFarVec(tc);
    float farLength = length(farVec);
    vec3 view = farVec / farLength;
    float surface = farLength * textureLod(uDepth, tc, 0.0).r;

    vec3 lightPos = uLightTransform[3].xyz;
    vec3 axis = normalize(uLightTransform[2].xyz);
    vec3 color = uLightData[0].rgb;
    float radius = uLightData[1].x;
    float reach = uLightData[1].y;
    vec2 span;
    if (uLightType == 1) {
        lightPos += (blueNoise3() * 2.0 - 1.0) * radius * 0.5;
        span = sphereSpan(uCameraPos, view, lightPos, reach);
    } else {
        span = sphereSpan(uCameraPos, view, lightPos, reach);
        vec3 o = (uLightTransformInv * vec4(uCameraPos, 1.0)).xyz;
        vec3 d = mat3(uLightTransformInv) * view;
        if (span.x <= span.y) {
            if (uLightType == 2) {
                span = coneSpan(o, d, uLightData[3].x, span);
            } else if (abs(d.z) > 1e-8) {
                // The half in front of the light: z >= 0 in its frame.
                float cut = -o.z / d.z;
                if (d.z > 0.0)
                    span.x = max(span.x, cut);
                else
                    span.y = min(span.y, cut);
            } else if (o.z < 0.0) {
                discard;
            }
        }
    }
    if (!(span.x <= span.y))
        discard;
    float start = max(span.x, 0.0);
    float end = min(span.y, surface);
    if (!(end > start))
        discard;

    float steps = uLightData[2].y;
    if (!(steps > 0.0))
        discard;
    int count = int(min(ceil(steps), float(FOG_MAX_STEPS)));
    float stepLength = (end - start) / steps;
    float f = 0.001 * uLightData[2].z * stepLength;
    float unshadowed = max(uLightData[2].x, 2.0 * radius);
    float colorLength = length(color);
    vec3 sum = vec3(0.0);
    float t = start + stepLength * blueNoise();
    for (int i = 0; i < FOG_MAX_STEPS && i < count; i++, t += stepLength) {
        vec3 p = uCameraPos + view * t;
        vec3 target = lightPos;
        vec3 sampleColor = color;
        if (uLightType >= 3) {
            vec3 local = (uLightTransformInv * vec4(p, 1.0)).xyz;
            vec2 halfSize = uLightData[3].zw;
            vec2 nearest = clamp(local.xy, -halfSize, halfSize);
            target = (uLightTransform * vec4(nearest, 0.0, 1.0)).xyz;
            if (uLightType == 4)
                sampleColor *= textureLod(uScreen, nearest / max(halfSize, vec2(1e-6)) * 0.5 + 0.5, 0.0).rgb;
        }
        vec3 toSample = p - target;
        float dist = length(toSample);
        if (!(dist > 1e-6))
            continue;
        vec3 dir = toSample / dist;
        float a = lightAttenuation(dist, reach) * lightShapeFactor(uLightType, axis, dir, uLightData[3].x, uLightData[3].y);
        if (!(f * a * colorLength > 0.001 / steps))
            continue;
        float traced = dist - unshadowed;
        if (traced > 0.0 && raycastShadowVolumeSparse(target + dir * unshadowed, dir, traced, uTracePasses) < traced)
            continue;
        sum += sampleColor * f * a;
    }
    gl_FragColor = vec4(sum, 1.0);
}
#endif
