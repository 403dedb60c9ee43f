// The built-in lit program (TShader::loadLit): a directional light uLightDir, per vertex or per fragment.
#define UCOLOR 0
#define VCOLOR 0
#define TEXTURE 0
#define VERTEX_LIGHTING 0

uniform mat4 uMvpMatrix;
uniform mat4 uModelMatrix;
uniform vec3 uLightDir;
#if UCOLOR
uniform vec4 uColor;
#endif
#if TEXTURE
uniform sampler2D uTexture;
varying vec2 vTexCoord;
#endif
varying vec4 vColor;
#if !VERTEX_LIGHTING
varying vec3 vNormal;
#endif

// Half the light comes from everywhere; the highlight only shows where the light meets the surface head on.
vec4 shade(vec4 color, vec3 normal)
{
    float light = clamp(-dot(normal, uLightDir), 0.0, 1.0);
    light = 0.5 + 0.5 * light;
    float specular = pow(light, 100.0);
    return vec4(color.rgb * light + vec3(specular), color.a);
}

#ifdef VERTEX
attribute vec3 aPosition;
attribute vec3 aNormal;
#if TEXTURE
attribute vec2 aTexCoord;
#endif
#if VCOLOR
attribute vec4 aColor;
#endif

void main()
{
    gl_Position = uMvpMatrix * vec4(aPosition, 1.0);
    vec3 normal = (uModelMatrix * vec4(aNormal, 0.0)).xyz;
#if VCOLOR
    vec4 color = aColor;
#else
    vec4 color = vec4(1.0);
#endif
#if UCOLOR
    color *= uColor;
#endif
#if TEXTURE
    vTexCoord = aTexCoord;
#endif
#if VERTEX_LIGHTING
    vColor = shade(color, normal);
#else
    vColor = color;
    vNormal = normal;
#endif
}
#endif

#ifdef FRAGMENT
void main()
{
#if VERTEX_LIGHTING
    gl_FragColor = vColor;
#else
    gl_FragColor = shade(vColor, normalize(vNormal));
#endif
}
#endif
