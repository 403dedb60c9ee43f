// The built-in unlit program (TShader::loadUnlit): white, times the texture, the vertex colour and
// uColor as the defines switch them on; 2D or 3D positions.
#define UCOLOR 0
#define VCOLOR 0
#define TEXTURE 0
#define DIM3 0

uniform mat4 uMvpMatrix;
#if UCOLOR
uniform vec4 uColor;
#endif
#if TEXTURE
uniform sampler2D uTexture;
varying vec2 vTexCoord;
#endif
#if VCOLOR
varying vec4 vColor;
#endif

#ifdef VERTEX
#if DIM3
attribute vec3 aPosition;
#else
attribute vec2 aPosition;
#endif
#if TEXTURE
attribute vec2 aTexCoord;
#endif
#if VCOLOR
attribute vec4 aColor;
#endif

void main()
{
#if DIM3
    gl_Position = uMvpMatrix * vec4(aPosition, 1.0);
#else
    gl_Position = uMvpMatrix * vec4(aPosition, 0.0, 1.0);
#endif
#if TEXTURE
    vTexCoord = aTexCoord;
#endif
#if VCOLOR
    vColor = aColor;
#endif
}
#endif

#ifdef FRAGMENT
void main()
{
#if TEXTURE
    vec4 color = texture(uTexture, vTexCoord);
#else
    vec4 color = vec4(1.0);
#endif
#if VCOLOR
    color *= vColor;
#endif
#if UCOLOR
    color *= uColor;
#endif
    gl_FragColor = color;
}
#endif
