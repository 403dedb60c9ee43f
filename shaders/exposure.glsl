// Automatic exposure, one value a frame into a 1 x 1 target: the brightness is measured from five
// samples of level 6 of the luminance chain (the centre weighted most), and the exposure moves 5 % a
// frame towards what brings it to the scene's wanted brightness, then towards the override by its
// weight. A black frame and a last value that is not a number (a new target's first contents) must not
// stick: the measure is kept above 1e-4 and a bad last value is replaced by the target.
uniform sampler2D uBrightness;
uniform sampler2D uLastExposure;
uniform float uSceneBrightness;
uniform vec2 uExposureMinMax;
uniform vec2 uExposureOverride;  // value, weight

#ifdef VERTEX
attribute vec2 aPosition;

void main()
{
    gl_Position = vec4(aPosition, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT
void main()
{
    float b = 0.4 * textureLod(uBrightness, vec2(0.5, 0.5), 6.0).r;
    b += 0.15 * textureLod(uBrightness, vec2(0.25, 0.25), 6.0).r;
    b += 0.15 * textureLod(uBrightness, vec2(0.75, 0.25), 6.0).r;
    b += 0.15 * textureLod(uBrightness, vec2(0.75, 0.75), 6.0).r;
    b += 0.15 * textureLod(uBrightness, vec2(0.25, 0.75), 6.0).r;
    float target = 0.5 * uSceneBrightness / max(b, 1e-4);
    // max and min rather than clamp: a NaN target then falls to the minimum.
    target = min(max(target, uExposureMinMax.x), uExposureMinMax.y);
    if (isnan(target) || isinf(target))
        target = uExposureMinMax.x;
    float last = texture(uLastExposure, vec2(0.5, 0.5)).r;
    if (isnan(last) || isinf(last))
        last = target;
    float exposure = mix(last, target, 0.05);
    exposure = mix(exposure, uExposureOverride.x, uExposureOverride.y);
    gl_FragColor = vec4(exposure, 0.0, 0.0, 1.0);
}
#endif
