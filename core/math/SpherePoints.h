// core/math/SpherePoints.h
// Evenly spread unit directions, made by relaxing random start points apart. The renderer's light-volume
// sphere, the light entity's volume and the sphere convex shape each ask once per process for 256 points,
// stride 12, 1024 passes, full sphere: about 33.5 million pair steps.
// Threads: draws from the calling thread's random generator; otherwise pure.
#pragma once

// Writes count unit vectors, each as three floats at out + k·strideBytes (strideBytes a multiple of 4, at
// least 12). With hemisphere the points keep y >= 0.
void spherePoints(int iterations, float* out, int count, int strideBytes, bool hemisphere);
