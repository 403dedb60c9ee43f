// Coloured lines and points of the debug drawing. Needs common.glsl.
uniform mat4 uMvpMatrix;
varying vec4 vColor;

#ifdef VERTEX
attribute vec3 aPosition;
attribute vec4 aColor;

void main()
{
    vColor = aColor;
    gl_Position = uMvpMatrix * vec4(aPosition, 1.0);
}
#endif

#ifdef FRAGMENT
void main()
{
    gl_FragColor = vec4(saturate(vColor.rgb), vColor.a);
}
#endif
