// The occupancy volume seen from the camera: grey by the distance of the first occupied octant along
// each pixel's view ray, up to 20 m, drawn see-through over the image. Needs common.glsl and
// raytracing.glsl.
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
    vec3 dir = normalize(computeFarVec(vTexCoord));
    float distance = raycastShadowVolume(uCameraPos, dir, 20.0, VOLUME_MAX_STEPS);
    float a = 1.0 - distance / 20.0;
    gl_FragColor = vec4(a, a, a, 0.8);
}
#endif
