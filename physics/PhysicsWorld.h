// physics/PhysicsWorld.h
// The level's physics world, owned by the Scene and made with its address. So far it holds what the scene,
// bodies and shapes use: the collision context of the convex queries and the two bounding-volume trees the
// shapes are filed in (static and sleeping bodies' shapes in one, awake bodies' shapes in the other). The
// filing itself, the contacts and the step come with the physics subsystem; until then the filing calls
// below do nothing and the trees stay empty unless their caller fills them.
// Threads: main thread.
#pragma once
#include "core/geometry/TAabbTree.h"

class Body;
class CollisionContext;
class Scene;
class Shape;

class PhysicsWorld
{
public:
    // Both trees with margin 0.02 and a collision context (null when it cannot be made).
    explicit PhysicsWorld(Scene* scene);
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // Forgets everything of the level; the Scene calls it as it clears.
    void clear();

    // Re-files every shape of the body in the tree its state calls for.
    void updateBodyProxies(Body*) {}
    // Refreshes the body's bounds and re-files its shapes, after it was moved by hand.
    void bodyMoved(Body*) {}
    // Takes the shape out of both trees before it goes.
    void removeShape(Shape*) {}

    Scene* scene;
    CollisionContext* collision = nullptr;
    TAabbTree sleepingTree;
    TAabbTree awakeTree;
};
