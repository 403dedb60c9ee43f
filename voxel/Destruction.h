// voxel/Destruction.h
// Hole cutting, owned by the Scene and made with its address. The cutting itself comes with the
// destruction code; so far the Scene only makes and deletes it.
#pragma once

class Scene;

class Destruction
{
public:
    explicit Destruction(Scene* scene) : scene(scene) {}

    Scene* scene;
};
