// bench/PhysicsScenes.h
// The three scenes of the physics step benchmark, described once as boxes so that both engines build the
// same thing, and the engine-neutral run that steps an engine, times each step and measures from the
// poses alone how well it did. Every size is a multiple of 0.1 m, so each box is also an exact voxel grid.
//
//   S1 tower:   20 boxes of 1 m stacked on a static slab of 24 × 24 m, touching.
//   S2 pyramid: 120 boxes of 1 m in a pyramid of 15 rows (15 at the bottom, 1 at the top), 5 cm apart,
//               on a static slab of 40 × 12 m.
//   S3 debris:  2,000 pieces of 0.1 to 0.3 m a side, turned at random, in 14 layers 0.5 m apart above a
//               walled pit of 7.6 m inside; debris meets only the static pit, never another piece.
//
// Masses are those of wood voxels (0.1 m voxels of 0.4 kg: 400 kg/m³), so a 1 m box weighs 400 kg.
#pragma once
#include "core/math/TTransform.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdint>
#include <vector>

namespace physicsbench {

constexpr float stepLength = 1.0f / 60.0f;
constexpr float gravity = -10.0f;
constexpr float density = 400.0f;  // kg/m³
constexpr float voxelSize = 0.1f;
// The solver's friction: ours has one coefficient for every contact; Bullet multiplies the two bodies'
// coefficients, so each body there gets its square root.
constexpr float friction = 0.8f;
// Steps timed: 60 to 660 (after the first second, ten seconds of play).
constexpr int timedFirst = 60;
constexpr int timedEnd = 660;
// After the timed steps the run goes on (untimed) until everything sleeps, at most this many steps.
constexpr int sleepLimit = 1200;

struct BoxDesc
{
    TTransform pose;  // centre and rotation
    TVec3 half;       // half extents, multiples of 0.05
};

enum class SceneKind
{
    tower,
    pyramid,
    debris,
};

struct SceneDesc
{
    const char* name = "";
    SceneKind kind = SceneKind::tower;
    std::vector<BoxDesc> statics;  // the static scenery: floor and walls
    std::vector<BoxDesc> bodies;   // the dynamic boxes
    bool debris = false;           // the dynamic boxes meet static scenery only
    TVec3 pitMin, pitMax;          // debris scene: the inside of the pit (a piece outside is lost)
};

inline float boxMass(const TVec3& half)
{
    return 8.0f * half.x * half.y * half.z * density;
}

// A fixed linear congruential sequence, so every run and both engines get the same pieces.
class Sequence
{
public:
    float next()  // 0 .. 1
    {
        mState = mState * 1664525u + 1013904223u;
        return float(mState >> 8) * (1.0f / 16777216.0f);
    }

private:
    uint32_t mState = 12345u;
};

inline SceneDesc makeScene(SceneKind kind)
{
    SceneDesc scene;
    scene.kind = kind;
    const TVec3 unitHalf(0.5f, 0.5f, 0.5f);
    if (kind == SceneKind::tower) {
        scene.name = "tower";
        scene.statics.push_back({TTransform(TVec3(0.0f, -0.1f, 0.0f), TQuat()), TVec3(12.0f, 0.1f, 12.0f)});
        for (int level = 0; level < 20; level++)
            scene.bodies.push_back({TTransform(TVec3(0.0f, 0.5f + float(level), 0.0f), TQuat()), unitHalf});
    } else if (kind == SceneKind::pyramid) {
        scene.name = "pyramid";
        scene.statics.push_back({TTransform(TVec3(0.0f, -0.1f, 0.0f), TQuat()), TVec3(20.0f, 0.1f, 6.0f)});
        const int base = 15;
        for (int row = 0; row < base; row++) {
            const int count = base - row;
            for (int i = 0; i < count; i++) {
                const float x = (float(i) - 0.5f * float(count - 1)) * 1.05f;
                scene.bodies.push_back({TTransform(TVec3(x, 0.5f + float(row), 0.0f), TQuat()), unitHalf});
            }
        }
    } else {
        scene.name = "debris";
        scene.debris = true;
        // Floor 8 × 8 m, walls 0.2 m thick and 2 m high on its edges.
        scene.statics.push_back({TTransform(TVec3(0.0f, -0.1f, 0.0f), TQuat()), TVec3(4.0f, 0.1f, 4.0f)});
        scene.statics.push_back({TTransform(TVec3(-3.9f, 1.0f, 0.0f), TQuat()), TVec3(0.1f, 1.0f, 4.0f)});
        scene.statics.push_back({TTransform(TVec3(3.9f, 1.0f, 0.0f), TQuat()), TVec3(0.1f, 1.0f, 4.0f)});
        scene.statics.push_back({TTransform(TVec3(0.0f, 1.0f, -3.9f), TQuat()), TVec3(3.8f, 1.0f, 0.1f)});
        scene.statics.push_back({TTransform(TVec3(0.0f, 1.0f, 3.9f), TQuat()), TVec3(3.8f, 1.0f, 0.1f)});
        scene.pitMin = TVec3(-3.8f, 0.0f, -3.8f);
        scene.pitMax = TVec3(3.8f, 100.0f, 3.8f);
        Sequence random;
        const int perSide = 12;
        for (int i = 0; i < 2000; i++) {
            const int layer = i / (perSide * perSide);
            const int column = i % (perSide * perSide);
            const TVec3 centre((float(column % perSide) - 5.5f) * 0.5f, 1.0f + 0.5f * float(layer),
                               (float(column / perSide) - 5.5f) * 0.5f);
            TVec3 half;
            half.x = 0.05f * float(1 + int(random.next() * 2.999f));
            half.y = 0.05f * float(1 + int(random.next() * 2.999f));
            half.z = 0.05f * float(1 + int(random.next() * 2.999f));
            TVec3 axis(random.next() - 0.5f, random.next() - 0.5f, random.next() - 0.5f);
            const float axisLength = std::sqrt(dot(axis, axis));
            axis = axisLength > 1e-3f ? axis * (1.0f / axisLength) : TVec3(0.0f, 1.0f, 0.0f);
            TQuat rotation;
            quatFromAxisAngle(rotation, axis, random.next() * 3.14159265f);
            scene.bodies.push_back({TTransform(centre, rotation), half});
        }
    }
    return scene;
}

// What an engine did in one step: candidate pairs of its broad phase, contact points handed to the solver,
// one-dimensional solver rows (ours: a contact is a normal and two friction rows; Bullet at its defaults:
// a normal and one friction row) and row updates, the rows times the solver's passes over them (ours 8,
// Bullet 10): the solver's work, which the time per row update compares.
struct StepWork
{
    double pairs = 0.0;
    double contacts = 0.0;
    double rows = 0.0;
    double rowUpdates = 0.0;
};

// One engine with a scene built in it; the bench steps it and reads its dynamic bodies' poses in the
// order of SceneDesc::bodies.
class Engine
{
public:
    virtual ~Engine() = default;
    virtual void step() = 0;
    virtual void readPoses(std::vector<TTransform>& out) const = 0;
    // 1 for each dynamic body that is awake.
    virtual void readAwake(std::vector<uint8_t>& out) const = 0;
    virtual void readWork(StepWork& out) const = 0;
};

// How deep two boxes overlap: the least overlap over the 15 separating axes, 0 when one separates them.
inline float boxPenetration(const TTransform& a, const TVec3& ha, const TTransform& b, const TVec3& hb)
{
    TVec3 axesA[3], axesB[3];
    for (int i = 0; i < 3; i++) {
        a.rotation.axis(axesA[i], i);
        b.rotation.axis(axesB[i], i);
    }
    const TVec3 d = b.position - a.position;
    const float ea[3] = {ha.x, ha.y, ha.z}, eb[3] = {hb.x, hb.y, hb.z};
    float least = 1e30f;
    auto test = [&](const TVec3& axis) {
        const float lengthSq = dot(axis, axis);
        if (lengthSq < 1e-8f)
            return;
        const TVec3 l = axis * (1.0f / std::sqrt(lengthSq));
        float reach = 0.0f;
        for (int i = 0; i < 3; i++)
            reach += ea[i] * std::fabs(dot(axesA[i], l)) + eb[i] * std::fabs(dot(axesB[i], l));
        least = std::min(least, reach - std::fabs(dot(d, l)));
    };
    for (int i = 0; i < 3; i++) {
        test(axesA[i]);
        test(axesB[i]);
        for (int j = 0; j < 3; j++)
            test(cross(axesA[i], axesB[j]));
    }
    return std::max(least, 0.0f);
}

// The figures of one run.
struct RunResult
{
    double medianStepMs = 0.0, p95StepMs = 0.0;
    // The median of the calling thread's processor time per step: on a machine shared with other work a
    // step that waits for a core counts only what it ran (the whole step when the engine uses no pool).
    double medianCpuMs = 0.0;
    int timedSteps = 0;            // the steps timed: 60..659, fewer when a stack fell (see runScene)
    double fellSeconds = -1.0;     // S1, S2: play time when this engine's stack fell; -1 when it stood
    int fellStep = timedEnd;       // the step after which it had fallen (timedEnd when it stood)
    StepWork work;                 // mean per timed step
    double medianPenetration = 0.0;  // m: median over the timed steps of the step's deepest overlap
    double worstPenetration = 0.0;   // m: the deepest overlap of any timed step
    double meanPenetration = 0.0;    // m: median over the timed steps of the bodies' mean deepest overlap
    double drift = 0.0;              // m: the largest sideways distance of a box from its start at step 660
    double sink = 0.0;               // m: the largest drop of a box below its start at step 660
    bool standing = false;           // S1, S2: no box moved 0.5 m sideways or down (none fell)
    int lost = 0;                    // pieces out of the pit, through its floor or not finite (S3)
    int lostBelow = 0;               // of those, the ones below the floor's top or not finite
    double sleepSeconds = -1.0;      // play time until every body in the scenery slept; -1: not by sleepLimit
};

// The deepest overlap of the step: dynamic boxes against the static ones, and against each other unless
// they are debris (debris pieces pass through one another by design).
// Also gives the mean over the bodies of each body's deepest overlap.
inline float deepestOverlap(const SceneDesc& scene, const std::vector<TTransform>& poses, float& mean)
{
    float deepest = 0.0f;
    std::vector<float> perBody(poses.size(), 0.0f);
    for (size_t i = 0; i < poses.size(); i++) {
        const BoxDesc& box = scene.bodies[i];
        const float reachI = std::sqrt(dot(box.half, box.half));
        for (const BoxDesc& s : scene.statics) {
            const TVec3 d = poses[i].position - s.pose.position;
            if (std::fabs(d.x) > s.half.x + reachI || std::fabs(d.y) > s.half.y + reachI ||
                std::fabs(d.z) > s.half.z + reachI)
                continue;
            perBody[i] = std::max(perBody[i], boxPenetration(poses[i], box.half, s.pose, s.half));
        }
        if (scene.debris)
            continue;
        for (size_t j = i + 1; j < poses.size(); j++) {
            const TVec3 d = poses[j].position - poses[i].position;
            const float reach = reachI + std::sqrt(dot(scene.bodies[j].half, scene.bodies[j].half));
            if (dot(d, d) > reach * reach)
                continue;
            const float overlap = boxPenetration(poses[i], box.half, poses[j], scene.bodies[j].half);
            perBody[i] = std::max(perBody[i], overlap);
            perBody[j] = std::max(perBody[j], overlap);
        }
    }
    double sum = 0.0;
    for (float overlap : perBody) {
        deepest = std::max(deepest, overlap);
        sum += overlap;
    }
    mean = perBody.empty() ? 0.0f : float(sum / double(perBody.size()));
    return deepest;
}

// Every body sleeps, except those that fell below the scenery (y < -1) or are not finite: a piece that
// went through the floor falls for ever in one engine and is put to sleep below y = -20 in the other.
inline bool allAsleepOrGone(const std::vector<TTransform>& poses, const std::vector<uint8_t>& awake)
{
    for (size_t i = 0; i < poses.size(); i++) {
        const TVec3 p = poses[i].position;
        const bool gone = !isFinite(p) || p.y < -1.0f;
        if (awake[i] && !gone)
            return false;
    }
    return true;
}

// The calling thread's processor time, in milliseconds.
inline double threadCpuMs()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

inline double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(fraction * double(values.size() - 1) + 0.5));
    return values[index];
}

