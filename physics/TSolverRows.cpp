// The island pipeline of TSolver: body states, row preparation, the sequential-impulse passes and the
// finish (resting anchors and integration). One task runs it for each of its islands; it writes only the
// states, velocity entries and rows of that island.
#include "physics/TSolver.h"

#include "core/memory/Prefetch.h"
#include "core/system/Assert.h"
#include "collision/PerpendicularUnit.h"
#include "physics/SolverRows.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr float angularChangeBound = 5.0f; // rad/s a step may add to a body's spin
constexpr float restitution = 0.1f;
constexpr float contactCorrection = 0.8f;
constexpr float pointCorrection = 0.5f;
constexpr float friction = 0.8f;
constexpr float angularRestThreshold = 1e-4f; // squared rad/s below which the pose does not turn
// Records an island's preparation asks for ahead of the one it prepares.
constexpr int recordFetchLead = 8;
// Below this a row has no effective mass along its direction (both sides lack mass and inertia there):
// dividing by it would give an infinite or NaN impulse, so such a row applies nothing.
constexpr float minInvEffectiveMass = 1e-20f;

TVec3 multiplyComponents(const TVec3& a, const TVec3& b)
{
    return TVec3(a.x * b.x, a.y * b.y, a.z * b.z);
}

float clampFloat(float value, float lo, float hi)
{
    return value < lo ? lo : (value > hi ? hi : value);
}

float jacobianTimesVelocity(const SolverAxisRow& row, const TSolverVelocity& a, const TSolverVelocity& b)
{
    return dot(row.linearA, a.linear) + dot(row.angularA, a.angular) + dot(row.linearB, b.linear) +
           dot(row.angularB, b.angular);
}

// The reciprocal is taken once per row, not once per update: the division would sit on the chain of
// dependent updates that bounds the passes' speed.
float effectiveMassOf(float invEffectiveMass)
{
    return invEffectiveMass > minInvEffectiveMass ? 1.0f / invEffectiveMass : 0.0f;
}

// Adds lambda to the accumulated impulse clamped to [lo, hi]; returns the part actually added.
float accumulate(float& impulse, float lambda, float lo, float hi)
{
    const float old = impulse;
    float total = old + lambda;
    if (total < lo)
        total = lo;
    else if (total > hi)
        total = hi;
    impulse = total;
    return total - old;
}

#if defined(__x86_64__)
// accumulate without branches, the same float in every case (below lo gives lo, else above hi gives hi,
// also when lo > hi; a NaN sum stays NaN): min_ss(hi, total) is hi < total ? hi : total.
float accumulateSelected(float& impulse, float lambda, float lo, float hi)
{
    const float old = impulse;
    const __m128 total = _mm_add_ss(_mm_set_ss(old), _mm_set_ss(lambda));
    const __m128 low = _mm_set_ss(lo);
    const __m128 below = _mm_cmplt_ss(total, low);
    const __m128 capped = _mm_min_ss(_mm_set_ss(hi), total);
    const float clamped = _mm_cvtss_f32(_mm_or_ps(_mm_and_ps(below, low), _mm_andnot_ps(below, capped)));
    impulse = clamped;
    return clamped - old;
}
#endif

// Each side's velocity steps are the row's Jacobians times the side's inverse mass and inertia, the very
// products the row would keep, taken as they are applied.
void applyAxis(const SolverAxisRow& row, int moves, TSolverVelocity& a, TSolverVelocity& b, float lambda)
{
    if (moves & SolverRowHeader::movesA) {
        a.linear += multiplyComponents(row.linearA, a.invMass) * lambda;
        a.angular += multiplyComponents(row.angularA, a.invInertia) * lambda;
    }
    if (moves & SolverRowHeader::movesB) {
        b.linear += multiplyComponents(row.linearB, b.invMass) * lambda;
        b.angular += multiplyComponents(row.angularB, b.invInertia) * lambda;
    }
}

float solveAxis(SolverAxisRow& row, int moves, TSolverVelocity& a, TSolverVelocity& b, float lo, float hi)
{
    const float error = row.target - jacobianTimesVelocity(row, a, b);
    const float lambda = accumulate(row.impulse, error * row.effectiveMass, lo, hi);
    applyAxis(row, moves, a, b, lambda);
    return lambda;
}

#if defined(__SSE2__)

// A vector of a velocity entry with its zero pad as the fourth lane (see TSolverVelocity). The updates
// keep that lane zero, so the store writes zero back to the pad.
__m128 loadVelocity(const TVec3& v)
{
    return _mm_loadu_ps(&v.x);
}

void storeVelocity(TVec3& out, __m128 v)
{
    _mm_storeu_ps(&out.x, v);
}

// A vector of a row as four lanes, the fourth being the row's next float (see SolverAxisRow).
__m128 loadRowVector(const TVec3& v)
{
    return _mm_loadu_ps(&v.x);
}

// The velocities of a contact's two bodies while its three rows are updated, fourth lanes zero.
struct ContactLanes
{
    __m128 linearA, angularA, linearB, angularB;
};

// The dot products of one side's two vectors with its velocities, from their lane products p0 and p1:
// (x + y) + z of p0 in lane 0 and of p1 in lane 1.
__attribute__((always_inline)) inline __m128 sideDots(__m128 p0, __m128 p1)
{
    const __m128 low = _mm_unpacklo_ps(p0, p1);  // p0x p1x p0y p1y
    const __m128 high = _mm_unpackhi_ps(p0, p1); // p0z p1z
    return _mm_add_ps(_mm_add_ps(low, _mm_movehl_ps(low, low)), high);
}

// J·v of a contact row: ((linearA · vA + angularA · wA) + linearB · vB) + angularB · wB. With one side
// static its terms come from the row (fixedTerms), and only the moving side's vectors are multiplied.
template <int Moves>
__attribute__((always_inline)) inline float contactJacobianTimesVelocity(const SolverAxisRow& axis,
                                                                         const ContactLanes& v)
{
    if (Moves == SolverRowHeader::movesA) {
        const __m128 dots = sideDots(_mm_mul_ps(loadRowVector(axis.linearA), v.linearA),
                                     _mm_mul_ps(loadRowVector(axis.angularA), v.angularA));
        const __m128 sumA = _mm_add_ss(dots, _mm_shuffle_ps(dots, dots, _MM_SHUFFLE(1, 1, 1, 1)));
        return (_mm_cvtss_f32(sumA) + axis.fixedTerms[0]) + axis.fixedTerms[1];
    }
    if (Moves == SolverRowHeader::movesB) {
        const __m128 dots = sideDots(_mm_mul_ps(loadRowVector(axis.linearB), v.linearB),
                                     _mm_mul_ps(loadRowVector(axis.angularB), v.angularB));
        const float sumAB = axis.fixedTerms[0] + _mm_cvtss_f32(dots);
        return sumAB + _mm_cvtss_f32(_mm_shuffle_ps(dots, dots, _MM_SHUFFLE(1, 1, 1, 1)));
    }
    const __m128 p0 = _mm_mul_ps(loadRowVector(axis.linearA), v.linearA);
    const __m128 p1 = _mm_mul_ps(loadRowVector(axis.angularA), v.angularA);
    const __m128 p2 = _mm_mul_ps(loadRowVector(axis.linearB), v.linearB);
    const __m128 p3 = _mm_mul_ps(loadRowVector(axis.angularB), v.angularB);
    const __m128 low01 = _mm_unpacklo_ps(p0, p1);  // p0x p1x p0y p1y
    const __m128 low23 = _mm_unpacklo_ps(p2, p3);  // p2x p3x p2y p3y
    const __m128 high01 = _mm_unpackhi_ps(p0, p1); // p0z p1z
    const __m128 high23 = _mm_unpackhi_ps(p2, p3); // p2z p3z
    const __m128 xs = _mm_movelh_ps(low01, low23);
    const __m128 ys = _mm_movehl_ps(low23, low01);
    const __m128 zs = _mm_movelh_ps(high01, high23);
    const __m128 dots = _mm_add_ps(_mm_add_ps(xs, ys), zs);
    __m128 sum = _mm_add_ss(dots, _mm_shuffle_ps(dots, dots, _MM_SHUFFLE(1, 1, 1, 1)));
    sum = _mm_add_ss(sum, _mm_movehl_ps(dots, dots));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(dots, dots, _MM_SHUFFLE(3, 3, 3, 3)));
    return _mm_cvtss_f32(sum);
}

// One row of a contact on four-lane vectors: the same products and sums as solveAxis, in the same order
// ((x + y) + z for each of the four dot products, then their sum from the first to the last), so every
// lane holds exactly the float the one-at-a-time form computes. a and b are the entries whose masses
// give the steps (their velocities are in v).
template <int Moves>
__attribute__((always_inline)) inline void solveContactAxis(SolverAxisRow& axis, ContactLanes& v,
                                                            const TSolverVelocity& a, const TSolverVelocity& b,
                                                            float lo, float hi)
{
    const float error = axis.target - contactJacobianTimesVelocity<Moves>(axis, v);
    const float lambda = accumulate(axis.impulse, error * axis.effectiveMass, lo, hi);
    // The masses' zero fourth lanes make the steps' fourth lanes zero for any finite float the row holds
    // there, which keeps the velocities' fourth lanes zero; and no fourth lane ever reaches the three that
    // are used. So lambda is taken in all four lanes, with one shuffle (a fourth lane of zero took the
    // compiler a trip through memory, on the chain of dependent updates).
    const __m128 lambdas = _mm_set1_ps(lambda);
    if (Moves & SolverRowHeader::movesA) {
        const __m128 velocityStep = _mm_mul_ps(loadRowVector(axis.linearA), loadVelocity(a.invMass));
        const __m128 angularStep = _mm_mul_ps(loadRowVector(axis.angularA), loadVelocity(a.invInertia));
        v.linearA = _mm_add_ps(v.linearA, _mm_mul_ps(velocityStep, lambdas));
        v.angularA = _mm_add_ps(v.angularA, _mm_mul_ps(angularStep, lambdas));
    }
    if (Moves & SolverRowHeader::movesB) {
        const __m128 velocityStep = _mm_mul_ps(loadRowVector(axis.linearB), loadVelocity(b.invMass));
        const __m128 angularStep = _mm_mul_ps(loadRowVector(axis.angularB), loadVelocity(b.invInertia));
        v.linearB = _mm_add_ps(v.linearB, _mm_mul_ps(velocityStep, lambdas));
        v.angularB = _mm_add_ps(v.angularB, _mm_mul_ps(angularStep, lambdas));
    }
}

