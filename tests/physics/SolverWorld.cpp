/*
 * Keeps test bodies in a plain vector and feeds them to the solver afresh each step, so state
 * passes from one step to the next only through that vector. Contacts are computed from the
 * current poses, so they have to be added again in every step's callback.
 */
#include "physics/SolverWorld.h"

int SolverWorld::addStatic(const TTransform& pose)
{
    // invMass keeps its default of 0, which is what step tests to treat a body as static.
    SolverWorldBody body;
    body.pose = pose;
    bodies.push_back(body);
    return static_cast<int>(bodies.size()) - 1;
}

int SolverWorld::addBox(const TTransform& pose, float halfExtent, float mass)
{
    SolverWorldBody body;
    body.pose = pose;
    body.invMass = 1.0f / mass;
    // A solid cube of side 2h: I = m (2h)² / 6 about every axis.
    const float inertia = mass * 4.0f * halfExtent * halfExtent / 6.0f;
    // With half extent 0.5 and mass 2 the inertia is 1/3, so each entry is 3; mass and half extent
    // must not be zero.
    body.invInertia = TVec3(1.0f / inertia, 1.0f / inertia, 1.0f / inertia);
    bodies.push_back(body);
    return static_cast<int>(bodies.size()) - 1;
}

bool SolverWorld::step(const std::function<void(TSolver&)>& addConstraints, TThreadPool* pool)
{
    solver.clear();
    solver.dt = dt;
    solver.gravity = gravity;
    solver.maxCorrection = maxCorrection;
    for (const SolverWorldBody& body : bodies) {
        const bool moves = body.invMass != 0.0f;
        solver.addBody(body.pose, body.massFrame, body.invMass, body.invInertia, body.velocity, body.angularVelocity,
                       moves ? body.anchor : TTransform(), nullptr);
    }
    if (addConstraints)
        addConstraints(solver);
    // A refused solve returns before the read-back, so the bodies keep their state from before the
    // step.
    if (!solver.solve(pool))
        return false;
    for (size_t i = 0; i < bodies.size(); i++) {
        SolverWorldBody& body = bodies[i];
        // Static bodies are skipped, so a velocity set on one reaches the solver each step but
        // never moves its pose here.
        if (body.invMass != 0.0f)
            solver.readBody(static_cast<int>(i), body.pose, body.velocity, body.angularVelocity, body.anchor, nullptr);
    }
    return true;
}

void SolverWorld::addBoxOnPlaneContacts(TSolver& target, int ground, int box, float halfExtent, uint32_t firstKey) const
{
    const TTransform& plane = bodies[ground].pose;
    const TTransform& pose = bodies[box].pose;
    TVec3 normal;
    plane.rotation.rotate(normal, g_axisY);
    const float h = halfExtent;
    const TVec3 corners[4] = {TVec3(-h, -h, -h), TVec3(h, -h, -h), TVec3(h, -h, h), TVec3(-h, -h, h)};
    for (int i = 0; i < 4; i++) {
        TVec3 corner;
        pose.rotation.rotate(corner, corners[i]);
        corner += pose.position;
        // Negative when the corner is below the plane: a level box of half extent 0.5 centred 0.49
        // above it gives -0.01.
        const float separation = dot(normal, corner - plane.position);
        // Midway between the corner and its foot on the plane.
        const TVec3 point = corner - normal * (separation * 0.5f);
        target.addContact(0, ground, box, point, normal, separation, 3.4028235e38f, firstKey + static_cast<uint32_t>(i), 0);
    }
}
