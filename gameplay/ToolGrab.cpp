// Grab and throw: the secondary button picks up a dynamic body under the crosshair and a static anchor
// carries it in front of the view through six rows limited by its mass; the primary button readies a
// throw along the view.
#include "gameplay/Player.h"

#include "core/system/Print.h"
#include "gameplay/GameplayWorld.h"
#include "gameplay/ToolSupport.h"
#include "physics/PhysicsWorld.h"
#include "physics/TSolver.h"
#include "platform/Input.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"

#include <algorithm>
#include <cmath>

namespace {

// Carries a body by tying it to an anchor that follows the view. updateGrab reads the buttons,
// makes or drops the anchor, arms and releases throws, and eases the holding distance.
// stepGrabAnchor then places the anchor and gives it a velocity, and addHoldRows ties the held
// body to it in the solver. All three share the grab state, in which grabAnchor and grabbedBody
// must both be set for anything to be carried.
constexpr float GrabMaxMass = 10000.0f;
constexpr float ThrowMaxMass = 1000.0f;

// An inverse mass of 0 gives infinity, which fails the comparison with the mass limit.
float massOf(const Body* body) { return body->invMass > 0.0f ? 1.0f / body->invMass : INFINITY; }

bool carriesExplosive(const Body* body)
{
    // The tag counts on the body itself or on one of its shapes.
    if (body->hasTag("explosive"))
        return true;
    TArray<Shape*, 16> shapes;
    body->getShapes(shapes);
    for (const Shape* s : shapes) {
        if (s->hasTag("explosive"))
            return true;
    }
    return false;
}

} // namespace

void Player::updateGrab(const Input& input, float dt)
{
    (void)dt;
    if (!mWorld)
        return;
    GameplayWorld& world = *mWorld;
    SoundManager* sound = world.sound();

    // Grab. A press while something is held (its release was lost to a screen or an inactive window)
    // lets go of it first, so that no second anchor is left behind.
    if (input.isMousePressed(3) && pick.pickShape) {
        if (grab.grabAnchor)
            dropGrabbed();
        Body* body = pick.pickShape->body();
        if (body && body->dynamic && body->invMass > 0.0f && massOf(body) <= GrabMaxMass) {
            grab.grabbedShape = pick.pickShape;
            grab.grabbedBody = body;
            // Kept in the body's space, so the held point stays on the same spot as the body moves
            // and turns.
            body->transform.rotation.inverseRotate(grab.grabLocalPoint, pick.pickedPoint - body->transform.position);
            grab.holdDistance = pick.pickedDistance;
            // Draws the body 0.2 closer but no nearer than 1.5: picked at 3.0 it settles at 2.8,
            // picked at 1.0 it is pushed out to 1.5.
            grab.holdTarget = std::max(pick.pickedDistance - 0.2f, 1.5f);
            grab.grabAnchor = new Body(world.gameplayEntities());
            // Starting on the picked point leaves no gap at first, so the body is not jerked when
            // it is taken.
            grab.grabAnchor->transform = TTransform(pick.pickedPoint, pose.eye.rotation);
            grab.grabAnchor->previousTransform = grab.grabAnchor->transform;
            if (PhysicsWorld* physics = world.physics())
                physics->bodyMoved(grab.grabAnchor);
            grab.throwing = false;
            if (sound)
                sound->builtIn().grabBank.playLocal(1.0f);
        } else if (sound) {
            sound->builtIn().errorBank.playLocal(1.0f);
        }
    }

    // Release; a release while armed throws.
    const bool released3 = input.isMouseReleased(3);
    // Releasing button 3 lets go in either state. Releasing button 1 matters only when a throw is
    // armed, so a click refused for a heavy body does not drop it.
    if ((released3 || input.isMouseReleased(1)) && grab.grabbedBody && (released3 || grab.throwing)) {
        if (grab.throwing) {
            Body* body = grab.grabbedBody;
            const TVec3 v = viewDirection(pose.eye);
            const float f = std::clamp(massOf(body) * 0.001f, 0.0f, 1.0f);
            body->angularVelocity = TVec3();
            // Replaces the body's velocity, so the throw follows the view however the body was
            // swinging. Speed falls from 30 to 10 as mass nears 1000: 500 kg gives f = 0.5 and a
            // speed of 20.
            body->velocity = v * ((1.0f - f) * 30.0f + f * 10.0f);
            body->wake();
            if (carriesExplosive(body))
                body->setTag("impactexplode", "");
            grab.throwing = false;
            if (sound) {
                const int size = f > 0.6f ? 2 : f > 0.2f ? 1 : 0;
                CameraView camera;
                const TVec3 at = world.cameraView(camera) ? camera.pose.position : pose.eye.position;
                sound->builtIn().throwBanks[size].play(at, 1.0f, 1.0f, true);
            }
        }
        // Comes last, as the throw still needs grabbedBody.
        dropGrabbed();
    }

    if (!grab.grabAnchor || !grab.grabbedBody)
        return;

    // Arm: the body is carried by its centre, 2 m ahead and a little low.
    if (input.isMousePressed(1)) {
        // Compared as inverse masses: 1 / 0.001f is just below 1000, and a 1000 kg body must not be thrown.
        if (!(grab.grabbedBody->invMass > 1.0f / ThrowMaxMass)) {
            if (sound)
                sound->builtIn().errorBank.playLocal(1.0f);
        } else {
            // From here on the body is held by its centre of mass, so the pull does not turn it
            // about the spot that was first grabbed.
            grab.throwing = true;
            grab.grabLocalPoint = grab.grabbedBody->massFrame.position;
            grab.holdTarget = 2.0f;
        }
    }

    // Closes half the remaining gap in each call, by at most 0.5: from 5.0 toward 2.0 it goes 4.5,
    // 4.0, 3.5, 3.0, 2.5, 2.25.
    grab.holdDistance += std::clamp((grab.holdTarget - grab.holdDistance) * 0.5f, -0.5f, 0.5f);

    // A thin line to the held point.
    Renderer* renderer = world.renderer();
    if (!grab.throwing && renderer) {
        TVec3 held;
        grab.grabbedBody->transform.rotation.rotate(held, grab.grabLocalPoint);
        held += grab.grabbedBody->transform.position;
        const TColor faint(1.0f, 1.0f, 1.0f, 0.2f);
        renderer->drawLine(grab.grabAnchor->transform.position, held, faint, faint, true);
    }
}

