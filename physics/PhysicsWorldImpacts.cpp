// The passes after the solve: impacts into holes, the sleep test and contact sounds.
#include "physics/PhysicsWorld.h"

#include "core/threads/TScopedLock.h"
#include "core/math/TTransform.h"
#include "physics/PhysicsScene.h"
#include "voxel/Body.h"
#include "voxel/Destruction.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <algorithm>
#include <cmath>

namespace {

// Approach and sliding speeds below this make no sound; above, the volume rises by 0.05 per m/s.
constexpr float SilentSpeed = 0.5f;
constexpr float VolumePerSpeed = 0.05f;
// With the two values above, a speed has to exceed 0.7 m/s before it gives an event: (0.7 - 0.5) *
// 0.05 = 0.01.
constexpr float AudibleVolume = 0.01f;
// Impacts closer than this to a merged box's centre join it.
constexpr float ImpactMergeDistance = 1.0f;
// A side whose impulse reached less than this share of its limit keeps its voxels.
constexpr float MinCutRatio = 0.05f;
constexpr float SoftRadiusPerRatio = 1.2f;
constexpr float MediumRadiusPerRatio = 0.8f;
// Sleep test: corner motion per step that counts as resting, its reduction in water, the fall limit.
constexpr float RestingMotion = 0.02f;
constexpr float WaterRestingFactor = 0.3f;
constexpr float LostBelowY = -20.0f;
// A resting step takes 1 off the countdown again, so a step with motion nets +4 until the cap is
// reached.
constexpr int MotionCountdownGain = 5;
constexpr float RestingVelocityDamping = 0.99f;

// Compares bodies, not shapes, and in either order, so impacts on different shapes of the same two
// bodies can still share one hole.
bool samePair(const PhysicsImpact& x, const PhysicsImpact& y)
{
    const Body* xa = x.a->body();
    const Body* xb = x.b->body();
    const Body* ya = y.a->body();
    const Body* yb = y.b->body();
    return (xa == ya && xb == yb) || (xa == yb && xb == ya);
}

TVec3 centreOf(const TAabb& box)
{
    return (box.min + box.max) * 0.5f;
}

// An inverted box counts as empty, while a box shrunk to a single point passes because the
// comparisons allow equality.
bool hasBox(const TAabb& box)
{
    return box.min.x <= box.max.x && box.min.y <= box.max.y && box.min.z <= box.max.z;
}

} // namespace

// The impulse is not known yet: constraintId is kept so that processImpacts can ask the solver for
// it after the solve. The record is built before the lock is taken, which leaves just the append
// inside it.
void PhysicsWorld::recordImpact(int constraintId, Shape* a, Shape* b, const TVec3& point, float limitA, float limitB,
                                uint64_t sortKey)
{
    PhysicsImpact impact;
    impact.constraintId = constraintId;
    impact.sortKey = sortKey;
    impact.a = a;
    impact.b = b;
    impact.point = point;
    impact.limitA = limitA;
    impact.limitB = limitB;
    TScopedLock lock(impactMutex);
    impacts.append(impact);
}

// bodyA doubles as the "already taken" mark, so the centres are read once per record and later
// contacts reuse them.
void ContactSound::takeBodies()
{
    if (bodyA)
        return;
    bodyA = a->body();
    bodyB = b->body();
    centreA = bodyA->massFrameOrigin();
    centreB = bodyB->massFrameOrigin();
}

// Velocity of A's material point relative to B's, spin included. It needs takeBodies to have run,
// because it dereferences both bodies and uses the cached centres.
TVec3 ContactSound::relativeVelocity(const TVec3& point) const
{
    const TVec3 va = bodyA->velocity + cross(bodyA->angularVelocity, point - centreA);
    const TVec3 vb = bodyB->velocity + cross(bodyB->angularVelocity, point - centreB);
    return va - vb;
}

void PhysicsWorld::updateContactSound(ContactSound& record, int voxelA, int voxelB, const TVec3& point,
                                      const TVec3& normal)
{
    record.takeBodies();
    updateContactSound(record, voxelA, voxelB, point, normal, record.relativeVelocity(point));
}

// Expects a record whose bodies are already taken. The two maxima grow independently, so the
// loudest hit and the loudest slide may come from different contacts, while the point and the
// kinds come from the latest contact that was fast enough.
void PhysicsWorld::updateContactSound(ContactSound& record, int voxelA, int voxelB, const TVec3& point,
                                      const TVec3& normal, const TVec3& relativeVelocity)
{
    const Body* bodyA = record.bodyA;
    const Body* bodyB = record.bodyB;
    const TVec3& r = relativeVelocity;
    // Positive means A moves along the normal relative to B. A separating contact has a negative
    // value: it cannot raise the hit speed but may still count as sliding.
    const float vn = dot(r, normal);
    const TVec3 slide = r - normal * vn;
    const float slideSquared = dot(slide, slide);
    // The root is rounded correctly and so never decreases: a square at or below SilentSpeed² (0.25, exact)
    // has a root at or below SilentSpeed, and the usual quiet contact returns without taking it.
    if (!(vn > SilentSpeed) && !(slideSquared > SilentSpeed * SilentSpeed))
        return;
    const float vt = std::sqrt(slideSquared);
    // Still needed after the squared test: a square just above 0.25 can have a root that rounds to
    // exactly 0.5.
    if (!(vn > SilentSpeed || vt > SilentSpeed))
        return;
    // A side that is not dynamic gets no kind here, and contactSoundPlays skips a side whose kind
    // is 0.
    if (bodyA->dynamic)
        record.kindA = voxelKind(*record.a, voxelA);
    if (bodyB->dynamic)
        record.kindB = voxelKind(*record.b, voxelB);
    record.point = point;
    record.maxNormalSpeed = std::max(record.maxNormalSpeed, vn);
    record.maxTangentSpeed = std::max(record.maxTangentSpeed, vt);
}

