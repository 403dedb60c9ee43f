// The motion-blur step after the composite. The blur itself is not built in either variant: the pass
// copies its input, so turning the option on changes no pixel. Needs common.glsl.
#define FAST 0
uniform sampler2D uTexture;
uniform sampler2D uColor;
uniform sampler2D uDepth;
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
    gl_FragColor = texture(uTexture, vTexCoord);
}
#endif
