// The lit surface colour: albedo times the denoised light, plus the albedo's own emission.
uniform sampler2D uLight;
uniform sampler2D uColor;
uniform sampler2D uMaterial;
uniform sampler2D uDepth;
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
    vec4 albedo = textureLod(uColor, vTexCoord, 0.0);
    vec3 light = textureLod(uLight, vTexCoord, 0.0).rgb;
    float emission = textureLod(uMaterial, vTexCoord, 0.0).w;
    gl_FragColor = vec4(albedo.rgb * light + albedo.rgb * emission, albedo.a);
}
#endif
