// physics/PhysicsWorld.h
// The level's physics world, owned by the Scene and made with its address. So far it holds only what the
// scene calls; bodies, contacts and the step come with the physics subsystem.
// Threads: main thread.
#pragma once

class Scene;

class PhysicsWorld
{
public:
    explicit PhysicsWorld(Scene* scene) : scene(scene) {}

    // Forgets everything of the level; the Scene calls it as it clears.
    void clear() {}

    Scene* scene;
};
