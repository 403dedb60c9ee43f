// The G-buffer program of meshes with per-vertex colour and material: convex shapes. The normal turns
// with the model matrix; the motion compares this frame's position with the one the previous model
// matrix gives, both through the unjittered view-projections.
uniform mat4 uMvpMatrix;
uniform mat4 uModelMatrix;
uniform mat4 uOldModelMatrix;
uniform mat4 uStableVpMatrix;
uniform mat4 uOldStableVpMatrix;
uniform float uInvFar;

varying vec3 vNormal;
varying vec4 vColor;
varying vec4 vMaterial;
varying vec4 vStablePos;
varying vec4 vOldStablePos;
varying float vDepth;

#ifdef VERTEX
attribute vec3 aPosition;
attribute vec3 aNormal;
attribute vec4 aColor;
attribute vec4 aMaterial;

void main()
{
    vec4 world = uModelMatrix * vec4(aPosition, 1.0);
    vNormal = mat3(uModelMatrix) * aNormal;
    vColor = aColor;
    vMaterial = aMaterial;
    vStablePos = uStableVpMatrix * world;
    vOldStablePos = uOldStableVpMatrix * (uOldModelMatrix * vec4(aPosition, 1.0));
    gl_Position = uMvpMatrix * vec4(aPosition, 1.0);
    vDepth = gl_Position.w * uInvFar;
}
#endif

#ifdef FRAGMENT
void main()
{
    oColor = clamp(vColor, 0.0, 1.0);
    oNormal = vec4(normalize(vNormal), 0.0);
    oMaterial = vMaterial;
    oMotion = vec4((vStablePos.xy / vStablePos.w - vOldStablePos.xy / vOldStablePos.w) * 0.5, 0.0, 0.0);
    oDepth = vec4(vDepth, 0.0, 0.0, 0.0);
}
#endif
