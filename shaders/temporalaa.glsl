// Temporal anti-aliasing resolve: this frame's colour (sampled without its jitter) blended 1:9 with the
// history re-projected along the motion vectors. Where the history disagrees with the current
// neighbourhood (fast motion, an unreliable surface, or a brightness ratio far from 1) it is clamped into
// the neighbourhood's range. The history's alpha carries the accumulated motion, fading by 0.1 a frame.
uniform sampler2D uTexture;  // this frame's colour
uniform sampler2D uLast;     // last frame's history
uniform sampler2D uMotion;   // screen motion in xy, 1 in z where the motion is unreliable
uniform vec2 uOffset;        // this frame's jitter in texture units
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
float brightness(vec3 c)
{
    return c.r + c.g + c.b;
}

void main()
{
    vec2 uv = vTexCoord;
    vec2 p = uPixelSize;
    vec2 tcNew = uv + uOffset;
    vec3 motion = texture(uMotion, tcNew).xyz;
    vec2 m = motion.xy;
    vec2 tcLast = uv - m;
    vec3 old = texture(uLast, tcLast).rgb;

    vec3 ref0 = texture(uTexture, tcNew).rgb;
    vec3 mi = ref0;
    vec3 ma = ref0;
    vec3 oldMi = old;
    vec3 oldMa = old;
    vec2 offsets[4] = vec2[4](vec2(p.x, 0.0), vec2(-p.x, 0.0), vec2(0.0, p.y), vec2(0.0, -p.y));
    for (int i = 0; i < 4; i++) {
        vec3 s = texture(uTexture, tcNew + offsets[i]).rgb;
        mi = min(mi, s);
        ma = max(ma, s);
        vec3 h = texture(uLast, tcLast + offsets[i]).rgb;
        oldMi = min(oldMi, h);
        oldMa = max(oldMa, h);
    }

    float currVel = clamp(length(m / p), 0.0, 1.0);
    float accVel = max(texture(uLast, tcNew).a - 0.1, currVel);
    float t = clamp(accVel + motion.z, 0.0, 1.0);
    t = max(t, brightness(mi) / (brightness(oldMa) + 0.001) - 0.5);
    t = max(t, brightness(oldMi) / (brightness(ma) + 0.001) - 0.5);
    t = clamp(t, 0.0, 1.0);

    old = mix(old, clamp(old, mi, ma), t);
    old = clamp(old, 0.0, 10.0);
    gl_FragColor = vec4(mix(ref0, old, 0.9), accVel);
}
#endif
