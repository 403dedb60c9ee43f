// The Scene's per-frame update, fixed step and frame preparation: the order in which the level's entities
// and subsystems run, and the Scene's own work among them (removal queue, flashlight, light flashes,
// projectiles, boundary, glare and the underwater sound).
#include "game/Scene.h"

#include "audio/SoundManager.h"
#include "core/data/Registry.h"
#include "core/math/Random.h"
#include "core/math/TMat4.h"
#include "core/math/TQuat.h"
#include "core/system/Print.h"
#include "game/Camera.h"
#include "game/Environment.h"
#include "game/Game.h"
#include "voxel/QueryFilter.h"
#include "gameplay/Enemy.h"
#include "gameplay/FireSystem.h"
#include "gameplay/LevelRules.h"
#include "gameplay/Light.h"
#include "gameplay/NavigationVolume.h"
#include "gameplay/Player.h"
#include "gameplay/Screen.h"
#include "gameplay/Trigger.h"
#include "gameplay/Vehicle.h"
#include "gameplay/Water.h"
#include "physics/Joint.h"
#include "physics/PhysicsWorld.h"
#include "platform/Device.h"
#include "platform/Input.h"
#include "render/Particle.h"
#include "render/ParticleSystem.h"
#include "render/Renderer.h"
#include "script/Script.h"
#include "voxel/Body.h"
#include "voxel/Destruction.h"
#include "voxel/Material.h"
#include "voxel/PaletteStore.h"
#include "voxel/Shape.h"

#include <algorithm>
#include <cmath>

