#include "standalonesolver/BvWorld.h"

#include "support/MathSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct WorldDeleter
{
    void operator()(BvWorld* world) const { bvDestroyWorld(world); }
};
using WorldPtr = std::unique_ptr<BvWorld, WorldDeleter>;

WorldPtr makeWorld() { return WorldPtr(bvCreateWorld()); }

// The contact bias drives a contact's separation toward the slop (0.01), so a box rests that far above
// the ground.
constexpr float restHeight = 0.51f;

// A unit box (half extent 0.5) of 1 kg resting on the ground at x.
BvBody makeBox(float x)
{
    BvBody box;
    box.position = TVec3(x, restHeight, 0.0f);
    bvBodySetMassCube(&box, 1.0f, 0.5f);
    return box;
}

// The contact of a box's four bottom corners with the ground (body a, null), normal up.
bvConstraintContactBB groundContact(BvBody* box, BvContactAnchor* anchor = nullptr)
{
    bvConstraintContactBB c;
    c.a = nullptr;
    c.b = box;
    c.count = 4;
    c.normal = TVec3(0, 1, 0);
    const TVec3 corners[4] = {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, 0.5f}, {-0.5f, -0.5f, 0.5f}};
    for (int i = 0; i < 4; i++) {
        TVec3 world;
        box->rotation.rotate(world, corners[i]);
        world += box->position;
        c.pointsA[i] = TVec3(world.x, 0.0f, world.z);
        c.pointsB[i] = corners[i];
    }
    c.anchor = anchor;
    return c;
}

struct Batch
{
    int kind, a, b, c;
    bool operator==(const Batch&) const = default;
};

std::vector<Batch> commandsOf(const BvWorld& world)
{
    std::vector<Batch> out;
    for (const BvCommand& c : world.commands)
        out.push_back({c.kind, c.operands[0], c.operands[1], c.operands[2]});
    return out;
}

std::ostream& operator<<(std::ostream& out, const Batch& b)
{
    return out << "{" << b.kind << ", " << b.a << ", " << b.b << ", " << b.c << "}";
}

int32_t bits(float f) { return std::bit_cast<int32_t>(f); }

} // namespace

TEST(BvWorld, createsWithDefaultsAndTheGroundAtSlotZero)
{
    WorldPtr world = makeWorld();
    expectNear(bvGetGravity(world.get()), TVec3(0, -10, 0), 0.0f);
    EXPECT_EQ(bvGetFloatParameter(world.get(), bvMaxImpulse), FLT_MAX);
    EXPECT_EQ(bvGetFloatParameter(world.get(), bvMinImpulse), -FLT_MAX);
    EXPECT_EQ(bvGetFloatParameter(world.get(), bvFriction), 1.0f);
    EXPECT_EQ(bvGetFloatParameter(world.get(), bvSlop), 0.01f);
    EXPECT_EQ(bvGetIterations(world.get()), 8);
    EXPECT_FALSE(bvGetFlag(world.get(), bvFlagPull));
    ASSERT_EQ(world->bodies.count(), 1);
    EXPECT_EQ(world->bodies[0], &world->ground);
    // The caller's first body is not slot 0 even in the first step, so null never means it.
    BvBody box = makeBox(0);
    bvAddBody(world.get(), &box);
    EXPECT_EQ(box.index, 1);
    EXPECT_EQ(world->slotOf(nullptr), 0);
    expectNear(world->states[0].gravity, TVec3(), 0.0f);
    bvDestroyWorld(nullptr);
}

// Batches hold up to 16 constraints of one type in a row; a parameter change starts a new one.
TEST(BvWorld, constraintsAreBatchedInStreamOrder)
{
    WorldPtr world = makeWorld();
    BvBody box = makeBox(0);
    bvAddBody(world.get(), &box);
    for (int i = 0; i < 17; i++)
        bvAddContact(world.get(), groundContact(&box));
    EXPECT_EQ(commandsOf(*world), (std::vector<Batch>{{0, 0, 0, 16}, {0, 0, 16, 1}}));
    EXPECT_EQ(world->counter, 17);

    bvEndStep(world.get());
    bvAddBody(world.get(), &box);
    bvAddContact(world.get(), groundContact(&box));
    bvAddContact(world.get(), groundContact(&box));
    bvSetFloatParameter(world.get(), bvFriction, 0.5f);
    bvAddContact(world.get(), groundContact(&box));
    bvAddAngular(world.get(), bvConstraintAngular{});
    bvAddLinear(world.get(), bvConstraintLinear{});
    bvAddLinear(world.get(), bvConstraintLinear{});
    EXPECT_EQ(commandsOf(*world), (std::vector<Batch>{{0, 0, 0, 2}, {1, 2, bits(0.5f), 0}, {0, 0, 2, 1}, {0, 3, 0, 1},
                                                     {0, 2, 0, 2}}));
}

