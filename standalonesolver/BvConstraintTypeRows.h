// standalonesolver/BvConstraintTypeRows.h
// The linear and angular constraint types: one velocity row each, along a direction between two points
// or about an axis, with its accumulated impulse clamped to [bvMinImpulse, bvMaxImpulse].
// Threads: the world's.
#pragma once
#include "standalonesolver/BvConstraintType.h"
#include "standalonesolver/BvConstraints.h"

class BvConstraintTypeLinear : public BvConstraintTypeBase<bvConstraintLinear, BvConstraintLinear>
{
public:
    void prepare(BvWorld& world, const BvParameters& parameters, int first, int end) override;
    // λ = (-(v_a + ω_a × r_a) · d_a - (v_b + ω_b × r_b) · d_b - bias) / K; rows with K <= 0 are skipped.
    void iterate(BvWorld& world, const BvParameters& parameters, int first, int end) override;
};

class BvConstraintTypeAngular : public BvConstraintTypeBase<bvConstraintAngular, BvConstraintAngular>
{
public:
    void prepare(BvWorld& world, const BvParameters& parameters, int first, int end) override;
    // λ = (-(axis_a · ω_a) - (axis_b · ω_b) - bias) / K; rows with K <= 0 are skipped.
    void iterate(BvWorld& world, const BvParameters& parameters, int first, int end) override;
};
