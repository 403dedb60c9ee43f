// Composes the lit scene: the diffuse light, the reflections (tinted by the albedo of metals), the sky
// where nothing was drawn, distance fog and the volumetric fog. Needs common.glsl.
uniform sampler2D uDiffuse;
uniform sampler2D uReflection;
uniform sampler2D uColor;
uniform sampler2D uNormal;
uniform sampler2D uMaterial;
uniform sampler2D uDepth;
uniform sampler2D uFog;
uniform mat3 uCubeMapRot;
uniform samplerCube uCubeMap;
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
    vec2 tc = vTexCoord;
    float depth = texture(uDepth, tc).r;
    vec3 dir = normalize(computeFarVec(tc));
    vec4 color;
    if (depth > 0.99) {
        color = applyDistanceFog(textureLod(uCubeMap, uCubeMapRot * dir, 0.0), dir, depth);
    } else {
        vec3 diffuse = texture(uDiffuse, tc).rgb;
        vec4 reflection = texture(uReflection, tc);
        vec3 albedo = texture(uColor, tc).rgb;
        float metalness = texture(uMaterial, tc).b;
        vec3 specular = mix(reflection.rgb, reflection.rgb * albedo, metalness);
        color = applyDistanceFog(vec4(mix(diffuse, specular, reflection.a), 1.0), dir, depth);
    }
    color.rgb += texture(uFog, tc).rgb;
    gl_FragColor = vec4(saturate(color.rgb), 1.0);
}
#endif
