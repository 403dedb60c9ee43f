// A box of uniform fog (needs common.glsl): drawn as the back faces of the unit cube placed by
// uModelMatrix, each fragment measures how far the view ray runs inside the box before it meets the
// scene (uDepth, linear depth over the far plane) and covers the pixel by 1 - exp(-density x length) in
// the fog's colour; the pass blends with alpha. No pass of the renderer draws with it yet; it is kept
// with the built-in set so that a level's own shader folder can build on it.
uniform mat4 uMvpMatrix;
uniform mat4 uModelMatrix;
uniform mat4 uModelInvMatrix;
uniform sampler2D uDepth;
uniform vec4 uVolumeColor;   // rgb the fog's colour, a its density per metre

varying vec4 vClipPos;

#ifdef VERTEX
attribute vec3 aPosition;

void main()
{
    vClipPos = uMvpMatrix * vec4(aPosition, 1.0);
    gl_Position = vClipPos;
}
#endif

#ifdef FRAGMENT
void main()
{
    vec2 tc = vClipPos.xy / vClipPos.w * 0.5 + 0.5;
    vec3 farVec = computeFarVec(tc);
    float sceneDistance = length(farVec * texture(uDepth, tc).r);

    // The view ray in the box's frame, where the box is 0..1 on every axis.
    vec3 origin = (uModelInvMatrix * vec4(uCameraPos, 1.0)).xyz;
    vec3 worldDir = normalize(farVec);
    vec3 dir = mat3(uModelInvMatrix) * worldDir;
    vec3 invDir = mix(vec3(1e12), 1.0 / dir, notEqual(dir, vec3(0.0)));
    vec3 t0 = -origin * invDir;
    vec3 t1 = (vec3(1.0) - origin) * invDir;
    vec3 tNear = min(t0, t1);
    vec3 tFar = max(t0, t1);
    // dir is the unit world direction taken into the box's frame, so the parameters are world metres.
    float enter = max(max(max(tNear.x, tNear.y), tNear.z), 0.0);
    float leave = min(min(min(tFar.x, tFar.y), tFar.z), sceneDistance);
    float inside = max(leave - enter, 0.0);
    float cover = 1.0 - exp(-uVolumeColor.a * inside);
    gl_FragColor = vec4(uVolumeColor.rgb, cover);
}
#endif
