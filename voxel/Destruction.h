// voxel/Destruction.h
// Hole cutting, owned by the Scene and made with its address. The cutting itself comes with the
// destruction code; so far the Scene only makes and deletes it, and a hole cuts nothing.
#pragma once
#include "core/containers/TArray.h"
#include "core/math/TVec3.h"

class Body;
class Scene;

class Destruction
{
public:
    explicit Destruction(Scene* scene) : scene(scene) {}

    // Cuts a sphere out of the voxel world: soft material within softRadius, medium within mediumRadius,
    // hard within hardRadius; only onlyBody when it is set. New debris bodies are appended to outDebris
    // when it is set.
    void makeHole(Body* onlyBody, const TVec3& center, float softRadius, float mediumRadius, float hardRadius,
                  bool playSound, TArray<Body*>* outDebris)
    {
        (void)onlyBody, (void)center, (void)softRadius, (void)mediumRadius, (void)hardRadius, (void)playSound,
            (void)outDebris;
    }

    Scene* scene;
};