namespace {

// Calls visit for every entity listed in list as the walk begins that is still listed at its turn. A
// removal moves the last entry into the gap and a new entity goes to the end, so the walk follows the
// handles taken at its start rather than places: an entity is looked for at its old place first and
// searched for only when removals moved it; one removed before its turn is passed over.
template <class Visit>
void walkListed(TArray<Entity*>& list, Visit visit)
{
    TArray<uint32_t, 64> handles;
    handles.reserve(list.count());
    for (Entity* e : list)
        handles.append(e->handle);
    for (int i = 0; i < handles.count(); i++) {
        Entity* found = nullptr;
        if (i < list.count() && list[i]->handle == handles[i]) {
            found = list[i];
        } else {
            for (Entity* e : list) {
                if (e->handle == handles[i]) {
                    found = e;
                    break;
                }
            }
        }
        if (found)
            visit(found);
    }
}

constexpr int KeyF = 102;

// Projectile kinds.
constexpr int ProjectileGun = 0;
constexpr int ProjectileShotgun = 1;
constexpr int ProjectileRocket = 2;
constexpr int ProjectileFallingRocket = 4;
constexpr int ProjectileHostile = 5;
// World hits of projectiles only see shapes that collide.
constexpr int ProjectileHitMask = ShapeCollide;
constexpr int SmokePuffCount = 32;

constexpr float GlareStepPerFrame = 0.15f;

float clamp01(float v)
{
    return std::clamp(v, 0.0f, 1.0f);
}

// Moves current toward target by at most step.
float approach(float current, float target, float step)
{
    if (current < target)
        return std::min(current + step, target);
    return std::max(current - step, target);
}

// The clip-space position of p is on screen: in front of the camera and inside -1..1 on x and y.
bool projectsOnScreen(const TMat4& viewProjection, const TVec3& p)
{
    const TVec4 clip = viewProjection * TVec4(p.x, p.y, p.z, 1.0f);
    if (!(clip.w > 0.0f))
        return false;
    const float x = clip.x / clip.w;
    const float y = clip.y / clip.w;
    return x > -1.0f && x < 1.0f && y > -1.0f && y < 1.0f;
}

// The ray meets a shape closer than maxDistance. A ray of no length (the eye at or inside the source)
// meets nothing.
bool occluded(const Scene& scene, const TVec3& origin, const TVec3& direction, float maxDistance,
              const QueryFilter& filter)
{
    if (!(maxDistance > 0.0f))
        return false;
    float hit = 0.0f;
    return scene.raycast(origin, direction, maxDistance, filter, &hit, nullptr, nullptr, nullptr) && hit < maxDistance;
}

// A bullet, pellet or hostile shot hit shape at point: push the body, cut a hole sized by the tool's
// damage and how far the shot flew, and puff smoke.
void hitByBullet(Scene& scene, const Projectile& p, const TVec3& point, Shape* shape)
{
    const TVec3 impulse = normalize(p.velocity) * 2000.0f;
    Body* body = shape->body();
    if (body && body->dynamic)
        body->applyImpulse(point, impulse, 10.0f, true);

    float soft = 0.0f, medium = 0.0f;
    if (p.kind == ProjectileHostile) {
        soft = 1.5f;
        medium = 1.1f;
    } else if (p.kind == ProjectileGun) {
        // Damage levels come from scripts and saves: one that is not a number counts as 0 (toolRegistryFloat).
        const float damage = toolRegistryFloat(scene.registry(), "game.tool.gun.damage");
        const float size = 0.35f + 0.2f * clamp01((damage - 1.0f) * 0.5f);
        const float range = 40.0f + 60.0f * clamp01((damage - 40.0f) / 60.0f);
        if (range > p.travelled) {
            soft = size + 0.1f;
            medium = size;
        }
        const int set = shape->soundMaterial();
        if (set >= 0 && set < SoundManager::soundSetCount)
            g_game->soundManager()->builtIn().hitBanks[set][1].play(point, 0.5f, 1.0f, true);
    } else if (p.kind == ProjectileShotgun) {
        const float damage = toolRegistryFloat(scene.registry(), "game.tool.shotgun.damage");
        const float spread = 3.0f + 2.0f * clamp01((damage - 3.0f) * 0.5f);
        const float range = 20.0f + 40.0f * clamp01((damage - 20.0f) * 0.025f);
        const float falloff = clamp01(1.0f - p.travelled / range);
        medium = falloff * spread * 0.2f;
        soft = falloff * 0.3f + medium;
    }
    if (!(soft > 0.0f))
        return;

    TArray<Body*> debris;
    scene.makeHole(point, soft, medium, 0.0f, &debris);
    for (Body* piece : debris)
        piece->applyImpulse(point, impulse * 0.5f, 10.0f, true);

    Particle smoke;
    smoke.startColor = TColor(0.5f, 0.4f, 0.3f, 0.1f);
    smoke.endColor = smoke.startColor;
    smoke.radiusStart = 0.2f * soft;
    smoke.radiusEnd = smoke.radiusStart;
    smoke.flags[0] = smoke.flags[1] = 1;
    smoke.tile = -1;  // any tile of the atlas
    for (int n = 0; n < SmokePuffCount; n++) {
        TVec3 offset;
        randomVector(offset, 0.2f);
        smoke.position = point + offset;
        randomVector(smoke.velocity, 2.0f);
        smoke.lifetime = randomFloat(0.5f, 1.0f);
        scene.particles(GameplayParticles::Smoke)->spawn(smoke);
    }
}

// The nearest water surface the segment crosses splashes with strength.
void splashWater(Scene& scene, const TVec3& from, const TVec3& direction, float length, float strength)
{
    TVec3 point;
    Water* water = nullptr;
    if (scene.raycastWater(from, direction, length, nullptr, &point, &water))
        water->splash(point, strength);
}

// The view-projection of the frame's world camera.
TMat4 frameViewProjection()
{
    TMat4 viewProjection;
    g_game->worldView().projection.multiply(viewProjection, g_game->worldView().view);
    return viewProjection;
}

// Each glaring light that is on screen and in sight of the camera gets a glare sprite that eases in and
// out, and lifts the frame's lens glare.
void updateLightGlare(Scene& scene, const TTransform& camera)
{
    Renderer* renderer = g_game->renderer();
    const TMat4 viewProjection = frameViewProjection();
    QueryFilter filter;
    filter.rejectTransparent = true;
    for (Entity* e : scene.entitiesOfType(EntityLight)) {
        Light* light = static_cast<Light*>(e);
        if (!(light->glare > 0.0f))
            continue;
        TTransform world;
        light->getWorldTransform(world);
        float target = 0.0f;
        float lens = 0.0f;
        if (light->enabled && projectsOnScreen(viewProjection, world.position)) {
            target = light->getDirectionFactor(camera.position) * light->glare * light->brightnessFactor;
            const float G = distance(world.position, camera.position);
            if (target > 0.0f)
                target *= 1.0f - clamp01((G - 25.0f) * 0.04f);
            if (target > 0.0f) {
                // From just beyond the light towards the eye; an eye within half a metre of the light has
                // nothing in between.
                const TVec3 toCamera = normalize(camera.position - world.position);
                if (occluded(scene, world.position + toCamera * 0.5f, toCamera, G - 0.5f, filter))
                    target = 0.0f;
                else
                    lens = (1.0f - clamp01((G - 1.0f) * 0.11111111f)) * target;
            }
        }
        light->glareVisibility = approach(light->glareVisibility, target, GlareStepPerFrame);
        if (!(light->glareVisibility > 0.0f))
            continue;
        // The sprite is the light's colour scaled to a brightest channel of 1, halfway to white. A black
        // light has no hue to scale: its sprite is plain grey rather than NaN.
        const TColor& c = light->color;
        const float m = std::max(c.r, std::max(c.g, c.b));
        const float scale = m > 0.0f ? 1.0f / m : 0.0f;
        RenderSprite sprite;
        sprite.texture = &renderer->glareTexture;
        sprite.transform = TTransform(world.position, camera.rotation);
        sprite.color = TColor((c.r * scale + 1.0f) * 0.5f, (c.g * scale + 1.0f) * 0.5f, (c.b * scale + 1.0f) * 0.5f,
                              light->glareVisibility);
        sprite.width = sprite.height = std::max(20.0f * light->glareVisibility, 1.0f);
        renderer->requestSprite(sprite);
        renderer->flashTarget = std::max(renderer->flashTarget, lens);
    }
}

// The sun glares while its direction is on screen and nothing stands within 500 m along it.
void updateSunGlare(Scene& scene, const TTransform& camera)
{
    Environment* environment = scene.environment();
    if (!(environment->sunBrightness > 0.0f && environment->sunGlare > 0.0f))
        return;
    Renderer* renderer = g_game->renderer();
    const TVec3 direction = normalize(environment->sunDir);
    const TVec3 point = camera.position + direction * 10.0f;
    float target = 0.0f;
    if (projectsOnScreen(frameViewProjection(), point)) {
        QueryFilter filter;
        filter.rejectTransparent = true;
        if (!occluded(scene, camera.position, direction, 500.0f, filter))
            target = environment->sunGlare;
    }
    environment->currentSunGlare = approach(environment->currentSunGlare, target, GlareStepPerFrame);
    const float current = environment->currentSunGlare;
    if (!(current > 0.0f))
        return;
    RenderSprite sprite;
    sprite.texture = &renderer->glareTexture;
    sprite.transform = TTransform(point, TQuat());
    sprite.transform.lookAt(camera.position);
    sprite.color = TColor(1.0f, 0.95f, 0.9f, current * environment->sunBrightness / 3.0f);
    sprite.width = sprite.height = 20.0f * current;
    renderer->requestSprite(sprite);
    renderer->flashTarget = std::max(renderer->flashTarget, current * 0.5f);
}

// A movement key as the one upper-case letter scripts show; "" for a key that is not a letter.
TString keyLetter(int code)
{
    return code >= 'a' && code <= 'z' ? TString(char(code - 'a' + 'A')) : TString();
}

// The text before the first ";", without surrounding blanks.
TString descriptionHead(const TString& text)
{
    const int cut = text.find(";", 0, true);
    TString head = cut >= 0 ? text.substr(0, cut) : text;
    head.trim();
    return head;
}

TVec3 boxCentre(const TAabb& box)
{
    return (box.min + box.max) * 0.5f;
}

// Where the use key would act: the vehicle's driver seat, the body or the shape that carries the tag.
TVec3 interactPoint(const Player& player)
{
    const Shape* shape = player.pick.interactShape;
    if (const Entity* e = shape->findAncestor(EntityVehicle)) {
        const Vehicle* vehicle = static_cast<const Vehicle*>(e);
        TVec3 seat;
        vehicle->transform().rotation.rotate(seat, vehicle->driverPoint());
        return vehicle->transform().position + seat;
    }
    const Body* body = shape->body();
    if (player.pick.interactTagOnBody && body)
        return body->hasTag("valuable") ? boxCentre(body->bounds) : body->transform.position;
    return boxCentre(shape->worldBounds);
}

} // namespace

