// standalonesolver/BvWorld.h
// The world of the standalone solver and its C-style interface. Each step is immediate: the caller adds
// bodies, particles, parameter changes and constraints, calls bvStep (or the stages one by one), reads
// the results from its own records, and the end of the step empties the world again except for the ground
// body and the parameters. Constraints and parameter changes go into one command stream in the order they
// are added, so constraints added after a change are solved with the changed values in every iteration.
// The ground body is slot 0 from creation on and stands for every null body pointer.
// Cost: iterations × constraints per solve. Threads: one world and its records belong to one thread.
#pragma once
#include "core/containers/TArray.h"
#include "standalonesolver/BvBody.h"
#include "standalonesolver/BvConstraintType.h"
#include "standalonesolver/BvConstraints.h"
#include "standalonesolver/BvParameters.h"

// A body's velocities and mass in its own frame, as the solver works on them.
struct BvBodyState
{
    TVec3 linear, angular;
    TVec3 pseudoLinear, pseudoAngular;
    TVec3 gravity; // the world's gravity in the body's frame when it was added
    TVec3 inverseInertia;
    float inverseMass = 0.0f;
};

// Per axis the angular velocity bounds max(ω0 + 5, 5) and min(ω0 - 5, -5), with ω0 the body-frame angular
// velocity when the body was added; and the world's angular acceleration then.
struct BvBodyLimit
{
    TVec3 upper, lower, angularAcceleration;
};

struct BvParticleState
{
    float value = 0.0f;
    TVec3 velocity;
    float zero = 0.0f;
};

enum : int32_t
{
    bvCommandBatch = 0, // operands: constraint type, first row, count 1 to 16
    bvCommandFloat = 1, // operands: index, value (the float's bits)
    bvCommandFlag = 2,  // operands: index, value (0 or 1)
    bvBatchSize = 16,
    bvTypeContact = 0,
    bvTypeContactStatic = 1,
    bvTypeLinear = 2,
    bvTypeAngular = 3,
    bvTypeCount = 4,
};

struct BvCommand
{
    int32_t kind = 0;
    int32_t operands[3] = {};
};

struct BvWorld
{
    BvParameters current;
    BvParameters saved; // every solver pass replays the command stream from these
    TArray<BvParameters> stack;
    TArray<BvBodyState> states;
    TArray<BvBodyLimit> limits;
    TArray<BvBody*> bodies;
    TArray<BvParticleState> particleStates;
    TArray<TVec3> particleGravity;
    TArray<BvParticle*> particles;
    TArray<BvCommand> commands;
    BvConstraintType* types[bvTypeCount] = {};
    float dt = 0.02f;
    int32_t iterations = 8;
    int32_t counter = 0; // constraints added since the last reset; the iteration during a solve
    float correctionFactor = 0.8f;
    bool splitPositions = false; // nothing sets it
    bool positionPass = false;   // true while a position solve runs
    BvBody ground;

    // The slot of a body in a constraint input: 0 for null, -1 for a body not added this step.
    int slotOf(const BvBody* body) const;
};

// A new world with the default parameters, the four constraint types and the ground body at slot 0.
BvWorld* bvCreateWorld();
// Null does nothing.
void bvDestroyWorld(BvWorld* world);

void bvSetGravity(BvWorld* world, const TVec3& gravity);
TVec3 bvGetGravity(const BvWorld* world);
void bvSetAngularAcceleration(BvWorld* world, const TVec3& acceleration);
TVec3 bvGetAngularAcceleration(const BvWorld* world);
// Parameters 0 to 10; a change is recorded in the command stream. Other indices are ignored (0 read).
void bvSetFloatParameter(BvWorld* world, int index, float value);
float bvGetFloatParameter(const BvWorld* world, int index);
// Flags 0 to 3; a change is recorded. Other indices are ignored (false read).
void bvEnableFlag(BvWorld* world, int index);
void bvDisableFlag(BvWorld* world, int index);
bool bvGetFlag(const BvWorld* world, int index);
void bvSetIterations(BvWorld* world, int iterations);
int bvGetIterations(const BvWorld* world);
// Push keeps a copy of the current block. Pop (nothing when the stack is empty) records each float
// parameter and flag 0 that differ, then makes the popped block current, gravity and angular
// acceleration included.
void bvPushParameters(BvWorld* world);
void bvPopParameters(BvWorld* world);

// Adds for this step. The body's index becomes its slot. A contact between two fixed bodies is not added.
void bvAddBody(BvWorld* world, BvBody* body);
void bvAddParticle(BvWorld* world, BvParticle* particle);
void bvAddContact(BvWorld* world, const bvConstraintContactBB& contact);
void bvAddLinear(BvWorld* world, const bvConstraintLinear& linear);
void bvAddAngular(BvWorld* world, const bvConstraintAngular& angular);

// Integrate velocities, solve velocities, integrate positions, end the step.
void bvStep(BvWorld* world, float dt);
// Gravity and angular acceleration for every body that is not fixed; every contact impulse becomes 0.
void bvIntegrateVelocities(BvWorld* world, float dt);
void bvSolveVelocities(BvWorld* world, float dt);
// Only with split positions, which nothing sets: changes nothing.
void bvSolvePositions(BvWorld* world, float dt);
void bvIntegratePositions(BvWorld* world, float dt);
// Empties the world except for the ground body and the parameters.
void bvEndStep(BvWorld* world);
