// Turns the outline mask into outlines: every unset pixel next to a set one (of its four direct
// neighbours) takes their brightest colour, so each marked shape gets a one-pixel rim.
uniform sampler2D uOutline;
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
vec4 maskAt(ivec2 p, ivec2 size)
{
    if (any(lessThan(p, ivec2(0))) || any(greaterThanEqual(p, size)))
        return vec4(0.0);
    return texelFetch(uOutline, p, 0);
}

void main()
{
    ivec2 size = textureSize(uOutline, 0);
    ivec2 p = min(ivec2(vTexCoord * vec2(size)), size - 1);
    if (maskAt(p, size).a > 0.0)
        discard;
    vec4 rim = max(max(maskAt(p + ivec2(1, 0), size), maskAt(p - ivec2(1, 0), size)),
                   max(maskAt(p + ivec2(0, 1), size), maskAt(p - ivec2(0, 1), size)));
    if (rim.a <= 0.0)
        discard;
    gl_FragColor = rim;
}
#endif
