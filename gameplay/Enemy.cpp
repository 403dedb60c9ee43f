/*
 * Runs a robot whose legs are only for show: solver rows hold up and push its body, and the legs
 * are posed to match its motion. buildBody makes the body and plants the feet; update then copies
 * the body's pose, lets perceive choose a goal and a look target, moves the feet and probes the
 * ground. addConstraints turns the goal, the look target and the probe's result into rows, so it
 * works from what the latest update left behind. The gait clock drives both the steps and the
 * bobbing of the hover.
 */
#include "gameplay/Enemy.h"

#include "audio/SoundManager.h"
#include "core/math/Random.h"
#include "voxel/QueryFilter.h"
#include "gameplay/GameplayWorld.h"
#include "gameplay/Player.h"
#include "gameplay/Vehicle.h"
#include "physics/PhysicsWorld.h"
#include "physics/TSolver.h"
#include "voxel/Body.h"
#include "voxel/Convex.h"
#include "voxel/Shape.h"
#include "voxel/VoxelWorld.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float Pi = 3.14159265f;

float fixedStep(const GameplayWorld& world)
{
    // addConstraints divides by this value, so a clock step of zero or less is replaced by 1/60 s.
    const float step = world.clock().step;
    return step > 0.0f ? step : 1.0f / 60.0f;
}

TVec3 apply(const TTransform& t, const TVec3& p)
{
    TVec3 turned;
    t.rotation.rotate(turned, p);
    return t.position + turned;
}

Shape* sphereShape(Body* body, float radius, const TVec3& position, const TColor& color)
{
    Shape* shape = new Shape(body);
    shape->localTransform.position = position;
    shape->convex = new Convex;
    shape->convex->makeSphere(radius, true);
    shape->convex->material.kind = 1;
    shape->convex->material.color = color;
    return shape;
}

// Whether child is still one of parent's children; compares pointers only, so a stale one is safe.
bool isChildOf(const Entity* parent, const Entity* child)
{
    for (const Entity* e = parent->firstChild; e; e = e->nextSibling) {
        if (e == child)
            return true;
    }
    return false;
}

} // namespace

Enemy::Enemy(GameplayWorld& world, Entity* parent)
    : Entity(EntityEnemy, EntityPlace(world.gameplayEntities(), parent)), mGameplay(world),
      mStepWorld(voxelWorld().physics())
{
    mStepWorld->addStepListener(this, PhysicsStepListener::EnemyGroup);
}

Enemy::~Enemy()
{
    // The listener list was given this object's address, so it is taken out before the enemy goes,
    // from the same world it joined.
    mStepWorld->removeStepListener(this);
    leaveScene();
}