void Player::stepGrabAnchor(float dt)
{
    // dt is a divisor below; the negated test also turns away a NaN.
    if (!grab.grabAnchor || !grab.grabbedBody || !(dt > 0.0f))
        return;
    TVec3 target = pose.eye.position + viewDirection(pose.eye) * grab.holdDistance;
    if (grab.throwing)
        target.y -= 0.3f;
    Body* anchor = grab.grabAnchor;
    // Must come before setTransform, which closes the gap it measures. A fifth of the speed needed
    // to reach the target is blended with four fifths of the old velocity, so a jerk of the view
    // reaches the body softened.
    anchor->velocity = anchor->velocity * 0.8f + (target - anchor->transform.position) * (0.2f / dt);
    TQuat q;
    anchor->transform.rotation.rotationTo(q, pose.eye.rotation);
    TVec3 axis;
    float angle = 0.0f;
    q.toAxisAngle(axis, angle);
    TVec3 w = axis * (angle / dt);
    w.x *= 0.5f;
    w.z *= 0.5f;
    anchor->angularVelocity = anchor->angularVelocity * 0.8f + w * 0.2f;
    TTransform hold(target, pose.eye.rotation);
    // The anchor is put straight on the target; its velocities are there for the solver rows to
    // follow.
    anchor->setTransform(hold);
    grab.grabbedBody->wake();
}

void Player::addHoldRows(TSolver* solver, float dt)
{
    if (!solver || !mWorld || !grab.grabAnchor || !grab.grabbedBody || !(dt > 0.0f))
        return;
    Body* held = grab.grabbedBody;
    if (PhysicsWorld* physics = mWorld->physics())
        physics->wakeBody(held);
    const int a = grab.grabAnchor->solverIndex;
    const int b = held->solverIndex;
    // A negative index means that the body has no place in this solve, so no row can refer to it.
    if (a < 0 || b < 0)
        return;
    TVec3 p;
    held->transform.rotation.rotate(p, grab.grabLocalPoint);
    p += held->transform.position;
    const TVec3 d = grab.grabAnchor->transform.position - p;
    grab.grabStretch = d;
    const float m = std::clamp(massOf(held), 10.0f, 200.0f);
    // The force limit grows with the stretch, from m at no gap to twice m at 0.8 or more. With 50
    // kg and a gap of 0.4 it is (0.5 + 1) * 50 = 75. As m stops at 200, heavier bodies lag behind
    // the view.
    const float limit = (std::clamp(1.25f * length(d), 0.0f, 1.0f) + 1.0f) * m;
    const TVec3 axes[3] = {TVec3(1.0f, 0.0f, 0.0f), TVec3(0.0f, 1.0f, 0.0f), TVec3(0.0f, 0.0f, 1.0f)};
    const float gaps[3] = {d.x, d.y, d.z};
    for (int i = 0; i < 3; i++) {
        // Asks for a tenth of the gap per step: 0.1 at dt = 1/60 gives 0.6. The bound of 50 keeps
        // a body caught far away from being flung.
        const float bias = std::clamp(gaps[i] / dt * 0.1f, -50.0f, 50.0f);
        solver->addLinearRow(0, a, b, TVec3(), grab.grabLocalPoint, axes[i], bias, -limit, limit, 0, 0);
    }
    // With no bias these rows match the body's spin to the anchor's, so it turns with the view
    // without being forced to an exact angle.
    for (int i = 0; i < 3; i++)
        solver->addAngularRow(0, a, b, axes[i], 0.0f, -0.5f * m, 0.5f * m, 0, 0);
}