// A contact's two velocity entries as its rows update them. A static side's velocity is not needed: its
// terms are the row's fixed ones.
template <int Moves>
__attribute__((always_inline)) inline ContactLanes loadContact(const TSolverVelocity& a, const TSolverVelocity& b)
{
    const __m128 zero = _mm_setzero_ps();
    const bool readsA = Moves != SolverRowHeader::movesB, readsB = Moves != SolverRowHeader::movesA;
    return {readsA ? loadVelocity(a.linear) : zero, readsA ? loadVelocity(a.angular) : zero,
            readsB ? loadVelocity(b.linear) : zero, readsB ? loadVelocity(b.angular) : zero};
}

template <int Moves>
__attribute__((always_inline)) inline void storeContact(const ContactLanes& v, TSolverVelocity& a, TSolverVelocity& b)
{
    if (Moves & SolverRowHeader::movesA) {
        storeVelocity(a.linear, v.linearA);
        storeVelocity(a.angular, v.angularA);
    }
    if (Moves & SolverRowHeader::movesB) {
        storeVelocity(b.linear, v.linearB);
        storeVelocity(b.angular, v.angularB);
    }
}

#else

// The velocities of a contact's two bodies while its three rows are updated.
struct ContactVelocities
{
    TVec3 linearA, angularA, linearB, angularB;
};

// One row of a contact with the sides it moves fixed at compile time: the same operations in the same
// order as solveAxis. Always inlined: the velocities must stay in registers across the three rows, which
// a call would put back in memory.
template <int Moves>
__attribute__((always_inline)) inline void solveContactAxis(SolverAxisRow& axis, ContactVelocities& v,
                                                            const TSolverVelocity& a, const TSolverVelocity& b,
                                                            float lo, float hi)
{
    const float error = axis.target - (dot(axis.linearA, v.linearA) + dot(axis.angularA, v.angularA) +
                                       dot(axis.linearB, v.linearB) + dot(axis.angularB, v.angularB));
    const float lambda = accumulate(axis.impulse, error * axis.effectiveMass, lo, hi);
    if (Moves & SolverRowHeader::movesA) {
        v.linearA += multiplyComponents(axis.linearA, a.invMass) * lambda;
        v.angularA += multiplyComponents(axis.angularA, a.invInertia) * lambda;
    }
    if (Moves & SolverRowHeader::movesB) {
        v.linearB += multiplyComponents(axis.linearB, b.invMass) * lambda;
        v.angularB += multiplyComponents(axis.angularB, b.invInertia) * lambda;
    }
}

using ContactLanes = ContactVelocities;

template <int Moves>
__attribute__((always_inline)) inline ContactLanes loadContact(const TSolverVelocity& a, const TSolverVelocity& b)
{
    return {a.linear, a.angular, b.linear, b.angular};
}

template <int Moves>
__attribute__((always_inline)) inline void storeContact(const ContactLanes& v, TSolverVelocity& a, TSolverVelocity& b)
{
    if (Moves & SolverRowHeader::movesA) {
        a.linear = v.linearA;
        a.angular = v.angularA;
    }
    if (Moves & SolverRowHeader::movesB) {
        b.linear = v.linearB;
        b.angular = v.angularB;
    }
}

#endif

// One update of a contact's three rows: the two bodies' velocities are loaded once and stored once (the
// entries in memory could alias the rows as far as the compiler knows), and no row asks which side moves.
template <int Moves>
void solveContactRows(SolverContactRow& row, TSolverVelocity& a, TSolverVelocity& b)
{
    ContactLanes v = loadContact<Moves>(a, b);
    solveContactAxis<Moves>(row.normal, v, a, b, 0.0f, row.maxNormalImpulse);
    // A friction pyramid: each direction bounded by the normal impulse of this very update.
    const float limit = friction * row.normal.impulse;
    solveContactAxis<Moves>(row.tangent1, v, a, b, -limit, limit);
    solveContactAxis<Moves>(row.tangent2, v, a, b, -limit, limit);
    storeContact<Moves>(v, a, b);
}

// Whether the passes may update the two contacts row by row in turn: both of one kind of sides, each
// between two bodies, and neither writes a velocity entry that the other reads or writes. The two then
// compute exactly what they compute one after the other (static entries are only read), and the
// processor overlaps their chains of dependent updates, which one contact alone leaves it short of.
bool contactsInTurn(const SolverRowHeader& first, const SolverRowHeader& second)
{
    if (second.kind != SolverConstraintKind::contact || first.moves != second.moves || first.moves == 0 ||
        first.slotA == first.slotB || second.slotA == second.slotB)
        return false;
    const auto writes = [](const SolverRowHeader& header, int slot) {
        return ((header.moves & SolverRowHeader::movesA) && header.slotA == slot) ||
               ((header.moves & SolverRowHeader::movesB) && header.slotB == slot);
    };
    return !writes(first, second.slotA) && !writes(first, second.slotB) && !writes(second, first.slotA) &&
           !writes(second, first.slotB);
}

// The most contacts the passes update row by row in turn. A contact with one static side holds only the
// moving side's two velocities in registers, so twice as many fit beside each other.
constexpr int maxContactsInTurn = 3;
constexpr int maxOneSidedContactsInTurn = 6;

// Count contacts that contactsInTurn allows pairwise, each row of the first followed by the same row of
// the others in turn. More than two keep more chains of dependent updates in flight; each contact still
// sees exactly its own updates in its own order.
template <int Moves, int Count>
__attribute__((always_inline)) inline void solveContactsInTurn(SolverContactRow* const* rows,
                                                               TSolverVelocity* velocities)
{
    TSolverVelocity* a[Count];
    TSolverVelocity* b[Count];
    ContactLanes v[Count];
    for (int k = 0; k < Count; k++) {
        a[k] = &velocities[rows[k]->header.slotA];
        b[k] = &velocities[rows[k]->header.slotB];
        v[k] = loadContact<Moves>(*a[k], *b[k]);
    }
    for (int k = 0; k < Count; k++)
        solveContactAxis<Moves>(rows[k]->normal, v[k], *a[k], *b[k], 0.0f, rows[k]->maxNormalImpulse);
    float limits[Count];
    for (int k = 0; k < Count; k++)
        limits[k] = friction * rows[k]->normal.impulse;
    for (int k = 0; k < Count; k++)
        solveContactAxis<Moves>(rows[k]->tangent1, v[k], *a[k], *b[k], -limits[k], limits[k]);
    for (int k = 0; k < Count; k++)
        solveContactAxis<Moves>(rows[k]->tangent2, v[k], *a[k], *b[k], -limits[k], limits[k]);
    for (int k = 0; k < Count; k++)
        storeContact<Moves>(v[k], *a[k], *b[k]);
}

#if defined(__x86_64__)

// The 256-bit form of the two-sided contacts' updates, for processors with AVX (chosen once, when the
// solver is made: the baseline build stops at SSE2). A side's velocities [linear | angular] are one
// register, and so are its masses [invMass | invInertia] (16 bytes apart in TSolverVelocity, pads zero)
// and the row's [linearX | angularX]: half the multiplications and additions of J·v and of the steps.
// Every lane computes the float of the four-lane form: the same products, (x + y) + z for each dot
// product, their sum from the first to the last, the same clamp and step products. No fused
// multiply-add: the target is AVX alone.
#define WIDE_LANES __attribute__((target("avx")))

struct WideContactLanes
{
    __m256 a, b; // [linear | angular] of A and of B, fourth lanes of each half zero
};

// [linear | angular] of a row side; each half's fourth lane is the row's next float (see SolverAxisRow).
WIDE_LANES __attribute__((always_inline)) inline __m256 loadWideRowSide(const TVec3& linear, const TVec3& angular)
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(&linear.x)), _mm_loadu_ps(&angular.x), 1);
}

// J·v of a row whose both sides move: the lane products of A's and B's vectors, then
// ((linearA · vA + angularA · wA) + linearB · vB) + angularB · wB, each dot (x + y) + z.
WIDE_LANES __attribute__((always_inline)) inline float wideJacobianTimesVelocity(__m256 rowA, __m256 rowB,
                                                                                 const WideContactLanes& v)
{
    const __m256 productsA = _mm256_mul_ps(rowA, v.a);          // p0 | p1
    const __m256 productsB = _mm256_mul_ps(rowB, v.b);          // p2 | p3
    const __m256 low = _mm256_unpacklo_ps(productsA, productsB);  // p0x p2x p0y p2y | p1x p3x p1y p3y
    const __m256 high = _mm256_unpackhi_ps(productsA, productsB); // p0z p2z | p1z p3z
    const __m256 dots =
        _mm256_add_ps(_mm256_add_ps(low, _mm256_permute_ps(low, _MM_SHUFFLE(3, 2, 3, 2))), high); // d0 d2 | d1 d3
    const __m128 dots02 = _mm256_castps256_ps128(dots);
    const __m128 dots13 = _mm256_extractf128_ps(dots, 1);
    __m128 sum = _mm_add_ss(dots02, dots13);
    sum = _mm_add_ss(sum, _mm_movehdup_ps(dots02));
    sum = _mm_add_ss(sum, _mm_movehdup_ps(dots13));
    return _mm_cvtss_f32(sum);
}