void Enemy::buildBody(const TTransform& t)
{
    transform = t;
    body = new Body(this);
    body->transform = t;
    body->setDynamic(true);
    body->flags |= EntityUnbreakable;

    for (Shape* s : {sphereShape(body, 0.35f, TVec3(0.0f, 0.1f, 0.4f), TColor(0.0f, 0.0f, 0.0f, 1.0f)),
                     sphereShape(body, 0.2f, TVec3(), TColor(0.0f, 0.0f, 0.0f, 1.0f))})
        s->convex->material.shinyness = 0.1f;
    for (float x : {-0.07f, 0.07f}) {
        Shape* eye = sphereShape(body, 0.04f, TVec3(x, 0.05f, -0.2f), TColor(0.1f, 0.05f, 0.05f, 1.0f));
        eye->convex->material.reflectivity = 0.1f;
        eye->convex->material.shinyness = 1.0f;
        eye->convex->material.emissive = 0.0f;
    }

    static constexpr float nextSteps[8] = {0.0f, 0.5f, 0.6f, 0.1f, 0.2f, 0.7f, 0.8f, 0.3f};
    static constexpr float radii[3] = {0.04f, 0.025f, 0.015f};
    for (int i = 0; i < 8; i++) {
        EnemyLeg& leg = legs[i];
        // Even legs stand left, odd legs right, in four rows from front (-z) to back; the outer
        // rows stand half as wide. Leg 0 gets x = -0.9 and z = (0 - 1) * 1.6 = -1.6, leg 2 gets x
        // = -1.8 and z = -0.53.
        float x = (i % 2 == 0) ? -1.8f : 1.8f;
        if (i == 0 || i == 1 || i == 6 || i == 7)
            x *= 0.5f;
        const float z = (float(i / 2) * 2.0f / 3.0f - 1.0f) * 1.6f;
        leg.hip = TVec3(0.1f * x, 0.0f, 0.02f * z);
        leg.rest = TVec3(x, -0.8f, z);
        leg.foot = apply(transform, leg.rest);
        leg.stepFrom = leg.foot;
        leg.stepTo = leg.foot;
        leg.footPose = leg.foot;
        // Staggered starts within one gait cycle keep the legs from all stepping at once.
        leg.nextStep = nextSteps[i];
        for (int k = 0; k < 3; k++) {
            Shape* segment = new Shape(body);
            segment->convex = new Convex;
            segment->convex->makeBox(TVec3(radii[k], radii[k], 0.4f), 0.0f, false);
            segment->convex->material.kind = 0;
            segment->convex->material.color = TColor(0.0f, 0.0f, 0.0f, 1.0f);
            segment->convex->material.shinyness = 0.8f;
            segment->flags = 0;  // neither collides nor occludes
            leg.segments[k] = segment;
        }
    }

    // Comes after every shape is attached, so that the mass takes them all into account.
    body->updateMass();
    // Goal and last sighting start at the enemy's own place, so it stays there until it first sees
    // the player.
    perception.goal = t.position;
    perception.owner = this;
    perception.lookTarget = apply(t, TVec3(0.0f, 0.0f, -1.0f));
    perception.lastSeen = t.position;
}