void PhysicsWorld::processImpacts()
{
    for (PhysicsImpact& impact : impacts) {
        TVec3 solved;
        solver.contactImpulse(impact.constraintId, solved);
        impact.impulse = solved.x;
    }
    // Jobs append in the order they happen to run; the merging of planHoles depends on the order.
    std::sort(impacts.begin(), impacts.end(),
              [](const PhysicsImpact& x, const PhysicsImpact& y) { return x.sortKey < y.sortKey; });
    mHoles.clear();
    // Runs even when there is no destruction to carry the holes out, because planHoles also
    // empties the impact list.
    planHoles(impacts, mHoles);
    Destruction* destruction = scene ? scene->levelDestruction() : nullptr;
    if (!destruction)
        return;
    mCuttingHoles = true;
    for (const ImpactHole& hole : mHoles)
        destruction->makeHole(hole.body, hole.center, hole.softRadius, hole.mediumRadius, 0.0f, true, nullptr);
    mCuttingHoles = false;
}

void PhysicsWorld::planHoles(TArray<PhysicsImpact>& impacts, TArray<ImpactHole>& out)
{
    // Keep the impacts whose solved impulse reached a limit.
    for (int i = 0; i < impacts.count();) {
        const PhysicsImpact& impact = impacts[i];
        // Reaching one limit keeps the impact for both sides. Impulse 10 against limits 8 and 100
        // stays, with ratios 1.25 and 0.1, and the second side also gets a small hole.
        if (impact.impulse >= impact.limitA || impact.impulse >= impact.limitB)
            i++;
        else
            impacts.removeAt(i, false);
    }
    // Merge the impacts of one body pair that lie close together; one hole per group and breaking side.
    for (int k = 0; k < impacts.count(); k++) {
        // The box's centre moves as points join, so the outcome depends on order. For x = 0, 0.8,
        // 1.3 the centre goes to 0.4 and 1.3 joins at distance 0.9; had 1.3 been tested before
        // 0.8, it would have been left for a group of its own.
        TAabb box(impacts[k].point, impacts[k].point);
        for (int l = k + 1; l < impacts.count();) {
            if (samePair(impacts[k], impacts[l]) && length(impacts[l].point - centreOf(box)) < ImpactMergeDistance) {
                box.includePoint(impacts[l].point);
                impacts.removeAt(l, false);
            } else {
                l++;
            }
        }
        // The group's first impact alone supplies impulse and limits; merged ones shift the centre
        // but add no force.
        const PhysicsImpact& impact = impacts[k];
        const float ratios[2] = {impact.impulse / impact.limitA, impact.impulse / impact.limitB};
        Shape* const shapes[2] = {impact.a, impact.b};
        for (int side = 0; side < 2; side++) {
            if (ratios[side] > MinCutRatio) {
                ImpactHole& hole = out.add();
                hole.body = shapes[side]->body();
                hole.center = centreOf(box);
                // Ratio 1.25 gives radii 1.5 and 1.0; ratio 0.1 gives 0.12 and 0.08.
                hole.softRadius = SoftRadiusPerRatio * ratios[side];
                hole.mediumRadius = MediumRadiusPerRatio * ratios[side];
            }
        }
    }
    impacts.clear();
}

// Larger islands tolerate more jitter: up to 8 entries the limit is 0.02, at 13 it is 0.04, and
// from 18 on it stays at 0.06, or 0.018 in water.
float PhysicsWorld::sleepThreshold(int islandSize, bool inWater)
{
    const float f = 1.0f + std::min(std::max(float(islandSize - 8) * 0.2f, 0.0f), 2.0f);
    return RestingMotion * f * (inWater ? WaterRestingFactor : 1.0f);
}

