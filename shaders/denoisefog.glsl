// The raw fog smoothed over a small spiral of neighbours at about the pixel's depth, then blended half
// and half with last frame's fog, reprojected by the motion. Needs common.glsl.
uniform sampler2D uColor;
uniform sampler2D uOld;
uniform sampler2D uDepth;
uniform sampler2D uMotion;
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
    blueNoiseInit(vTexCoord);
    float depth = textureLod(uDepth, vTexCoord, 0.0).r;
    // A neighbour counts fully at the same depth and not at all past a tenth of the pixel's depth; written
    // with its edges in order (GLSL leaves reversed edges undefined), and never a zero-width edge.
    float tolerance = max(depth * 0.1, 1e-6);
    vec4 sum = textureLod(uColor, vTexCoord, 0.0);
    float weightSum = 1.0;
    float angle = 6.28 * blueNoise();
    vec2 direction = vec2(cos(angle), sin(angle));
    for (float radius = 0.0; radius < 6.0;) {
        radius += 0.25;
        if (!(radius < 6.0))
            break;
        vec2 tc = vTexCoord + direction * radius * uPixelSize;
        direction = nextGoldenAngle(direction);
        float weight = 1.0 - smoothstep(0.0, tolerance, abs(textureLod(uDepth, tc, 0.0).r - depth));
        sum += textureLod(uColor, tc, 0.0) * weight;
        weightSum += weight;
    }
    vec2 motion = textureLod(uMotion, vTexCoord, 0.0).xy;
    gl_FragColor = mix(textureLod(uOld, vTexCoord - motion, 0.0), sum / weightSum, 0.5);
}
#endif
