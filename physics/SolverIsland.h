// physics/SolverIsland.h
// A group of bodies joined by constraints, solved by one task: a range of constraint slots, a range of
// body slots and the range of the row buffer that holds its rows.
#pragma once
#include <cstdint>

struct SolverIsland
{
    int firstConstraint = 0, constraintCount = 0;
    int firstBody = 0, bodyCount = 0;
    // Where the island's rows start in the row buffer: their sizes add up the same in any order, so the
    // range is known before the task that orders them lays them out.
    int firstRowByte = 0;
};

// A constraint with its sort key, as the island build orders them: the key beside the index, so that
// the sort compares without looking anything up.
struct SolverSortEntry
{
    uint64_t key;
    int constraint;
};

// A run of an island's constraints whose keys count up by one in merge order (the contacts of one body
// pair come with consecutive keys): its first entry and where it lies among the island's entries.
struct SolverSortRun
{
    SolverSortEntry head;
    int first, count;
};
