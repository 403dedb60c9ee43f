/*
 * Turns mouse, keys and the poses handed in by the level into one view pose per update. update
 * runs the function of the current mode, which writes pose, and finishPose then adds shake, blends
 * from the pose kept by setMode, derives levelPose and lets a pending override replace the result.
 * Each mode keeps its own state between updates, such as the chase position or the map's centre.
 * previousMode names the last mode whose blend finished, so it still tells where a running blend
 * came from. Player poses and vehicle targets must be set before the update that is to use them.
 */
#include "game/Camera.h"

#include "core/data/Registry.h"
#include "core/geometry/TAabb.h"
#include "core/geometry/TPlane.h"
#include "game/Game.h"
#include "voxel/QueryFilter.h"
#include "game/Scene.h"
#include "gameplay/Vehicle.h"
#include "platform/Input.h"
#include "render/RenderView.h"
#include "render/Renderer.h"
#include "script/Hud.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float Pi = 3.14159265f;
constexpr float HalfPi = 1.5707964f;

TVec3 transformed(const TTransform& t, const TVec3& local)
{
    return t.position + rotated(t.rotation, local);
}

bool isBetween(CameraMode a, CameraMode b, CameraMode x, CameraMode y)
{
    return (a == x && b == y) || (a == y && b == x);
}

// The fixed step, never 0 so that rates per step stay finite.
float stepLength()
{
    return g_game->step() > 0.0f ? g_game->step() : 0.0166667f;
}

// The mouse turn and look-up of the vehicle views, radians.
void vehicleLook(const Input& input, float& turn, float& lookUp)
{
    // Radians per mouse unit: a sensitivity of 100 gives about 0.002, so 100 units turn the view
    // by 0.2.
    const float s = float(g_game->options().sensitivity) * 2.0000001e-5f;
    lookUp = -float(input.getMouseDy()) * s;
    if (g_game->options().invert != 0)
        lookUp = -lookUp;
    turn = float(input.getMouseDx()) * s;
}

// The tangent of half the view angle between the centre ray and another ray: √(1 / cos² − 1). The
// cosine is kept within 1e-6 .. 1, so rounding or a degenerate view never gives NaN or infinity, and the
// tangent stays above 0 so that the map's height limit divides by a positive number.
float halfAngleTangent(const TVec3& centre, const TVec3& edge)
{
    // The dot product is the cosine only for rays of unit length. At 45° it is 0.7071, and √(1 /
    // 0.5 − 1) gives a tangent of 1.
    float c = dot(centre, edge);
    // Written as a negation so that NaN, which fails every comparison, is replaced as well.
    if (!(c >= 1e-6f))
        c = 1e-6f;
    if (c > 1.0f)
        c = 1.0f;
    return std::max(std::sqrt(std::max(1.0f / (c * c) - 1.0f, 0.0f)), 1e-6f);
}

// The first three numbers of "game.map.focus"; missing ones, and any that is not finite, count as 0.
TVec3 readMapFocus()
{
    if (!g_game->registry())
        return TVec3();
    const TString text = g_game->registry()->getString("game.map.focus");
    float v[3] = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        const float f = text.token(i).toFloat();
        v[i] = std::isfinite(f) ? f : 0.0f;
    }
    return TVec3(v[0], v[1], v[2]);
}

} // namespace

void Camera::setMode(CameraMode m, bool blendIn)
{
    // previousMode is left alone here; finishPose moves it on when the blend ends.
    mode = m;
    if (m == CameraMode::VehicleChase) {
        if (previousMode == CameraMode::VehicleFirstPerson)
            chaseHeight = 0.3f;
        // The view looks along local -z, so +z is behind it. With a smooth distance of 10 and a
        // height of 0.3 the chase starts 10 back and 3 up. From other modes the old chase position
        // stays.
        if (previousMode == CameraMode::FirstPerson || previousMode == CameraMode::VehicleFirstPerson)
            chasePosition = transformed(pose, TVec3(0.0f, chaseHeight * chaseSmoothDistance, chaseSmoothDistance));
    } else if (m == CameraMode::VehicleFirstPerson) {
        insidePitch = 0.0f;
        insideYaw = 0.0f;
    } else if (m == CameraMode::Map) {
        mapHeight = 50.0f;
        // The offset is in the camera's own frame, not the world's; updateMap then pulls this
        // position to its place above the centre.
        mapPosition = transformed(pose, TVec3(0.0f, 50.0f, 20.0f));
    }
    // Keeps the pose as it stands, even in the middle of another blend, so the new blend starts
    // without a jump.
    previousPose = pose;
    blend = blendIn ? 0.0f : 1.0f;
}