void Scene::beginScriptRun()
{
    mScriptWalks++;
}

void Scene::endScriptRun()
{
    mScriptWalks--;
    if (mScriptWalks > 0)
        return;
    for (int i = 0; i < mDeferredDeletions.count(); i++) {
        if (Entity* e = findEntityByHandle(int(mDeferredDeletions[i])))
            delete e;
    }
    mDeferredDeletions.clear();
}

template <class Visit>
void Scene::walkScripted(TArray<Entity*>& list, Visit visit)
{
    beginScriptRun();
    walkListed(list, visit);
    endScriptRun();
}

void Scene::deleteEntity(Entity* e)
{
    if (!e)
        return;
    if (mScriptWalks > 0)
        mDeferredDeletions.append(e->handle);
    else
        delete e;
}

void Scene::update(float dt, Input& input)
{
    deleteQueuedBodies();
    // The sprites decoded since the last frame: drawn from this one.
    uploadDecodedImages(false);

    for (Entity* e : mEntitiesByType[EntityBody]) {
        Body* body = static_cast<Body*>(e);
        body->previousTransform = body->transform;
    }

    mLevelRules->update(dt);

    if (mFlashlight) {
        if (input.isKeyPressed(KeyF)) {
            mFlashlight->enabled = !mFlashlight->enabled;
            TAudioBank& click = mFlashlight->enabled ? g_game->soundManager()->builtIn().clickDownBank
                                                    : g_game->soundManager()->builtIn().clickUpBank;
            click.play(g_game->player()->pose.transform.position, 1.0f, 1.0f, true);
        }
        if (mDrivenVehicle || g_game->mapOpen())
            mFlashlight->enabled = false;
        if (const Camera* camera = g_game->camera()) {
            // The lamp is held low and to the right, shining along the view.
            TQuat halfTurn;
            quatFromAxisAngle(halfTurn, g_axisY, 3.14159265f);
            TQuat r;
            camera->pose.rotation.multiply(r, halfTurn);
            TVec3 offset;
            r.rotate(offset, TVec3(0.4f, -0.4f, 0.0f));
            mFlashlight->transform.position = camera->pose.position + offset;
            TQuat eased;
            quatSlerp(eased, mFlashlight->transform.rotation, r, 0.2f, true);
            mFlashlight->transform.rotation = eased;
        }
    }

    mFireSystem->update(dt);

    // A flash that has run out takes the last flash into its place, which is looked at next.
    for (int i = 0; i < mLightFlashes.count();) {
        LightFlash& flash = mLightFlashes[i];
        if (flash.age > flash.duration) {
            mLightFlashes.removeAt(i, false);
            continue;
        }
        const float k = clamp01(1.0f - flash.age / flash.duration);
        if (k > 0.0f) {
            const float k2 = k * k;
            const TColor color(k2 * flash.color.x, k2 * flash.color.y, k2 * flash.color.z, flash.color.w);
            g_game->renderer()->addPointLight(flash.position, color, flash.size, flash.size, flash.range, flash.fog);
        }
        flash.age += dt;
        i++;
    }

    walkListed(mEntitiesByType[EntityLight], [this](Entity* e) { static_cast<Light*>(e)->update(*this); });
    walkListed(mEntitiesByType[EntityVehicle], [&](Entity* e) { static_cast<Vehicle*>(e)->handleInput(dt, input); });
    walkScripted(mEntitiesByType[EntityScreen], [&](Entity* e) {
        if (!e->hasTag("disabled"))
            static_cast<Screen*>(e)->tick(*this, dt, input);
    });
    if (mEnvironment->ambience.length() > 0)
        g_game->soundManager()->playAmbience(mEnvironment->ambience, mEnvironment->ambienceVolume, true);
    walkListed(mEntitiesByType[EntityTrigger], [this](Entity* e) { static_cast<Trigger*>(e)->updateSound(*this); });
    walkScripted(mEntitiesByType[EntityScript], [&](Entity* e) { static_cast<Script*>(e)->tick(dt, input); });

    mLevelRules->usedShape = nullptr;
    mUpdateCount++;
}