// Selected: the clamp by accumulateSelected instead of accumulate (the same floats).
template <bool Selected>
WIDE_LANES __attribute__((always_inline)) inline void solveWideContactAxis(SolverAxisRow& axis, WideContactLanes& v,
                                                                           __m256 massesA, __m256 massesB,
                                                                           float lo, float hi)
{
    const __m256 rowA = loadWideRowSide(axis.linearA, axis.angularA);
    const __m256 rowB = loadWideRowSide(axis.linearB, axis.angularB);
    const float error = axis.target - wideJacobianTimesVelocity(rowA, rowB, v);
    const float lambda = Selected ? accumulateSelected(axis.impulse, error * axis.effectiveMass, lo, hi)
                                  : accumulate(axis.impulse, error * axis.effectiveMass, lo, hi);
    // As in the four-lane form, lambda in every lane keeps the fourth lanes zero (zero masses there).
    const __m256 lambdas = _mm256_set1_ps(lambda);
    v.a = _mm256_add_ps(v.a, _mm256_mul_ps(_mm256_mul_ps(rowA, massesA), lambdas));
    v.b = _mm256_add_ps(v.b, _mm256_mul_ps(_mm256_mul_ps(rowB, massesB), lambdas));
}

// Count two-sided contacts between distinct bodies, in turn as solveContactsInTurn takes them (a Count of
// 1 is a contact alone).
template <int Count>
WIDE_LANES void solveWideContactsInTurn(SolverContactRow* const* rows, TSolverVelocity* velocities)
{
    TSolverVelocity* a[Count];
    TSolverVelocity* b[Count];
    WideContactLanes v[Count];
    __m256 massesA[Count], massesB[Count];
    for (int k = 0; k < Count; k++) {
        a[k] = &velocities[rows[k]->header.slotA];
        b[k] = &velocities[rows[k]->header.slotB];
        v[k] = {_mm256_loadu_ps(&a[k]->linear.x), _mm256_loadu_ps(&b[k]->linear.x)};
        massesA[k] = _mm256_loadu_ps(&a[k]->invMass.x);
        massesB[k] = _mm256_loadu_ps(&b[k]->invMass.x);
    }
    for (int k = 0; k < Count; k++)
        solveWideContactAxis<false>(rows[k]->normal, v[k], massesA[k], massesB[k], 0.0f, rows[k]->maxNormalImpulse);
    float limits[Count];
    for (int k = 0; k < Count; k++)
        limits[k] = friction * rows[k]->normal.impulse;
    // Whether a friction row meets its bound changes from contact to contact and pass to pass in a
    // sliding or settling stack, and three contacts in turn keep enough chains in flight that the
    // mispredicted clamps, not the chains, bound the passes: there the clamp selects without branches.
    // With fewer in turn the chain of dependent updates is the bound, and a predicted branch is shorter
    // on it than the selection (a standing tower: 1.3 times the time selecting everywhere).
    constexpr bool selectFriction = Count == maxContactsInTurn;
    for (int k = 0; k < Count; k++)
        solveWideContactAxis<selectFriction>(rows[k]->tangent1, v[k], massesA[k], massesB[k], -limits[k], limits[k]);
    for (int k = 0; k < Count; k++)
        solveWideContactAxis<selectFriction>(rows[k]->tangent2, v[k], massesA[k], massesB[k], -limits[k], limits[k]);
    for (int k = 0; k < Count; k++) {
        _mm256_storeu_ps(&a[k]->linear.x, v[k].a);
        _mm256_storeu_ps(&b[k]->linear.x, v[k].b);
    }
}

static_assert(offsetof(TSolverVelocity, angular) == offsetof(TSolverVelocity, linear) + 16 &&
              offsetof(TSolverVelocity, invInertia) == offsetof(TSolverVelocity, invMass) + 16);

#undef WIDE_LANES

#endif

template <int Moves>
void solveContactGroup(SolverContactRow* const* rows, int count, TSolverVelocity* velocities)
{
    if (Moves == (SolverRowHeader::movesA | SolverRowHeader::movesB)) {
        switch (count) {
        case 2: solveContactsInTurn<Moves, 2>(rows, velocities); break;
        default: solveContactsInTurn<Moves, 3>(rows, velocities); break;
        }
        return;
    }
    switch (count) {
    case 2: solveContactsInTurn<Moves, 2>(rows, velocities); break;
    case 3: solveContactsInTurn<Moves, 3>(rows, velocities); break;
    case 4: solveContactsInTurn<Moves, 4>(rows, velocities); break;
    case 5: solveContactsInTurn<Moves, 5>(rows, velocities); break;
    default: solveContactsInTurn<Moves, 6>(rows, velocities); break;
    }
}

// Marks the groups of contacts the passes update row by row in turn: at the first row of each group its
// size, 1 for a row alone (the other rows of a group are not read). A contact joins the group before it
// while it may go in turn with every contact already taken. The groups depend only on the rows' order and
// bodies, so they are found once for all the passes.
void groupContactsInTurn(const uint8_t* rows, const int* rowOffsets, int count, int* groupSizes)
{
    for (int i = 0; i < count;) {
        const SolverRowHeader& header = *reinterpret_cast<const SolverRowHeader*>(rows + rowOffsets[i]);
        int size = 1;
        if (header.kind == SolverConstraintKind::contact) {
            const SolverRowHeader* group[maxOneSidedContactsInTurn];
            group[0] = &header;
            const int maxSize = header.moves == (SolverRowHeader::movesA | SolverRowHeader::movesB)
                                    ? maxContactsInTurn
                                    : maxOneSidedContactsInTurn;
            while (size < maxSize && i + size < count) {
                const SolverRowHeader& next =
                    *reinterpret_cast<const SolverRowHeader*>(rows + rowOffsets[i + size]);
                bool joins = true;
                for (int k = 0; k < size && joins; k++)
                    joins = contactsInTurn(*group[k], next);
                if (!joins)
                    break;
                group[size++] = &next;
            }
        }
        groupSizes[i] = size;
        i += size;
    }
}

void solveContact(SolverContactRow& row, TSolverVelocity* velocities)
{
    TSolverVelocity& a = velocities[row.header.slotA];
    TSolverVelocity& b = velocities[row.header.slotB];
    const int moves = row.header.moves;
    if (row.header.slotA == row.header.slotB) {
        // A body against itself: each row must see the last one's change through the one entry.
        solveAxis(row.normal, moves, a, b, 0.0f, row.maxNormalImpulse);
        const float limit = friction * row.normal.impulse;
        solveAxis(row.tangent1, moves, a, b, -limit, limit);
        solveAxis(row.tangent2, moves, a, b, -limit, limit);
        return;
    }
    switch (moves) {
    case SolverRowHeader::movesA | SolverRowHeader::movesB: solveContactRows<3>(row, a, b); break;
    case SolverRowHeader::movesA: solveContactRows<SolverRowHeader::movesA>(row, a, b); break;
    case SolverRowHeader::movesB: solveContactRows<SolverRowHeader::movesB>(row, a, b); break;
    default: solveContactRows<0>(row, a, b); break;
    }
}

void solvePoint(SolverPointRow& row, TSolverVelocity* velocities)
{
    TSolverVelocity& a = velocities[row.header.slotA];
    TSolverVelocity& b = velocities[row.header.slotB];
    const int moves = row.header.moves;
    solveAxis(row.x, moves, a, b, -FLT_MAX, FLT_MAX);
    solveAxis(row.y, moves, a, b, -FLT_MAX, FLT_MAX);
    solveAxis(row.z, moves, a, b, -FLT_MAX, FLT_MAX);
}

void solveLinear(SolverLinearRow& row, TSolverVelocity* velocities)
{
    solveAxis(row.axis, row.header.moves, velocities[row.header.slotA], velocities[row.header.slotB], row.minImpulse,
              row.maxImpulse);
}

void solveWheel(SolverWheelRow& wheel, TSolverVelocity* velocities)
{
    SolverLinearRow& row = wheel.linear;
    TSolverVelocity& a = velocities[row.header.slotA];
    TSolverVelocity& b = velocities[row.header.slotB];
    const float error = row.axis.target - jacobianTimesVelocity(row.axis, a, b);
    // The grip grows with the slip: the further from the target, the larger the impulse allowed.
    const float bound = std::fabs(error * wheel.slipFactor);
    const float lo = std::max(row.minImpulse, -bound);
    const float hi = std::min(row.maxImpulse, bound);
    const float lambda = accumulate(row.axis.impulse, error * row.axis.effectiveMass, lo, hi);
    applyAxis(row.axis, row.header.moves, a, b, lambda);
}

void solveAngular(SolverAngularRow& row, TSolverVelocity* velocities)
{
    TSolverVelocity& a = velocities[row.header.slotA];
    TSolverVelocity& b = velocities[row.header.slotB];
    const float error = row.target - (dot(row.axisA, a.angular) + dot(row.axisB, b.angular));
    const float lambda =
        accumulate(row.impulse, error * row.effectiveMass, row.minImpulse, row.maxImpulse);
    if (row.header.moves & SolverRowHeader::movesA)
        a.angular += row.angularStepA * lambda;
    if (row.header.moves & SolverRowHeader::movesB)
        b.angular += row.angularStepB * lambda;
}

