// The final copy with lens distortion: the image is drawn through a barrel warp of strength uAmount and a
// faint vignette dithered by blue noise, so that its steps do not band. Needs common.glsl.
uniform sampler2D uTexture;
uniform float uAmount;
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
    vec2 c = 2.0 * vTexCoord - 1.0;
    float r = length(c);
    float warped = r * (0.9 + 0.05 * r * r);
    // The centre has no direction; it stays where it is.
    vec2 direction = r > 0.0 ? c / r : vec2(0.0);
    vec2 distorted = (direction * warped + 1.0) * 0.5;
    vec2 tc = mix(vTexCoord, distorted, uAmount);
    float vignette = 1.0 - clamp((warped - 0.6) * 1.5, 0.0, 1.0) * 0.2 + (blueNoise() * 2.0 - 1.0) * 0.01;
    gl_FragColor = vec4(texture(uTexture, tc).rgb * vignette, 1.0);
}
#endif
