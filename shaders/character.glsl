// A G-buffer program for skinned characters: up to four bones per vertex (index and weight bytes), the
// character's colour and normal maps. Kept with the renderer's programs; no pass draws characters yet.
uniform mat4 uMvpMatrix;
uniform mat4 uModelMatrix;
uniform mat4 uBones[64];
uniform sampler2D uColorMap;
uniform sampler2D uNormalMap;
uniform float uInvFar;

varying vec3 vNormal;
varying vec3 vTangent;
varying vec2 vTexCoord;
varying float vDepth;

#ifdef VERTEX
attribute vec3 aPosition;
attribute vec3 aNormal;
attribute vec3 aTangent;
attribute vec2 aTexCoord;
attribute vec2 aBone0;
attribute vec2 aBone1;
attribute vec2 aBone2;
attribute vec2 aBone3;

mat4 boneMatrix(vec2 bone)
{
    // Index and weight arrive as normalised bytes.
    return uBones[int(bone.x * 255.0 + 0.5) & 63] * bone.y;
}

void main()
{
    mat4 skin = boneMatrix(aBone0) + boneMatrix(aBone1) + boneMatrix(aBone2) + boneMatrix(aBone3);
    vec4 local = skin * vec4(aPosition, 1.0);
    vNormal = mat3(uModelMatrix) * (mat3(skin) * aNormal);
    vTangent = mat3(uModelMatrix) * (mat3(skin) * aTangent);
    vTexCoord = aTexCoord;
    gl_Position = uMvpMatrix * local;
    vDepth = gl_Position.w * uInvFar;
}
#endif

#ifdef FRAGMENT
void main()
{
    vec3 n = normalize(vNormal);
    vec3 t = normalize(vTangent - n * dot(n, vTangent));
    vec3 mapped = texture(uNormalMap, vTexCoord).xyz * 2.0 - 1.0;
    vec3 normal = normalize(t * mapped.x + cross(n, t) * mapped.y + n * mapped.z);
    oColor = vec4(pow(texture(uColorMap, vTexCoord).rgb, vec3(2.2)), 1.0);
    oNormal = vec4(normal, 0.0);
    oMaterial = vec4(0.1, 0.3, 0.0, 0.0);
    oMotion = vec4(0.0, 0.0, 1.0, 0.0);
    oDepth = vec4(vDepth, 0.0, 0.0, 0.0);
}
#endif