struct ContactPairCase
{
    const char* name;
    uint32_t flagsA, flagsB;
    bool nullA, nullB;
    bool added;
};

// A contact between two fixed bodies is not added; null stands for the ground, which is not fixed.
TEST(BvWorld, contactsBetweenFixedBodiesAreNotAdded)
{
    const ContactPairCase cases[] = {
        {"both fixed", bvBodyFixed, bvBodyFixed, false, false, false},
        {"one fixed", bvBodyFixed, 0, false, false, true},
        {"fixed against the ground", bvBodyFixed, 0, false, true, true},
        {"null body a", 0, 0, true, false, true},
    };
    for (const ContactPairCase& c : cases) {
        SCOPED_TRACE(c.name);
        WorldPtr world = makeWorld();
        BvBody a = makeBox(0), b = makeBox(2);
        a.flags = c.flagsA;
        b.flags = c.flagsB;
        bvAddBody(world.get(), &a);
        bvAddBody(world.get(), &b);
        bvConstraintContactBB contact = groundContact(&b);
        contact.a = c.nullA ? nullptr : &a;
        contact.b = c.nullB ? nullptr : &b;
        bvAddContact(world.get(), contact);
        EXPECT_EQ(world->commands.count(), c.added ? 1 : 0);
        bvStep(world.get(), 1.0f / 60.0f);
    }
}

// Push and pop record only the float parameters and flag 0 that differ; the whole block comes back.
TEST(BvWorld, poppedParametersRecordOnlyWhatDiffers)
{
    WorldPtr world = makeWorld();
    bvSetFloatParameter(world.get(), bvFriction, 0.3f);
    EXPECT_EQ(world->saved.values[bvFriction], 1.0f); // the first change keeps the values before it
    bvSetFloatParameter(world.get(), bvFriction, 0.3f); // unchanged: nothing recorded
    ASSERT_EQ(world->commands.count(), 1);

    bvPushParameters(world.get());
    bvSetFloatParameter(world.get(), bvFriction, 0.5f);
    bvSetFloatParameter(world.get(), 9, 2.0f);
    bvEnableFlag(world.get(), bvFlagPull);
    bvEnableFlag(world.get(), 2);
    bvSetGravity(world.get(), TVec3(0, -5, 0));
    bvSetAngularAcceleration(world.get(), TVec3(1, 0, 0));
    ASSERT_EQ(world->commands.count(), 5);
    bvPopParameters(world.get());
    EXPECT_EQ(commandsOf(*world), (std::vector<Batch>{{1, 2, bits(0.3f), 0}, {1, 2, bits(0.5f), 0}, {1, 9, bits(2.0f), 0},
                                                     {2, 0, 1, 0}, {2, 2, 1, 0}, {1, 2, bits(0.3f), 0},
                                                     {1, 9, bits(0.0f), 0}, {2, 0, 0, 0}}));
    EXPECT_FALSE(bvGetFlag(world.get(), 2));
    expectNear(bvGetGravity(world.get()), TVec3(0, -10, 0), 0.0f);
    expectNear(bvGetAngularAcceleration(world.get()), TVec3(), 0.0f);
    bvPopParameters(world.get()); // empty stack: nothing
    EXPECT_EQ(world->commands.count(), 8);

    // The end of the step keeps the parameters for the next one.
    bvEndStep(world.get());
    EXPECT_EQ(world->saved.values[bvFriction], 0.3f);
    EXPECT_EQ(bvGetFloatParameter(world.get(), bvFriction), 0.3f);
}

// Indices outside the block are ignored and read as 0 or false.
TEST(BvWorld, parameterIndicesOutsideTheBlockAreIgnored)
{
    WorldPtr world = makeWorld();
    const BvParameters before = world->current;
    for (int index : {-1, 11, 1000}) {
        bvSetFloatParameter(world.get(), index, 5.0f);
        EXPECT_EQ(bvGetFloatParameter(world.get(), index), 0.0f);
    }
    for (int index : {-1, 4, 1000}) {
        bvEnableFlag(world.get(), index);
        EXPECT_FALSE(bvGetFlag(world.get(), index));
    }
    EXPECT_EQ(world->commands.count(), 0);
    EXPECT_EQ(std::memcmp(&before, &world->current, sizeof(BvParameters)), 0);
}