void Enemy::update()
{
    // An enemy read from a scene file has no body, and a body a script deleted is gone.
    if (!body || !isChildOf(this, body)) {
        body = nullptr;
        groundShape = nullptr;
        return;
    }
    const float dt = fixedStep(mGameplay);

    body->wake();
    transform = body->transform;
    // Runs after the transform is refreshed, which it measures from, and before the legs, which
    // use its aggression.
    perceive();

    TVec3 front;
    // Measured one metre ahead of the centre, so turning on the spot also counts as speed and
    // makes the legs step.
    body->velocityAtPoint(front, apply(transform, TVec3(0.0f, 0.0f, -1.0f)));
    const float speed = length(front);
    // A leg steps once per unit of this clock, which is about 1.43 m of travel (1 / 0.7). At a
    // standstill it stops, while animTime runs on and keeps the body swaying.
    gaitClock += speed * dt * 0.7f;
    animTime += dt + speed * dt;

    QueryFilter ground;
    ground.anyMask = ShapeNotDebris;
    QueryFilter notSelf;
    notSelf.rejectBodies.append(body);

    // Steps: a leg whose turn has come steps toward its rest point, placed on the ground ahead of it.
    for (EnemyLeg& leg : legs) {
        const TVec3 r = apply(transform, leg.rest);
        TVec3 v;
        body->velocityAtPoint(v, r);
        if (leg.nextStep < gaitClock) {
            leg.nextStep += 1.0f;
            // Starting from the foot's present place avoids a jump when a new step cuts off an
            // unfinished one.
            leg.stepFrom = leg.foot;
            leg.stepTo = r;
            float hit = 0.0f;
            // The ray starts 1 m above the rest point, led by 0.3 s of motion, and is 1 m long, so
            // it finds ground no lower than the rest height. With no hit the foot goes to the
            // plain rest point.
            const TVec3 from = r + TVec3(0.0f, 1.0f, 0.0f) + v * 0.3f;
            if (mGameplay.raycast(from, TVec3(0.0f, -1.0f, 0.0f), 1.0f, ground, &hit, nullptr, nullptr, nullptr)) {
                TVec3 g = from + TVec3(0.0f, -hit, 0.0f);
                const TVec3 hip = apply(transform, leg.hip);
                const float reach = length(g - hip);
                float blocked = 0.0f;
                // Something between hip and foothold stops the foot at its surface, so the leg
                // does not reach through a wall. The enemy's own body is rejected because the hip
                // lies inside it.
                if (reach > 0.0f &&
                    mGameplay.raycast(hip, (g - hip) * (1.0f / reach), reach, notSelf, &blocked, nullptr, nullptr, nullptr))
                    g = hip + (g - hip) * (blocked / reach);
                leg.stepTo = g;
            }
            leg.stepProgress = 0.0f;
        }
        // Progress per update, not per second: standing still, a step takes 50 updates (0.02
        // each); at 2 m/s it takes 20 (0.05 each).
        leg.stepSpeed = length(v) * 0.015f + 0.02f;
    }

    for (EnemyLeg& leg : legs) {
        leg.stepProgress = std::min(leg.stepProgress + leg.stepSpeed, 1.0f);
        leg.foot = leg.stepFrom + (leg.stepTo - leg.stepFrom) * leg.stepProgress;
        // The lift is a half sine, nothing at both ends and 0.2 m halfway, so the foot lands on
        // stepTo.
        leg.foot.y += 0.2f * std::sin(leg.stepProgress * Pi);
    }

    for (int i = 0; i < 8; i++) {
        EnemyLeg& leg = legs[i];
        leg.footPose = leg.foot;
        // Only the two front legs rise, blended by aggression from the foot (0) to a waving reach
        // (1). The result goes to footPose, so leg.foot keeps walking undisturbed underneath.
        if (perception.aggression != 0.0f && i < 2) {
            const float s = i == 0 ? -1.5f : 1.5f;
            const TVec3 reach = apply(transform, TVec3(s, 1.9f, -1.5f)) +
                                TVec3(0.4f * std::sin(1.4f * gaitClock + float(i)), 0.6f * std::sin(2.1f * gaitClock + float(i)), 0.0f);
            leg.footPose = leg.footPose + (reach - leg.footPose) * perception.aggression;
        }
    }

    // Two-bone posing: the hip and the foot pose at most 2 × 1.16 m apart, the middle segment level with
    // the line between them and the outer two bent upward, every segment 0.8 m long.
    for (EnemyLeg& leg : legs) {
        const TVec3 h = apply(transform, leg.hip);
        const TVec3 f = leg.footPose;
        const float d = length(f - h);
        const float half = std::min(d * 0.5f, 1.16f);
        // With d = 2, half is 1, a is 0.6 and b is sqrt(0.64 - 0.36) = 0.53: the outer segments
        // run 0.6 along and 0.53 up, leaving 2 - 1.2 = 0.8 for the middle one. A foot beyond 2.32
        // m is not reached; the leg ends short of it.
        const float a = half - 0.4f;
        const float b = std::sqrt(std::max(0.64f - a * a, 0.0f));
        const TVec3 dir = d > 0.0f ? (f - h) * (1.0f / d) : TVec3(0.0f, 0.0f, 1.0f);
        TVec3 side = TVec3(0.0f, 1.0f, 0.0f) - dir * dir.y;
        // For a vertical leg, up has no part across it, so a fixed horizontal direction takes over
        // instead of normalizing a zero vector.
        side = length(side) > 1e-6f ? normalize(side) : TVec3(0.0f, 0.0f, 1.0f);
        const TVec3 joints[4] = {h, h + dir * a + side * b, h + dir * (2.0f * half) - dir * a + side * b,
                                 h + dir * (2.0f * half)};
        for (int k = 0; k < 3; k++) {
            Shape* segment = leg.segments[k];
            if (!segment || !isChildOf(body, segment))
                continue;
            TTransform pose;
            pose.position = inverseTransformPoint(body->transform, joints[k]);
            pose.lookAt(inverseTransformPoint(body->transform, joints[k + 1]));
            TVec3 along;
            // The box is centred on its origin and reaches 0.4 m each way, so it moves half a
            // segment from its joint toward the next.
            pose.rotation.rotate(along, TVec3(0.0f, 0.0f, -0.4f));
            pose.position += along;
            segment->localTransform = pose;
        }
    }

    // The hover probe.
    QueryFilter probe;
    probe.anyMask = ShapeNotDebris;
    probe.rejectBodies.append(body);
    float distance = 0.0f;
    Shape* hitShape = nullptr;
    if (mGameplay.sphereCast(0.2f, transform.position, TVec3(0.0f, -1.0f, 0.0f), 1.0f, probe, &distance, nullptr, nullptr,
                          &hitShape, nullptr)) {
        groundDistance = distance;
        groundShape = hitShape;
    } else {
        groundDistance = 1.0f;
        // Without a ground shape addConstraints adds no rows, so the enemy falls freely until the
        // probe finds ground again.
        groundShape = nullptr;
    }

    if (SoundManager* sound = mGameplay.sound())
        sound->builtIn().enemyLoop.play(transform.position, std::min(speed, 1.0f), true);
}

