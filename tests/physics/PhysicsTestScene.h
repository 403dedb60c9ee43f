// tests/physics/PhysicsTestScene.h
// A headless game with one scene whose physics world the tests step: voxel and convex bodies placed by
// hand, and a step that saves the previous poses first, as the scene's frame update does.
#pragma once
#include "../voxel/BodyTestScene.h"

#include "core/threads/TThreadPool.h"
#include "physics/PhysicsWorld.h"
#include "tests/support/GameTestAccess.h"

#include <cmath>

class PhysicsTestScene : public BodyTestScene
{
protected:
    static constexpr float stepLength = 1.0f / 60.0f;

    // One worker: the step runs its jobs on the pool, and repeats exactly.
    // No player: it would enter every step as a body with rows of its own.
    PhysicsTestScene()
    {
        insideOf(game.game).threadPool = &pool;
        insideOf(game.game).player = nullptr;
        game.player.leaveWorld();
    }
    ~PhysicsTestScene() override { insideOf(game.game).threadPool = nullptr; }

    PhysicsWorld& world() { return *scene().physics(); }

    // A body at position with one voxel shape of sx × sy × sz cells of the material kind (every cell, or
    // the cells fill picks); dynamic bodies get their mass and are awake. A broken shape makes a dynamic
    // body debris, as the hole cutter's pieces are.
    Body* voxelBody(const TVec3& position, int sx, int sy, int sz, int kind, bool dynamic,
                    const std::function<bool(int, int, int)>& fill = {}, bool broken = false)
    {
        Body* body = new Body(scene());
        body->transform.position = position;
        voxelShape(body, sx, sy, sz, indexOfKind(kind), TTransform(), 0.1f, fill)->broken = broken;
        finish(body, dynamic);
        return body;
    }

    // A dynamic body at position with a sphere hull.
    Body* sphereBody(const TVec3& position, float radius)
    {
        Body* body = new Body(scene());
        body->transform.position = position;
        Shape* shape = new Shape(body);
        shape->convex = new Convex;
        shape->convex->makeSphere(radius, true);
        finish(body, true);
        return body;
    }

    void finish(Body* body, bool dynamic)
    {
        body->dynamic = dynamic;
        body->updateMass();
        body->previousTransform = body->transform;
        if (dynamic)
            body->wake();
        world().bodyMoved(body);
    }

    // Steps the world n times, each after saving the poses as the frame update would.
    void run(int steps)
    {
        for (int i = 0; i < steps; i++) {
            for (Entity* e : scene().entitiesOfType(EntityBody)) {
                Body* body = static_cast<Body*>(e);
                body->previousTransform = body->transform;
            }
            world().step(stepLength);
        }
    }

    TThreadPool pool{1};

};
