/*
 * Runs the level's gameplay rules: lights tagged as security cameras, tagged explosives and bombs,
 * and the shapes, screens and vehicles the player uses. Each update goes through the cameras, then
 * the explosives, then the bombs, and last the screens. The first three gather their entities into
 * the one list mTagged, which takeTurn cuts to a frame's share, so these passes must run one after
 * another and never nest. Fuses and explosion sizes live in the entities' tags; what the player
 * notices goes out through registry keys, lights, sounds and explosions. fireTimers and usedShape
 * keep plain pointers to shapes, so forgetEntity has to hear of a shape while it still exists.
 */
#include "gameplay/LevelRules.h"

#include "audio/SoundManager.h"
#include "core/data/Registry.h"
#include "core/math/TColor.h"
#include "core/math/TViewProjection.h"
#include "core/system/Print.h"
#include "core/text/TString.h"
#include "voxel/QueryFilter.h"
#include "gameplay/FireSystem.h"
#include "gameplay/GameplayWorld.h"
#include "gameplay/Light.h"
#include "gameplay/PathRecorder.h"
#include "gameplay/Player.h"
#include "gameplay/Screen.h"
#include "gameplay/Vehicle.h"
#include "collision/CollisionContext.h"
#include "collision/ConvexPairQuery.h"
#include "collision/ConvexQueryResult.h"
#include "collision/ConvexShapeDesc.h"
#include "physics/PhysicsWorld.h"
#include "render/Renderer.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <algorithm>
#include <cmath>

