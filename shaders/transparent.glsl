// Transparent meshes drawn over the finished lighting (needs common.glsl): per-vertex colour with its
// alpha, lit by the same half-Lambert term as the built-in lit program, and faded by the distance fog of
// common.glsl. The pass that draws it blends with alpha and tests against the scene's depth without
// writing it. No pass of the renderer draws with it yet; it is kept with the built-in set so that a
// level's own shader folder can build on it.
uniform mat4 uMvpMatrix;
uniform mat4 uModelMatrix;
uniform vec3 uLightDir;      // the direction the light travels, world space

varying vec3 vNormal;
varying vec4 vColor;
varying vec3 vWorldPosition;
varying float vDepth;        // linear depth over the far plane

#ifdef VERTEX
attribute vec3 aPosition;
attribute vec3 aNormal;
attribute vec4 aColor;

void main()
{
    vec4 world = uModelMatrix * vec4(aPosition, 1.0);
    vWorldPosition = world.xyz;
    vNormal = mat3(uModelMatrix) * aNormal;
    vColor = aColor;
    gl_Position = uMvpMatrix * vec4(aPosition, 1.0);
    vDepth = gl_Position.w * uInvFar;
}
#endif

#ifdef FRAGMENT
void main()
{
    vec3 normal = normalize(vNormal);
    float light = 0.5 + 0.5 * saturate(-dot(normal, uLightDir));
    vec4 color = vec4(vColor.rgb * light, vColor.a);
    vec3 dir = normalize(vWorldPosition - uCameraPos);
    gl_FragColor = applyDistanceFog(color, dir, vDepth);
}
#endif
