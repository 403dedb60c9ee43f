// The level's boundary wall: visible only near the player and fading with distance, hidden behind the
// scene. Needs common.glsl.
uniform mat4 uMvpMatrix;
uniform sampler2D uTexture;
uniform sampler2D uDepth;
uniform vec4 uColor;
uniform float uVisibleDistance;
uniform vec3 uFocus0;
varying vec3 vWorldPos;
varying vec2 vTexCoord;
varying float vLinearDepth;

#ifdef VERTEX
attribute vec3 aPosition;
attribute vec2 aTexCoord;

void main()
{
    vWorldPos = aPosition;
    vTexCoord = aTexCoord;
    gl_Position = uMvpMatrix * vec4(aPosition, 1.0);
    vLinearDepth = gl_Position.w;
}
#endif

#ifdef FRAGMENT
void main()
{
    vec2 tc = gl_FragCoord.xy * uPixelSize;
    if (vLinearDepth > texture(uDepth, tc).r * uFar)
        discard;
    float near = 1.0 - min(distance(vWorldPos, uFocus0) / max(uVisibleDistance, 1e-4), 1.0);
    float a = near * near;
    if (a <= 0.0)
        discard;
    gl_FragColor = vec4(uColor.rgb, uColor.a * texture(uTexture, vTexCoord).a * a);
}
#endif
