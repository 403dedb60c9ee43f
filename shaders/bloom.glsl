// Bloom's bright pass: the brightest of four input samples around the pixel, kept only by how far its
// brightest channel rises above the threshold (divided by the exposure, so the threshold is in exposed
// light), at most 0.5 above it.
uniform sampler2D uTexture;
uniform sampler2D uExposure;  // 1 × 1, the exposure in red
uniform float uThreshold;
uniform float uScale;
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
    vec2 uv = vTexCoord;
    vec2 h = 0.5 * uPixelSize;
    float exposure = clamp(texture(uExposure, vec2(0.5)).r, 0.01, 10.0);
    vec3 ma = texture(uTexture, uv + vec2(-h.x, -h.y)).rgb;
    ma = max(ma, texture(uTexture, uv + vec2(h.x, -h.y)).rgb);
    ma = max(ma, texture(uTexture, uv + vec2(h.x, h.y)).rgb);
    ma = max(ma, texture(uTexture, uv + vec2(-h.x, h.y)).rgb);
    float l = max(ma.r, max(ma.g, ma.b)) + 0.001;
    ma *= clamp(l - uThreshold / exposure, 0.0, 0.5) / l;
    gl_FragColor = vec4(ma * uScale * 3.0, 1.0);
}
#endif