// One pass over the rows, the groups of contacts in turn (groupContactsInTurn); Wide takes the 256-bit
// form for two-sided contacts.
template <bool Wide>
void passOverRows(uint8_t* rows, const int* rowOffsets, const int* groupSizes, int count, TSolverVelocity* velocities)
{
    constexpr int bothMove = SolverRowHeader::movesA | SolverRowHeader::movesB;
    for (int i = 0; i < count;) {
        uint8_t* row = rows + rowOffsets[i];
        const SolverRowHeader& header = *reinterpret_cast<const SolverRowHeader*>(row);
        const int size = groupSizes[i];
        if (size > 1) {
            SolverContactRow* group[maxOneSidedContactsInTurn];
            for (int k = 0; k < size; k++)
                group[k] = reinterpret_cast<SolverContactRow*>(rows + rowOffsets[i + k]);
            i += size;
#if defined(__x86_64__)
            if (Wide && header.moves == bothMove) {
                if (size == 2)
                    solveWideContactsInTurn<2>(group, velocities);
                else
                    solveWideContactsInTurn<3>(group, velocities);
                continue;
            }
#endif
            switch (header.moves) {
            case SolverRowHeader::movesA: solveContactGroup<SolverRowHeader::movesA>(group, size, velocities); break;
            case SolverRowHeader::movesB: solveContactGroup<SolverRowHeader::movesB>(group, size, velocities); break;
            default: solveContactGroup<bothMove>(group, size, velocities); break;
            }
            continue;
        }
        i++;
        switch (header.kind) {
        case SolverConstraintKind::contact: {
            SolverContactRow* contact = reinterpret_cast<SolverContactRow*>(row);
#if defined(__x86_64__)
            if (Wide && header.moves == bothMove && header.slotA != header.slotB) {
                solveWideContactsInTurn<1>(&contact, velocities);
                break;
            }
#endif
            solveContact(*contact, velocities);
            break;
        }
        case SolverConstraintKind::point: solvePoint(*reinterpret_cast<SolverPointRow*>(row), velocities); break;
        case SolverConstraintKind::linear: solveLinear(*reinterpret_cast<SolverLinearRow*>(row), velocities); break;
        case SolverConstraintKind::angular: solveAngular(*reinterpret_cast<SolverAngularRow*>(row), velocities); break;
        case SolverConstraintKind::wheel: solveWheel(*reinterpret_cast<SolverWheelRow*>(row), velocities); break;
        }
    }
}

} // namespace

void TSolver::solveIslands(const int* islandIndices, int count)
{
    for (int first = 0; first < count;) {
        // A batch of islands that together stay small enough for the cache; an island bigger than that is
        // a batch of its own.
        int end = first + 1;
        int constraints = mIslands[islandIndices[first]].constraintCount;
        while (end < count && end - first < maxBatchIslands &&
               constraints + mIslands[islandIndices[end]].constraintCount <= maxBatchConstraints) {
            constraints += mIslands[islandIndices[end]].constraintCount;
            end++;
        }
        solveBatch(islandIndices + first, end - first);
        first = end;
    }
}

void TSolver::solveBatch(const int* islandIndices, int count)
{
    // The bodies and records were written by earlier phases, often on other threads: read one after the
    // other, each would wait on memory in turn. Asked for together first, they arrive side by side (a big
    // island's further records are asked for as it is prepared).
    for (int i = 0; i < count; i++) {
        const SolverIsland& island = mIslands[islandIndices[i]];
        for (int slot = island.firstBody; slot < island.firstBody + island.bodyCount; slot++)
            prefetchBytes(&mBodies[mSlotToBody[slot]], sizeof(TSolverBody));
        const int endFetched = island.firstConstraint + std::min(island.constraintCount, recordFetchLead);
        for (int slot = island.firstConstraint; slot < endFetched; slot++)
            prefetchBytes(mMerged[mSlotToConstraint[slot]], sizeof(SolverContactRecord));
    }
    for (int i = 0; i < count; i++) {
        const SolverIsland& island = mIslands[islandIndices[i]];
        prepareIsland(island);
        applyGravity(island);
        const int endBody = island.firstBody + island.bodyCount;
        for (int slot = island.firstBody; slot < endBody; slot++) {
            const TSolverBodyState& state = mStates[slot];
            if (!(state.flags & TSolverBodyState::flagStatic)) {
                TSolverVelocity& entry = mVelocities[slot];
                entry.linear = state.velocity;
                entry.angular = state.angularVelocity;
                entry.invMass = TVec3(state.invMass, state.invMass, state.invMass);
                entry.invInertia = state.invInertia;
            }
        }
    }

    // Small batches order their rows in scratch on the stack; a bigger island (always alone in its batch)
    // in its own range of the solver's per-constraint arrays, which no other task touches.
    int rowWave[maxBatchConstraints], waveStart[maxBatchConstraints], schedule[maxBatchConstraints];
    int* rowWaves = rowWave;
    int* waveStarts = waveStart;
    int* rowOffsets = schedule;
    const SolverIsland& firstIsland = mIslands[islandIndices[0]];
    if (count == 1 && firstIsland.constraintCount > maxBatchConstraints) {
        rowWaves = mRowWave.data() + firstIsland.firstConstraint;
        waveStarts = mWaveStart.data() + firstIsland.firstConstraint;
        rowOffsets = mSchedule.data() + firstIsland.firstConstraint;
    }
    const int rowCount = scheduleWaves(islandIndices, count, rowWaves, waveStarts, rowOffsets);
    // The waves' scratch is free once the schedule is made.
    int* groupSizes = rowWaves;
    groupContactsInTurn(mRows.bytes.data, rowOffsets, rowCount, groupSizes);
    for (int pass = 0; pass < passCount; pass++) {
        iterateRows(rowOffsets, groupSizes, rowCount);
        for (int i = 0; i < count; i++)
            clampAngularVelocities(mIslands[islandIndices[i]]);
    }

    for (int i = 0; i < count; i++) {
        const SolverIsland& island = mIslands[islandIndices[i]];
        const int endBody = island.firstBody + island.bodyCount;
        for (int slot = island.firstBody; slot < endBody; slot++) {
            TSolverBodyState& state = mStates[slot];
            if (!(state.flags & TSolverBodyState::flagStatic)) {
                state.velocity = mVelocities[slot].linear;
                state.angularVelocity = mVelocities[slot].angular;
            }
        }
        finishIsland(island);
    }
}

int TSolver::scheduleWaves(const int* islandIndices, int count, int* rowWave, int* waveStart, int* schedule)
{
    // Rows that share no moving body may run in either order: each body still sees exactly its own rows'
    // updates in their order, and static bodies are only read. So a row joins the wave after the last
    // wave that moved one of its bodies, and the passes run wave by wave. The rows of one wave are
    // independent, and the processor overlaps them instead of waiting on each update's result before
    // starting the next.
    int* nextWave = mBodyWave.data();
    for (int i = 0; i < count; i++) {
        const SolverIsland& island = mIslands[islandIndices[i]];
        for (int slot = island.firstBody; slot < island.firstBody + island.bodyCount; slot++)
            nextWave[slot] = 0;
    }
    const uint8_t* rows = mRows.bytes.data;
    const int* offsets = mRows.offsets.data();
    int rowCount = 0, waveCount = 0;
    for (int i = 0; i < count; i++) {
        const SolverIsland& island = mIslands[islandIndices[i]];
        for (int slot = island.firstConstraint; slot < island.firstConstraint + island.constraintCount; slot++) {
            const SolverRowHeader& header = *reinterpret_cast<const SolverRowHeader*>(rows + offsets[slot]);
            const bool movesA = header.moves & SolverRowHeader::movesA;
            const bool movesB = header.moves & SolverRowHeader::movesB;
            int wave = 0;
            if (movesA)
                wave = nextWave[header.slotA];
            if (movesB)
                wave = std::max(wave, nextWave[header.slotB]);
            if (movesA)
                nextWave[header.slotA] = wave + 1;
            if (movesB)
                nextWave[header.slotB] = wave + 1;
            rowWave[rowCount++] = wave;
            waveCount = std::max(waveCount, wave + 1);
        }
    }

    // A counting sort by wave; within a wave the rows keep their island order.
    for (int wave = 0; wave < waveCount; wave++)
        waveStart[wave] = 0;
    for (int row = 0; row < rowCount; row++)
        waveStart[rowWave[row]]++;
    int start = 0;
    for (int wave = 0; wave < waveCount; wave++) {
        const int size = waveStart[wave];
        waveStart[wave] = start;
        start += size;
    }
    int row = 0;
    for (int i = 0; i < count; i++) {
        const SolverIsland& island = mIslands[islandIndices[i]];
        for (int slot = island.firstConstraint; slot < island.firstConstraint + island.constraintCount; slot++)
            schedule[waveStart[rowWave[row++]]++] = offsets[slot];
    }
    return rowCount;
}

namespace {

// How long a lever (mass frame) may be, squared, for its point to certainly lie within limit of where
// the anchor holds it, as the finish measures it: distance(pose(p), anchorWorld(p)) with p = massFrame(lever),
// in floats. -1 when no lever is certain (and for anything not finite).
//
// TQuat::rotate(q, v) is |q|² R v + e v, with R the rotation of q / |q| and e = |q|² - 1. Two unit
// quaternions at angle phi (q2 signed towards q1) turn v apart by at most 2 sin(phi) |v| <= 2 |q1 - q2| |v|,
// so the two rotations of p differ by at most (2 |q1 - q2| + 4 (|e1| + |e2|)) |p|, the positions by
// |t1 - t2|, and |massFrame(lever)| <= (|q|² + |e|) |lever| + |position|. For quaternions within 1 % of unit
// length, rounding moves each of these floats by less than 1e-5 of the vector and the position it takes;
// the measured distance rounds by a few units in the last place, well inside the 0.1 % left of the limit.
float steadyLeverSquared(const TTransform& pose, const TTransform& anchorWorld, const TTransform& massFrame,
                         float limit)
{
    const TQuat& q1 = pose.rotation;
    const TQuat& q2 = anchorWorld.rotation;
    const TQuat& qm = massFrame.rotation;
    const float normSquared1 = dot(q1, q1), normSquared2 = dot(q2, q2), normSquaredM = dot(qm, qm);
    const auto nearUnit = [](float normSquared) { return normSquared > 0.98f && normSquared < 1.02f; };
    if (!(limit > 0.0f) || !nearUnit(normSquared1) || !nearUnit(normSquared2) || !nearUnit(normSquaredM))
        return -1.0f;
    const float sign = dot(q1, q2) < 0.0f ? -1.0f : 1.0f;
    const TVec3 vectorDifference(q1.x - sign * q2.x, q1.y - sign * q2.y, q1.z - sign * q2.z);
    const float wDifference = q1.w - sign * q2.w;
    const float rounding = 1e-5f;
    const float turn = 2.0f * std::sqrt(lengthSquared(vectorDifference) + wDifference * wDifference) +
                       4.0f * (std::fabs(normSquared1 - 1.0f) + std::fabs(normSquared2 - 1.0f)) + 2.0f * rounding;
    const float budget = 0.999f * limit - distance(pose.position, anchorWorld.position) -
                         rounding * (length(pose.position) + length(anchorWorld.position));
    const float lever = (budget / turn - (1.0f + rounding) * length(massFrame.position)) /
                        (normSquaredM + std::fabs(normSquaredM - 1.0f) + rounding);
    if (!(lever > 0.0f) || !std::isfinite(lever))
        return -1.0f;
    // Below 0.999 of the bound: its square and the lever's are rounded too.
    return (0.999f * lever) * (0.999f * lever);
}

} // namespace

