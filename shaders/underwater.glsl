// The view from under water: the composite fades into the murk of the ambient colour with distance.
// Needs common.glsl.
uniform sampler2D uTexture;
uniform sampler2D uDepth;
uniform sampler2D uPerlinNoise;
uniform float uTime;
uniform vec4 uAmbientColor;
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
    vec4 color = texture(uTexture, vTexCoord);
    vec4 murk = uAmbientColor * vec4(0.1, 0.12, 0.11, 1.0);
    float metres = texture(uDepth, vTexCoord).r * uFar;
    gl_FragColor = mix(color, murk, sqrt(saturate(metres / 6.0)));
}
#endif
