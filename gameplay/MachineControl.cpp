// gameplay/MachineControl.cpp
// Work machines: a vehicle tagged "dumptruck", "frontloader", "crane" or "skylift" drives the motors of its
// hinge joints (arms, beds, booms), one tagged "forklift" those of its prismatic joints, from the mouse
// buttons while driven; otherwise each joint is held where it was left. The machine joints are found each
// step by walking the joint chains out from the vehicle's bodies; "temporary" joints (the crane hook's) are
// left out, and a hinge tagged "level" keeps its part level with the chassis. A crane's handbrake press
// picks up or drops a load with its hook.
#include "gameplay/Vehicle.h"

#include "audio/SoundManager.h"
#include "audioengine/TAudioVoice.h"
#include "core/math/TVec3.h"
#include "voxel/QueryFilter.h"
#include "gameplay/GameplayWorld.h"
#include "physics/Joint.h"
#include "physics/PhysicsWorld.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float CommandSlew = 0.05f;
constexpr float HingeSpeed = 0.4f;     // rad/s at full command
constexpr float SliderSpeed = 0.8f;    // m/s at full command
constexpr float HoldGain = -0.8f;
constexpr float MotorStrength = 500000.0f;
constexpr float HookRadius = 0.6f;
constexpr float HookRotationStrength = 0.1f;
constexpr float Pi = 3.14159265f;
constexpr int MetalSounds = 2;

// Appends the joints reachable through the joint chains from the vehicle's bodies (not through "temporary"
// joints) that are of the kind, hold both shapes and whose first shape's body is connected to the chassis.
void collectMachineJoints(const PhysicsWorld& physics, const Vehicle& vehicle, int kind, TArray<Joint*, 16>& out)
{
    TArray<Shape*, 16> work;
    for (Body* b : vehicle.bodies()) {
        if (b)
            b->getShapes(work);
    }
    TArray<Joint*, 16> visited;
    while (work.count() > 0) {
        Shape* s = work[work.count() - 1];
        work.removeAt(work.count() - 1, true);
        for (Joint* j = s->firstJoint; j; j = j->shapeA == s ? j->nextOfA : j->nextOfB) {
            if (std::find(visited.begin(), visited.end(), j) != visited.end() || j->hasTag("temporary"))
                continue;
            visited.append(j);
            Shape* other = j->shapeA == s ? j->shapeB : j->shapeA;
            if (other && std::find(work.begin(), work.end(), other) == work.end())
                work.append(other);
        }
    }
    for (Joint* j : visited) {
        if (j->kind != kind || !j->shapeA || !j->shapeB || !j->shapeA->body())
            continue;
        if (physics.bodiesConnected(j->shapeA->body(), vehicle.body()))
            out.append(j);
    }
}

float wrapAngle(float a)
{
    a = std::fmod(a + Pi, 2.0f * Pi);
    if (a <= 0.0f)
        a += 2.0f * Pi;
    return a - Pi;
}

} // namespace