void Camera::update(float dt, const Input& input)
{
    // While this is 0 the current mode is recorded, which gives finishPose a mode to return to
    // before an override has stored one.
    if (mReplacedMode == 0)
        mReplacedMode = int32_t(mode);
    // Yaw turns about the world's vertical and pitch about the camera's own x axis, so no roll
    // builds up. Built before the mode functions change the angles, so a mouse turn shows one
    // update later.
    const TQuat r = quatProduct(quatAxisAngle(g_axisY, yaw), quatAxisAngle(g_axisX, pitch));
    switch (mode) {
    case CameraMode::Orbit: updateOrbit(input, r); break;
    case CameraMode::Fly: updateFly(input, r); break;
    case CameraMode::FirstPerson: pose = playerPose; break;
    case CameraMode::VehicleFirstPerson: updateVehicleInside(dt, input); break;
    case CameraMode::VehicleChase: updateVehicleChase(dt, input); break;
    case CameraMode::Map: updateMap(dt, input); break;
    // pose still holds the last override here; finishPose either takes a new one or ends the
    // scripted view.
    case CameraMode::Scripted: break;
    }
    finishPose(dt);
}

void Camera::updateOrbit(const Input& input, const TQuat& r)
{
    const double dx = input.getMouseDx(), dy = input.getMouseDy();
    if (input.isMouseDown(3)) {
        yaw = float(double(yaw) - dx * 0.004);
        pitch = float(double(pitch) - dy * 0.004);
    }
    // One wheel step changes the distance by a fifth: 10 becomes 8. Five steps at once would give
    // 0, which the lower bound catches; from 0 no further zoom could lead out again.
    orbitDistance = std::clamp(orbitDistance * (1.0f - float(input.getMouseWheel()) * 0.2f), 0.001f, 500.0f);
    if (input.isMouseDown(2)) {
        // Panning scales with distance, so the scene follows the mouse alike near and far: 0.01
        // units per mouse unit at a distance of 10.
        const float k = orbitDistance * 0.001f;
        TVec3 up, right;
        r.axis(up, 1);
        r.axis(right, 0);
        orbitCentre += up * (float(dy) * k) - right * (float(dx) * k);
    }
    pose = TTransform(orbitCentre + rotated(r, TVec3(0.0f, 0.0f, orbitDistance)), r);
}

void Camera::updateFly(const Input& input, const TQuat& r)
{
    if (input.isMouseDown(1)) {
        yaw = float(double(yaw) - double(input.getMouseDx()) * 0.002);
        pitch = float(double(pitch) - double(input.getMouseDy()) * 0.002);
    }
    // Units per update, not per second; dt plays no part in this mode.
    const float speed = input.isKeyDown(KeyCode::AnyShift) ? 0.1f : 0.025f;
    struct FlyKey { int arrow; int letter; TVec3 direction; };
    static const FlyKey keys[] = {
        {KeyCode::Up, 'w', TVec3(0.0f, 0.0f, -1.0f)},
        {KeyCode::Down, 's', TVec3(0.0f, 0.0f, 1.0f)},
        {KeyCode::Left, 'a', TVec3(-1.0f, 0.0f, 0.0f)},
        {KeyCode::Right, 'd', TVec3(1.0f, 0.0f, 0.0f)},
    };
    // An arrow and its letter held together count once, while two different directions add up.
    for (const FlyKey& key : keys) {
        if (input.isKeyDown(key.arrow) || input.isKeyDown(key.letter))
            flyPosition += rotated(r, key.direction) * speed;
    }
    // The keys move flyPosition and the pose closes 15% of the gap each update, which softens
    // starts and stops.
    pose.position += (flyPosition - pose.position) * 0.15f;
    TVec3 wanted, current;
    r.axis(wanted, 2);
    pose.rotation.axis(current, 2);
    // The farther the view is from the wanted direction, the larger the share turned per update:
    // 0.25 when nearly aligned, 0.75 at 60° apart.
    quatSlerp(pose.rotation, pose.rotation, r, 1.0f - dot(wanted, current) + 0.25f, true);
}

