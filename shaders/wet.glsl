// The G-buffer material made wet by rain and puddles: surfaces facing up, open to the sky above, get
// shinier by the level's wetness, and more where the puddle noise lies below the puddle amount. Steep and
// downward surfaces stay as they were. Needs common.glsl and raytracing.glsl.
uniform sampler2D uNormal;
uniform sampler2D uMaterial;
uniform sampler2D uPerlinNoise;
uniform float uWetness;
uniform float uPuddleAmount;
uniform float uPuddleFreq;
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
    vec4 material = textureLod(uMaterial, vTexCoord, 0.0);
    vec3 n = textureLod(uNormal, vTexCoord, 0.0).xyz;
    if (!(n.y >= 0.25)) {
        gl_FragColor = material;
        return;
    }
    blueNoiseInit(vTexCoord);
    float depth = textureLod(uDepth, vTexCoord, 0.0).r;
    vec3 p = uCameraPos + computeFarVec(vTexCoord) * depth + vec3(0.0, 0.1, 0.0);
    float wet = uWetness;
    if (uPuddleAmount > 0.0) {
        float w = texture(uPerlinNoise, p.xz * uPuddleFreq).r;
        wet += (1.0 - uWetness) * clamp((uPuddleAmount - w) * 50.0, 0.0, 1.0);
    }
    wet *= (n.y - 0.25) / 0.75;
    if (wet > 0.01) {
        vec3 d = normalize(vec3(0.0, 1.0, 0.0) + (blueNoise3() * 2.0 - 1.0) * 0.2);
        if (raycastShadowVolumeSuperSparse(p, d, 16.0) >= 16.0)
            material.y = min(material.y + 0.9 * wet, 1.0);
    }
    gl_FragColor = material;
}
#endif
