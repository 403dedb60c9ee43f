// standalonesolver/BvWorld.cpp
#include "standalonesolver/BvWorld.h"

#include "standalonesolver/BvConstraintTypeContact.h"
#include "standalonesolver/BvConstraintTypeRows.h"

#include <algorithm>
#include <bit>

namespace {

// Gathers bodies, constraints and parameter changes, then solves them and moves the bodies.
// Constraints and changes of floats or flags go into one command stream, and each solver pass
// replays it, so that every batch runs under the parameters in force when it was added. Body
// velocities are copied into body-frame states on adding, solved there, and written back before
// the poses move. Ending a step drops all bodies and constraints, so callers add them again for
// the next one.
enum class Pass { prepare, iterate };

void recordChange(BvWorld* world, int32_t kind, int32_t index, int32_t value)
{
    // The first change of a step keeps the values the replay starts from.
    if (world->commands.empty())
        world->saved = world->current;
    BvCommand& command = world->commands.add();
    command.kind = kind;
    command.operands[0] = index;
    command.operands[1] = value;
}

void setFlag(BvWorld* world, int index, bool value)
{
    if (index < 0 || index >= bvFlagCount || world->current.flags[index] == value)
        return;
    // Recorded before the write, because the first record of a step copies the still unchanged
    // parameters as the replay's start.
    recordChange(world, bvCommandFlag, index, value ? 1 : 0);
    world->current.flags[index] = value;
}

template <class Input>
void addConstraint(BvWorld* world, int type, const Input& input)
{
    int row = 0;
    *static_cast<Input*>(world->types[type]->add(row)) = input;
    BvCommand* last = world->commands.empty() ? nullptr : &world->commands[world->commands.count() - 1];
    // Only the latest command may grow, so a parameter change in between starts a new batch. Rows
    // of a type are numbered in order of adding, so the range stays contiguous: a batch at 4 with
    // 3 rows covers 4 to 6, and the next row is 7.
    if (last && last->kind == bvCommandBatch && last->operands[0] == type && last->operands[2] < bvBatchSize) {
        last->operands[2]++;
    } else {
        BvCommand& batch = world->commands.add();
        batch.kind = bvCommandBatch;
        batch.operands[0] = type;
        batch.operands[1] = row;
        batch.operands[2] = 1;
    }
    world->counter++;
}

// Replays the command stream from the saved parameters, running the pass over each batch.
void replay(BvWorld* world, Pass pass)
{
    // Each pass starts over from the same values, or changes late in the stream would leak into
    // the early batches of the next pass.
    world->current = world->saved;
    for (const BvCommand& command : world->commands) {
        const int32_t* o = command.operands;
        if (command.kind == bvCommandBatch) {
            BvConstraintType* type = world->types[o[0]];
            if (pass == Pass::prepare)
                type->prepare(*world, world->current, o[1], o[1] + o[2]);
            else
                type->iterate(*world, world->current, o[1], o[1] + o[2]);
        } else if (command.kind == bvCommandFloat) {
            // The operand holds the float's bits, so the value comes back exactly.
            world->current.values[o[0]] = std::bit_cast<float>(o[1]);
        } else if (command.kind == bvCommandFlag) {
            world->current.flags[o[0]] = o[1] != 0;
        }
    }
}

void solve(BvWorld* world, float dt)
{
    if (world->bodies.empty())
        return;
    world->dt = dt;
    replay(world, Pass::prepare);
    for (int i = 0; i < world->iterations; i++) {
        world->counter = i;
        replay(world, Pass::iterate);
        for (int b = 0; b < world->states.count(); b++) {
            // Limited per body axis after each iteration, so the next one already works with the
            // limited spin.
            TVec3& w = world->states[b].angular;
            const BvBodyLimit& limit = world->limits[b];
            w = TVec3(std::clamp(w.x, limit.lower.x, limit.upper.x), std::clamp(w.y, limit.lower.y, limit.upper.y),
                      std::clamp(w.z, limit.lower.z, limit.upper.z));
        }
    }
    for (BvConstraintType* type : world->types)
        type->finish(*world);
}

void writeBackVelocities(BvWorld* world)
{
    for (int b = 0; b < world->bodies.count(); b++) {
        BvBody* body = world->bodies[b];
        // The states are in the frame the body had when added, so this must run before the
        // rotation is changed.
        body->rotation.rotate(body->linearVelocity, world->states[b].linear);
        body->rotation.rotate(body->angularVelocity, world->states[b].angular);
    }
}

} // namespace

int BvWorld::slotOf(const BvBody* body) const
{
    if (!body)
        return 0;
    // An index outlives its step, so the slot must also hold this very body. One added in an
    // earlier step only yields -1, and its constraints are skipped.
    return body->index >= 0 && body->index < bodies.count() && bodies[body->index] == body ? body->index : -1;
}