// Moves every projectile by one step, or ends it where it hits. The projectile that takes a removed
// one's place is next looked at on the following step. Once the step has resolved maxLevelHitsPerStep
// hits of the level's shots, the level's shots left stay where they are until the next step: each hit
// cuts a hole and spawns smoke, and a level may shoot thousands at the ground every tick.
void Scene::stepProjectiles(float dt)
{
    Scene& scene = *this;
    TArray<Projectile>& projectiles = mProjectiles;
    Player* player = g_game->player();
    for (int i = 0; i < projectiles.count(); i++) {
        Projectile& p = projectiles[i];
        const bool byLevel = p.byLevel;
        if (byLevel && mLevelHitsThisStep >= maxLevelHitsPerStep) {
            if (!mHitCapPrinted)
                printText(TString("More than ") + maxLevelHitsPerStep +
                          " hits of the level's shots in one step: the later shots wait for the next steps\n");
            mHitCapPrinted = true;
            continue;
        }
        p.velocity.y -= (p.kind == ProjectileFallingRocket ? 10.0f : 2.0f) * dt;
        const TVec3 s = p.velocity * dt;
        const float L = length(s);
        const TVec3 d = normalize(s);  // (0, 0, 1) for a projectile at rest

        if (p.kind == ProjectileHostile) {
            // Two boxes of half-size 0.3: one standing on the feet, one hanging from the top.
            const TVec3 half(0.3f, 0.3f, 0.3f);
            const TVec3 lower = player->pose.transform.position + TVec3(0.0f, 0.3f, 0.0f);
            const TVec3 upper = player->upperPoint() - TVec3(0.0f, 0.3f, 0.0f);
            TAabb box(lower - half, lower + half);
            box.includeBox(TAabb(upper - half, upper + half));
            float entry = 0.0f;
            if (box.rayOverlap(p.position, d, &entry, nullptr) && entry > 0.0f && entry < L)
                player->damage(0.2f);
        }

        QueryFilter filter;
        filter.anyMask = ProjectileHitMask;
        float hitDistance = 0.0f;
        Shape* hitShape = nullptr;
        bool removed = false;
        if (scene.raycast(p.position, d, L, filter, &hitDistance, nullptr, &hitShape, nullptr)) {
            if (p.kind == ProjectileRocket || p.kind == ProjectileFallingRocket) {
                const float damage = toolRegistryFloat(scene.registry(), "game.tool.rocket.damage");
                scene.explode(p.position, 1.2f + 0.6f * std::fmax((damage - 3.0f) * 0.5f, 0.0f));
            } else {
                hitByBullet(scene, p, p.position + d * hitDistance, hitShape);
            }
            if (byLevel)
                mLevelHitsThisStep++;
            removed = true;
        } else {
            const TColor white(1.0f, 1.0f, 1.0f, 1.0f);
            g_game->renderer()->drawLine(p.position, p.position + s, white, white, true);
            const TVec3 from = p.position;
            p.position += s;
            p.travelled += L;
            if (p.kind == ProjectileRocket)
                g_game->renderer()->addPointLight(p.position, TColor(2.0f, 1.5f, 1.0f, 1.0f), 0.3f, 0.3f, 4.0f, 0.0f);
            removed = p.travelled > p.range;
            if (p.kind == ProjectileGun || p.kind == ProjectileShotgun)
                splashWater(scene, from, d, L, p.kind == ProjectileShotgun ? 1.0f : 0.5f);
        }
        if (removed) {
            if (byLevel)
                mLevelProjectiles--;
            projectiles.removeAt(i, false);
        }
    }
}