namespace {

TVec3 cameraSightDirection(int index)
{
    // 64 fixed directions around the player, the same every frame and every run: points on a spiral over
    // the unit sphere (the golden-angle spiral spreads them evenly).
    const float t = (float(index) + 0.5f) / 64.0f;
    // The half step in t keeps the points off the poles: y runs from 0.984 at index 0 to -0.984 at
    // index 63.
    const float y = 1.0f - 2.0f * t;
    // The max keeps rounding from handing sqrt a negative number.
    const float r = std::sqrt(std::max(0.0f, 1.0f - y * y));
    const float a = float(index) * 2.39996323f;
    return TVec3(r * std::cos(a), y, r * std::sin(a));
}

// Without a player this is a default TVec3, so callers need no check of their own.
TVec3 playerPosition(const GameplayWorld& world)
{
    const Player* player = world.player();
    return player ? player->pose.transform.position : TVec3();
}

// The extent of the view at unit depth through the window: W and H of the rectangle the corner rays span,
// in camera space. Zero when the frame has no usable projection yet.
void unitDepthExtent(const GameplayWorld& world, float& outWidth, float& outHeight)
{
    outWidth = 0.0f;
    outHeight = 0.0f;
    int w = 0, h = 0;
    TViewProjection worldView;
    world.windowView(w, h, worldView);
    CameraView camera;
    if (w <= 0 || h <= 0 || !world.cameraView(camera))
        return;
    // Three corners and the middle of the window: corners 0 and 1 differ only in x, 0 and 2 only
    // in y, and the middle ray serves as the view axis.
    const TVec2 pixels[4] = {TVec2(0.0f, 0.0f), TVec2(float(w), 0.0f), TVec2(0.0f, float(h)),
                             TVec2(float(w / 2), float(h / 2))};
    TVec3 rays[4];
    for (int i = 0; i < 4; i++)
        worldView.screenRayDirection(rays[i], pixels[i], w, h);
    const TQuat& rotation = camera.pose.rotation;
    TVec3 local[3];
    for (int i = 0; i < 3; i++) {
        // The ray's component along the middle ray. Dividing by it puts the corner on the plane at
        // depth 1, where distances scale linearly with depth.
        const float depth = dot(rays[i], rays[3]);
        // Written as a negation so that a NaN depth is refused too; both extents then stay 0,
        // which focusScreen takes as unknown.
        if (!(depth > 0.0f))
            return;
        rotation.inverseRotate(local[i], rays[i] * (1.0f / depth));
    }
    outWidth = std::fabs(local[1].x - local[0].x);
    outHeight = std::fabs(local[0].y - local[2].y);
}

void focusScreen(GameplayWorld& world, Screen* screen)
{
    float W = 0.0f, H = 0.0f;
    unitDepthExtent(world, W, H);
    // Far enough that the whole screen and a 0.06 m margin are in view.
    float z = 0.0f;
    if (W > 0.0f && std::isfinite(W))
        z = std::max(z, (screen->size.x + 0.06f) / W);
    if (H > 0.0f && std::isfinite(H))
        z = std::max(z, (screen->size.y + 0.06f) / H);
    // Neither extent was usable, so the screen's longer side plus the margin stands in for the
    // distance.
    if (!(z > 0.0f))
        z = std::max(screen->size.x, screen->size.y) + 0.06f;
    TTransform pose;
    screen->getWorldTransform(pose);
    TVec3 offset;
    // The offset runs along the screen's own +Z axis, and the pose keeps the screen's rotation.
    pose.rotation.rotate(offset, TVec3(0.0f, 0.0f, z));
    pose.position += offset;
    world.setScreenViewPose(pose);
    world.useScreen(screen);
    screen->enabled = true;
}

// The toggle comes before the test for sound, so a screen still switches in a game without a sound
// manager.
void switchScreen(GameplayWorld& world, Screen* screen)
{
    SoundManager* sounds = world.sound();
    screen->enabled = !screen->enabled;
    if (!sounds)
        return;
    if (!screen->enabled) {
        sounds->stopScreenSounds();
        sounds->builtIn().screenOffBank.play(playerPosition(world), 1.0f, 1.0f, true);
    } else {
        sounds->builtIn().screenOnBank.play(playerPosition(world), 1.0f, 1.0f, true);
    }
}

// The explosion size a tag value gives: its number, 1 for 0 (or for no number).
float explosionSize(const TString& value)
{
    const float size = LevelRules::tagNumber(value);
    return size == 0.0f ? 1.0f : size;
}

// One security camera as this frame sees it: the light, its world pose and its cone's half-angle.
struct SecurityCamera
{
    // Not owned; valid for the pass over the cameras that filled it in.
    Light* light = nullptr;
    TTransform pose;
    float coneCos = 1.0f;
    float coneSin = 0.0f;
};

// The distance from the point p to the camera's cone, 0 inside it or without collision queries. The
// cone's apex is at +height in its own frame, its base at 0; the light's cone opens from its origin along
// +Z, so the point is mirrored in z (the cone is symmetric about its axis).
float distanceToCone(const CollisionContext* collision, const SecurityCamera& camera, const TVec3& p)
{
    const Light* light = camera.light;
    // Stays 0 when there is no collision context or the query gives no valid, finite distance. The
    // caller then treats the player as inside the cone, and sightingScore still decides whether
    // the camera sees anything.
    float d = 0.0f;
    if (collision) {
        ConvexShapeDesc cone;
        cone.initCone(2, light->reach * camera.coneSin, light->reach);
        ConvexShapeDesc point;
        point.initSphere(0.0f);
        TVec3 local;
        camera.pose.rotation.inverseRotate(local, p - camera.pose.position);
        ConvexPairQuery query;
        query.a = &cone;
        query.b = &point;
        // With a reach of 8, a point 2 m in front of the lamp lands at z = 6, which is 2 below the
        // apex at 8.
        query.bInA.initTranslation(TVec3(local.x, local.y, light->reach - local.z));
        ConvexQueryResult result;
        collision->distance(query, result);
        if ((result.flags & ConvexResultFlags::distanceValid) && std::isfinite(result.distance))
            d = std::max(result.distance, 0.0f);
    }
    return d;
}

// The sight lines: the cone's outline as seen from the view, fading out as the player (d metres from the
// cone) moves away, up to the first surface along each.
void drawSightLines(const GameplayWorld& world, Renderer& renderer, const SecurityCamera& camera, float d)
{
    const TTransform& pose = camera.pose;
    TVec3 f;
    pose.rotation.rotate(f, TVec3(0.0f, 0.0f, 1.0f));
    CameraView view;
    const TVec3 eye = world.cameraView(view) ? view.pose.position : TVec3();
    // What is left of the line from the eye to the lamp after removing its part along the axis f.
    // Crossing it with f gives k, the sideways direction as the viewer sees it, so the two edges
    // form the cone's silhouette.
    TVec3 u = pose.position - eye;
    u = normalize(u - f * dot(u, f));
    const TVec3 k = cross(f, u);
    const TVec3 edges[2] = {f * camera.coneCos - k * camera.coneSin, f * camera.coneCos + k * camera.coneSin};
    QueryFilter filter;
    filter.rejectTransparent = true;
    // The lines start at the lamp, so its own shape could otherwise end them at once.
    if (Shape* own = camera.light->getShape())
        filter.rejectShapes.append(own);
    for (const TVec3& edge : edges) {
        float hit = 100.0f;
        if (!world.raycast(pose.position, edge, 100.0f, filter, &hit, nullptr, nullptr, nullptr))
            hit = 100.0f;
        // The opacity is 1 inside the cone and 0.6 at 4 m. It would reach 0 at 10 m, where the
        // caller stops drawing.
        renderer.debugLine(pose.position, pose.position + edge * hit, TColor(1.0f, 1.0f, 1.0f, 1.0f - 0.1f * d));
    }
}

// The alert follows the distance d from the player's point p: the light brightens, and the alarm loop
// plays, while the player is within 4 m.
void followAlert(SoundManager* sounds, Light* light, const TVec3& p, float d)
{
    if (d >= 4.0f) {
        // The alert flag makes each colour change happen once per crossing of the 4 m limit;
        // without it the colour would halve or double on every call. The factors 2 and 0.5 undo
        // each other exactly.
        if (light->alert) {
            light->color.r *= 0.5f;
            light->color.g *= 0.5f;
            light->color.b *= 0.5f;
            light->alert = false;
        }
    } else {
        if (!light->alert) {
            light->color.r *= 2.0f;
            light->color.g *= 2.0f;
            light->color.b *= 2.0f;
            light->alert = true;
        }
        // Requested again on each call while the player is near, at the player's own point, with a
        // volume from 0.3 inside the cone down to almost 0.1 near 4 m.
        if (sounds)
            sounds->builtIn().alarmLoop.play(p, 0.3f - 0.05f * d, true);
    }
}

// How well the camera sees the player, 0..10: of 64 points around the player's point p, those the light
// reaches and sees unobstructed.
int sightingScore(const GameplayWorld& world, const SecurityCamera& camera, const TVec3& p)
{
    int sightings = 0;
    QueryFilter filter;
    filter.rejectTransparent = true;
    // The rays start at the lamp, inside its own shape: that shape must not hide the player.
    if (Shape* own = camera.light->getShape())
        filter.rejectShapes.append(own);
    for (int i = 0; i < 64; i++) {
        // The points lie on a sphere of 0.9 m around p, so a partly hidden player gives a partial
        // score.
        const TVec3 q = p + cameraSightDirection(i) * 0.9f;
        if (!camera.light->isPointAffected(q))
            continue;
        const float reach = distance(camera.pose.position, q);
        // A point on the lamp itself has no direction; skipping it avoids a division by zero.
        if (!(reach > 0.0f))
            continue;
        const TVec3 direction = (q - camera.pose.position) * (1.0f / reach);
        // The ray ends at the point, so a miss means that nothing stands between the lamp and it.
        if (!world.raycast(camera.pose.position, direction, reach, filter, nullptr, nullptr, nullptr, nullptr))
            sightings++;
    }
    // Each sighting adds 0.2 and the fraction is cut off: 4 points score 0, 25 score 5, and 50 or
    // more score the full 10 that raises the alarm in updateSecurityCameras.
    return int(std::clamp(0.02f * float(sightings), 0.0f, 1.0f) * 10.0f);
}

// A broken camera raises the alarm; one knocked off its mount is disabled for good.
void checkMount(const PhysicsWorld* physics, Registry* registry, Light* light)
{
    Shape* shape = light->getShape();
    if (!shape)
        return;
    if (shape->broken && registry)
        registry->setBool("level.alarm", true);
    Body* body = shape->body();
    // Loose means a dynamic body that no joint ties to something static. Without a physics world
    // this cannot be told, and the camera stays on.
    if (body && body->dynamic && physics && !physics->isJointedToStatic(body)) {
        light->enabled = false;
        // Cleared here because updateSecurityCameras skips disabled lights, so followAlert no
        // longer runs for this one.
        light->alert = false;
        if (registry)
            registry->setBool("level.alarm", true);
    }
}

} // namespace

