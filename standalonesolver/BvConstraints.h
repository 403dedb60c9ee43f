// standalonesolver/BvConstraints.h
// The constraint inputs the caller fills (null body pointers stand for the world's ground body), the
// contact anchor the caller keeps from step to step, and the rows the solver prepares from the inputs,
// in body frames throughout. Threads: plain data.
#pragma once
#include "core/math/TVec3.h"

#include <cstdint>

struct BvBody;

// Keeps one contact from sliding and turning between steps: state 0 none, 1 capture at the next
// prepare, 2 anchored (the stored points and tangents are held together).
struct BvContactAnchor
{
    int32_t state = 0;
    TVec3 anchorA;   // a's frame
    TVec3 anchorB;   // the same point in b's frame
    TVec3 tangentA;  // a's frame
    TVec3 tangentB;  // b's frame
    TVec3 normalA;   // a's frame
    TVec3 normalB;   // b's frame, pointing back at a, so that an unturned pair has dot -1
    float normalImpulses[4] = {};
    float tangentImpulses[2] = {};
    float twistImpulse = 0.0f;
    int32_t count = 0;
};

struct bvConstraintAngular
{
    BvBody* a = nullptr;
    BvBody* b = nullptr;
    TVec3 axisA; // a's frame
    TVec3 axisB; // b's frame
    float bias = 0.0f;
};

struct bvConstraintLinear
{
    BvBody* a = nullptr;
    BvBody* b = nullptr;
    TVec3 pointA;     // a's frame, from a's centre
    TVec3 pointB;     // b's frame
    TVec3 directionA; // a's frame
    TVec3 directionB; // b's frame
    float bias = 0.0f;
};

struct bvConstraintContactBB
{
    BvBody* a = nullptr;
    BvBody* b = nullptr;
    int32_t count = 0; // points, 0 to 4
    TVec3 normal;      // a's frame, from a towards b
    float unused[3] = {};
    TVec3 pointsA[4];  // a's frame
    TVec3 pointsB[4];  // b's frame
    BvContactAnchor* anchor = nullptr;
};

struct BvConstraintAngular
{
    int32_t a = -1, b = -1; // slots; -1 leaves the row out
    TVec3 axisA;
    TVec3 axisB; // negated
    float bias = 0.0f;
    float impulse = 0.0f;
    float k = 0.0f; // Σ axis_a,k² invI_a,k + Σ axis_b,k² invI_b,k
};

struct BvConstraintLinear
{
    int32_t a = -1, b = -1;
    TVec3 pointA, pointB;
    TVec3 directionA;
    TVec3 directionB; // negated
    TVec3 angularA;   // invI_a ∘ (point a × direction a)
    TVec3 angularB;   // invI_b ∘ (point b × direction b)
    float bias = 0.0f;
    float impulse = 0.0f;
    float k = 0.0f;   // Σ m⁻¹ + (r × d) · invI ∘ (r × d)
};

struct BvContactPoint
{
    TVec3 pointA, pointB;
    float bias = 0.0f;
    float impulse = 0.0f;
    float massA = 0.0f, massB = 0.0f; // m⁻¹ + (r × n) · invI ∘ (r × n) per body
    TVec3 armA, armB;                 // r × n per body
    TVec3 angularA, angularB;         // invI ∘ (r × n) per body
};

struct BvConstraintContact
{
    int32_t a = -1, b = -1;
    TVec3 normalA; // negated, a's frame
    TVec3 normalB; // b's frame
    int32_t count = 0;
    BvContactPoint points[4];
    TVec3 centroidA, centroidB;
    TVec3 tangentA[2]; // negated, a's frame
    TVec3 tangentB[2]; // b's frame
    float tangentBias[2] = {};
    float twistBias = 0.0f;
    float tangentImpulse[2] = {};
    float twistImpulse = 0.0f;
    float tangentMass[2] = {};
    float twistMass = 0.0f;
    bool sliding = false;
    BvContactAnchor* anchor = nullptr;
};

// The same against a static body: only body a moves.
struct BvConstraintContactStatic : BvConstraintContact
{
};