struct RowCase
{
    const char* name;
    float maxImpulse;
    TVec3 velocity, angularVelocity;
    bool linear;
    TVec3 expectedVelocity, expectedAngular;
};

// One row against the ground: a linear row stops the x velocity, an angular row the spin about y, each
// within the impulse bound in force when it was added.
TEST(BvWorld, linearAndAngularRowsStopTheirMotion)
{
    const RowCase cases[] = {
        {"linear", FLT_MAX, {2, 1, 0}, {0, 0, 0}, true, {0, 1, 0}, {0, 0, 0}},
        {"linear, bounded impulse", 0.5f, {2, 1, 0}, {0, 0, 0}, true, {1.5f, 1, 0}, {0, 0, 0}},
        {"angular", FLT_MAX, {0, 0, 0}, {1, 3, 0}, false, {0, 0, 0}, {1, 0, 0}},
        {"angular, bounded impulse", 1.0f, {0, 0, 0}, {1, 3, 0}, false, {0, 0, 0}, {1, 2.5f, 0}},
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.name);
        WorldPtr world = makeWorld();
        BvBody body;
        body.inverseMass = 1.0f;
        body.inverseInertia = TVec3(0.5f, 0.5f, 0.5f);
        body.linearVelocity = c.velocity;
        body.angularVelocity = c.angularVelocity;
        bvAddBody(world.get(), &body);
        bvSetFloatParameter(world.get(), bvMaxImpulse, c.maxImpulse);
        if (c.linear) {
            bvConstraintLinear row;
            row.b = &body;
            row.directionA = row.directionB = TVec3(1, 0, 0);
            bvAddLinear(world.get(), row);
        } else {
            bvConstraintAngular row;
            row.b = &body;
            row.axisA = row.axisB = TVec3(0, 1, 0);
            bvAddAngular(world.get(), row);
        }
        bvSetFloatParameter(world.get(), bvMaxImpulse, FLT_MAX);
        bvSolveVelocities(world.get(), 1.0f / 60.0f);
        expectNear(body.linearVelocity, c.expectedVelocity, 1e-5f);
        expectNear(body.angularVelocity, c.expectedAngular, 1e-5f);
    }
}

// Rows between bodies without mass or inertia have no effective mass: the solve leaves the velocities
// as they were instead of writing NaN (0 / 0) into them.
TEST(BvWorld, aBodyWithoutMassKeepsItsVelocities)
{
    WorldPtr world = makeWorld();
    BvBody body;
    body.position = TVec3(0, 0.4f, 0);
    body.linearVelocity = TVec3(1, -2, 0);
    body.angularVelocity = TVec3(0.5f, 0, 0);
    bvAddBody(world.get(), &body);
    bvAddContact(world.get(), groundContact(&body));
    bvConstraintAngular angular;
    angular.b = &body;
    angular.axisA = angular.axisB = TVec3(0, 1, 0); // no spin about y and no bias: 0 / 0 without the guard
    bvAddAngular(world.get(), angular);
    bvConstraintLinear linear;
    linear.b = &body;
    linear.directionA = linear.directionB = TVec3(0, 0, 1);
    bvAddLinear(world.get(), linear);
    bvSolveVelocities(world.get(), 1.0f / 60.0f);
    expectNear(body.linearVelocity, TVec3(1, -2, 0), 0.0f);
    expectNear(body.angularVelocity, TVec3(0.5f, 0, 0), 0.0f);
}

TEST(BvWorld, solvePositionsChangesNothing)
{
    WorldPtr world = makeWorld();
    BvBody box = makeBox(0);
    box.linearVelocity = TVec3(1, -3, 0);
    bvAddBody(world.get(), &box);
    bvAddContact(world.get(), groundContact(&box));
    const BvBody before = box;
    const int commands = world->commands.count();
    std::vector<BvBodyState> states(world->states.begin(), world->states.end());
    bvSolvePositions(world.get(), 1.0f / 60.0f);
    EXPECT_EQ(std::memcmp(&before, &box, sizeof(BvBody)), 0);
    EXPECT_EQ(std::memcmp(states.data(), world->states.data(), states.size() * sizeof(BvBodyState)), 0);
    EXPECT_EQ(world->commands.count(), commands);
}

