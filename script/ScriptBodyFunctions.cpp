// The script functions over bodies, shapes and joints: poses, mass, velocity, breakage, bounds, and the
// joints' kinds, motors, movement and limits.
#include "script/ScriptFunctions.h"

#include "game/Game.h"
#include "game/Scene.h"
#include "physics/Joint.h"
#include "physics/PhysicsWorld.h"
#include "lua/TLuaArgs.h"
#include "lua/TLuaResult.h"
#include "script/ScriptArguments.h"
#include "script/ScriptCore.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"

#include <cfloat>
#include <cmath>

namespace {

// 180 divided by pi. The engine side keeps hinge angles in radians and scripts see degrees.
constexpr float degreesPerRadian = 57.29578f;

PhysicsWorld* physicsWorld()
{
    // Null without a scene as well as without a physics world, so one test by the caller covers
    // both.
    return gameScene() ? gameScene()->physics() : nullptr;
}

void pushBounds(TLuaResult& result, const TAabb* box)
{
    // Two results are pushed in either case, so a script that assigns min and max gets two vectors
    // even for a handle that names nothing.
    pushVec(result, box ? box->min : TVec3());
    pushVec(result, box ? box->max : TVec3());
}

template <class T, int N>
void pushList(void* owner, TLuaResult& result, const TArray<T*, N>& list)
{
    // An array of T* does not convert to an array of Entity*, so the pointers are copied one by
    // one, in order, before the handles are made. N lets lists of different declared sizes share
    // this code.
    TArray<Entity*> entities;
    for (T* e : list)
        entities.append(e);
    pushHandleList(owner, result, entities);
}

// ---- Bodies

void getBodyTransform(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Body* body = bodyArgument(owner, args, 0);
    // The getters here push their results on every path, with a default when the handle resolves
    // to nothing. The setters leave the result parameter unnamed and push nothing.
    pushTransform(result, body ? body->transform : TTransform());
}

void setBodyTransform(void* owner, TLuaArgs& args, TLuaResult&)
{
    Body* body = bodyArgument(owner, args, 0);
    // A missing or malformed pose does not cancel the move: it reads as position zero with the
    // identity rotation, and the body goes there.
    if (body)
        body->setTransform(poseArgument(args, 1));
}

void getBodyMass(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Body* body = bodyArgument(owner, args, 0);
    // The body stores the inverse of its mass: an invMass of 0.05 gives 20. The test for a
    // positive value keeps a zero inverse out of the division, and such a body reports 0.
    result.pushNumber(body && body->dynamic && body->invMass > 0.0f ? 1.0f / body->invMass : 0.0f);
}

void isBodyDynamic(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Body* body = bodyArgument(owner, args, 0);
    result.pushBool(body && body->dynamic);
}

// setDynamic wakes a body that becomes dynamic, so it falls at once; the mass update then turns a body
// without mass back to static.
void setBodyDynamic(void* owner, TLuaArgs& args, TLuaResult&)
{
    Body* body = bodyArgument(owner, args, 0);
    const bool dynamic = args.getBool(1);
    // A call that asks for the present state ends here, so a script may repeat it every tick
    // without a mass update or a wake.
    if (!body || body->dynamic == dynamic)
        return;
    body->setDynamic(dynamic);
    body->updateMass();
}

void setBodyVelocity(void* owner, TLuaArgs& args, TLuaResult&)
{
    Body* body = bodyArgument(owner, args, 0);
    const TVec3 velocity = vecArgument(args, 1);
    // One bad component refuses the whole vector, so (NaN, 0, 5) leaves the velocity as it was.
    // This differs from a pose, where the bad component alone becomes 0.
    if (!body || !isFinite(velocity))
        return;
    body->setVelocity(velocity);
    // Without the wake, a sleeping body could keep resting with its new velocity unused.
    body->wake();
}

void getBodyShapes(void* owner, TLuaArgs& args, TLuaResult& result)
{
    TArray<Shape*, 16> shapes;
    // When the handle names no body the list stays empty, and the script gets an empty table that
    // it can loop over without a nil test.
    if (Body* body = bodyArgument(owner, args, 0))
        body->getShapes(shapes);
    pushList(owner, result, shapes);
}

void isBodyBroken(void* owner, TLuaArgs& args, TLuaResult& result)
{
    bool broken = false;
    if (Body* body = bodyArgument(owner, args, 0)) {
        TArray<Shape*, 16> shapes;
        body->getShapes(shapes);
        // One broken shape is enough. A body without shapes, like an unknown handle, gives false.
        for (Shape* shape : shapes)
            broken = broken || shape->broken;
    }
    result.pushBool(broken);
}

void isBodyDebris(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Body* body = bodyArgument(owner, args, 0);
    result.pushBool(body && body->isDebris());
}

void getBodyBounds(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Body* body = bodyArgument(owner, args, 0);
    pushBounds(result, body ? &body->bounds : nullptr);
}

void isBodyJointedToStatic(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Body* body = bodyArgument(owner, args, 0);
    PhysicsWorld* world = physicsWorld();
    // The world answers this because the connection may run through other bodies and joints.
    // Without a physics world the result is false.
    result.pushBool(body && world && world->isJointedToStatic(body));
}

// ---- Shapes

void isShapeDynamic(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Shape* shape = shapeArgument(owner, args, 0);
    // A shape that belongs to no body counts as not dynamic.
    result.pushBool(shape && shape->body() && shape->body()->dynamic);
}

void isShapeBroken(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Shape* shape = shapeArgument(owner, args, 0);
    result.pushBool(shape && shape->broken);
}

void getShapeLocalTransform(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Shape* shape = shapeArgument(owner, args, 0);
    pushTransform(result, shape ? shape->localTransform : TTransform());
}

// The shape's new place goes into the physics world's trees; mass and centre of mass stay as they were.
void placeShape(Shape* shape, const TTransform& local)
{
    // Must be written before the calls below, which work from the shape's new place.
    shape->localTransform = local;
    Body* body = shape->body();
    PhysicsWorld* world = physicsWorld();
    // A shape without a body, or a game without a physics world, has no tree entry to move here,
    // so only the shape's own bounds are refreshed.
    if (body && world)
        world->bodyMoved(body);
    else
        shape->updateBounds(false);
}

void setShapeLocalTransform(void* owner, TLuaArgs& args, TLuaResult&)
{
    Shape* shape = shapeArgument(owner, args, 0);
    if (shape)
        placeShape(shape, poseArgument(args, 1));
}

void getShapeWorldTransform(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Shape* shape = shapeArgument(owner, args, 0);
    // Keeps its default value when the handle names no shape, and is pushed all the same.
    TTransform world;
    if (shape)
        shape->worldTransform(world);
    pushTransform(result, world);
}

void setShapeWorldTransform(void* owner, TLuaArgs& args, TLuaResult&)
{
    Shape* shape = shapeArgument(owner, args, 0);
    if (!shape)
        return;
    // The body stays where it is; the shape's local pose is solved so that body pose times local
    // pose gives this world pose.
    const TTransform world = poseArgument(args, 1);
    TTransform bodyPose;
    // Without a body the default pose stands in, and the local pose then equals the world pose.
    if (Body* body = shape->body())
        bodyPose = body->transform;
    TTransform local;
    // The conjugate serves as the inverse, which holds only while the body's rotation has length
    // 1.
    local.rotation = quatProduct(bodyPose.rotation.conjugate(), world.rotation);
    // The offset is taken in world axes and then turned into the body's axes. With an unrotated
    // body at (10, 0, 0) and a target of (12, 0, 0), the local position is (2, 0, 0).
    bodyPose.rotation.inverseRotate(local.position, world.position - bodyPose.position);
    placeShape(shape, local);
}

void getShapeBody(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Shape* shape = shapeArgument(owner, args, 0);
    // A null body becomes handle 0, which the handle readers turn back into null.
    pushHandle(owner, result, shape ? shape->body() : nullptr);
}

void setShapeEmissiveScale(void* owner, TLuaArgs& args, TLuaResult&)
{
    Shape* shape = shapeArgument(owner, args, 0);
    // The value replaces the old scale and does not multiply it: setting 0.5 twice leaves 0.5.
    const float scale = args.getNumber(1);
    // The lamps' lights take this scale as their brightness: a NaN would reach the lighting.
    if (shape && std::isfinite(scale))
        shape->emissiveScale = scale;
}

void getShapeBounds(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Shape* shape = shapeArgument(owner, args, 0);
    pushBounds(result, shape ? &shape->worldBounds : nullptr);
}

// ---- Joints

void getJointsConnectedToShape(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Shape* shape = shapeArgument(owner, args, 0);
    PhysicsWorld* world = physicsWorld();
    TArray<Joint*, 32> joints;
    // Needs both the shape and the physics world; if either is missing the script gets an empty
    // table.
    if (shape && world)
        world->jointsOfShape(shape, joints);
    pushList(owner, result, joints);
}

void getOtherJointShape(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Joint* joint = jointArgument(owner, args, 0);
    Shape* shape = shapeArgument(owner, args, 1);
    Shape* other = nullptr;
    // Only shapeA is compared, so the shape passed in has to be one of the joint's two ends: given
    // shapeA the answer is shapeB, given shapeB it is shapeA.
    if (joint && shape)
        other = joint->shapeA != shape ? joint->shapeA : joint->shapeB;
    pushHandle(owner, result, other);
}

void getJointType(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Joint* joint = jointArgument(owner, args, 0);
    // The range test relies on the joint kinds being consecutive from JointBall to JointRope. A
    // kind added outside that range would be reported as 0.
    const bool known = joint && joint->kind >= JointBall && joint->kind <= JointRope;
    result.pushInt(known ? joint->kind : 0);
}

void isJointBroken(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Joint* joint = jointArgument(owner, args, 0);
    // A handle that names no joint counts as broken, so a script waiting for a joint to break also
    // gets true once the joint has been removed.
    result.pushBool(!joint || !joint->connected);
}

// The solver reads the motor every step: a speed or strength that is not a number would spread to every
// body the joints connect, so such a call changes nothing.
void setJointMotor(void* owner, TLuaArgs& args, TLuaResult&)
{
    Joint* joint = jointArgument(owner, args, 0);
    const float speed = args.getNumber(1);
    // The argument count is tested because a missing number would read as 0, a motor without
    // strength. Left out, the strength is the largest float instead.
    const float strength = args.count >= 3 ? args.getNumber(2) : FLT_MAX;
    if (!joint || !joint->connected || !std::isfinite(speed) || std::isnan(strength))
        return;
    joint->motorSpeed = speed;
    // An infinite strength, such as Lua's math.huge, is accepted but stored as FLT_MAX, so the
    // solver gets a finite number.
    joint->motorStrength = strength > FLT_MAX ? FLT_MAX : strength;
    // Comes after both fields are set, so that resting bodies start to follow the motor.
    joint->wakeBodies();
}

void getJointMovement(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Joint* joint = jointArgument(owner, args, 0);
    float movement = 0.0f;
    if (joint && joint->connected) {
        // Travel along a slider is passed on unscaled, while a hinge angle of 0.5 radians becomes
        // about 28.65 degrees. Other kinds, and joints that no longer connect, give 0.
        if (joint->kind == JointPrismatic)
            movement = joint->sliderPosition();
        else if (joint->kind == JointHinge)
            movement = joint->hingeAngle() * degreesPerRadian;
    }
    result.pushNumber(movement);
}

void getJointLimits(void* owner, TLuaArgs& args, TLuaResult& result)
{
    Joint* joint = jointArgument(owner, args, 0);
    TVec2 limits(0.0f, 0.0f);
    // Unlike the movement, the limits do not depend on the joint still being connected, so a
    // broken joint keeps reporting them.
    if (joint) {
        limits = joint->limits;
        // Converts the local copy only; the joint keeps its radians. Hinge limits of -0.7854 and
        // 0.7854 come out as about -45 and 45.
        if (joint->kind == JointHinge)
            limits = TVec2(limits.x * degreesPerRadian, limits.y * degreesPerRadian);
    }
    result.pushNumber(limits.x);
    result.pushNumber(limits.y);
}

// Each row ties the name scripts call to its function and a help text. A function above becomes
// callable only through a row here, and the help text should change along with the arguments.
const ScriptFunction bodyFunctions[] = {
    {"GetBodyTransform", getBodyTransform, "GetBodyTransform(handle): the body's pose."},
    {"SetBodyTransform", setBodyTransform, "SetBodyTransform(handle, t): moves the body to a pose."},
    {"GetBodyMass", getBodyMass, "GetBodyMass(handle): the body's mass in kg (0 for a static body)."},
    {"IsBodyDynamic", isBodyDynamic, "IsBodyDynamic(handle): whether the body moves."},
    {"SetBodyDynamic", setBodyDynamic, "SetBodyDynamic(handle, dynamic): makes the body movable or static."},
    {"SetBodyVelocity", setBodyVelocity, "SetBodyVelocity(handle, velocity): sets the body's linear velocity."},
    {"GetBodyShapes", getBodyShapes, "GetBodyShapes(handle): a table of the body's shapes."},
    {"IsBodyBroken", isBodyBroken, "IsBodyBroken(handle): whether any of the body's shapes is broken."},
    {"IsBodyDebris", isBodyDebris, "IsBodyDebris(handle): whether the body is a small loose piece."},
    {"GetBodyBounds", getBodyBounds, "GetBodyBounds(handle): the body's world box, min and max."},
    {"IsBodyJointedToStatic", isBodyJointedToStatic,
     "IsBodyJointedToStatic(handle): whether joints connect the body to a static one."},
    {"IsShapeDynamic", isShapeDynamic, "IsShapeDynamic(handle): whether the shape's body moves."},
    {"IsShapeBroken", isShapeBroken, "IsShapeBroken(handle): whether voxels of the shape were destroyed."},
    {"GetShapeLocalTransform", getShapeLocalTransform,
     "GetShapeLocalTransform(handle): the shape's pose in its body's frame."},
    {"SetShapeLocalTransform", setShapeLocalTransform,
     "SetShapeLocalTransform(handle, t): places the shape in its body's frame."},
    {"GetShapeWorldTransform", getShapeWorldTransform,
     "GetShapeWorldTransform(handle): the shape's pose in the world."},
    {"SetShapeWorldTransform", setShapeWorldTransform,
     "SetShapeWorldTransform(handle, t): places the shape at a world pose."},
    {"GetShapeBody", getShapeBody, "GetShapeBody(handle): the body the shape belongs to."},
    {"SetShapeEmissiveScale", setShapeEmissiveScale,
     "SetShapeEmissiveScale(handle, scale): scales the glow of the shape's emissive voxels."},
    {"GetShapeBounds", getShapeBounds, "GetShapeBounds(handle): the shape's world box, min and max."},
    {"GetJointsConnectedToShape", getJointsConnectedToShape,
     "GetJointsConnectedToShape(handle): a table of the joints attached to the shape."},
    {"GetOtherJointShape", getOtherJointShape, "GetOtherJointShape(joint, shape): the joint's shape at the other end."},
    {"GetJointType", getJointType,
     "GetJointType(handle): the joint's kind: 1 ball, 2 hinge, 3 prismatic, 4 rope (0 for none)."},
    {"IsJointBroken", isJointBroken, "IsJointBroken(handle): whether the joint no longer connects its shapes; true for one that never attached."},
    {"SetJointMotor", setJointMotor, "SetJointMotor(handle, speed, strength): drives a hinge or prismatic joint."},
    {"GetJointMovement", getJointMovement,
     "GetJointMovement(handle): the hinge's angle or the prismatic joint's travel."},
    {"GetJointLimits", getJointLimits, "GetJointLimits(handle): the joint's lower and upper limit."},
};

} // namespace

void addBodyFunctions(ScriptFunctionSet& set)
{
    // The functions and their table have internal linkage, so this call is how the rest of the
    // program gets at them.
    set.add(bodyFunctions);
}
