// The luminance of the composed image in every channel, the first step of automatic exposure: the
// renderer reduces it through the target's mip chain.
uniform sampler2D uTexture;
uniform sampler2D uNormal;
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
    vec3 color = texture(uTexture, vTexCoord).rgb;
    float luminance = dot(color, vec3(0.3, 0.4, 0.3));
    gl_FragColor = vec4(vec3(luminance), 1.0);
}
#endif
