// The post pass: this frame's anti-aliased image plus its bloom, exposed, tone-mapped and gamma-corrected
// into the window-sized final image. Needs common.glsl.
uniform sampler2D uComposite;
uniform sampler2D uBloom;
uniform sampler2D uDepth;
uniform sampler2D uExposure;        // 1 x 1
uniform vec2 uRandom;
uniform float uGammaCorrection;     // the gamma option / 100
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
    vec3 color = textureLod(uComposite, vTexCoord, 0.0).rgb + textureLod(uBloom, vTexCoord, 0.0).rgb;
    // The exposure target's first contents are undefined: a NaN takes the lowest exposure, not the screen.
    float exposure = textureLod(uExposure, vec2(0.5), 0.0).r;
    exposure = exposure > 0.001 ? min(exposure, 100.0) : 0.001;
    color = 1.0 - exp(-max(color, 0.0) * exposure);
    // The gamma option comes from the user's file: 0 or below would raise to an infinite power.
    float gamma = max(uGammaCorrection, 0.01);
    gl_FragColor = vec4(pow(color, vec3(1.0 / (2.2 * gamma))), 1.0);
}
#endif
