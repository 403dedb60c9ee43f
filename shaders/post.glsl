// The post pass: this frame's anti-aliased image plus its bloom, exposed, tone-mapped and gamma-corrected
// into the window-sized final image. Needs common.glsl.
uniform sampler2D uComposite;
uniform sampler2D uBloom;
uniform sampler2D uDepth;
uniform sampler2D uExposure;        // 1 x 1
uniform vec2 uRandom;
uniform float uGammaCorrection;     // the gamma option / 100
varying vec2 vTexCoord;
// The same for every pixel of the frame, so read and derived once a vertex rather than once a pixel.
flat varying float vExposure;
flat varying float vInverseGamma;

#ifdef VERTEX
attribute vec2 aPosition;
attribute vec2 aTexCoord;

void main()
{
    vTexCoord = aTexCoord;
    // The exposure target's first contents are undefined: a NaN takes the lowest exposure, not the screen.
    float exposure = textureLod(uExposure, vec2(0.5), 0.0).r;
    vExposure = exposure > 0.001 ? min(exposure, 100.0) : 0.001;
    // The gamma option comes from the user's file: 0 or below would raise to an infinite power.
    vInverseGamma = 1.0 / (2.2 * max(uGammaCorrection, 0.01));
    gl_Position = vec4(aPosition, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT
void main()
{
    vec3 color = textureLod(uComposite, vTexCoord, 0.0).rgb + textureLod(uBloom, vTexCoord, 0.0).rgb;
    color = 1.0 - exp(-max(color, 0.0) * vExposure);
    gl_FragColor = vec4(pow(color, vec3(vInverseGamma)), 1.0);
}
#endif
