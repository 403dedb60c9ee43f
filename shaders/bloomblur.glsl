// One direction of bloom's blur: seven taps one target pixel apart whose weights sum to 1, so that a
// constant image stays constant.
#define VERTICAL 0

uniform sampler2D uTexture;
uniform vec2 uPixelSize;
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
#if VERTICAL
    vec2 stride = vec2(0.0, uPixelSize.y);
#else
    vec2 stride = vec2(uPixelSize.x, 0.0);
#endif
    float weights[7] = float[7](0.07, 0.13, 0.19, 0.22, 0.19, 0.13, 0.07);
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 7; i++)
        sum += weights[i] * texture(uTexture, vTexCoord + float(i - 3) * stride).rgb;
    gl_FragColor = vec4(sum, 1.0);
}
#endif
