// tests/physics/SolverWorld.h
// A hand-built world for the solver tests: bodies kept between steps the way the physics world keeps
// them, each step registered anew with the constraints a test adds, then read back.
#pragma once
#include "core/math/TTransform.h"
#include "physics/TSolver.h"

#include <functional>
#include <vector>

struct SolverWorldBody
{
    TTransform pose;
    TTransform massFrame;
    TTransform anchor;
    TVec3 velocity, angularVelocity;
    float invMass = 0.0f; // 0: static
    TVec3 invInertia;
};

class SolverWorld
{
public:
    float dt = 1.0f / 60.0f;
    TVec3 gravity = TVec3(0.0f, -10.0f, 0.0f);
    float maxCorrection = 0.02f;
    std::vector<SolverWorldBody> bodies;
    TSolver solver;

    // A static body at pose.
    int addStatic(const TTransform& pose = TTransform());
    // A solid box of half extent h and mass m, its mass frame at its centre.
    int addBox(const TTransform& pose, float halfExtent, float mass);

    // One step: registers every body (body i becomes solver body i), lets addConstraints add rows, solves
    // on pool (null: inline) and reads every dynamic body back. Returns the solve's result.
    bool step(const std::function<void(TSolver&)>& addConstraints, TThreadPool* pool = nullptr);

    // Four contacts between the static body ground (a plane through its origin, normal its +y) and the
    // bottom corners of box body box of half extent h.
    void addBoxOnPlaneContacts(TSolver& solver, int ground, int box, float halfExtent, uint32_t firstKey = 0) const;
};
