// tests/physics/JointTestScene.h
// A game with a scene whose physics world steps box bodies held by joints and ropes: helpers that build
// filed box bodies, step the world (and the ropes, as the scene's fixed step does), and count the rows a
// joint adds in one step.
#pragma once
#include "voxel/BodyTestScene.h"

#include "physics/Joint.h"
#include "physics/PhysicsWorld.h"
#include "physics/Rope.h"
#include "physics/TSolver.h"

#include <gtest/gtest.h>

class JointTestScene : public BodyTestScene
{
protected:
    PhysicsWorld& world() { return *scene().physics(); }

    // A root body at pose with one box hull of the half extents, its mass from the hull (1000 kg/m³) when
    // dynamic, filed in the world's trees.
    Body* boxBody(const TVec3& position, const TVec3& halfExtents, bool dynamic, const TQuat& rotation = TQuat())
    {
        Body* body = new Body(scene());
        body->transform = TTransform(position, rotation);
        boxShape(body, halfExtents);
        body->setDynamic(dynamic);
        body->updateMass();
        body->updateBounds(false);
        world().updateBodyProxies(body);
        return body;
    }

    static Shape* shapeOf(const Body* body) { return static_cast<Shape*>(body->firstChild); }

    // n physics steps of the game's fixed step, each followed by the ropes' step, the sounds of each played
    // after it as the scene's step plays them.
    void step(int n)
    {
        for (int i = 0; i < n; i++) {
            world().step(game.game.step());
            scene().playPhysicsEvents();
            for (Entity* e : scene().entitiesOfType(EntityJoint))
                static_cast<Joint*>(e)->updateRope();
            scene().playPhysicsEvents();
        }
    }

    // The rows joint adds to a fresh step with both its bodies registered, counted between two probes.
    int rowsAdded(Joint& joint)
    {
        TSolver& solver = world().solver;
        solver.clear();
        for (Shape* shape : {joint.shapeA, joint.shapeB}) {
            Body* b = shape->body();
            b->solverIndex = solver.addBody(b->transform, b->massFrame, b->invMass, b->invInertia, b->velocity,
                                            b->angularVelocity, b->solverPose, b);
        }
        const int before = probe(joint);
        joint.addConstraints(&world());
        return probe(joint) - before - 1;
    }

    // A rotation by radians about the unit axis.
    static TQuat turn(const TVec3& axis, float radians)
    {
        TQuat q;
        quatFromAxisAngle(q, axis, radians);
        return q;
    }

    // The world position of a body point.
    static TVec3 worldPoint(const Body* body, const TVec3& local)
    {
        TVec3 out;
        body->transform.rotation.rotate(out, local);
        return out + body->transform.position;
    }

private:
    int probe(const Joint& joint)
    {
        return world().solver.addAngularRow(0, joint.shapeA->body()->solverIndex, joint.shapeB->body()->solverIndex,
                                            g_axisX, 0.0f, 0.0f, 0.0f, 0, 0);
    }
};