// Forgets everything tied to the entities of one level, including the pointers to its shapes.
// Fresh Turns also let takeTurn print its message again.
void LevelRules::reset()
{
    cctvHits = 0;
    fireTimers.clear();
    usedShape = nullptr;
    taggedHandled = 0;
    mBombTurns = mExplosiveTurns = mCameraTurns = Turns();
}

// Cuts found down to this frame's share and returns how many frames a full round takes, by which
// callers that count time multiply dt. Ten entities with a limit of 4 give 3 rounds with slices of
// 4, 4 and 2. The slices follow the order of found, so they only cover everything while that order
// holds from frame to frame.
int LevelRules::takeTurn(TArray<Entity*>& found, int limit, Turns& turns, const char* what)
{
    const int n = found.count();
    if (n <= limit) {
        // Everything fits, so the next overflow starts again at the first slice.
        turns.next = 0;
        taggedHandled += n;
        return 1;
    }
    if (!turns.printed)
        printText(TString("More than ") + limit + " " + what + " in the level: the rules take " + limit +
                  " a frame, in turns\n");
    turns.printed = true;
    // A round of frames, each taking its own slice, so that every entity has one turn a round.
    const int rounds = (n + limit - 1) / limit;
    // Rounded up, so the slices cover all n entities; it never exceeds limit, because rounds was
    // rounded up as well.
    const int slice = (n + rounds - 1) / rounds;
    // The remainder is taken again because rounds may have shrunk since next was stored.
    const int first = (turns.next % rounds) * slice;
    const int end = std::min(first + slice, n);
    turns.next = (turns.next + 1) % rounds;
    // The slice goes through mTurn because found is both the source and the result.
    mTurn.clear();
    for (int i = first; i < end; i++)
        mTurn.append(found[i]);
    found.clear();
    for (Entity* e : mTurn)
        found.append(e);
    taggedHandled += end - first;
    return rounds;
}