// An island falls asleep as a whole: one body whose countdown is still above 1 keeps its
// neighbours awake too. The first loop updates the countdowns, the second puts the dynamic bodies
// to sleep.
void PhysicsWorld::sleepTest()
{
    const int islands = solver.islandCount();
    for (int island = 0; island < islands; island++) {
        mIslandScratch.clear();
        solver.islandBodies(island, mIslandScratch);
        const int n = mIslandScratch.count();
        bool heldAwake = false;
        for (void* user : mIslandScratch) {
            Body* body = static_cast<Body*>(user);
            // A dynamic body without a box cannot hold the island awake, yet the second loop still
            // puts it to sleep with the rest.
            if (!body || !body->dynamic || !hasBox(body->bounds))
                continue;
            const float threshold = sleepThreshold(n, body->inWater != 0);
            int countdown = body->awakeCountdown.load(std::memory_order_relaxed);
            if (centreOf(body->bounds).y < LostBelowY) {
                countdown = 0;
            } else {
                TVec3 corners[8];
                body->bounds.corners(corners);
                for (const TVec3& corner : corners) {
                    // Carrying the corner into the body's frame and out through the previous pose
                    // tells where that same point was a step ago, so turning on the spot counts as
                    // motion too.
                    const TVec3 local = inverseTransformPoint(body->transform, corner);
                    const TVec3 image = transformPoint(body->previousTransform, local);
                    if (length(image - corner) > threshold) {
                        countdown = std::min(countdown + MotionCountdownGain, int(Body::wakeCountdown));
                        // One moving corner is enough; without the break a body could gain up to
                        // eight times in one step.
                        break;
                    }
                }
            }
            // The countdown rests at 1, not 0, while other bodies hold the island awake: 3 becomes
            // 2, then 1, and from then on the body is damped instead.
            if (countdown > 1) {
                countdown--;
                heldAwake = true;
            } else {
                body->velocity = body->velocity * RestingVelocityDamping;
                body->angularVelocity = body->angularVelocity * RestingVelocityDamping;
            }
            body->awakeCountdown.store(uint8_t(countdown), std::memory_order_relaxed);
        }
        if (heldAwake)
            continue;
        for (void* user : mIslandScratch) {
            Body* body = static_cast<Body*>(user);
            // Body::sleep, filed through this world; a body lost below the level already has countdown 0
            // but still sits in the awake tree, so it is re-filed whatever its countdown was.
            if (body && body->dynamic) {
                body->awakeCountdown.store(0, std::memory_order_relaxed);
                updateBodyProxies(body);
            }
        }
    }
}

// Returns how many entries of out were filled, from 0 to 2. They are packed from the front, so if
// B alone has a kind it lands in out[0].
int PhysicsWorld::contactSoundPlays(const ContactSound& record, ContactSoundPlay out[2])
{
    // Silent up to 0.5 m/s, 0.5 at 10.5 m/s and full from 20.5 m/s.
    const float hit = std::clamp((record.maxNormalSpeed - SilentSpeed) * VolumePerSpeed, 0.0f, 1.0f);
    const float slide = std::clamp((record.maxTangentSpeed - SilentSpeed) * VolumePerSpeed, 0.0f, 1.0f);
    int count = 0;
    const Shape* shapes[2] = {record.a, record.b};
    const int kinds[2] = {record.kindA, record.kindB};
    for (int side = 0; side < 2; side++) {
        if (kinds[side] == 0)
            continue;
        // A shape without a volume counts as 0 voxels, which gives the smallest class at the
        // highest pitch.
        const int voxels = shapes[side]->volume ? shapes[side]->volume->voxelCount : 0;
        ContactSoundPlay& play = out[count++];
        play.materialKind = kinds[side];
        float t;
        if (voxels <= 99) {
            play.sizeClass = 0;
            t = float(voxels) * 0.01f;
        } else if (voxels <= 399) {
            play.sizeClass = 1;
            t = float(voxels - 100) * 0.0033333334f;
        } else {
            play.sizeClass = 2;
            t = std::min(float(voxels - 400) * 0.001f, 1.0f);
        }
        // Pitch falls from 1.5 to 0.9 across each size class and starts again at the next: 50 and
        // 250 voxels both give about 1.2, and from 1400 on it stays at 0.9.
        play.pitch = (1.0f - t) * 1.5f + t * 0.9f;
        play.point = record.point;
        play.hitVolume = hit;
        play.slideVolume = slide;
    }
    return count;
}

// Hit and slide are judged separately, so one record can give up to four events, two per side.
void PhysicsWorld::recordContactSounds()
{
    for (const ContactSound& record : contactSounds) {
        ContactSoundPlay plays[2];
        const int count = contactSoundPlays(record, plays);
        for (int i = 0; i < count; i++) {
            const ContactSoundPlay& play = plays[i];
            PhysicsSoundEvent event;
            event.materialKind = play.materialKind;
            event.sizeClass = play.sizeClass;
            event.point = play.point;
            if (play.hitVolume > AudibleVolume) {
                event.kind = PhysicsSoundKind::ContactHit;
                event.volume = play.hitVolume;
                event.pitch = play.pitch;
                events.addSound(event);
            }
            if (play.slideVolume > AudibleVolume) {
                event.kind = PhysicsSoundKind::ContactSlide;
                event.volume = play.slideVolume;
                // The event is shared with the hit branch, so the pitch must be set again here or
                // a slide would inherit the hit's.
                event.pitch = 1.0f;
                events.addSound(event);
            }
        }
    }
}