void TSolver::initBodyState(int slot)
{
    const TSolverBody& body = mBodies[mSlotToBody[slot]];
    TSolverBodyState& state = mStates[slot];
    state.pose = body.pose;
    state.massFrame = body.massFrame;
    state.invMass = body.invMass;
    state.invInertia = body.invInertia;
    state.flags = body.isStatic ? TSolverBodyState::flagStatic : 0;
    body.pose.multiply(state.anchorWorld, body.anchor);
    state.anchorWorld.rotation = state.anchorWorld.rotation.normalizedSafe();
    if (body.isStatic && std::memcmp(&state.anchorWorld.position, &state.pose.position, sizeof(TVec3)) == 0 &&
        std::memcmp(&state.anchorWorld.rotation, &state.pose.rotation, sizeof(TQuat)) == 0)
        state.flags |= TSolverBodyState::flagAnchorAtPose;
    state.steadyLeverSquared = steadyLeverSquared(state.pose, state.anchorWorld, state.massFrame, maxCorrection);
    body.pose.multiply(state.massPose, body.massFrame);
    state.massPose.rotation.inverseRotate(state.velocity, body.velocity);
    state.massPose.rotation.inverseRotate(state.angularVelocity, body.angularVelocity);
    // The bounds always hold [-5, 5] and let a spin grow by at most 5 rad/s the way it already turns.
    const float* spin = &state.angularVelocity.x;
    float* lo = &state.angularMin.x;
    float* hi = &state.angularMax.x;
    for (int i = 0; i < 3; i++) {
        lo[i] = std::min(spin[i] - angularChangeBound, -angularChangeBound);
        hi[i] = std::max(spin[i] + angularChangeBound, angularChangeBound);
    }
    state.maxNormalImpulse = 0.0f;
}

void TSolver::prepareIsland(const SolverIsland& island)
{
    for (int slot = island.firstBody; slot < island.firstBody + island.bodyCount; slot++) {
        if (!mBodies[mSlotToBody[slot]].isStatic)
            initBodyState(slot);
    }
    const int endConstraint = island.firstConstraint + island.constraintCount;
    for (int slot = island.firstConstraint; slot < endConstraint; slot++) {
        // The island's first records were asked for before its batch started (solveBatch).
        if (slot + recordFetchLead < endConstraint)
            prefetchBytes(mMerged[mSlotToConstraint[slot + recordFetchLead]], sizeof(SolverContactRecord));
        const int constraint = mSlotToConstraint[slot];
        const uint8_t* bytes = mMerged[constraint];
        SolverRecordHeader header;
        std::memcpy(&header, bytes, sizeof(header));
        const auto withRecord = [&](auto record, auto prepare) {
            // Records may sit at any 4-byte offset: copied out, never read in place.
            std::memcpy(&record, bytes, sizeof(record));
            (this->*prepare)(slot, record);
        };
        switch (header.kind) {
        case SolverConstraintKind::contact: withRecord(SolverContactRecord(), &TSolver::prepareContact); break;
        case SolverConstraintKind::point: withRecord(SolverPointRecord(), &TSolver::preparePoint); break;
        case SolverConstraintKind::linear: withRecord(SolverLinearRecord(), &TSolver::prepareLinear); break;
        case SolverConstraintKind::angular: withRecord(SolverAngularRecord(), &TSolver::prepareAngular); break;
        case SolverConstraintKind::wheel: withRecord(SolverWheelRecord(), &TSolver::prepareWheel); break;
        }
    }
}

namespace {

SolverRowHeader rowHeader(SolverConstraintKind kind, int slotA, int slotB, const TSolverBodyState& a,
                          const TSolverBodyState& b)
{
    int moves = 0;
    if (!(a.flags & TSolverBodyState::flagStatic))
        moves |= SolverRowHeader::movesA;
    if (!(b.flags & TSolverBodyState::flagStatic))
        moves |= SolverRowHeader::movesB;
    return {kind, slotA, slotB, moves};
}

// A body point given in the body's frame, as a lever arm in its mass frame.
TVec3 leverOf(const TSolverBodyState& state, const TVec3& localPoint)
{
    return inverseTransformPoint(state.massFrame, localPoint);
}

} // namespace

namespace {

// A contact's witness points, on each surface, midway ± half the separation along the normal (world);
// the same points as levers in each body's mass frame; and drift, how far B's material point would move
// against A's if each body stood at its anchored pose instead of its pose.
struct ContactPoints
{
    TVec3 pointA, pointB;
    TVec3 leverA, leverB;
    TVec3 drift;
};

#if defined(__SSE2__)

// ContactPoints as lanes, x, y, z first; the fourth lane of each is zero.
struct ContactPointLanes
{
    __m128 pointA, pointB;
    __m128 leverA, leverB;
    __m128 drift;
};

// prepareAxis stores each vector as four lanes in field order: every vector must be followed directly by
// the next, and the last by a float written after it.
static_assert(offsetof(SolverAxisRow, linearB) == offsetof(SolverAxisRow, linearA) + 12 &&
              offsetof(SolverAxisRow, angularA) == offsetof(SolverAxisRow, linearB) + 12 &&
              offsetof(SolverAxisRow, angularB) == offsetof(SolverAxisRow, angularA) + 12 &&
              offsetof(SolverAxisRow, target) == offsetof(SolverAxisRow, angularB) + 12);

// x, y, z of v with a zero fourth lane; reads nothing past v.
__m128 loadThree(const float* v)
{
    const __m128 xy = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(v)));
    return _mm_movelh_ps(xy, _mm_load_ss(v + 2));
}

__m128 yzxLanes(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 2, 1));
}

__m128 zxyLanes(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 0, 2));
}

// cross(a, b) lane by lane: the same two products and difference per component.
__m128 crossLanes(__m128 a, __m128 b)
{
    return _mm_sub_ps(_mm_mul_ps(yzxLanes(a), zxyLanes(b)), _mm_mul_ps(zxyLanes(a), yzxLanes(b)));
}

// dot(a, b) of the first three lanes, summed (x + y) + z as dot does.
float dotLanes(__m128 a, __m128 b)
{
    const __m128 p = _mm_mul_ps(a, b);
    const __m128 xy = _mm_add_ss(p, _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)));
    return _mm_cvtss_f32(_mm_add_ss(xy, _mm_movehl_ps(p, p)));
}

// TQuat::inverseRotate lane by lane: (b v - a c) + d u per component, with the same scalars.
__m128 inverseRotateLanes(const TQuat& q, __m128 v)
{
    const __m128 u = loadThree(&q.x);
    const __m128 c = crossLanes(u, v);
    const float a = 2.0f * q.w;
    const float b = 2.0f * q.w * q.w - 1.0f;
    const float d = 2.0f * dotLanes(u, v);
    return _mm_add_ps(_mm_sub_ps(_mm_mul_ps(_mm_set1_ps(b), v), _mm_mul_ps(_mm_set1_ps(a), c)),
                      _mm_mul_ps(_mm_set1_ps(d), u));
}

#endif

// One row of direction (world) between the two bodies' levers. Each side's effective mass term
// invMass + (lever × d) · (invInertia ∘ (lever × d)) is made of the very products the row keeps as its
// angular Jacobian and angular step, so they are computed once. Inlined, so that the rows of one contact
// or point share the loads of the two bodies' states.
__attribute__((always_inline)) inline void prepareAxis(SolverAxisRow& row, const TSolverBodyState& a,
                                                       const TSolverBodyState& b, const TVec3& leverA,
                                                       const TVec3& leverB, const TVec3& direction)
{
#if defined(__SSE2__)
    // The same operations per component as the form below, three components at a time. Each vector is
    // stored as four lanes in the order of the row's fields, so every fourth lane lands on a field that is
    // written afterwards.
    const __m128 d = loadThree(&direction.x);
    const __m128 linearA = inverseRotateLanes(a.massPose.rotation, _mm_xor_ps(d, _mm_set1_ps(-0.0f)));
    const __m128 linearB = inverseRotateLanes(b.massPose.rotation, d);
    const __m128 angularA = crossLanes(loadThree(&leverA.x), linearA);
    const __m128 angularB = crossLanes(loadThree(&leverB.x), linearB);
    const __m128 angularStepA = _mm_mul_ps(loadThree(&a.invInertia.x), angularA);
    const __m128 angularStepB = _mm_mul_ps(loadThree(&b.invInertia.x), angularB);
    _mm_storeu_ps(&row.linearA.x, linearA);
    _mm_storeu_ps(&row.linearB.x, linearB);
    _mm_storeu_ps(&row.angularA.x, angularA);
    _mm_storeu_ps(&row.angularB.x, angularB);
    row.target = 0.0f;
    row.effectiveMass =
        effectiveMassOf((a.invMass + dotLanes(angularA, angularStepA)) + (b.invMass + dotLanes(angularB, angularStepB)));
    row.impulse = 0.0f;
    // A static side's velocity is its state's: no task writes it.
    row.fixedTerms[0] = 0.0f;
    row.fixedTerms[1] = 0.0f;
    if (a.flags & TSolverBodyState::flagStatic) {
        row.fixedTerms[0] = dotLanes(linearA, loadThree(&a.velocity.x)) +
                            dotLanes(angularA, loadThree(&a.angularVelocity.x));
    } else if (b.flags & TSolverBodyState::flagStatic) {
        row.fixedTerms[0] = dotLanes(linearB, loadThree(&b.velocity.x));
        row.fixedTerms[1] = dotLanes(angularB, loadThree(&b.angularVelocity.x));
    }
#else
    a.massPose.rotation.inverseRotate(row.linearA, -direction);
    b.massPose.rotation.inverseRotate(row.linearB, direction);
    row.angularA = cross(leverA, row.linearA);
    row.angularB = cross(leverB, row.linearB);
    const TVec3 angularStepA = multiplyComponents(a.invInertia, row.angularA);
    const TVec3 angularStepB = multiplyComponents(b.invInertia, row.angularB);
    row.effectiveMass =
        effectiveMassOf((a.invMass + dot(row.angularA, angularStepA)) + (b.invMass + dot(row.angularB, angularStepB)));
    row.impulse = 0.0f;
    row.target = 0.0f;
    row.fixedTerms[0] = 0.0f;
    row.fixedTerms[1] = 0.0f;
    if (a.flags & TSolverBodyState::flagStatic) {
        row.fixedTerms[0] = dot(row.linearA, a.velocity) + dot(row.angularA, a.angularVelocity);
    } else if (b.flags & TSolverBodyState::flagStatic) {
        row.fixedTerms[0] = dot(row.linearB, b.velocity);
        row.fixedTerms[1] = dot(row.angularB, b.angularVelocity);
    }
#endif
}