// Must be called while e is still alive, since its type is read here. Other kinds of entity are
// ignored because only shapes are remembered.
void LevelRules::forgetEntity(Entity* e)
{
    if (!e || e->type != EntityShape)
        return;
    Shape* shape = static_cast<Shape*>(e);
    fireTimers.remove(shape);
    if (usedShape == shape)
        usedShape = nullptr;
}

// Turns infinities and NaN into 0, so that no fuse or explosion size is ever non-finite. A bomb
// whose tag holds such a value counts as run down.
float LevelRules::tagNumber(const TString& value)
{
    const float number = value.toFloat();
    return std::isfinite(number) ? number : 0.0f;
}

// Acts on the shape the player points at. A vehicle takes precedence over screens: one that may be
// driven is entered and usedShape stays as it was, while one tagged "nodrive" only has its shape
// recorded.
void LevelRules::use()
{
    GameplayWorld& world = mWorld;
    Player* player = world.player();
    Shape* target = player ? player->pick.interactShape : nullptr;
    if (!target)
        return;

    if (Vehicle* vehicle = static_cast<Vehicle*>(target->findAncestor(EntityVehicle))) {
        if (!vehicle->hasTag("nodrive")) {
            // Whatever the player holds is let go before the drive begins.
            player->dropGrabbed();
            world.driveVehicle(vehicle);
            vehicle->enter();
            return;
        }
        usedShape = target;
        return;
    }

    usedShape = target;
    TArray<Entity*> screens;
    target->collectChildren(screens, EntityScreen, true);
    // Only the first screen found under the shape counts; the shape is already recorded as used
    // even when that screen is missing or disabled.
    if (screens.count() == 0 || screens[0]->hasTag("disabled"))
        return;
    Screen* screen = static_cast<Screen*>(screens[0]);
    if (screen->interactive)
        focusScreen(world, screen);
    else
        switchScreen(world, screen);
}

