// physics/PhysicsStepListener.h
// What a participant outside the physics folder (the player's controller, a vehicle's wheels, an enemy's
// hover) gives the world's step: rows added before the solve, and a read-back after it. Participants
// register with PhysicsWorld::addStepListener in one of the order groups below and leave with
// removeStepListener before they go.
// Order: the step calls addStepRows on every listener after the near phase and before the joints' rows,
// group by group (the player, then vehicles, then enemies); readStepResults comes after the solve and the
// impacts, before the sleep test, in the same order. Within a group listeners are kept as the scene keeps
// its lists of one entity kind: a new one is appended, one that leaves takes the last one's place. A
// listener that registers as its entity enters the scene and leaves as it leaves is therefore called in
// the order of the scene's list, and the rows (so the solver's results) do not depend on the listener
// mechanism.
// Threads: main thread; both calls run inside PhysicsWorld::step on the main thread, rows on thread row 0.
#pragma once

class TSolver;

class PhysicsStepListener
{
public:
    // The order groups, called in this order.
    enum Group
    {
        PlayerGroup = 0,
        VehicleGroup,
        EnemyGroup,
        GroupCount
    };

    // Appends this step's rows to the solver, on thread row 0.
    virtual void addStepRows(TSolver& solver) = 0;
    // Reads what the solve gave; nothing by default.
    virtual void readStepResults(TSolver& solver) { (void)solver; }

protected:
    ~PhysicsStepListener() = default;
};
