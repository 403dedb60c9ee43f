// The text renderer's program (TTextRenderer): the distance field's edge ramp; alpha is the smoothstep
// of the atlas value between uLower and uUpper.
uniform mat4 uMvpMatrix;
uniform vec4 uColor;
uniform sampler2D uTexture;
uniform float uLower;
uniform float uUpper;
varying vec2 vTexCoord;
varying vec4 vColor;

#ifdef VERTEX
attribute vec2 aPosition;
attribute vec2 aTexCoord;
attribute vec4 aColor;

void main()
{
    vTexCoord = aTexCoord;
    vColor = aColor * uColor;
    gl_Position = uMvpMatrix * vec4(aPosition, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT
void main()
{
    float distance = texture(uTexture, vTexCoord).r;
    gl_FragColor = vec4(vColor.rgb, vColor.a * smoothstep(uLower, uUpper, distance));
}
#endif