void Camera::updateVehicleInside(float dt, const Input& input)
{
    float turn, lookUp;
    vehicleLook(input, turn, lookUp);
    const Vehicle* vehicle = g_game->scene() ? g_game->scene()->vehicleDriven() : nullptr;
    if (vehicle) {
        const TVec3 seat = transformed(vehicle->transform(), vehicle->driverPoint());
        const TVec3 toSeat = seat - insidePose.position;
        TVec3 pull = toSeat;
        // A leash: however fast the vehicle moves, the eye trails the seat by at most 0.1 before
        // the spring below acts.
        if (length(toSeat) > 0.1f) {
            const TVec3 direction = normalize(toSeat);
            insidePose.position = seat - direction * 0.1f;
            pull = direction * 0.1f;
        }
        // Spring and damping in one step. A constant pull of 0.1 settles at a velocity of 4, since
        // (1 + 4) × 0.8 = 4. It runs while paused too; only the mouse look stops.
        insideVelocity = (pull * 10.0f + insideVelocity) * 0.8f;
        insidePose.position += insideVelocity * dt;
        if (!g_game->paused()) {
            insideYaw -= turn;
            insidePitch = std::clamp(insidePitch + lookUp, -1.4f, 1.4f);
            TTransform look(insidePose.position, TQuat());
            // Aims at a point one unit ahead of the seat in the vehicle's frame, so the eye's lag
            // also tilts the view slightly. The user's yaw and pitch are added on top.
            look.lookAt(transformed(vehicle->transform(), vehicle->driverPoint() + TVec3(0.0f, 0.0f, -1.0f)));
            insidePose.rotation = quatProduct(look.rotation,
                                          quatProduct(quatAxisAngle(g_axisY, insideYaw), quatAxisAngle(g_axisX, insidePitch)));
        }
    }
    pose = insidePose;
    // Comes after pose is written, because setMode takes both the start of the blend and the chase
    // position from it.
    if (input.getMouseWheel() < 0)
        setMode(CameraMode::VehicleChase, true);
}

void Camera::updateVehicleChase(float dt, const Input& input)
{
    float turn, lookUp;
    vehicleLook(input, turn, lookUp);
    const float step = stepLength();
    // Carries the target forward by half the time since the last fixed step, at most half a step.
    // With a 1/60 s step and 1/120 s accumulated, that is 1/240 s of travel.
    const TVec3 target =
        vehicleTarget + vehicleVelocity * (std::clamp(g_game->accumulator() / step, 0.0f, 1.0f) * step * 0.5f);
    const Vehicle* vehicle = g_game->scene() ? g_game->scene()->vehicleDriven() : nullptr;

    if (!g_game->paused()) {
        // Ten percent per wheel step, so from the nearest distance of 5 a single step in gives 4.5
        // and enters the seat view.
        chaseDistance *= 1.0f - float(input.getMouseWheel()) * 0.1f;
        if (chaseDistance < 5.0f) {
            // Zoomed in past the nearest chase distance: the seat view takes over from the next update.
            mode = CameraMode::VehicleFirstPerson;
            insidePitch = 0.0f;
            insideYaw = 0.0f;
            // Taken before the code below moves pose, so the blend starts from the pose the last
            // update left.
            previousPose = pose;
            blend = 0.0f;
        }
    }
    chaseDistance = std::clamp(chaseDistance, 5.0f, 20.0f);
    const float vehicleSize = vehicle ? vehicle->size() : 0.0f;
    // Long vehicles push the camera back: size 6 or less leaves the distance alone, size 16 makes
    // it 1.5 times as long. Half of the remaining gap closes per update.
    chaseSmoothDistance +=
        ((std::max(vehicleSize - 6.0f, 0.0f) * 0.05f + 1.0f) * chaseDistance - chaseSmoothDistance) * 0.5f;
    // Keeps the direction from the target and corrects only the distance, so a vehicle driving off
    // drags the camera after it.
    chasePosition = target + normalize(chasePosition - target) * chaseSmoothDistance;

    const TVec3 behind = vehicle ? transformed(vehicle->transform(), TVec3(0.0f, 5.0f, 15.0f)) : TVec3();
    if (!g_game->paused()) {
        // Full while the mouse turns, then two seconds to run out.
        steerTimer = turn != 0.0f ? 1.0f : std::max(steerTimer - dt * 0.5f, 0.0f);
        // The view swings behind the moving vehicle unless the user has just turned it.
        const float q = std::clamp(length(vehicleVelocity) * 0.05f, 0.0f, 1.0f);
        // Raising to dt / step makes the swing independent of the frame rate. At a speed of 20 or
        // more it is 3% per fixed step, at 10 it is 1.5%, and at rest nothing.
        const float k = (1.0f - steerTimer) * (1.0f - std::pow(1.0f - q * 0.03f, dt / step));
        chasePosition = chasePosition * (1.0f - k) + behind * k;
        chaseHeight = std::clamp(chaseHeight - lookUp, 0.15f, 0.9f);
        // Turn times distance is the length of the arc, so the same mouse movement turns the view
        // by about the same angle at any zoom.
        chasePosition += rotated(pose.rotation, TVec3(-turn * chaseSmoothDistance, 0.0f, 0.0f));
        // Replaces whatever height the swing above gave; chaseHeight is a share of the distance,
        // not a length.
        chasePosition.y = chaseSmoothDistance * chaseHeight + target.y;
        // Moves the camera along with the vehicle, so the angle the user chose holds while the
        // timer runs and fades with it.
        if (steerTimer > 0.0f)
            chasePosition += vehicleVelocity * (dt * steerTimer);
    }
    // The moves above changed the length. 10 out and 3 up measures 10.44, and scaled back to 10 it
    // stands 2.87 high.
    chasePosition = target + normalize(chasePosition - target) * chaseSmoothDistance;
    // Needs the final chasePosition, the end point of its rays.
    updateOutline(dt);
    pose.position = chasePosition;
    pose.lookAt(target);
}

