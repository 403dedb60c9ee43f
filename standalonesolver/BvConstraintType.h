// standalonesolver/BvConstraintType.h
// A kind of constraint: its inputs and prepared rows, and the solver passes over a range of rows. The
// world keeps one object per kind and replays its command stream over them. Threads: the world's.
#pragma once
#include "core/containers/TArray.h"

struct BvParameters;
struct BvWorld;

class BvConstraintType
{
public:
    virtual ~BvConstraintType() = default;
    // A new zeroed input record (valid until the next add or clear) with a zeroed row; row is its index.
    virtual void* add(int& row) = 0;
    virtual void clear() = 0;
    virtual void prepare(BvWorld& world, const BvParameters& parameters, int first, int end) = 0;
    virtual void hook() {}
    // One projected Gauss-Seidel pass over the rows first .. end - 1.
    virtual void iterate(BvWorld& world, const BvParameters& parameters, int first, int end) = 0;
    virtual void finish(BvWorld&) {}
};

template <class Input, class Row>
class BvConstraintTypeBase : public BvConstraintType
{
public:
    void* add(int& row) override
    {
        row = rows.count();
        rows.add() = Row();
        Input& input = inputs.add();
        input = Input();
        return &input;
    }
    void clear() override
    {
        inputs.clear();
        rows.clear();
    }

    TArray<Input> inputs;
    TArray<Row> rows;
};
