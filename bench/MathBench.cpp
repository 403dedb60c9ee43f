// Quaternion product, rotation and pose composition beside GLM's, over arrays of seeded random
// inputs so that nothing folds away. Items per second are comparable between the two sides; "sum" (of
// every output component) lets the table script check that both computed the same results.
#include "core/math/TTransform.h"

#include <benchmark/benchmark.h>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <random>
#include <vector>

namespace {

// Length of every input and output array, and the number of operations in one pass.
const int count = 4096;

// Index i holds the same values in the GLM arrays as in ours; the comparison of sums depends on
// that.
struct Inputs
{
    std::vector<TQuat> quats;
    std::vector<TVec3> vectors;
    std::vector<TTransform> transforms;
    std::vector<glm::quat> glmQuats;
    std::vector<glm::vec3> glmVectors;
};

struct GlmPose
{
    glm::vec3 position;
    glm::quat rotation;
};

// Converting the first component to double makes the whole left-to-right addition double, so
// little rounding is added to the float results being compared.
double components(const TQuat& q) { return double(q.x) + q.y + q.z + q.w; }
double components(const TVec3& v) { return double(v.x) + v.y + v.z; }
double components(const TTransform& t) { return components(t.position) + components(t.rotation); }
double components(const glm::quat& q) { return double(q.x) + q.y + q.z + q.w; }
double components(const glm::vec3& v) { return double(v.x) + v.y + v.z; }
double components(const GlmPose& p) { return components(p.position) + components(p.rotation); }

// Runs after the timed loop, over the last pass only; every pass writes the same values, so the
// sum does not depend on the iteration count. The components overloads must stay above this
// template: for GLM types, argument-dependent lookup searches namespace glm and would not find one
// declared later.
template <class T>
void reportSum(benchmark::State& state, const std::vector<T>& out)
{
    double sum = 0.0;
    for (const T& value : out)
        sum += components(value);
    state.counters["sum"] = sum;
}

const Inputs& inputs()
{
    static const Inputs data = [] {
        Inputs d;
        std::mt19937 engine(7);
        std::normal_distribution<float> normal;
        for (int i = 0; i < count; ++i) {
            TQuat q(normal(engine), normal(engine), normal(engine), normal(engine));
            // Scales to unit length, as a rotation needs: (1, 1, 1, 1) has dot product 4, is
            // multiplied by 0.5 and becomes (0.5, 0.5, 0.5, 0.5).
            q = q * (1.0f / std::sqrt(dot(q, q)));
            const TVec3 v(normal(engine), normal(engine), normal(engine));
            d.quats.push_back(q);
            d.vectors.push_back(v);
            d.transforms.push_back(TTransform(v, q));
            // GLM's constructor takes w first. Copying the finished q and v instead of drawing
            // again keeps both sides equal.
            d.glmQuats.push_back(glm::quat(q.w, q.x, q.y, q.z));
            d.glmVectors.push_back(glm::vec3(v.x, v.y, v.z));
        }
        return d;
    }();
    return data;
}

// Element i is multiplied by its mirror, 0 with 4095 and 1 with 4094; as count is even, no element
// meets itself.
void quatMultiply(benchmark::State& state)
{
    const Inputs& in = inputs();
    std::vector<TQuat> out(count);
    for (auto _ : state) {
        for (int i = 0; i < count; ++i)
            in.quats[i].multiply(out[i], in.quats[count - 1 - i]);
        // Each pass computes the same results, so without these two calls the compiler could drop
        // or merge the stores.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    reportSum(state, out);
    state.SetItemsProcessed(state.iterations() * count);
}

// Keeps the operand order of quatMultiply, because quaternion products do not commute and the sums
// would differ.
void glmQuatMultiply(benchmark::State& state)
{
    const Inputs& in = inputs();
    std::vector<glm::quat> out(count);
    for (auto _ : state) {
        for (int i = 0; i < count; ++i)
            out[i] = in.glmQuats[i] * in.glmQuats[count - 1 - i];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    reportSum(state, out);
    state.SetItemsProcessed(state.iterations() * count);
}

// Vector i is turned by quaternion i.
void quatRotate(benchmark::State& state)
{
    const Inputs& in = inputs();
    std::vector<TVec3> out(count);
    for (auto _ : state) {
        for (int i = 0; i < count; ++i)
            in.quats[i].rotate(out[i], in.vectors[i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    reportSum(state, out);
    state.SetItemsProcessed(state.iterations() * count);
}

void glmQuatRotate(benchmark::State& state)
{
    const Inputs& in = inputs();
    std::vector<glm::vec3> out(count);
    for (auto _ : state) {
        for (int i = 0; i < count; ++i)
            out[i] = in.glmQuats[i] * in.glmVectors[i];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    reportSum(state, out);
    state.SetItemsProcessed(state.iterations() * count);
}

void transformMultiply(benchmark::State& state)
{
    const Inputs& in = inputs();
    std::vector<TTransform> out(count);
    for (auto _ : state) {
        for (int i = 0; i < count; ++i)
            in.transforms[i].multiply(out[i], in.transforms[count - 1 - i]);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    reportSum(state, out);
    state.SetItemsProcessed(state.iterations() * count);
}

void glmTransformMultiply(benchmark::State& state)
{
    const Inputs& in = inputs();
    std::vector<GlmPose> poses(count), out(count);
    // The poses are assembled before timing starts, so the loop reads position and rotation side
    // by side from one array.
    for (int i = 0; i < count; ++i)
        poses[i] = GlmPose{in.glmVectors[i], in.glmQuats[i]};
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            const GlmPose& a = poses[i];
            const GlmPose& b = poses[count - 1 - i];
            // b applies first, then a. With a at (1, 0, 0) turned 90 degrees about y and b at (0,
            // 0, 2), b's position turns to (2, 0, 0) and the result lies at (3, 0, 0).
            out[i] = GlmPose{a.position + a.rotation * b.position, a.rotation * b.rotation};
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    reportSum(state, out);
    state.SetItemsProcessed(state.iterations() * count);
}

} // namespace

// Benchmarks run in the order of registration, so each of ours is followed by its GLM counterpart.
BENCHMARK(quatMultiply);
BENCHMARK(glmQuatMultiply);
BENCHMARK(quatRotate);
BENCHMARK(glmQuatRotate);
BENCHMARK(transformMultiply);
BENCHMARK(glmTransformMultiply);