void Camera::updateOutline(float dt)
{
    // Sample points across the vehicle's first shape, each casting a ray toward the camera: the share
    // of blocked rays sets how strongly the vehicle shows through. Without a vehicle, body or shape
    // nothing is hidden.
    Scene* scene = g_game->scene();
    Vehicle* vehicle = scene ? scene->vehicleDriven() : nullptr;
    TArray<Entity*> shapes;
    Shape* first = nullptr;
    if (vehicle && vehicle->body()) {
        TArray<Shape*, 8> bodyShapes;
        vehicle->body()->getShapes(bodyShapes);
        if (!bodyShapes.empty() && bodyShapes[0]->volume)
            first = bodyShapes[0];
    }
    int hits = 0;
    if (first) {
        // Every shape of the vehicle is rejected, or the vehicle would block the rays that start
        // inside it.
        vehicle->collectChildren(shapes, EntityShape, true);
        QueryFilter filter;
        filter.anyMask = ShapeOccluder;
        for (Entity* e : shapes)
            filter.rejectShapes.append(static_cast<Shape*>(e));
        TAabb box;
        first->volume->localBounds(box);
        TTransform world;
        first->worldTransform(world);
        static const float fx[] = {0.1f, 0.5f, 0.9f};
        static const float fy[] = {0.1f, 0.3f, 0.5f, 0.7f, 0.9f};
        static const float fz[] = {0.1f, 0.5f, 0.9f};
        const TVec3 extent = box.max - box.min;
        for (float x : fx)
            for (float y : fy)
                for (float z : fz) {
                    const TVec3 local = box.min + TVec3(extent.x * x, extent.y * y, extent.z * z);
                    const TVec3 point = transformed(world, local);
                    const TVec3 toCamera = chasePosition - point;
                    // The ray ends 2 units short of the camera, so things right beside the camera
                    // do not count as hiding the vehicle.
                    if (scene->raycast(point, normalize(toCamera), length(toCamera) - 2.0f, filter, nullptr,
                                       nullptr, nullptr, nullptr))
                        ++hits;
                }
    }
    // 3 × 5 × 3 points make 45 rays, each worth 1/45. Up to 22 hits give 0, 36 give 0.3 and all 45
    // give 0.5.
    const float wanted = std::clamp(float(hits) * 0.022222223f - 0.5f, 0.0f, 0.5f);
    // Limits the fade to 2 per second, a quarter of a second from nothing to the full 0.5, so
    // single rays flickering do not show.
    const float maxChange = 2.0f * dt;
    outlineAmount += std::clamp(wanted - outlineAmount, -maxChange, maxChange);
    // The amount keeps following the rays even when nothing is drawn. A pending override
    // suppresses the outline, as finishPose is about to replace this view.
    if (!g_game->screenCapture() && outlineAmount > 0.1f && !overridePending && g_game->renderer()) {
        for (Entity* e : shapes)
            g_game->renderer()->outlineShape(static_cast<Shape*>(e), TColor(1.0f, 1.0f, 1.0f, outlineAmount));
    }
}

