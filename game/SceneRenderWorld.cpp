// The Scene as the world the renderer draws: its entity lists, and its lights, screens and water surfaces
// described in the renderer's own terms each frame.
#include "game/Scene.h"

#include "game/Environment.h"
#include "gameplay/Light.h"
#include "gameplay/Screen.h"
#include "gameplay/Vehicle.h"
#include "gameplay/Water.h"

#include <algorithm>

// collectWaters limits its ring count by Water::maxRipples while the renderer goes by maxRings, so
// the two must be equal.
static_assert(Water::maxRipples == RenderWater::maxRings, "the water programs take every live ripple");

namespace {

// Copies the light's state for the frame, except volumeMesh, which points into the light: the
// light must outlive the use of the description.
RenderLight describeLight(const Light& light)
{
    RenderLight out;
    out.enabled = light.enabled;
    out.kind = light.kind;
    light.getWorldTransform(out.world);
    out.color = light.color;
    out.reach = light.reach;
    out.size = light.size;
    out.unshadowed = light.unshadowed;
    out.cosOuter = light.cosOuter;
    out.cosInner = light.cosInner;
    out.fogIterations = light.fogIterations;
    out.fogScale = light.fogScale;
    out.areaHalfExtents = light.areaHalfExtents;
    out.emissiveScale = light.emissiveScale;
    out.volumeBounds = light.volumeBounds;
    out.volumeMesh = &light.volumeMesh;
    out.alert = light.alert;
    const Entity* parent = light.parent;
    // A light attached to a screen also carries that screen's state and picture. The type is
    // checked before the cast, as a parent can be another kind of entity.
    if (parent != nullptr && parent->type == EntityScreen) {
        const Screen& screen = *static_cast<const Screen*>(parent);
        out.onScreen = true;
        out.screenEnabled = screen.enabled;
        // Black (no texture) until the screen has drawn its first picture.
        out.screenPicture = screen.target.isCreated() ? screen.target.getColorTexture(0) : 0;
    }
    return out;
}

// Mixes copied values with pointers to the screen's target, mesh and fade, so the description is
// valid only while the screen exists.
RenderScreen describeScreen(Screen& screen, const Screen* focused)
{
    RenderScreen out;
    screen.getWorldTransform(out.world);
    const TVec2 half = screen.size * 0.5f;
    // The bulge may go either way from the screen's plane, and min and max keep the box ordered. A
    // 2 by 1 screen with a bulge of -0.1 spans z from -0.1 to 0, and x from -1 to 1.
    const TAabb local(TVec3(-half.x, -half.y, std::min(screen.bulge, 0.0f)),
                      TVec3(half.x, half.y, std::max(screen.bulge, 0.0f)));
    local.transformed(out.bounds, out.world);
    out.target = &screen.target;
    out.mesh = &screen.mesh;
    out.resolution[0] = screen.resolution[0];
    out.resolution[1] = screen.resolution[1];
    out.enabled = screen.enabled;
    out.hidden = screen.hasTag("disabled");
    // Compared by address; with no focused screen the pointer is null and this is false.
    out.focused = &screen == focused;
    out.emissive = screen.emissive;
    out.fxRaster = screen.fxRaster;
    out.fxCa = screen.fxCa;
    out.fxNoise = screen.fxNoise;
    out.onFade = &screen.onFade;
    return out;
}

} // namespace

// Hands out the live list, not a copy, so it changes as shapes come and go.
const TArray<Entity*>& Scene::shapeEntities() const
{
    return mEntitiesByType[EntityShape];
}

// Disabled lights are included too, with their enabled flag for the renderer to read.
void Scene::collectLights(TArray<RenderLight>& out) const
{
    for (const Entity* entity : mEntitiesByType[EntityLight])
        out.append(describeLight(*static_cast<const Light*>(entity)));
}

void Scene::collectLightsWithTag(const TString& key, TArray<RenderLight>& out) const
{
    TArray<Entity*> tagged;
    findEntitiesWithTag(key, tagged);
    for (const Entity* entity : tagged) {
        // Any kind of entity can carry the tag, so the type must be checked before the cast.
        if (entity->type == EntityLight)
            out.append(describeLight(*static_cast<const Light*>(entity)));
    }
}

void Scene::collectScreens(TArray<RenderScreen>& out) const
{
    for (Entity* entity : mEntitiesByType[EntityScreen])
        out.append(describeScreen(*static_cast<Screen*>(entity), mFocusedScreen));
}

// Leaves out untouched when no screen has the focus.
bool Scene::focusedScreenView(RenderScreen& out) const
{
    if (mFocusedScreen == nullptr)
        return false;
    out = describeScreen(*mFocusedScreen, mFocusedScreen);
    return true;
}

int Scene::waterCount() const
{
    return mEntitiesByType[EntityWater].count();
}

void Scene::collectWaters(TArray<RenderWater>& out) const
{
    for (const Entity* entity : mEntitiesByType[EntityWater]) {
        const Water& water = *static_cast<const Water*>(entity);
        // The entry is filled in place; the reference is not used past this turn, since the next
        // add may move the array's storage.
        RenderWater& view = out.add();
        view.vertices = &water.vertices;
        view.indices = &water.indices;
        view.bounds = water.bounds;
        // Ripples beyond the limit are left out, which bounds the writes to rings below.
        view.ringCount = std::min(water.ripples.count(), Water::maxRipples);
        for (int i = 0; i < view.ringCount; i++) {
            const WaterRipple& ripple = water.ripples[i];
            // Only x and z are passed on for the place, with strength and age in the other two
            // components.
            view.rings[i] = TVec4(ripple.x, ripple.z, ripple.strength, ripple.age);
        }
        view.wave = water.wave;
        view.ripple = water.ripple;
        view.motion = water.motion;
        view.foam = water.foam;
    }
}

const RenderEnvironment* Scene::environmentView() const
{
    return mEnvironment;
}

// With no driven vehicle the view keeps its default values.
RenderVehicle Scene::drivenVehicleView() const
{
    RenderVehicle view;
    if (mDrivenVehicle != nullptr) {
        view.entity = mDrivenVehicle;
        view.position = mDrivenVehicle->transform().position;
    }
    return view;
}

// The distance is written in either case; the null return alone says that there is no boundary to
// draw.
const TMesh* Scene::boundaryWall(float& distanceToEdge) const
{
    distanceToEdge = mBoundary.distanceToEdge;
    return mBoundary.vertices.count() > 0 ? &mBoundary.mesh : nullptr;
}

const TArray<ParticleSystem*, 8>& Scene::particleSystemList() const
{
    return mParticleSystems;
}

// Only the deepest water at the point ripples, and a point outside all water does nothing.
void Scene::rippleWaterAt(const TVec3& point, float strength)
{
    float depth = 0.0f;
    Water* water = nullptr;
    // Asking for the water matters: with both outputs null queryWaterDepth would stop at the first
    // match without naming it.
    if (queryWaterDepth(point, &depth, &water) && water)
        water->addRipple(point, strength);
}