BvWorld* bvCreateWorld()
{
    BvWorld* world = new BvWorld();
    // The bvEndStep call below copies the parameters and clears each type, so both have to exist
    // first.
    bvResetParameters(&world->current);
    world->saved = world->current;
    world->types[bvTypeContact] = new BvConstraintTypeContact();
    world->types[bvTypeContactStatic] = new BvConstraintTypeContactStatic();
    world->types[bvTypeLinear] = new BvConstraintTypeLinear();
    world->types[bvTypeAngular] = new BvConstraintTypeAngular();
    // The ground stands at slot 0 from the first step on, so null bodies never name a caller's body.
    bvEndStep(world);
    return world;
}

void bvDestroyWorld(BvWorld* world)
{
    if (!world)
        return;
    for (BvConstraintType* type : world->types)
        delete type;
    delete world;
}

// Bodies and particles copy gravity when added, so a change reaches only those added afterwards.
// It is not recorded in the command stream.
void bvSetGravity(BvWorld* world, const TVec3& gravity) { world->current.gravity = gravity; }
TVec3 bvGetGravity(const BvWorld* world) { return world->current.gravity; }
void bvSetAngularAcceleration(BvWorld* world, const TVec3& a) { world->current.angularAcceleration = a; }
TVec3 bvGetAngularAcceleration(const BvWorld* world) { return world->current.angularAcceleration; }

void bvSetFloatParameter(BvWorld* world, int index, float value)
{
    if (index < 0 || index >= bvFloatParameterCount || world->current.values[index] == value)
        return;
    recordChange(world, bvCommandFloat, index, std::bit_cast<int32_t>(value));
    world->current.values[index] = value;
}

float bvGetFloatParameter(const BvWorld* world, int index)
{
    return index >= 0 && index < bvFloatParameterCount ? world->current.values[index] : 0.0f;
}

void bvEnableFlag(BvWorld* world, int index) { setFlag(world, index, true); }
void bvDisableFlag(BvWorld* world, int index) { setFlag(world, index, false); }

bool bvGetFlag(const BvWorld* world, int index)
{
    return index >= 0 && index < bvFlagCount && world->current.flags[index];
}

// With 0 or less, rows are prepared and finished but no impulse is applied.
void bvSetIterations(BvWorld* world, int iterations) { world->iterations = iterations; }
int bvGetIterations(const BvWorld* world) { return world->iterations; }

void bvPushParameters(BvWorld* world) { world->stack.append(world->current); }

void bvPopParameters(BvWorld* world)
{
    if (world->stack.empty())
        return;
    const BvParameters popped = world->stack.removeAt(world->stack.count() - 1, true);
    // Goes through the setters so that values that differ enter the stream and constraints added
    // later replay with them. The whole copy at the end restores gravity and the remaining flags,
    // which are not recorded here.
    for (int i = 0; i < bvFloatParameterCount; i++)
        bvSetFloatParameter(world, i, popped.values[i]);
    setFlag(world, bvFlagPull, popped.flags[bvFlagPull]);
    world->current = popped;
}

void bvAddBody(BvWorld* world, BvBody* body)
{
    const TQuat& r = body->rotation;
    BvBodyState& state = world->states.add();
    state = BvBodyState();
    r.inverseRotate(state.linear, body->linearVelocity);
    r.inverseRotate(state.angular, body->angularVelocity);
    r.inverseRotate(state.gravity, world->current.gravity);
    state.inverseInertia = body->inverseInertia;
    state.inverseMass = body->inverseMass;
    const TVec3& w = state.angular;
    BvBodyLimit& limit = world->limits.add();
    // The range reaches 5 past the starting spin and always includes -5 to 5: a spin of 3 gives -5
    // to 8, and one of -20 gives -25 to 5.
    limit.upper = TVec3(std::max(w.x + 5.0f, 5.0f), std::max(w.y + 5.0f, 5.0f), std::max(w.z + 5.0f, 5.0f));
    limit.lower = TVec3(std::min(w.x - 5.0f, -5.0f), std::min(w.y - 5.0f, -5.0f), std::min(w.z - 5.0f, -5.0f));
    limit.angularAcceleration = world->current.angularAcceleration;
    // The count before appending is the new slot. The ground already holds slot 0, so the first
    // body a caller adds gets 1.
    body->index = world->bodies.count();
    world->bodies.append(body);
}

void bvAddParticle(BvWorld* world, BvParticle* particle)
{
    BvParticleState& state = world->particleStates.add();
    state.value = particle->value;
    state.velocity = particle->velocity;
    state.zero = 0.0f;
    world->particleGravity.append(world->current.gravity);
    particle->index = world->particles.count();
    world->particles.append(particle);
}

void bvAddContact(BvWorld* world, const bvConstraintContactBB& contact)
{
    // Null is the ground body, as in every other input.
    const BvBody* a = contact.a ? contact.a : &world->ground;
    const BvBody* b = contact.b ? contact.b : &world->ground;
    // The ground has no flags, so a fixed body against null still gets a row.
    if ((a->flags & bvBodyFixed) && (b->flags & bvBodyFixed))
        return;
    addConstraint(world, bvTypeContact, contact);
}