void Camera::updateMap(float dt, const Input& input)
{
    // An item held on the HUD keeps the mouse and wheel from also moving the map.
    const bool steer = !g_game->paused() && (!g_game->hud() || g_game->hud()->pressedItemId.length() == 0);
    TVec2 boxMin, boxMax;
    const Scene* scene = g_game->scene();
    if (!scene || scene->boundary().vertices.empty()) {
        const TVec2 half = scene ? TVec2(scene->size().x * 0.5f, scene->size().z * 0.5f) : TVec2();
        boxMin = TVec2(-half.x, -half.y);
        boxMax = half;
    } else {
        scene->boundary().getBounds(boxMin, boxMax);
        boxMin = boxMin - TVec2(5.0f, 5.0f);
        boxMax = boxMax + TVec2(5.0f, 5.0f);
    }

    const TViewProjection& view = g_game->worldView();
    const int w = g_game->width(), h = g_game->height();
    TVec3 centre, right, top;
    view.screenRayDirection(centre, TVec2(float(w / 2), float(h / 2)), w, h);
    view.screenRayDirection(right, TVec2(float(w), float(h / 2)), w, h);
    view.screenRayDirection(top, TVec2(float(w / 2), 0.0f), w, h);
    // From height h the view reaches h × tx to each side and h × ty up and down; the limits below
    // rest on this.
    const float tx = halfAngleTangent(centre, right);
    const float ty = halfAngleTangent(centre, top);
    // A factor of 0.5 would fit the view exactly to the tighter side; 0.48 leaves the centre some
    // room. A box of 200 × 200 with tx 1 and ty 0.5625 allows a height of 96, which shows 192
    // across.
    mapMaxHeight = std::min((boxMax.x - boxMin.x) / tx, (boxMax.y - boxMin.y) / ty) * 0.48f;

    const TVec3 focus = readMapFocus();
    // Only a change of value starts a move, so the user can pan away afterwards. Setting 0 0 0
    // moves nothing but lets the same point be asked for again.
    if (focus.x != mapFocus.x || focus.y != mapFocus.y || focus.z != mapFocus.z) {
        mapFocus = focus;
        if (focus.x != 0.0f || focus.y != 0.0f || focus.z != 0.0f) {
            mapFocusFrom = TVec3(mapCentre.x, 0.0f, mapCentre.z);
            mapFocusTo = TVec3(focus.x, 0.0f, focus.z);
            mapFocusBlend = 0.0f;
        }
    }

    const int wheel = input.getMouseWheel();
    if (steer && wheel != 0) {
        const float old = mapHeight;
        // The order of min and max matters: over a small level the maximum may lie below 25, and
        // then the maximum wins.
        mapHeight = std::min(std::max(mapHeight * (1.0f - float(wheel) * 0.1f), 25.0f), mapMaxHeight);
        // Move the centre so that the ground point under the mouse stays under it.
        TVec3 ray;
        view.screenRayDirection(ray, input.getMousePos(), w, h);
        TPlane ground;
        ground.normal = g_axisY;
        float t = 0.0f;
        if (old > 0.0f && ground.intersectRay(pose.position, ray, &t)) {
            // Going from height 50 to 45 gives 0.1: the centre moves a tenth of the way toward the
            // point under the mouse.
            const float k = 1.0f - mapHeight / old;
            mapCentre.x += k * ray.x * t;
            mapCentre.z += k * ray.z * t;
        }
    }

    // Held every frame, not only when the wheel turns: the map opens at 50 m, and over a level smaller
    // than that view the centre's range below would be empty, its upper bound would win, and the level
    // would show small in the lower-right corner instead of filling the view around the player.
    mapHeight = std::max(std::min(std::max(mapHeight, 25.0f), mapMaxHeight), 1.0f);

    // A move to a focus takes half a second, and dragging has no effect until it ends.
    if (mapFocusBlend < 1.0f) {
        mapFocusBlend = std::min(mapFocusBlend + 2.0f * dt, 1.0f);
        // One cosine ease inside another, for a gentle start and end: a quarter of the time covers
        // about 5% of the way, half the time exactly half.
        const float e = (1.0f - std::cos((1.0f - std::cos(mapFocusBlend * Pi)) * HalfPi)) * 0.5f;
        mapCentre = mapFocusFrom * (1.0f - e) + mapFocusTo * e;
    } else if (steer && input.isMouseDown(1)) {
        // The centre moves against the mouse, so the ground seems to be dragged along; the step
        // grows with the height.
        mapCentre.x -= float(input.getMouseDx()) * 0.001f * mapHeight;
        mapCentre.z -= float(input.getMouseDy()) * 0.001f * mapHeight;
    }

    // Keeps the view's edges inside the box: from -100 to 100, with height 50 and tx 1, the centre
    // may lie between -50 and 50.
    mapCentreMin = TVec3(boxMin.x + mapHeight * tx, 0.0f, boxMin.y + mapHeight * ty);
    mapCentreMax = TVec3(boxMax.x - mapHeight * tx, 0.0f, boxMax.y - mapHeight * ty);
    // When the level is smaller than the view the upper bound wins.
    mapCentre.x = std::min(std::max(mapCentre.x, mapCentreMin.x), mapCentreMax.x);
    mapCentre.z = std::min(std::max(mapCentre.z, mapCentreMin.z), mapCentreMax.z);

    const TVec3 target = mapCentre + TVec3(0.0f, mapHeight, 0.0f);
    // A damped spring. At rest with a gap of 10 and dt and step both 1/60 s, the velocity rises to
    // 300, is damped to 120 and moves the camera by 2.
    mapVelocity += (target - mapPosition) * (1800.0f * dt);
    mapVelocity *= std::pow(0.4f, dt / stepLength());
    mapPosition += mapVelocity * dt;
    // Looks straight down, with the world's -z toward the top of the screen.
    pose = TTransform(mapPosition, quatAxisAngle(g_axisX, -HalfPi));
}

