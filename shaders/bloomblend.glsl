// Bloom over time: half this frame's sum, half last frame's bloom fetched where the pixel was.
uniform sampler2D uOld;
uniform sampler2D uNew;
uniform sampler2D uMotion;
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
    vec2 uv = vTexCoord;
    vec3 old = texture(uOld, uv - texture(uMotion, uv).xy).rgb;
    vec3 current = texture(uNew, uv).rgb;
    gl_FragColor = vec4(mix(old, current, 0.5), 1.0);
}
#endif
