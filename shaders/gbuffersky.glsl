// The sky's part of the G-buffer: only the motion that camera rotation gives the far plane. uTransform
// takes a far-plane point of this frame to where it was in the last (old view-projection times the
// inverse of the current one). The pass draws the full-screen quad with only the motion target enabled.
uniform mat4 uTransform;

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
layout(location=3) out vec4 oMotion;

void main()
{
    vec4 old = uTransform * vec4(2.0 * vTexCoord - 1.0, 1.0, 1.0);
    vec2 oldTexCoord = old.xy / old.w * 0.5 + 0.5;
    oMotion = vec4(vTexCoord - oldTexCoord, 0.0, 0.0);
}
#endif