// A tower or pyramid has fallen once a box moved 0.5 m sideways or down from its start.
inline bool stackFell(const SceneDesc& scene, const std::vector<TTransform>& poses)
{
    if (scene.debris)
        return false;
    for (size_t i = 0; i < poses.size(); i++) {
        const TVec3 p = poses[i].position;
        const TVec3 d = p - scene.bodies[i].pose.position;
        const bool finite = isFinite(p);
        if (!finite || d.x * d.x + d.z * d.z >= 0.25f || -d.y >= 0.5f)
            return true;
    }
    return false;
}

// The steps to time: 60..659, but a stack that falls in either engine makes different work in each (one
// engine pays for a heap of overlapping boxes while the other's boxes slide off the slab), so only the
// steps before the first engine's stack fell are timed. standEnd is that step (timedEnd when both stood).
inline void timedWindow(int standEnd, int& first, int& end)
{
    end = std::min(timedEnd, standEnd);
    first = std::min(timedFirst, end / 2);
}

// Steps the engine to step 660, timing the steps of timedWindow(standEnd); with sleeping on, goes on to
// sleepLimit until everything sleeps.
inline RunResult runScene(const SceneDesc& scene, Engine& engine, bool sleeping, int standEnd = timedEnd)
{
    int first = timedFirst, end = timedEnd;
    timedWindow(standEnd, first, end);
    RunResult result;
    std::vector<double> times, cpuTimes, penetrations, meanPenetrations;
    std::vector<TTransform> poses;
    StepWork sum;
    std::vector<uint8_t> awake;
    for (int step = 0; step < sleepLimit; step++) {
        const double cpuStart = threadCpuMs();
        const auto start = std::chrono::steady_clock::now();
        engine.step();
        const auto stepEnd = std::chrono::steady_clock::now();
        const double cpuEnd = threadCpuMs();
        if (sleeping && result.sleepSeconds < 0.0) {
            engine.readPoses(poses);
            engine.readAwake(awake);
            if (allAsleepOrGone(poses, awake))
                result.sleepSeconds = double(step + 1) * stepLength;
        }
        if (!scene.debris && result.fellSeconds < 0.0 && step < timedEnd) {
            engine.readPoses(poses);
            if (stackFell(scene, poses)) {
                result.fellSeconds = double(step + 1) * stepLength;
                result.fellStep = step;
            }
        }
        if (step >= first && step < end) {
            times.push_back(std::chrono::duration<double, std::milli>(stepEnd - start).count());
            cpuTimes.push_back(cpuEnd - cpuStart);
            StepWork work;
            engine.readWork(work);
            sum.pairs += work.pairs;
            sum.contacts += work.contacts;
            sum.rows += work.rows;
            sum.rowUpdates += work.rowUpdates;
            engine.readPoses(poses);
            float mean = 0.0f;
            penetrations.push_back(deepestOverlap(scene, poses, mean));
            meanPenetrations.push_back(mean);
        }
        if (step == timedEnd - 1) {
            engine.readPoses(poses);
            for (size_t i = 0; i < poses.size(); i++) {
                const TVec3 p = poses[i].position;
                const bool finite = isFinite(p);
                const TVec3 d = p - scene.bodies[i].pose.position;
                result.drift = std::max(result.drift, finite ? double(std::sqrt(d.x * d.x + d.z * d.z)) : 1e30);
                result.sink = std::max(result.sink, finite ? double(-d.y) : 1e30);
                if (scene.debris && (!finite || p.x < scene.pitMin.x || p.x > scene.pitMax.x ||
                                     p.y < scene.pitMin.y || p.y > scene.pitMax.y || p.z < scene.pitMin.z ||
                                     p.z > scene.pitMax.z))
                    result.lost++;
                if (scene.debris && (!finite || p.y < scene.pitMin.y))
                    result.lostBelow++;
            }
            result.standing = result.drift < 0.5 && result.sink < 0.5;
        }
        if (step >= timedEnd - 1 && (!sleeping || result.sleepSeconds >= 0.0))
            break;
    }
    const double timed = double(times.size());
    result.timedSteps = int(times.size());
    result.work.pairs = sum.pairs / timed;
    result.work.contacts = sum.contacts / timed;
    result.work.rows = sum.rows / timed;
    result.work.rowUpdates = sum.rowUpdates / timed;
    result.medianStepMs = percentile(times, 0.5);
    result.p95StepMs = percentile(times, 0.95);
    result.medianCpuMs = percentile(cpuTimes, 0.5);
    result.medianPenetration = percentile(penetrations, 0.5);
    result.worstPenetration = percentile(penetrations, 1.0);
    result.meanPenetration = percentile(meanPenetrations, 0.5);
    return result;
}

} // namespace physicsbench