void Camera::finishPose(float dt)
{
    if (shakeTime > 0.0f) {
        // Squaring the time left makes the swing die away smoothly. Strength 1 gives at most 0.05
        // radians with one second left and 0.0125 with half a second. The three rates differ so
        // that the axes do not swing in step.
        const float s = shakeTime * shakeTime;
        const float a = s * shakeStrength * 0.05f;
        const TQuat shake = quatProduct(quatProduct(quatAxisAngle(g_axisX, std::sin(s * 30.0f) * a),
                                            quatAxisAngle(g_axisY, std::sin(s * 18.0f) * a)),
                                    quatAxisAngle(g_axisZ, std::sin(s * 26.0f) * a));
        pose.rotation = quatProduct(pose.rotation, shake);
        shakeTime = std::max(shakeTime - dt, 0.0f);
    }

    // previousMode changes only after the blend, since the rates below and mapBlend need to know
    // the mode being left.
    if (blend >= 1.0f) {
        previousMode = mode;
    } else {
        if (snap)
            blend = 1.0f;
        const bool vehicleViews = isBetween(mode, previousMode, CameraMode::VehicleFirstPerson, CameraMode::VehicleChase);
        // Blend per second: half a second normally, two thirds to or from the map, a third between
        // the two vehicle views.
        float rate = 2.0f;
        if (mode == CameraMode::Map || previousMode == CameraMode::Map)
            rate = 1.5f;
        else if (vehicleViews)
            rate = 3.0f;
        blend += dt * rate;
        // Past 1 the cosine would fall back and mix the old pose in again: the last frame lands exactly.
        float e = (1.0f - std::cos(std::min(blend, 1.0f) * Pi)) * 0.5f;
        if (vehicleViews)
            e *= e;
        pose.position = previousPose.position * (1.0f - e) + pose.position * e;
        // The turn can run apart from the move. At e = 0.25 the first-person view has turned only
        // 0.0625 of the way, the map view already 0.5.
        float turnE = e;
        if (mode == CameraMode::FirstPerson)
            turnE = e * e;
        else if (mode == CameraMode::Map)
            turnE = std::sqrt(e);
        quatSlerp(pose.rotation, previousPose.rotation, pose.rotation, turnE, true);
    }

    // Rounding from the products and slerps would build up, as some modes start their next update
    // from this rotation.
    pose.rotation = pose.rotation.normalizedSafe();

    levelPose = pose;
    TVec3 up, right;
    pose.rotation.axis(up, 1);
    pose.rotation.axis(right, 0);
    // Turns about the camera's own right axis until its up meets the world's up, which removes the
    // pitch and keeps the heading. Done before the override below, so a newly pending one does not
    // affect levelPose.
    levelPose.rotation = quatProduct(pose.rotation, quatAxisAngle(g_axisX, signedAngleAroundAxis(up, g_axisY, right)));

    // A snap drops a pending override as well as ending the blend, and holds for one update.
    if (snap)
        overridePending = false;
    snap = false;

    // Applied after shake and blend, so the override is shown exactly as given. It lasts one
    // update and must be set again before each next one to stay scripted.
    if (overridePending) {
        // Without this test a second override in a row would store Scripted itself, and the camera
        // could not return.
        if (mode != CameraMode::Scripted)
            mReplacedMode = int32_t(mode);
        mode = CameraMode::Scripted;
        pose = overridePose;
        overridePending = false;
    } else if (mode == CameraMode::Scripted) {
        // The restored mode's function first runs in the next update. blend is not reset, so the
        // return starts no transition of its own.
        mode = CameraMode(mReplacedMode);
    }
}

