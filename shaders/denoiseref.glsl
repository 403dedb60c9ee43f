// Reflections averaged over frames: the history is read where the pixel was last frame, and blended in
// by the roughness (at most 80 %), less where the reflection's weight changed, so mirrors stay sharp and
// rough surfaces lose their noise. Pixels without geometry keep what the target held.
uniform sampler2D uNew;
uniform sampler2D uOld;
uniform sampler2D uNormal;
uniform sampler2D uMotion;
uniform sampler2D uMaterial;
uniform vec3 uCameraPos;
uniform mat4 uVpInvMatrix;
uniform mat4 uVpMatrix;
uniform float uInvFar;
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
    vec3 normal = textureLod(uNormal, tc, 0.0).xyz;
    if (dot(normal, normal) < 0.01)
        discard;
    vec4 current = textureLod(uNew, tc, 0.0);
    vec4 history = textureLod(uOld, tc - textureLod(uMotion, tc, 0.0).xy, 0.0);
    // A history target that was never written may hold anything; it must not stick.
    if (any(isnan(history)) || any(isinf(history)))
        history = current;
    history = min(history, vec4(1.0));
    float roughness = 1.0 - textureLod(uMaterial, tc, 0.0).g;
    float blend = clamp(roughness, 0.0, 0.8) * clamp(1.0 - abs(history.a - current.a) * 10.0, 0.0, 1.0);
    gl_FragColor = mix(current, history, blend);
}
#endif
