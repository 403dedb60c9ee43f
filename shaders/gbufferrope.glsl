// The G-buffer program of ropes: world-space ribbons built every frame, each vertex with its position of
// the previous frame for the motion.
uniform mat4 uMvpMatrix;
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
attribute vec3 aOldPosition;
attribute vec3 aNormal;
attribute vec4 aColor;
attribute vec4 aMaterial;

void main()
{
    vNormal = aNormal;
    vColor = aColor;
    vMaterial = aMaterial;
    vStablePos = uStableVpMatrix * vec4(aPosition, 1.0);
    vOldStablePos = uOldStableVpMatrix * vec4(aOldPosition, 1.0);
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
