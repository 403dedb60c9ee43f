// The measured focus: harmonic means of the depth over two spirals around the centre of the view (radius
// 0.05 and 0.15 in texture units), the nearer as the near focus and the farther as the far, moved a fifth
// of the way from last frame's focus. Depths are over the far plane.
uniform sampler2D uDepth;
uniform sampler2D uOldFocus;

#ifdef VERTEX
attribute vec2 aPosition;

void main()
{
    gl_Position = vec4(aPosition, 0.0, 1.0);
}
#endif

#ifdef FRAGMENT
float harmonicMean(float extent)
{
    float sum = 0.0;
    float count = 0.0;
    float angle = 0.0;
    for (float radius = 0.0; radius < extent; radius += 0.005) {
        float d = texture(uDepth, vec2(0.5) + vec2(cos(angle), sin(angle)) * radius).r;
        sum += 1.0 / (d + 0.00001);
        count += 1.0;
        angle += 2.39996323;
    }
    return 1.0 / (sum / count);
}

void main()
{
    float a0 = harmonicMean(0.05);
    float a1 = harmonicMean(0.15);
    vec4 measured = vec4(min(a0, a1), max(a0, a1), 0.0, 1.0);
    gl_FragColor = mix(texture(uOldFocus, vec2(0.5)), measured, 0.2);
}
#endif