void Scene::step(float dt)
{
    startStepBudgets();
    mLevelRules->step(dt);
    walkListed(mEntitiesByType[EntityEnemy], [](Entity* e) { static_cast<Enemy*>(e)->update(); });
    walkListed(mEntitiesByType[EntityWater], [&](Entity* e) { static_cast<Water*>(e)->update(dt); });
    walkListed(mEntitiesByType[EntityVehicle], [&](Entity* e) { static_cast<Vehicle*>(e)->update(dt); });

    mPhysicsWorld->step(dt);
    playPhysicsEvents();

    stepProjectiles(dt);

    walkListed(mEntitiesByType[EntityJoint], [](Entity* e) { static_cast<Joint*>(e)->updateRope(); });
    playPhysicsEvents();
    const ParticleStep particleStep{this, g_game->threadPool(), g_game->frameCount()};
    for (ParticleSystem* system : mParticleSystems)
        system->update(dt, particleStep);

    keepPlayerInBoundary(dt);

    walkScripted(mEntitiesByType[EntityScreen], [&](Entity* e) {
        if (!e->hasTag("disabled"))
            static_cast<Screen*>(e)->update(dt);
    });
    walkScripted(mEntitiesByType[EntityScript], [&](Entity* e) { static_cast<Script*>(e)->update(dt); });
}

