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
    float depth = textureLod(uDepth, tc, 0.0).r;
    vec3 dir = normalize(computeFarVec(tc));
    vec4 color;
    if (depth > 0.99) {
        color = textureLod(uCubeMap, uCubeMapRot * dir, 0.0);
    } else {
        vec3 diffuse = textureLod(uDiffuse, tc, 0.0).rgb;
        vec4 reflection = textureLod(uReflection, tc, 0.0);
        vec3 albedo = textureLod(uColor, tc, 0.0).rgb;
        float metalness = textureLod(uMaterial, tc, 0.0).b;
        vec3 specular = mix(reflection.rgb, reflection.rgb * albedo, metalness);
        color = vec4(mix(diffuse, specular, reflection.a), 1.0);
    }
    // One fog for the sky and the surface alike: a program may run both sides of a branch.
    color = applyDistanceFog(color, dir, depth);
    color.rgb += textureLod(uFog, tc, 0.0).rgb;
    gl_FragColor = vec4(saturate(color.rgb), 1.0);
}
#endif
