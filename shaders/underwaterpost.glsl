// The last underwater step: floating dirt lit by the ambient colour, a slow wobble and a radial blur.
// Needs common.glsl.
uniform sampler2D uTexture;
uniform float uTime;
uniform vec4 uAmbientColor;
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
    vec3 dir = normalize(computeFarVec(tc));
    vec3 dirt = vec3(0.0);
    for (int i = 0; i < 10; i++) {
        vec3 q = uCameraPos + dir * (1.0 + 0.3 * float(i));
        vec3 s = 10.0 * (q + float(i));
        s += sin(s + uTime);
        float noise = pow(sin(s.x + s.y + s.z + uTime) * 0.5 + 0.5, 3.0);
        dirt += noise * max(0.0, 1.0 - abs(q.y - uCameraPos.y)) * uAmbientColor.rgb * 0.005;
    }

    tc.x += sin(23.0 * tc.x + uTime) * 0.01;
    tc.y += sin(20.0 * tc.y + uTime) * 0.01;
    vec4 blur = vec4(0.0);
    for (int k = -5; k <= 5; k++)
        blur += texture(uTexture, tc + (2.0 * tc - 1.0) * float(k) * 0.004);
    blur /= 11.0;
    gl_FragColor = vec4(blur.rgb + dirt, blur.a);
}
#endif