void Scene::playPhysicsEvents()
{
    SoundManager* sounds = g_game ? g_game->soundManager() : nullptr;
    TArray<PhysicsSoundEvent>& events = mPhysicsWorld->events.sounds;
    for (int i = 0; sounds && i < events.count(); i++) {
        const PhysicsSoundEvent& e = events[i];
        switch (e.kind) {
        case PhysicsSoundKind::ContactHit:
            sounds->builtIn().hitBanks[SoundManager::getSoundMaterial(e.materialKind)][e.sizeClass].play(
                e.point, e.volume, e.pitch, true);
            break;
        case PhysicsSoundKind::ContactSlide:
            sounds->builtIn().slideLoops[SoundManager::getSoundMaterial(e.materialKind)][e.sizeClass].play(
                e.point, e.volume, true);
            break;
        case PhysicsSoundKind::JointSqueak:
            sounds->builtIn().squeakLoops[e.soundSet].play(e.point, e.volume, true);
            break;
        case PhysicsSoundKind::RopeSnap:
            sounds->builtIn().ropeBreakBank.play(e.point, e.volume, e.pitch, true);
            break;
        }
    }
    events.clear();
}

void Scene::keepPlayerInBoundary(float dt)
{
    (void)dt;
    if (mBoundary.vertices.count() < 3)
        return;
    Body* body = nullptr;
    if (mDrivenVehicle) {
        body = mDrivenVehicle->body();
        if (!body)
            return;
    }
    TVec3& position = body ? body->transform.position : g_game->player()->pose.transform.position;
    TVec3& velocity = body ? body->velocity : g_game->player()->pose.velocity;
    mBoundary.keepInside(position, velocity);
}

void Scene::addChangedBox(const TAabb& box)
{
    mChangedBoxes.append(box);
}

void Scene::initScripts()
{
    walkScripted(mEntitiesByType[EntityScript], [](Entity* e) { static_cast<Script*>(e)->init(); });
}

void Scene::quickloadScripts()
{
    walkScripted(mEntitiesByType[EntityScript], [](Entity* e) { static_cast<Script*>(e)->quickload(); });
}