void Enemy::perceive()
{
    const Player* player = mGameplay.player();
    if (!player || !body)
        return;
    const float dt = fixedStep(mGameplay);
    const TVec3 position = transform.position;
    const TVec3 eye = player->pose.transform.position + TVec3(0.0f, 1.0f, 0.0f);
    EnemyPerception& p = perception;
    p.lookTarget = eye;
    const float d = length(eye - position);
    if (d > 0.0f && std::isfinite(d)) {
        bool sees = false;
        if (d < 20.0f) {
            QueryFilter filter;
            filter.rejectBodies.append(body);
            const Vehicle* driven = mGameplay.vehicleDriven();
            // The driven vehicle is ignored, or its hull would hide the player sitting inside.
            if (driven && driven->body())
                filter.rejectBodies.append(driven->body());
            sees = !mGameplay.raycast(position, (eye - position) * (1.0f / d), d, filter, nullptr, nullptr, nullptr, nullptr);
        }
        p.seesPlayer = sees;
        if (sees)
            p.lastSeen = eye;
    }

    if (p.seesPlayer) {
        const float dist = length(eye - position);
        if (randomFloat(0.0f, 1.0f) < 0.02f)
            p.approach -= 0.5f;
        // Once below 5 the distance falls to 0 and the clamp below lifts it to 1. It then stays at
        // 1, as the 0.03 added later is too little to leave the clamp.
        if (p.approach < 5.0f)
            p.approach = 0.0f;
        // Aggression grows only while the enemy is inside its wanted distance and closing by more
        // than 1 cm per update. It fills in 20 such updates and takes over 330 others to drain.
        if (dist >= p.previousDistance - 0.01f || dist >= p.approach) {
            p.aggression -= 0.003f;
        } else {
            p.approach += 0.03f;
            p.aggression += 0.05f;
        }
        p.previousDistance = dist;
        p.approach = std::clamp(p.approach, 1.0f, 10.0f);
        // At the player's own position there is no direction to keep the distance along.
        if (dist > 0.0f)
            p.goal = eye - (eye - position) * (p.approach / dist);
    } else {
        p.goal = p.lastSeen;
    }

    const float dx = p.goal.x - position.x, dy = p.goal.y - position.y;
    if (length(body->velocity) < 1.0f && std::sqrt(dx * dx + dy * dy) > 0.4f)
        p.stuckTime += dt;
    if (p.stuckTime > 2.0f || p.detourTime > 0.0f) {
        if (p.detourTime == 0.0f) {
            // The detour point lies 2 to 4 m behind the enemy, as its front is -z. It replaces the
            // goal from the next update on, for about 2 s, and then both timers return to exactly
            // 0, which the test above relies on.
            p.detourTarget = apply(transform, TVec3(randomFloat(-3.0f, 3.0f), 0.0f, randomFloat(2.0f, 4.0f)));
            p.detourTime = 2.0f;
        } else {
            p.goal = p.detourTarget;
            p.detourTime -= dt;
            if (p.detourTime <= 0.0f) {
                p.stuckTime = 0.0f;
                p.detourTime = 0.0f;
            }
        }
    }
    p.aggression = std::clamp(p.aggression, 0.0f, 1.0f);
}