#if defined(__SSE2__)

// Three vectors side by side: lane i of x, y and z holds the components of vector i (lane 3 is unused).
// Every lane then takes the same scalar operations, in the same order, as one vector alone.
struct AxisLanes
{
    __m128 x, y, z;
};

AxisLanes axisLanes(const TVec3& v0, const TVec3& v1, const TVec3& v2)
{
    return {_mm_setr_ps(v0.x, v1.x, v2.x, 0.0f), _mm_setr_ps(v0.y, v1.y, v2.y, 0.0f),
            _mm_setr_ps(v0.z, v1.z, v2.z, 0.0f)};
}

// cross(u, v) of one vector u with each lane's v: u.y v.z - u.z v.y and so on, as cross does.
AxisLanes crossAxes(const TVec3& u, const AxisLanes& v)
{
    const __m128 ux = _mm_set1_ps(u.x), uy = _mm_set1_ps(u.y), uz = _mm_set1_ps(u.z);
    return {_mm_sub_ps(_mm_mul_ps(uy, v.z), _mm_mul_ps(uz, v.y)), _mm_sub_ps(_mm_mul_ps(uz, v.x), _mm_mul_ps(ux, v.z)),
            _mm_sub_ps(_mm_mul_ps(ux, v.y), _mm_mul_ps(uy, v.x))};
}

// crossAxes with u's components in the first three lanes of u.
AxisLanes crossAxes(__m128 u, const AxisLanes& v)
{
    const __m128 ux = _mm_shuffle_ps(u, u, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 uy = _mm_shuffle_ps(u, u, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 uz = _mm_shuffle_ps(u, u, _MM_SHUFFLE(2, 2, 2, 2));
    return {_mm_sub_ps(_mm_mul_ps(uy, v.z), _mm_mul_ps(uz, v.y)), _mm_sub_ps(_mm_mul_ps(uz, v.x), _mm_mul_ps(ux, v.z)),
            _mm_sub_ps(_mm_mul_ps(ux, v.y), _mm_mul_ps(uy, v.x))};
}

// dot(a, b) of each lane, summed (x + y) + z as dot does.
__m128 dotAxes(const AxisLanes& a, const AxisLanes& b)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.x, b.x), _mm_mul_ps(a.y, b.y)), _mm_mul_ps(a.z, b.z));
}

// dot(a, v) of each lane with one vector v.
__m128 dotAxes(const AxisLanes& a, const TVec3& v)
{
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.x, _mm_set1_ps(v.x)), _mm_mul_ps(a.y, _mm_set1_ps(v.y))),
                      _mm_mul_ps(a.z, _mm_set1_ps(v.z)));
}

// TQuat::inverseRotate of each lane: (b v - a c) + d u per component, with the same scalars.
AxisLanes inverseRotateAxes(const TQuat& q, const AxisLanes& v)
{
    const TVec3 u(q.x, q.y, q.z);
    const AxisLanes c = crossAxes(u, v);
    const __m128 a = _mm_set1_ps(2.0f * q.w);
    const __m128 b = _mm_set1_ps(2.0f * q.w * q.w - 1.0f);
    const __m128 d = _mm_mul_ps(_mm_set1_ps(2.0f), _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(u.x), v.x),
                                                                          _mm_mul_ps(_mm_set1_ps(u.y), v.y)),
                                                               _mm_mul_ps(_mm_set1_ps(u.z), v.z)));
    const auto component = [&](__m128 vc, __m128 cc, float uc) {
        return _mm_add_ps(_mm_sub_ps(_mm_mul_ps(b, vc), _mm_mul_ps(a, cc)), _mm_mul_ps(d, _mm_set1_ps(uc)));
    };
    return {component(v.x, c.x, u.x), component(v.y, c.y, u.y), component(v.z, c.z, u.z)};
}

AxisLanes scaleAxes(const AxisLanes& v, const TVec3& scale)
{
    return {_mm_mul_ps(v.x, _mm_set1_ps(scale.x)), _mm_mul_ps(v.y, _mm_set1_ps(scale.y)),
            _mm_mul_ps(v.z, _mm_set1_ps(scale.z))};
}

// Stores lane i of v as a vector of rows[i]'s field at offset (four lanes: the fourth falls on the next
// field, which the caller writes afterwards).
void storeAxes(SolverAxisRow* const* rows, size_t offset, const AxisLanes& v)
{
    const __m128 low = _mm_unpacklo_ps(v.x, v.y);  // x0 y0 x1 y1
    const __m128 high = _mm_unpackhi_ps(v.x, v.y); // x2 y2
    const auto field = [&](int i) { return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(rows[i]) + offset); };
    _mm_storeu_ps(field(0), _mm_movelh_ps(low, v.z));
    _mm_storeu_ps(field(1), _mm_shuffle_ps(low, v.z, _MM_SHUFFLE(3, 1, 3, 2)));
    _mm_storeu_ps(field(2), _mm_shuffle_ps(high, v.z, _MM_SHUFFLE(3, 2, 1, 0)));
}

// prepareAxis for a contact's three directions at once, a direction to a lane: the same operations per
// component and per row, with each side's rotation, lever, masses and velocities taken once for all
// three rows instead of once per row.
__attribute__((always_inline)) inline void prepareContactAxes(SolverContactRow& row, const TSolverBodyState& a,
                                                              const TSolverBodyState& b, __m128 leverA, __m128 leverB,
                                                              const TVec3& n, const TVec3& t1, const TVec3& t2)
{
    const AxisLanes d = axisLanes(n, t1, t2);
    const __m128 sign = _mm_set1_ps(-0.0f);
    const AxisLanes linearA =
        inverseRotateAxes(a.massPose.rotation, {_mm_xor_ps(d.x, sign), _mm_xor_ps(d.y, sign), _mm_xor_ps(d.z, sign)});
    const AxisLanes linearB = inverseRotateAxes(b.massPose.rotation, d);
    const AxisLanes angularA = crossAxes(leverA, linearA);
    const AxisLanes angularB = crossAxes(leverB, linearB);
    const AxisLanes angularStepA = scaleAxes(angularA, a.invInertia);
    const AxisLanes angularStepB = scaleAxes(angularB, b.invInertia);
    const __m128 invEffectiveMass =
        _mm_add_ps(_mm_add_ps(_mm_set1_ps(a.invMass), dotAxes(angularA, angularStepA)),
                   _mm_add_ps(_mm_set1_ps(b.invMass), dotAxes(angularB, angularStepB)));
    // effectiveMassOf per lane: a row without effective mass gets 0 in place of the reciprocal.
    const __m128 hasMass = _mm_cmpgt_ps(invEffectiveMass, _mm_set1_ps(minInvEffectiveMass));
    const __m128 effectiveMass = _mm_and_ps(hasMass, _mm_div_ps(_mm_set1_ps(1.0f), invEffectiveMass));
    // A static side's velocity is its state's: no task writes it.
    __m128 fixed0 = _mm_setzero_ps(), fixed1 = _mm_setzero_ps();
    if (a.flags & TSolverBodyState::flagStatic) {
        fixed0 = _mm_add_ps(dotAxes(linearA, a.velocity), dotAxes(angularA, a.angularVelocity));
    } else if (b.flags & TSolverBodyState::flagStatic) {
        fixed0 = dotAxes(linearB, b.velocity);
        fixed1 = dotAxes(angularB, b.angularVelocity);
    }

    // Each row's vectors in field order, then its floats from the target on.
    SolverAxisRow* const rows[3] = {&row.normal, &row.tangent1, &row.tangent2};
    storeAxes(rows, offsetof(SolverAxisRow, linearA), linearA);
    storeAxes(rows, offsetof(SolverAxisRow, linearB), linearB);
    storeAxes(rows, offsetof(SolverAxisRow, angularA), angularA);
    storeAxes(rows, offsetof(SolverAxisRow, angularB), angularB);
    // target 0, effectiveMass, impulse 0 and the first fixed term of each row in one store, the second
    // fixed term after it.
    const __m128 zero = _mm_setzero_ps();
    const __m128 targetsAndMasses = _mm_unpacklo_ps(zero, effectiveMass);  // 0 e0 0 e1
    const __m128 impulsesAndFixed = _mm_unpacklo_ps(zero, fixed0);       // 0 f0 0 f1
    const __m128 highTargetsAndMasses = _mm_unpackhi_ps(zero, effectiveMass); // 0 e2
    const __m128 highImpulsesAndFixed = _mm_unpackhi_ps(zero, fixed0);    // 0 f2
    _mm_storeu_ps(&row.normal.target, _mm_movelh_ps(targetsAndMasses, impulsesAndFixed));
    _mm_storeu_ps(&row.tangent1.target, _mm_movehl_ps(impulsesAndFixed, targetsAndMasses));
    _mm_storeu_ps(&row.tangent2.target, _mm_movelh_ps(highTargetsAndMasses, highImpulsesAndFixed));
    _mm_store_ss(&row.normal.fixedTerms[1], fixed1);
    _mm_store_ss(&row.tangent1.fixedTerms[1], _mm_shuffle_ps(fixed1, fixed1, _MM_SHUFFLE(1, 1, 1, 1)));
    _mm_store_ss(&row.tangent2.fixedTerms[1], _mm_movehl_ps(fixed1, fixed1));
}