void Scene::prepareFrame()
{
    g_game->paletteStore()->upload();
    // The billboards face this frame's camera; a scene without a GL renderer builds the arrays only.
    ParticleView particleView;
    if (const Camera* camera = g_game->camera()) {
        particleView.position = camera->pose.position;
        particleView.rotation = camera->pose.rotation;
        particleView.uprightRotation = camera->levelPose.rotation;
    }
    const bool uploadParticles = g_game->renderer() && g_game->renderer()->context;
    for (ParticleSystem* system : mParticleSystems)
        system->buildMesh(particleView, uploadParticles);
    updateChangedRegions();
    if (mDrawNavigation && mNavigationVolume)
        mNavigationVolume->draw(*this);
    if (!g_game->paused()) {
        walkScripted(mEntitiesByType[EntityScreen], [this](Entity* e) {
            if (!e->hasTag("disabled"))
                static_cast<Screen*>(e)->draw(*this);
        });
    }

    const Camera* camera = g_game->camera();
    if (camera) {
        updateLightGlare(*this, camera->pose);
        updateSunGlare(*this, camera->pose);
    }

    // The camera is under water when any water holds its position; the player keeps the flag.
    Player* player = g_game->player();
    const bool underwater = camera && queryWaterDepth(camera->pose.position, nullptr, nullptr);
    SoundManager* sound = g_game->soundManager();
    if (underwater != player->water.underwater)
        sound->builtIn().splashBanks[0].play(player->pose.transform.position, 1.0f, 1.0f, true);
    player->water.underwater = underwater;
    if (underwater)
        sound->builtIn().underwaterLoop.play(player->pose.transform.position, 1.0f, true);
}

void Scene::publishRegistryState()
{
    Registry& r = *g_game->registry();
    const Player& player = *g_game->player();
    if (const Device* device = g_game->device()) {
        r.setString("game.input.up", keyLetter(device->keyForward));
        r.setString("game.input.down", keyLetter(device->keyBack));
        r.setString("game.input.left", keyLetter(device->keyLeft));
        r.setString("game.input.right", keyLetter(device->keyRight));
    }
    r.setFloat("game.player.health", player.vitals.health);

    const Shape* pick = player.pick.pickShape;
    const Body* pickBody = pick ? pick->body() : nullptr;
    r.setBool("game.player.picking", pick != nullptr);
    r.setBool("game.player.grabbing", player.grab.grabbedBody != nullptr);
    r.setBool("game.player.throwing", player.grab.throwing);
    r.setBool("game.player.pickvehicle", pick && pick->findAncestor(EntityVehicle));
    r.setBool("game.player.cangrab", player.pick.canGrab);
    r.setBool("game.player.picktarget", pickBody && pickBody->hasTag("target"));
    r.setBool("game.player.canusetool", player.tool.canUseTool);

    const Shape* interact = player.pick.interactShape;
    r.setBool("game.player.caninteract", interact != nullptr);
    r.setBool("game.player.caninteractvehicle", interact && interact->findAncestor(EntityVehicle));
    if (interact) {
        const TVec3 point = interactPoint(player);
        r.setFloat("game.player.caninteract.x", point.x);
        r.setFloat("game.player.caninteract.y", point.y);
        r.setFloat("game.player.caninteract.z", point.z);
    }

    TString description;
    if (pick) {
        const auto* own = mDescriptions.find(const_cast<Shape*>(pick));
        const auto* ofBody = pickBody ? mDescriptions.find(const_cast<Body*>(pickBody)) : nullptr;
        if (own && own->value.length() > 0)
            description = descriptionHead(own->value);
        else if (ofBody)
            description = descriptionHead(ofBody->value);
    }
    r.setString("game.player.pickdesc", description);

    mIdleTimer += g_game->frameTime();
    if (lengthSquared(player.controls.moveInput) > 0.0f || lengthSquared(player.controls.lookInput) > 0.0f)
        mIdleTimer = 0.0f;
    r.setBool("game.player.idling", mIdleTimer > 0.8f);

    r.setBool("game.player.usevehicle", mDrivenVehicle != nullptr);
    r.setBool("game.player.usescreen", mFocusedScreen != nullptr);
    r.setBool("game.paused", g_game->paused());
    r.setFloat("game.vehicle.health", mDrivenVehicle ? mDrivenVehicle->health() : 0.0f);
    r.setBool("game.deploy", true);
    r.setString("game.levelid", g_game->missionId());
    r.setString("game.levelpath", g_game->levelPath());
    r.setBool("game.canquickload", mCanQuickLoad);
    r.setInt("game.cctv.hits", mLevelRules->cctvHits);
    r.setBool("game.map.enabled", g_game->mapOpen());
    r.setFloat("game.map.fade", g_game->camera() ? g_game->camera()->mapBlend() : 0.0f);
}