void Camera::setPlayerPose(const TTransform& p, const TVec3& velocity)
{
    playerPose = p;
    playerVelocity = velocity;
}

void Camera::setVehicleTarget(const TVec3& point, const TVec3& velocity)
{
    vehicleTarget = point;
    vehicleVelocity = velocity;
}

void Camera::setMapCentre(const TVec3& point)
{
    // updateMap still holds the point to the level's limits and eases the camera there; a focus
    // move in progress overwrites it.
    mapCentre = point;
}

float Camera::addShake(float strength, float time)
{
    // The larger value wins instead of a sum, so many small shakes do not pile up. Strength 0.5
    // for 1 s joined by 0.8 for 0.3 s becomes 0.8 for 1 s.
    shakeStrength = std::max(shakeStrength, strength);
    shakeTime = std::max(shakeTime, time);
    return shakeTime;
}

void Camera::addExplosionShake(const TVec3& point, float factor)
{
    // factor is how much distance weakens the shake. With factor 1 the strength is 0.9 within 1
    // unit, 0.5 at 5 units and 0 from 10 on; with factor 0.5 it never falls below 0.5.
    const float s = 1.0f - std::clamp(0.1f * distance(point, pose.position), 0.1f, 1.0f) * factor;
    shakeStrength = s;
    if (s > 0.0f)
        shakeTime = 1.0f;
}

float Camera::mapBlend() const
{
    // Rises while the map opens and falls while it closes, because previousMode remains Map until
    // that blend is over.
    if (mode == CameraMode::Map)
        return blend;
    if (previousMode == CameraMode::Map)
        return 1.0f - blend;
    return 0.0f;
}

RenderCamera Camera::renderCamera() const
{
    RenderCamera view;
    view.mapBlend = mapBlend();
    // Meaningful after update, which sets Scripted only when it has taken an override.
    view.scripted = mode == CameraMode::Scripted;
    view.firstPerson = mode == CameraMode::FirstPerson;
    view.vehicleChase = mode == CameraMode::VehicleChase;
    view.chaseSmoothDistance = chaseSmoothDistance;
    return view;
}

bool cameraPathClear(const TVec3& to, const TVec3& from, float& distanceOut)
{
    const TVec3 path = to - from;
    distanceOut = length(path);
    const Scene* scene = g_game->scene();
    if (!scene)
        return true;
    const TVec3 direction = normalize(path);
    QueryFilter filter;
    filter.anyMask = ShapeOccluder;
    // The bodies of the driven vehicle never count as obstacles.
    if (scene->vehicleDriven()) {
        TArray<Entity*> bodies;
        scene->vehicleDriven()->collectChildren(bodies, EntityBody, true);
        for (Entity* e : bodies)
            filter.rejectBodies.append(static_cast<Body*>(e));
    }
    float hit = 0.0f;
    // Starts 0.5 along the path so that things close around the start do not block it. The length
    // is not shortened, so a path of 4 is swept from 0.5 to 4.5.
    if (scene->sphereCast(0.1f, from + direction * 0.5f, direction, distanceOut, filter, &hit, nullptr, nullptr,
                          nullptr, nullptr)) {
        distanceOut = hit;
        return false;
    }
    return true;
}