// Four quaternions side by side: lane i of x, y, z and w holds quaternion i's component.
struct QuatLanes
{
    __m128 x, y, z, w;
};

QuatLanes quatLanes(const TQuat& q0, const TQuat& q1, const TQuat& q2, const TQuat& q3)
{
    __m128 x = _mm_loadu_ps(&q0.x), y = _mm_loadu_ps(&q1.x), z = _mm_loadu_ps(&q2.x), w = _mm_loadu_ps(&q3.x);
    _MM_TRANSPOSE4_PS(x, y, z, w);
    return {x, y, z, w};
}

// Vectors v0..v3 (x, y, z in their first lanes) as lanes.
AxisLanes vectorLanes(__m128 v0, __m128 v1, __m128 v2, __m128 v3)
{
    _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
    return {v0, v1, v2};
}

// The lanes of v as four vectors, x, y, z in their first lanes and zero in the fourth.
void laneVectors(const AxisLanes& v, __m128* out)
{
    __m128 x = v.x, y = v.y, z = v.z, w = _mm_setzero_ps();
    _MM_TRANSPOSE4_PS(x, y, z, w);
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

// cross(u, v) of each lane's pair, as cross does.
AxisLanes crossEach(const AxisLanes& u, const AxisLanes& v)
{
    return {_mm_sub_ps(_mm_mul_ps(u.y, v.z), _mm_mul_ps(u.z, v.y)), _mm_sub_ps(_mm_mul_ps(u.z, v.x), _mm_mul_ps(u.x, v.z)),
            _mm_sub_ps(_mm_mul_ps(u.x, v.y), _mm_mul_ps(u.y, v.x))};
}

// TQuat::inverseRotate (forward: false) or TQuat::rotate (forward: true) of each lane's vector by that
// lane's quaternion, with the scalars a = 2w, b = 2w·w - 1, d = 2 (u · v) and the same sums per component.
template <bool Forward>
AxisLanes rotateEach(const QuatLanes& q, const AxisLanes& v)
{
    const AxisLanes u{q.x, q.y, q.z};
    const AxisLanes c = crossEach(u, v);
    const __m128 two = _mm_set1_ps(2.0f);
    const __m128 a = _mm_mul_ps(two, q.w);
    const __m128 b = _mm_sub_ps(_mm_mul_ps(a, q.w), _mm_set1_ps(1.0f));
    const __m128 d = _mm_mul_ps(two, dotAxes(u, v));
    const auto component = [&](__m128 vc, __m128 cc, __m128 uc) {
        // rotate: (a c + b v) + d u; inverseRotate: (b v - a c) + d u.
        const __m128 turned = Forward ? _mm_add_ps(_mm_mul_ps(a, cc), _mm_mul_ps(b, vc))
                                      : _mm_sub_ps(_mm_mul_ps(b, vc), _mm_mul_ps(a, cc));
        return _mm_add_ps(turned, _mm_mul_ps(d, uc));
    };
    return {component(v.x, c.x, u.x), component(v.y, c.y, u.y), component(v.z, c.z, u.z)};
}

// contactPoints with its six rotations four and two at a time, a frame to a lane: each lane takes the
// operations of inverseTransformPoint, TQuat::inverseRotate and transformPoint in the same order.
ContactPointLanes contactPoints(const SolverContactRecord& record, const TSolverBodyState& a, const TSolverBodyState& b)
{
    const __m128 offset = _mm_mul_ps(loadThree(&record.normal.x), _mm_set1_ps(record.separation * 0.5f));
    const __m128 point = loadThree(&record.point.x);
    const __m128 pointA = _mm_sub_ps(point, offset);
    const __m128 pointB = _mm_add_ps(point, offset);
    // Lanes: A's point in A's frame, B's in B's, A's in A's mass frame (its lever), B's in B's mass frame.
    const AxisLanes local = rotateEach<false>(
        quatLanes(a.pose.rotation, b.pose.rotation, a.massPose.rotation, b.massPose.rotation),
        vectorLanes(_mm_sub_ps(pointA, loadThree(&a.pose.position.x)), _mm_sub_ps(pointB, loadThree(&b.pose.position.x)),
                    _mm_sub_ps(pointA, loadThree(&a.massPose.position.x)),
                    _mm_sub_ps(pointB, loadThree(&b.massPose.position.x))));
    // The first two lanes carried by the anchors' rotations; the other two turn the levers and are not used.
    const AxisLanes anchored = rotateEach<true>(
        quatLanes(a.anchorWorld.rotation, b.anchorWorld.rotation, a.anchorWorld.rotation, b.anchorWorld.rotation), local);
    __m128 anchoredPoints[4], localPoints[4];
    laneVectors(anchored, anchoredPoints);
    laneVectors(local, localPoints);
    const __m128 driftA = _mm_sub_ps(_mm_add_ps(anchoredPoints[0], loadThree(&a.anchorWorld.position.x)), pointA);
    const __m128 driftB = _mm_sub_ps(_mm_add_ps(anchoredPoints[1], loadThree(&b.anchorWorld.position.x)), pointB);
    return {pointA, pointB, localPoints[2], localPoints[3], _mm_sub_ps(driftB, driftA)};
}

#else

void prepareContactAxes(SolverContactRow& row, const TSolverBodyState& a, const TSolverBodyState& b,
                        const TVec3& leverA, const TVec3& leverB, const TVec3& n, const TVec3& t1, const TVec3& t2)
{
    prepareAxis(row.normal, a, b, leverA, leverB, n);
    prepareAxis(row.tangent1, a, b, leverA, leverB, t1);
    prepareAxis(row.tangent2, a, b, leverA, leverB, t2);
}

ContactPoints contactPoints(const SolverContactRecord& record, const TSolverBodyState& a, const TSolverBodyState& b)
{
    const TVec3 n = record.normal;
    const TVec3 pointA = record.point - n * (record.separation * 0.5f);
    const TVec3 pointB = record.point + n * (record.separation * 0.5f);
    const TVec3 localA = inverseTransformPoint(a.pose, pointA);
    const TVec3 localB = inverseTransformPoint(b.pose, pointB);
    ContactPoints out;
    out.pointA = pointA;
    out.pointB = pointB;
    a.massPose.rotation.inverseRotate(out.leverA, pointA - a.massPose.position);
    b.massPose.rotation.inverseRotate(out.leverB, pointB - b.massPose.position);
    const TVec3 driftA = transformPoint(a.anchorWorld, localA) - pointA;
    const TVec3 driftB = transformPoint(b.anchorWorld, localB) - pointB;
    out.drift = driftB - driftA;
    return out;
}

#endif

} // namespace

void TSolver::prepareContact(int slot, const SolverContactRecord& record)
{
    const int slotA = mBodyToSlot[record.header.bodyA], slotB = mBodyToSlot[record.header.bodyB];
    const TSolverBodyState& a = mStates[slotA];
    const TSolverBodyState& b = mStates[slotB];
    // Every field of the row is written below, so it is not value-initialised first: that cleared all of
    // its bytes with a call, once per contact. (The row is an aggregate of floats and ints, whose life
    // begins with its storage.)
    SolverContactRow& row = *reinterpret_cast<SolverContactRow*>(mRows.recordBytes(slot));
    row.header = rowHeader(SolverConstraintKind::contact, slotA, slotB, a, b);

    const TVec3 n = record.normal;
    const TVec3 t1 = perpendicularUnit(n);
    const TVec3 t2 = cross(n, t1);
    const auto points = contactPoints(record, a, b);
#if defined(__SSE2__)
    // Each lever as four lanes: the fourth falls on the next field, written after it.
    _mm_storeu_ps(&row.leverA.x, points.leverA);
    _mm_storeu_ps(&row.leverB.x, points.leverB);
    row.maxNormalImpulse = record.maxNormalImpulse;
    prepareContactAxes(row, a, b, points.leverA, points.leverB, n, t1, t2);
    const float gap = dotLanes(loadThree(&n.x), _mm_sub_ps(points.pointB, points.pointA));
    const float driftAlong1 = dotLanes(loadThree(&t1.x), points.drift);
    const float driftAlong2 = dotLanes(loadThree(&t2.x), points.drift);
#else
    row.leverA = points.leverA;
    row.leverB = points.leverB;
    prepareContactAxes(row, a, b, points.leverA, points.leverB, n, t1, t2);
    row.maxNormalImpulse = record.maxNormalImpulse;
    const float gap = dot(n, points.pointB - points.pointA);
    const float driftAlong1 = dot(t1, points.drift);
    const float driftAlong2 = dot(t2, points.drift);
#endif

    // Velocities before this step's gravity: a resting body's approach speed is then 0, not g·dt.
    TSolverVelocity startA, startB;
    startA.linear = a.velocity;
    startA.angular = a.angularVelocity;
    startB.linear = b.velocity;
    startB.angular = b.angularVelocity;
    const float approach = jacobianTimesVelocity(row.normal, startA, startB);
    // The normal row closes the gap; a resting contact's friction rows pull it back to where its anchors
    // held it. Each correction is (0.8 × clamped length) / dt.
    const float clampedGap = clampFloat(gap, -maxCorrection, maxCorrection);
    const float clamped1 = clampFloat(driftAlong1, -maxCorrection, maxCorrection);
    const float clamped2 = clampFloat(driftAlong2, -maxCorrection, maxCorrection);
#if defined(__SSE2__)
    // The three divisions in one, each lane rounded as its own division.
    alignas(16) float corrections[4];
    _mm_store_ps(corrections, _mm_div_ps(_mm_mul_ps(_mm_set1_ps(contactCorrection),
                                                    _mm_setr_ps(clampedGap, clamped1, clamped2, 0.0f)),
                                         _mm_set1_ps(dt)));
#else
    const float corrections[3] = {contactCorrection * clampedGap / dt, contactCorrection * clamped1 / dt,
                                  contactCorrection * clamped2 / dt};
#endif
    row.normal.target = -restitution * approach - corrections[0];
    row.tangent1.target = corrections[1];
    row.tangent2.target = corrections[2];
}