void bvAddLinear(BvWorld* world, const bvConstraintLinear& linear)
{
    addConstraint(world, bvTypeLinear, linear);
}

void bvAddAngular(BvWorld* world, const bvConstraintAngular& angular)
{
    addConstraint(world, bvTypeAngular, angular);
}

void bvStep(BvWorld* world, float dt)
{
    // Gravity comes first so that contacts can cancel it before the bodies move. The separate
    // position solve is not part of this path; its place is between the velocity solve and the
    // position integration.
    bvIntegrateVelocities(world, dt);
    bvSolveVelocities(world, dt);
    bvIntegratePositions(world, dt);
    bvEndStep(world);
}

void bvIntegrateVelocities(BvWorld* world, float dt)
{
    for (int b = 0; b < world->bodies.count(); b++) {
        BvBody* body = world->bodies[b];
        BvBodyState& state = world->states[b];
        if (!(body->flags & bvBodyFixed)) {
            state.linear += state.gravity * dt;
            TVec3 spin;
            // The angular acceleration is in world axes and the state in body axes.
            body->rotation.inverseRotate(spin, world->limits[b].angularAcceleration * dt);
            state.angular += spin;
        }
        // The solve adds to this sum, so it is zeroed here, for fixed bodies too.
        body->contactImpulse = 0.0f;
    }
}

void bvSolveVelocities(BvWorld* world, float dt)
{
    // The replay overwrites the current parameters, gravity included; the matching pop gives the
    // caller's values back.
    bvPushParameters(world);
    // Takes the position error out of the contact bias, so pushing bodies apart adds no speed to
    // the velocities written back.
    if (world->splitPositions)
        world->correctionFactor = 0.0f;
    solve(world, dt);
    writeBackVelocities(world);
    bvPopParameters(world);
}

void bvSolvePositions(BvWorld* world, float dt)
{
    bvPushParameters(world);
    if (world->splitPositions && !world->bodies.empty()) {
        // Corrects 0.8 of the error beyond the slop. At dt 0.02 the rate is 40, so an excess of
        // 0.1 gives a speed of 4, which moves 0.08 in the step.
        world->correctionFactor = 0.8f;
        // The correction runs on the pseudo velocities alone, which integration adds to the real ones.
        for (BvBodyState& s : world->states) {
            s.pseudoLinear = s.linear;
            s.pseudoAngular = s.angular;
            s.linear = s.angular = TVec3();
        }
        world->positionPass = true;
        solve(world, dt);
        world->positionPass = false;
        for (BvBodyState& s : world->states) {
            // Puts the real velocities back and leaves the correction in the pseudo velocities.
            std::swap(s.linear, s.pseudoLinear);
            std::swap(s.angular, s.pseudoAngular);
        }
    }
    bvPopParameters(world);
}

void bvIntegratePositions(BvWorld* world, float dt)
{
    for (int b = 0; b < world->bodies.count(); b++) {
        BvBody* body = world->bodies[b];
        const BvBodyState& s = world->states[b];
        TVec3 move;
        // Uses the rotation from before this step's turn, the frame in which the states were
        // solved.
        body->rotation.rotate(move, s.linear + s.pseudoLinear);
        body->position += move * dt;
        // Spins below about 0.032, the root of 0.001, leave the rotation as it is.
        if (lengthSquared(s.angular) > 0.001f) {
            TVec3 w;
            body->rotation.rotate(w, s.angular + s.pseudoAngular);
            const float rate = length(w);
            TQuat turn;
            // Real and pseudo spin can cancel out; the angle is then 0 and the axis does not
            // matter, but dividing by the rate would fail.
            quatFromAxisAngle(turn, rate > 0.0f ? w * (1.0f / rate) : g_axisX, rate * dt);
            TQuat turned;
            // The turn is about a world axis, so it multiplies from the left. Normalizing
            // afterwards keeps rounding errors from building up over the steps.
            turn.multiply(turned, body->rotation);
            body->rotation = bvQuatNormalize(turned);
        }
    }
    for (int p = 0; p < world->particles.count(); p++) {
        BvParticle* particle = world->particles[p];
        const TVec3 solved = world->particleStates[p].velocity;
        particle->position += solved * dt;
        particle->velocity = (particle->velocity + solved) * 0.5f;
    }
}

void bvEndStep(BvWorld* world)
{
    world->counter = 0;
    world->states.clear();
    world->limits.clear();
    world->bodies.clear();
    world->particleStates.clear();
    world->particleGravity.clear();
    world->particles.clear();
    world->commands.clear();
    for (BvConstraintType* type : world->types)
        type->clear();
    // Gravity is zeroed only while the ground is added, so its state gets none, and the pop
    // restores the caller's value.
    bvPushParameters(world);
    world->current.gravity = TVec3();
    world->ground = BvBody();
    bvAddBody(world, &world->ground);
    bvPopParameters(world);
    // A step whose first command is a batch takes no copy of its own, so the replay depends on
    // this one.
    world->saved = world->current;
}