void Vehicle::updateMachines(float dt)
{
    const bool arms = hasTag("dumptruck") || hasTag("frontloader") || hasTag("crane") || hasTag("skylift");
    const bool lift = hasTag("forklift");
    if ((!arms && !lift) || !mBody || !(dt > 0.0f))
        return;
    for (int control = 0; control < 2; control++) {
        const bool hinge = control == 0;
        if ((hinge && !arms) || (!hinge && !lift))
            continue;
        TArray<Joint*, 16> joints;
        collectMachineJoints(*mGameplay.physics(), *this, hinge ? JointHinge : JointPrismatic, joints);

        float& command = hinge ? mArmInput : mLiftInput;
        if (driven())
            command += std::clamp((mRightButton - mLeftButton) - command, -CommandSlew, CommandSlew);
        const float c = driven() ? command : 0.0f;

        float lag = 0.0f;
        for (Joint* j : joints) {
            const float x = hinge ? j->hingeAngle() : j->sliderPosition();
            float v = 0.0f;
            bool existed = false;
            if (c != 0.0f) {
                v = (hinge ? HingeSpeed : SliderSpeed) * c;
                const float w = -(hinge ? j->hingeVelocity() : j->sliderVelocity());
                lag += std::clamp(1.0f - w / v, 0.0f, 1.0f) / float(joints.count());
                mHeldJointPositions.set({j->handle, x});
            } else if (auto* held = mHeldJointPositions.find(j->handle)) {
                // A hinge held near ±π must not see a whole turn of error.
                const float error = hinge ? wrapAngle(held->value - x) : held->value - x;
                v = HoldGain * error / dt;
            } else {
                mHeldJointPositions.insert({j->handle, x}, existed);
            }
            if (hinge && j->hasTag("level")) {
                TVec3 chassisUp, partUp, chassisX;
                mBody->transform.rotation.rotate(chassisUp, g_axisY);
                mBody->transform.rotation.rotate(chassisX, g_axisX);
                j->shapeA->body()->transform.rotation.rotate(partUp, g_axisY);
                v = HoldGain * signedAngleAroundAxis(chassisUp, partUp, chassisX) / dt;
            }
            j->motorSpeed = v;
            j->motorStrength = MotorStrength;
        }

        SoundManager* sound = mGameplay.sound();
        if (c != 0.0f && joints.count() > 0 && sound) {
            sound->builtIn().hydraulicLoop.play(mTransform.position, std::fabs(c), true);
            if (sound->builtIn().hydraulicLoop.voice) {
                const float pitch = 0.8f + 0.4f * std::fabs(c) * (1.0f - lag);
                sound->builtIn().hydraulicLoop.voice->pitch = pitch >= 0.0f ? std::min(pitch, 10.0f) : 0.0f;
            }
        }
    }
}

void Vehicle::useCraneHook()
{
    // The vehicle's shape tagged "hook"; a crane without one has nothing to pick up with.
    TArray<Entity*> shapes;
    collectChildren(shapes, EntityShape, true);
    Shape* hook = nullptr;
    for (Entity* e : shapes) {
        if (e->hasTag("hook")) {
            hook = static_cast<Shape*>(e);
            break;
        }
    }
    if (!hook)
        return;
    SoundManager* sound = mGameplay.sound();
    TVec3 center = (hook->worldBounds.min + hook->worldBounds.max) * 0.5f;

    // Used with a load on: a load hangs on the joint this code made, and deleting that joint drops it.
    // Anything else the level put under the hook stays.
    for (Entity* e = hook->firstChild; e; e = e->nextSibling) {
        if (e->type == EntityJoint && e->hasTag("temporary")) {
            if (sound)
                sound->builtIn().hitBanks[MetalSounds][0].play(center, 1.0f, 1.0f, true);
            // A load that came to rest on the hook would otherwise stay asleep in the air.
            static_cast<Joint*>(e)->wakeBodies();
            mGameplay.deleteEntity(e);
            return;
        }
    }

    // Used empty: pick up the nearest dynamic shape, else anchor to anything near.
    TTransform hookPose;
    hook->worldTransform(hookPose);
    TVec3 p;
    hookPose.rotation.rotate(p, TVec3(0.1f, 0.1f, 0.05f));
    p += hookPose.position;
    QueryFilter filter;
    filter.anyMask = int(ShapeNotDebris);
    filter.allMask = int(ShapeDynamic);
    filter.rejectShapes.append(hook);
    TVec3 q, normal;
    Shape* load = nullptr;
    bool found = mGameplay.closestPoint(p, HookRadius, filter, &q, &normal, &load, nullptr);
    if (!found) {
        filter.allMask = 0;
        found = mGameplay.closestPoint(p, HookRadius, filter, &q, &normal, &load, nullptr);
    }
    if (!found || !load)
        return;
    Joint* joint = new Joint(hook);
    joint->setTag("temporary", "");
    joint->kind = JointBall;
    joint->rotStrength = HookRotationStrength;
    TTransform loadPose;
    load->worldTransform(loadPose);
    TVec3 inHook, inLoad;
    hookPose.rotation.inverseRotate(inHook, p - hookPose.position);
    loadPose.rotation.inverseRotate(inLoad, q - loadPose.position);
    joint->attach(hook, load, inHook, inLoad);
    if (Body* b = load->body())
        b->wake();
    if (sound)
        sound->builtIn().hitBanks[MetalSounds][1].play(center, 1.0f, 1.0f, true);
}