void LevelRules::update(float dt)
{
    GameplayWorld& world = mWorld;
    // takeTurn adds to this in each of the three tagged passes, so it has to start from 0 every
    // frame.
    taggedHandled = 0;
    if (PathRecorder* recorder = world.pathRecorder())
        recorder->update(world, dt);
    updateSecurityCameras();
    updateExplosives(dt);
    updateBombs(dt);

    const Player* player = world.player();
    const Shape* interactShape = player ? player->pick.interactShape : nullptr;
    Registry* registry = world.registry();
    for (Entity* e : world.entitiesOfType(EntityScreen)) {
        Screen* screen = static_cast<Screen*>(e);
        Shape* shape = static_cast<Shape*>(screen->findAncestor(EntityShape));
        // The test on shape keeps a screen without a parent shape from matching when the player
        // points at nothing.
        if (shape && shape == interactShape && !screen->hasTag("disabled") && registry) {
            const char* hint = screen->interactive ? "Operate" : screen->enabled ? "Turn off" : "Turn on";
            registry->setString("level.interactinfo", hint);
        }
        if (shape && shape->broken) {
            TTransform pose;
            screen->getWorldTransform(pose);
            if (SoundManager* sounds = world.sound()) {
                sounds->stopScreenSounds();
                sounds->builtIn().sparkBank.play(pose.position, 1.0f, 1.0f, true);
            }
            world.deleteEntity(screen);
            break;  // one broken screen per frame; the list has changed
        }
    }
}

// Counts down the fuses kept in the "bomb" tags and sets off the first bomb that has run out. A
// fuse of 0.01 s at a step of 1/60 s is stored as 0 and explodes on the bomb's next turn, not on
// this one.
void LevelRules::updateBombs(float dt)
{
    TArray<Entity*>& bombs = mTagged;
    bombs.clear();
    mWorld.findEntitiesWithTag("bomb", bombs);
    // In turns, each bomb's fuse counts down the time of a whole round.
    const float elapsed = dt * float(takeTurn(bombs, maxTaggedPerFrame, mBombTurns, "bombs"));
    for (Entity* e : bombs) {
        if (e->type != EntityShape)
            continue;
        Shape* shape = static_cast<Shape*>(e);
        const float t = tagNumber(shape->getTag("bomb"));
        // The sign of the sine changes about every 0.2 s of fuse time, so the shape blinks roughly
        // 2.5 times a second; the rhythm comes from the fuse and needs no timer of its own.
        shape->emissiveScale = std::sin(16.0f * t) > 0.0f ? 1.0f : 0.0f;
        if (t <= 0.0f) {
            const float strength = explosionSize(shape->getTag("bombstrength"));
            // Both tags go before the explosion, so the shape is no longer a bomb when explode
            // runs or when the next frame searches. The strength has to be read before that.
            shape->removeTag("bomb");
            shape->removeTag("bombstrength");
            TTransform pose;
            shape->worldTransform(pose);
            mWorld.explode(pose.position, strength);
            return;  // one bomb per frame
        }
        shape->setTag("bomb", TString::fromFloat(std::max(t - elapsed, 0.0f), 5));
    }
}