void Enemy::addConstraints(TSolver* solver)
{
    if (!solver || !body || !groundShape || !isChildOf(this, body))
        return;
    Body* groundBody = groundShape->body();
    PhysicsWorld* physics = mGameplay.physics();
    if (!groundBody || !physics)
        return;
    physics->wakeBody(groundBody);
    const int a = groundBody->solverIndex;
    const int b = body->solverIndex;
    if (a < 0 || b < 0)
        return;
    const float dt = fixedStep(mGameplay);
    const TVec3 position = body->transform.position;
    const TVec3 r = inverseTransformPoint(groundBody->transform, position);

    // Aims to close a tenth of the height error per step: at 0.3 m with no bob, 0.2 * 60 * 0.1 =
    // 1.2 m/s upward. The lower limit of 0 lets the row lift but not pull down.
    const float hover = ((0.5f + 0.1f * std::fabs(std::sin(4.0f * gaitClock)) - groundDistance) / dt) * 0.1f;
    solver->addLinearRow(0, a, b, r, TVec3(), TVec3(0.0f, 1.0f, 0.0f), hover, 0.0f, 300.0f, 0, 0);

    TVec3 delta = perception.goal - position;
    const float reach = length(delta);
    // The goal's distance in metres serves as the wanted speed, capped at 6: an offset of (8, 0,
    // 6) has length 10 and becomes 4.8 and 3.6.
    if (reach > 6.0f) {
        delta.x = 6.0f * delta.x / reach;
        delta.z = 6.0f * delta.z / reach;
    }
    if (std::isfinite(delta.x) && std::isfinite(delta.z)) {
        solver->addLinearRow(0, a, b, r, TVec3(), TVec3(1.0f, 0.0f, 0.0f), delta.x, -30.0f, 30.0f, 0, 0);
        solver->addLinearRow(0, a, b, r, TVec3(), TVec3(0.0f, 0.0f, 1.0f), delta.z, -30.0f, 30.0f, 0, 0);
    }

    TTransform wanted(position, body->transform.rotation);
    wanted.lookAt(perception.lookTarget);
    TQuat turned = quatProduct(wanted.rotation, quatAxisAngle(TVec3(0.0f, 0.0f, 1.0f), 0.15f * std::sin(2.0f * animTime)));
    turned = quatProduct(turned, quatAxisAngle(TVec3(0.0f, 1.0f, 0.0f), 0.15f * std::sin(1.3f * animTime)));
    TQuat change;
    body->transform.rotation.rotationTo(change, turned);
    TVec3 axis;
    float angle = 0.0f;
    change.toAxisAngle(axis, angle);
    angle = std::clamp(angle, -2.0f, 2.0f);
    TVec3 target;
    if (angle > 0.001f && std::isfinite(angle))
        target = axis * (angle * 0.05f / dt);
    solver->addAngularRow(0, a, b, TVec3(1.0f, 0.0f, 0.0f), target.x, -150.0f, 150.0f, 0, 0);
    solver->addAngularRow(0, a, b, TVec3(0.0f, 1.0f, 0.0f), target.y, -150.0f, 150.0f, 0, 0);
    solver->addAngularRow(0, a, b, TVec3(0.0f, 0.0f, 1.0f), target.z, -150.0f, 150.0f, 0, 0);
}