// A free body falls by gravity and a particle coasts; the end of the step empties the world.
TEST(BvWorld, freeBodiesAndParticlesIntegrate)
{
    WorldPtr world = makeWorld();
    BvBody body = makeBox(0);
    quatFromAxisAngle(body.rotation, TVec3(0, 0, 1), 0.7f);
    BvParticle particle;
    particle.velocity = TVec3(1, 0, 0);
    const float dt = 0.1f;
    bvAddBody(world.get(), &body);
    bvAddParticle(world.get(), &particle);
    bvStep(world.get(), dt);
    expectNear(body.linearVelocity, TVec3(0, -1, 0), 1e-5f);
    expectNear(body.position, TVec3(0, restHeight - 0.1f, 0), 1e-5f);
    expectNear(particle.position, TVec3(0.1f, 0, 0), 1e-6f);
    EXPECT_EQ(world->bodies.count(), 1);
    EXPECT_EQ(world->particles.count(), 0);
}

// A box resting on the ground stays put, and its anchor goes from none to capture to anchored.
TEST(BvWorld, aRestingBoxStaysAndAnchors)
{
    WorldPtr world = makeWorld();
    BvBody box = makeBox(0);
    BvContactAnchor anchor;
    std::vector<int> states;
    for (int step = 0; step < 300; step++) {
        bvAddBody(world.get(), &box);
        bvAddContact(world.get(), groundContact(&box, &anchor));
        bvStep(world.get(), 1.0f / 60.0f);
        if (step < 3)
            states.push_back(anchor.state);
        ASSERT_LT(distance(box.position, TVec3(0, restHeight, 0)), 0.01f) << "step " << step;
    }
    EXPECT_EQ(states, (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(anchor.state, 2);
    EXPECT_NEAR(box.contactImpulse, 10.0f / 60.0f, 0.02f); // the box's weight over one step
    EXPECT_EQ(anchor.count, 4);
}

// On ground tilted against gravity (a 1 in 2 slope), friction 1 holds the first box; a friction change
// between the two contacts lets the second slide, in every iteration of every step.
TEST(BvWorld, aParameterChangeAppliesToTheConstraintsAfterIt)
{
    WorldPtr world = makeWorld();
    bvSetGravity(world.get(), TVec3(-4.0f, -8.0f, 0.0f));
    BvBody held = makeBox(0), sliding = makeBox(5);
    for (int step = 0; step < 120; step++) {
        bvAddBody(world.get(), &held);
        bvAddBody(world.get(), &sliding);
        bvSetFloatParameter(world.get(), bvFriction, 1.0f);
        bvAddContact(world.get(), groundContact(&held));
        bvSetFloatParameter(world.get(), bvFriction, 0.0f);
        bvAddContact(world.get(), groundContact(&sliding));
        bvStep(world.get(), 1.0f / 60.0f);
    }
    EXPECT_NEAR(held.position.x, 0.0f, 0.01f);
    EXPECT_NEAR(sliding.position.x, 5.0f - 0.5f * 4.0f * 2.0f * 2.0f, 0.2f);
    EXPECT_NEAR(sliding.position.y, restHeight, 0.01f);
}

// A constraint naming a body that was not added in this step (never, or only in an earlier one with more
// bodies) is left out of the solve instead of reading another body's slot or past the lists.
TEST(BvWorld, constraintsOnBodiesNotInTheStepAreLeftOut)
{
    WorldPtr world = makeWorld();
    BvBody added = makeBox(0), never = makeBox(3), stale = makeBox(6);
    stale.index = 7;
    never.linearVelocity = stale.linearVelocity = TVec3(1, -1, 0);
    bvAddBody(world.get(), &added);
    for (BvBody* body : {&never, &stale}) {
        bvAddContact(world.get(), groundContact(body));
        bvConstraintLinear linear;
        linear.a = &added;
        linear.b = body;
        linear.directionA = linear.directionB = TVec3(1, 0, 0);
        bvAddLinear(world.get(), linear);
        bvConstraintAngular angular;
        angular.b = body;
        angular.axisA = angular.axisB = TVec3(0, 1, 0);
        bvAddAngular(world.get(), angular);
    }
    bvStep(world.get(), 1.0f / 60.0f);
    expectNear(never.linearVelocity, TVec3(1, -1, 0), 0.0f);
    expectNear(stale.linearVelocity, TVec3(1, -1, 0), 0.0f);
    expectNear(added.linearVelocity, TVec3(0, -10.0f / 60.0f, 0), 1e-6f);
}
