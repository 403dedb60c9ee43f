// standalonesolver/BvConstraintTypeContact.h
// Contacts of up to four points with friction along two tangents and a twist about the normal, and an
// optional anchor that holds a resting contact in place from step to step. The static variant moves
// body a only; no add function reaches it. Threads: the world's.
#pragma once
#include "standalonesolver/BvConstraintType.h"
#include "standalonesolver/BvConstraints.h"

class BvConstraintTypeContact : public BvConstraintTypeBase<bvConstraintContactBB, BvConstraintContact>
{
public:
    void prepare(BvWorld& world, const BvParameters& parameters, int first, int end) override;
    void iterate(BvWorld& world, const BvParameters& parameters, int first, int end) override;
    // Anchor states and impulses; the normal impulses join both bodies' contact impulse.
    void finish(BvWorld& world) override;
};

class BvConstraintTypeContactStatic : public BvConstraintTypeBase<bvConstraintContactBB, BvConstraintContactStatic>
{
public:
    void prepare(BvWorld& world, const BvParameters& parameters, int first, int end) override;
    void iterate(BvWorld& world, const BvParameters& parameters, int first, int end) override;
    void finish(BvWorld& world) override;
};