void TSolver::preparePoint(int slot, const SolverPointRecord& record)
{
    const int slotA = mBodyToSlot[record.header.bodyA], slotB = mBodyToSlot[record.header.bodyB];
    const TSolverBodyState& a = mStates[slotA];
    const TSolverBodyState& b = mStates[slotB];
    SolverPointRow& row = *new (mRows.recordBytes(slot)) SolverPointRow;
    row.header = rowHeader(SolverConstraintKind::point, slotA, slotB, a, b);
    row.leverA = leverOf(a, record.localPointA);
    row.leverB = leverOf(b, record.localPointB);
    // Half of the gap closes per step.
    const TVec3 gap = transformPoint(b.pose, record.localPointB) - transformPoint(a.pose, record.localPointA);
    const TVec3 error = gap * (-pointCorrection / dt);
    prepareAxis(row.x, a, b, row.leverA, row.leverB, g_axisX);
    prepareAxis(row.y, a, b, row.leverA, row.leverB, g_axisY);
    prepareAxis(row.z, a, b, row.leverA, row.leverB, g_axisZ);
    row.x.target = error.x;
    row.y.target = error.y;
    row.z.target = error.z;
}

void TSolver::fillLinearRow(SolverLinearRow& row, SolverConstraintKind kind, const SolverRecordHeader& header,
                            const TVec3& localPointA, const TVec3& localPointB, const TVec3& direction, float target,
                            float minImpulse, float maxImpulse)
{
    const int slotA = mBodyToSlot[header.bodyA], slotB = mBodyToSlot[header.bodyB];
    const TSolverBodyState& a = mStates[slotA];
    const TSolverBodyState& b = mStates[slotB];
    row.header = rowHeader(kind, slotA, slotB, a, b);
    row.leverA = leverOf(a, localPointA);
    row.leverB = leverOf(b, localPointB);
    prepareAxis(row.axis, a, b, row.leverA, row.leverB, direction);
    // No position term: the caller's target is the whole bias.
    row.axis.target = target;
    row.minImpulse = minImpulse;
    row.maxImpulse = maxImpulse;
}

void TSolver::prepareLinear(int slot, const SolverLinearRecord& record)
{
    SolverLinearRow& row = *new (mRows.recordBytes(slot)) SolverLinearRow;
    fillLinearRow(row, SolverConstraintKind::linear, record.header, record.localPointA, record.localPointB,
                  record.direction, record.targetVelocity, record.minImpulse, record.maxImpulse);
}

void TSolver::prepareWheel(int slot, const SolverWheelRecord& record)
{
    SolverWheelRow& row = *new (mRows.recordBytes(slot)) SolverWheelRow;
    fillLinearRow(row.linear, SolverConstraintKind::wheel, record.header, record.localPointA, record.localPointB,
                  record.direction, record.targetVelocity, record.minImpulse, record.maxImpulse);
    row.slipFactor = record.slipFactor;
}

void TSolver::prepareAngular(int slot, const SolverAngularRecord& record)
{
    const int slotA = mBodyToSlot[record.header.bodyA], slotB = mBodyToSlot[record.header.bodyB];
    const TSolverBodyState& a = mStates[slotA];
    const TSolverBodyState& b = mStates[slotB];
    SolverAngularRow& row = *new (mRows.recordBytes(slot)) SolverAngularRow;
    row.header = rowHeader(SolverConstraintKind::angular, slotA, slotB, a, b);
    a.massPose.rotation.inverseRotate(row.axisA, -record.axis);
    b.massPose.rotation.inverseRotate(row.axisB, record.axis);
    row.angularStepA = multiplyComponents(a.invInertia, row.axisA);
    row.angularStepB = multiplyComponents(b.invInertia, row.axisB);
    row.invEffectiveMass = dot(row.axisA, row.angularStepA) + dot(row.axisB, row.angularStepB);
    row.effectiveMass = effectiveMassOf(row.invEffectiveMass);
    row.target = record.targetVelocity;
    row.minImpulse = record.minImpulse;
    row.maxImpulse = record.maxImpulse;
    row.impulse = 0.0f;
}

void TSolver::applyGravity(const SolverIsland& island)
{
    for (int slot = island.firstBody; slot < island.firstBody + island.bodyCount; slot++) {
        TSolverBodyState& state = mStates[slot];
        if (state.flags & TSolverBodyState::flagStatic)
            continue;
        TVec3 local;
        state.massPose.rotation.inverseRotate(local, gravity);
        state.velocity += local * dt;
    }
}

void TSolver::iterateRows(const int* rowOffsets, const int* groupSizes, int count)
{
    if (mWideLanes)
        passOverRows<true>(mRows.bytes.data, rowOffsets, groupSizes, count, mVelocities.data());
    else
        passOverRows<false>(mRows.bytes.data, rowOffsets, groupSizes, count, mVelocities.data());
}

void TSolver::clampAngularVelocities(const SolverIsland& island)
{
    for (int slot = island.firstBody; slot < island.firstBody + island.bodyCount; slot++) {
        const TSolverBodyState& state = mStates[slot];
        if (state.flags & TSolverBodyState::flagStatic)
            continue;
        TVec3& spin = mVelocities[slot].angular;
        spin.x = clampFloat(spin.x, state.angularMin.x, state.angularMax.x);
        spin.y = clampFloat(spin.y, state.angularMin.y, state.angularMax.y);
        spin.z = clampFloat(spin.z, state.angularMin.z, state.angularMax.z);
    }
}

void TSolver::finishIsland(const SolverIsland& island)
{
    const int endBody = island.firstBody + island.bodyCount;
    for (int slot = island.firstBody; slot < endBody; slot++) {
        TSolverBodyState& state = mStates[slot];
        if (state.flags & TSolverBodyState::flagStatic)
            continue;
        state.flags |= TSolverBodyState::flagAnchorHeld | TSolverBodyState::flagAnchorRelease;
        state.maxNormalImpulse = 0.0f;
    }

    // Each body's strongest contact decides whether it slides; any contact that drifted too far from where
    // the anchor holds it lets both bodies' anchors go.
    for (int slot = island.firstConstraint; slot < island.firstConstraint + island.constraintCount; slot++) {
        const uint8_t* bytes = mRows.recordBytes(slot);
        if (reinterpret_cast<const SolverRowHeader*>(bytes)->kind != SolverConstraintKind::contact)
            continue;
        const SolverContactRow& row = *reinterpret_cast<const SolverContactRow*>(bytes);
        const float normalImpulse = row.normal.impulse;
        const bool slides = std::fabs(row.tangent1.impulse) >= friction * normalImpulse ||
                            std::fabs(row.tangent2.impulse) >= friction * normalImpulse;
        TSolverBodyState& a = mStates[row.header.slotA];
        TSolverBodyState& b = mStates[row.header.slotB];
        for (TSolverBodyState* state : {&a, &b}) {
            if ((state->flags & TSolverBodyState::flagStatic) || !(state->maxNormalImpulse < normalImpulse))
                continue;
            state->maxNormalImpulse = normalImpulse;
            if (slides)
                state->flags |= TSolverBodyState::flagAnchorRelease;
            else
                state->flags &= ~TSolverBodyState::flagAnchorRelease;
        }
        // A drift only lets held anchors go: with neither side held any more there is nothing to test.
        const int heldA = a.flags & (TSolverBodyState::flagStatic | TSolverBodyState::flagAnchorHeld);
        const int heldB = b.flags & (TSolverBodyState::flagStatic | TSolverBodyState::flagAnchorHeld);
        if (heldA != TSolverBodyState::flagAnchorHeld && heldB != TSolverBodyState::flagAnchorHeld)
            continue;
        // A side anchored at its pose carries its point to the same floats twice: their distance is 0 (or
        // NaN), never above a limit of 0 or more, so it is not measured.
        const auto sideDrifted = [&](const TSolverBodyState& side, const TVec3& lever) {
            if ((side.flags & TSolverBodyState::flagAnchorAtPose) && maxCorrection >= 0.0f)
                return false;
            if (lengthSquared(lever) < side.steadyLeverSquared)
                return false;
            const TVec3 point = transformPoint(side.massFrame, lever);
            return distance(transformPoint(side.pose, point), transformPoint(side.anchorWorld, point)) > maxCorrection;
        };
        const bool drifted = sideDrifted(a, row.leverA) || sideDrifted(b, row.leverB);
        if (drifted) {
            if (!(a.flags & TSolverBodyState::flagStatic))
                a.flags &= ~TSolverBodyState::flagAnchorHeld;
            if (!(b.flags & TSolverBodyState::flagStatic))
                b.flags &= ~TSolverBodyState::flagAnchorHeld;
        }
    }

    for (int slot = island.firstBody; slot < endBody; slot++) {
        TSolverBodyState& state = mStates[slot];
        if (state.flags & TSolverBodyState::flagStatic)
            continue;
        // The velocities are in the start-of-step mass frame: move with that rotation, then turn.
        TVec3 linear, angular;
        state.massPose.rotation.rotate(linear, state.velocity);
        state.massPose.position += linear * dt;
        const float spinSquared = lengthSquared(state.angularVelocity);
        if (spinSquared > angularRestThreshold) {
            const float spin = std::sqrt(spinSquared);
            state.massPose.rotation.rotate(angular, state.angularVelocity);
            TQuat turn;
            quatFromAxisAngle(turn, angular * (1.0f / spin), spin * dt);
            TQuat turned;
            turn.multiply(turned, state.massPose.rotation);
            state.massPose.rotation = turned.normalizedSafe();
        }
        if ((state.flags & TSolverBodyState::flagAnchorRelease) || !(state.flags & TSolverBodyState::flagAnchorHeld))
            state.anchorWorld = state.pose;
    }
}
