// physics/SolverIsland.h
// A group of bodies joined by constraints, solved by one task: a range of constraint slots and a range of
// body slots.
#pragma once

struct SolverIsland
{
    int firstConstraint = 0, constraintCount = 0;
    int firstBody = 0, bodyCount = 0;
};
