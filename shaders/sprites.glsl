// Camera-facing or placed sprites over the composite, and the scaled debug views of the final copy:
// uColor times the texture, whose colours are stored in gamma space. DEPTH_TEST hides the sprite behind
// the scene. Needs common.glsl.
#define DEPTH_TEST 0
uniform mat4 uMvpMatrix;
uniform sampler2D uTexture;
uniform sampler2D uDepth;
uniform vec4 uColor;
varying vec2 vTexCoord;
varying float vLinearDepth;

#ifdef VERTEX
attribute vec2 aPosition;
attribute vec2 aTexCoord;

void main()
{
    vTexCoord = aTexCoord;
    gl_Position = uMvpMatrix * vec4(aPosition, 0.0, 1.0);
    vLinearDepth = gl_Position.w;
}
#endif

#ifdef FRAGMENT
void main()
{
#if DEPTH_TEST
    if (vLinearDepth * uInvFar > texture(uDepth, gl_FragCoord.xy * uPixelSize).r)
        discard;
#endif
    vec4 texel = texture(uTexture, vTexCoord);
    gl_FragColor = uColor * vec4(pow(max(texel.rgb, 0.0), vec3(2.2)), texel.a);
}
#endif