// Sets off at most one tagged body or shape per frame. Either explodes when its body was touched
// and carries "impactexplode", or when it is broken; for a tagged body one broken shape is enough.
// A tagged shape can also be cooked until it breaks by fire close to it.
void LevelRules::updateExplosives(float dt)
{
    TArray<Entity*>& explosives = mTagged;
    explosives.clear();
    mWorld.findEntitiesWithTag("explosive", explosives);
    // In turns, each fire timer counts the time of a whole round.
    dt *= float(takeTurn(explosives, maxTaggedPerFrame, mExplosiveTurns, "explosives"));
    for (Entity* e : explosives) {
        float size = 1.0f;
        Body* target = nullptr;
        if (e->type == EntityBody) {
            Body* body = static_cast<Body*>(e);
            if (body->touched.load() && body->hasTag("impactexplode")) {
                // The size is the tag's value, so it must be read before the tag is removed.
                size = explosionSize(body->getTag("explosive"));
                body->removeTag("explosive");
                body->removeTag("impactexplode");
                target = body;
            } else {
                TArray<Shape*, 32> shapes;
                body->getShapes(shapes);
                for (const Shape* s : shapes) {
                    if (s->broken) {
                        size = explosionSize(body->getTag("explosive"));
                        body->removeTag("explosive");
                        target = body;
                        break;
                    }
                }
            }
        } else if (e->type == EntityShape) {
            Shape* shape = static_cast<Shape*>(e);
            Body* body = shape->body();
            if (body && body->touched.load() && body->hasTag("impactexplode")) {
                size = explosionSize(shape->getTag("explosive"));
                shape->removeTag("explosive");
                body->removeTag("impactexplode");
                target = body;
            } else {
                if (const VoxelVolume* volume = shape->volume) {
                    const THashMap<Shape*, float>::Pair* timer = fireTimers.find(shape);
                    const float m = timer ? timer->value : 0.0f;
                    // The search radius grows with the volume: 20 x 20 x 20 voxels give 60 * 0.015
                    // + 0.3 = 1.2.
                    const float radius = float(volume->sizeX + volume->sizeY + volume->sizeZ) * 0.015f + 0.3f;
                    const TVec3 centre = (shape->worldBounds.min + shape->worldBounds.max) * 0.5f;
                    const FireSystem* fires = mWorld.fires();
                    if (fires && fires->anyWithin(centre, radius)) {
                        // The timer gains two seconds per second of fire and loses one per second
                        // without, so about 1.5 s of steady fire breaks the shape, and 1 s of fire
                        // takes 2 s to wear off.
                        if (m + dt > 3.0f) {
                            shape->broken = true;
                            fireTimers.remove(shape);
                        } else {
                            fireTimers.set({shape, m + 2.0f * dt});
                        }
                    } else if (m > 0.0f) {
                        // Timers that run down to 0 are removed, so the map holds only shapes that
                        // are still heated.
                        if (m - dt > 0.0f)
                            fireTimers.set({shape, m - dt});
                        else
                            fireTimers.remove(shape);
                    }
                }
                // Also reached in the same pass by a shape the fire has just broken, which
                // therefore explodes without waiting a frame.
                if (shape->broken) {
                    size = explosionSize(shape->getTag("explosive"));
                    shape->removeTag("explosive");
                    fireTimers.remove(shape);
                    target = body;
                }
            }
        }
        if (target) {
            TVec3 centre;
            // The blast starts at the body's centre of mass, even when the tag sits on one of its
            // shapes.
            target->getWorldCenterOfMass(centre);
            mWorld.explode(centre, size);
            return;  // one explosion per frame
        }
    }
}

void LevelRules::updateSecurityCameras()
{
    GameplayWorld& world = mWorld;
    // The best score among the cameras handled this frame, so it starts from 0 each time.
    cctvHits = 0;
    TVec3 up;
    TVec3 p = playerPosition(world);
    if (const Player* player = world.player()) {
        player->pose.transform.rotation.rotate(up, TVec3(0.0f, 1.0f, 0.0f));
        // Aims one metre up the player's own axis from the position, so the point follows the
        // player's tilt.
        p += up;
    }
    const PhysicsWorld* physics = world.physics();
    const CollisionContext* collision = physics ? physics->collision : nullptr;
    Registry* registry = world.registry();
    Renderer* renderer = world.renderer();

    TArray<Entity*>& cameras = mTagged;
    cameras.clear();
    world.findEntitiesWithTagOfType("cctv", EntityLight, cameras);
    // The number of rounds is not needed, because nothing in this pass counts time.
    takeTurn(cameras, maxCamerasPerFrame, mCameraTurns, "security cameras");
    for (Entity* e : cameras) {
        SecurityCamera camera;
        camera.light = static_cast<Light*>(e);
        if (!camera.light->enabled)
            continue;
        camera.light->getWorldTransform(camera.pose);
        // Held to the range of acos, which would give NaN outside it.
        camera.coneCos = std::clamp(camera.light->cosOuter, -1.0f, 1.0f);
        camera.coneSin = std::sin(std::acos(camera.coneCos));

        const float d = distanceToCone(collision, camera, p);
        if (d < 10.0f && renderer)
            drawSightLines(world, *renderer, camera, d);
        // Has to run before the test below: it updates alert, and only an alerted camera pays for
        // the 64 rays of sightingScore.
        followAlert(world.sound(), camera.light, p, d);
        if (camera.light->alert)
            cctvHits = std::max(cctvHits, sightingScore(world, camera, p));
        checkMount(physics, registry, camera.light);
    }
    if (cctvHits == 10 && registry)
        registry->setBool("level.alarm", true);
}
