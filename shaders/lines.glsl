// Lines over the final image, drawn 4 pixels wide with a soft edge: the alpha falls with the distance
// from the line's centre and is 0 beyond 4 pixels. With DEPTH_TEST the parts behind the scene are not
// drawn; without it they are drawn faint, so an overlay line still shows where it passes behind things.
// Needs common.glsl.
#define DEPTH_TEST 0
uniform mat4 uMvpMatrix;
uniform sampler2D uDepth;
varying vec4 vColor;
varying float vLinearDepth;
// The vertex's window position: interpolated without perspective along the line, every fragment of a
// wide line gets the point of the centre line it belongs to.
noperspective varying vec2 vWindowPos;

#ifdef VERTEX
attribute vec3 aPosition;
attribute vec4 aColor;

void main()
{
    vColor = aColor;
    gl_Position = uMvpMatrix * vec4(aPosition, 1.0);
    vLinearDepth = gl_Position.w;
    vWindowPos = (gl_Position.xy / gl_Position.w * 0.5 + 0.5) / uPixelSize;
}
#endif

#ifdef FRAGMENT
void main()
{
    vec4 color = vColor;
    // A few centimetres of slack keep a line drawn on a surface from flickering against its depth.
    bool hidden = vLinearDepth - 0.02 > texture(uDepth, gl_FragCoord.xy * uPixelSize).r * uFar;
#if DEPTH_TEST
    if (hidden)
        discard;
#else
    if (hidden)
        color.a *= 0.35;
#endif
    float d = length(gl_FragCoord.xy - vWindowPos);
    float edge = max(4.0 - d, 0.0) / 4.0;
    color.a *= edge * edge;
    gl_FragColor = color;
}
#endif
