// The tools that act while the primary button is held (spray can, extinguisher, blowtorch) and the heat
// the blowtorch leaves in voxels until they burn, melt or catch fire.
#include "gameplay/Player.h"

#include "core/data/Registry.h"
#include "core/math/Random.h"
#include "voxel/QueryFilter.h"
#include "gameplay/FireSystem.h"
#include "gameplay/GameplayWorld.h"
#include "gameplay/ToolSupport.h"
#include "render/ParticleSystem.h"
#include "voxel/Body.h"
#include "voxel/Destruction.h"
#include "voxel/Palette.h"
#include "voxel/Shape.h"

#include <algorithm>
#include <cmath>

namespace {

// Runs the held tools once per step and keeps the heat they leave behind. updateTools moves the
// grab anchor, then picks the spray can, extinguisher or blowtorch, whose methods rely on its test
// that mWorld is set. The blowtorch passes its hits to addHeat, which collects heat per voxel in
// tool.heatedVoxels; updateHeat cools that list and cuts holes or lights fires where a material's
// limit is passed. Fuel lives in the Registry, and one unit burns for one second.
constexpr const char* FuelKey = "game.tool.blowtorch.ammo";


const Particle& sprayRecipe()
{
    // Built on the first call and shared after that, as are the recipes below; spawn gives each
    // particle its own position, velocity and life.
    static const Particle p = particleRecipe(TColor(1.0f, 0.9f, 0.7f, 0.2f), TColor(1.0f, 0.9f, 0.7f, 0.0f), 0.0f, 0.05f, 0.2f,
                                     0.0f, 0.0f, 0.0f);
    return p;
}
const Particle& extinguisherRecipe()
{
    static const Particle p = particleRecipe(TColor(0.9f, 0.9f, 1.0f, 1.0f), TColor(0.4f, 0.4f, 0.5f, 0.0f), 0.0f, 0.2f, 0.45f,
                                     -5.0f, -5.0f, 0.01f);
    return p;
}
const Particle& torchFlameRecipe()
{
    static const Particle p = particleRecipe(TColor(1.0f, 0.6f, 0.3f, 0.5f), TColor(0.4f, 0.0f, 0.0f, 0.0f), 5.0f, 0.05f, 0.25f,
                                     0.0f, 10.0f, 0.05f);
    return p;
}
const Particle& torchCoreRecipe()
{
    static const Particle p = particleRecipe(TColor(0.5f, 0.5f, 1.0f, 1.0f), TColor(1.0f, 0.7f, 0.5f, 0.0f), 10.0f, 0.05f, 0.1f,
                                     0.0f, 0.0f, 0.005f);
    return p;
}
const Particle& torchSmokeRecipe()
{
    static const Particle p = particleRecipe(TColor(1.0f, 1.0f, 1.0f, 0.0f), TColor(0.0f, 0.0f, 0.0f, 1.0f), 0.0f, 0.1f, 0.6f,
                                     0.0f, 2.0f, 0.01f);
    return p;
}
const Particle& torchSparkRecipe()
{
    static const Particle p = particleRecipe(TColor(1.0f, 0.7f, 0.5f, 1.0f), TColor(1.0f, 0.2f, 0.1f, 0.0f), 8.0f, 0.003f,
                                     0.001f, -8.0f, -8.0f, 0.001f);
    return p;
}
const Particle& pilotFlameRecipe()
{
    static const Particle p = particleRecipe(TColor(1.0f, 0.6f, 0.3f, 0.2f), TColor(0.4f, 0.0f, 0.0f, 0.0f), 3.0f, 0.05f, 0.1f,
                                     0.0f, 10.0f, 0.05f);
    return p;
}

// A null system is skipped, so the tools keep painting, heating and using fuel where there are no
// particles.
void spawn(ParticleSystem* system, const Particle& p, const TVec3& position, const TVec3& velocity, float life,
           int tile)
{
    if (system)
        system->spawn(p, position, velocity, life, tile);
}

// Returns randomVector's result by value, so that it can stand inside an expression.
TVec3 rv(float l)
{
    TVec3 out;
    randomVector(out, l);
    return out;
}

// Bends an even random number from 0 to 1 toward 0, as 0.5 becomes 0.125; lives made from it are
// mostly short with a few long ones.
float cube(float u) { return u * u * u; }

} // namespace

void Player::updateTools(float dt)
{
    pose.stepStartVelocity = pose.velocity;
    stepGrabAnchor(dt);
    // Cleared in each step, so the torch's light lasts only while updateBlowtorch sets it again.
    tool.flashIntensity = 0.0f;
    CameraView camera;
    // Held tools rest while a body is carried, a vehicle is driven or the camera is not in first
    // person.
    if (mWorld && !grab.grabbedBody && !mWorld->vehicleDriven() && mWorld->cameraView(camera) &&
        camera.mode == CameraMode::FirstPerson) {
        // This local hides the member tool inside the block; the member's fields would need
        // this->tool here.
        const int tool = getCurrentTool();
        if (tool == PlayerToolSpraycan && controls.primaryDown)
            updateSprayCan();
        else if (tool == PlayerToolExtinguisher && controls.primaryDown)
            updateExtinguisher();
        else if (tool == PlayerToolBlowtorch)
            updateBlowtorch(dt);
    }
    // Outside the test above, so it runs down in a vehicle or another camera mode too.
    vitals.fallDamageCooldown = std::max(vitals.fallDamageCooldown - dt, 0.0f);
}

// The paint and the visible spray are separate: a ray along the view decides where the paint
// lands, while the particles are for show and leave from the hand.
void Player::updateSprayCan()
{
    GameplayWorld& world = *mWorld;
    const TVec3 view = viewDirection(pose.eye);
    QueryFilter occluders;
    occluders.anyMask = ShapeOccluder;
    float d = 0.0f;
    if (world.raycast(pose.eye.position, view, 9.0f, occluders, &d, nullptr, nullptr, nullptr)) {
        // The distance sets the radius and the radius sets the amount, so both change with how far
        // away the surface is.
        const float r = sprayRadius(d);
        world.paintSphere(pose.eye.position + view * d, r, 0, sprayAmount(r));
    }
    TVec3 aim, hand;
    // The hand sits to the right of and below the eye, so the jet leans left and up. It reaches
    // eye height 1.5 ahead of the hand and the middle of the view at 5.
    pose.eye.rotation.rotate(aim, normalize(TVec3(-0.1f, 0.2f, -1.0f)));
    pose.eye.rotation.rotate(hand, TVec3(0.5f, -0.3f, -1.0f));
    for (int i = 0; i < 5; i++) {
        const TVec3 position = pose.eye.position + hand + aim * randomFloat(0.0f, 0.1f);
        // The player's velocity is added so that the spray does not trail behind while walking.
        const TVec3 v = (aim + rv(0.02f)) * randomFloat(4.0f, 8.0f) + pose.velocity;
        // Lives run from 0.05 to 0.15, most of them near the short end.
        spawn(world.particles(GameplayParticles::Fire), sprayRecipe(), position, v, cube(randomFloat(0.0f, 1.0f)) * 0.1f + 0.05f, 0);
    }
    if (SoundManager* sound = world.sound())
        sound->builtIn().sprayLoop.play(pose.transform.position, 1.0f, true);
}

// Casts no ray: the jet's effect comes from the particles themselves, which is why they go into a
// system of their own.
void Player::updateExtinguisher()
{
    GameplayWorld& world = *mWorld;
    TVec3 aim, hand;
    pose.eye.rotation.rotate(aim, normalize(TVec3(-0.1f, 0.2f, -1.0f)));
    pose.eye.rotation.rotate(hand, TVec3(0.5f, -0.3f, -1.0f));
    // The jet's particles put out the fires they reach.
    for (int i = 0; i < 3; i++)
        spawn(world.particles(GameplayParticles::Extinguisher), extinguisherRecipe(), pose.eye.position + hand, (aim + rv(0.1f)) * 15.0f,
              randomFloat(3.0f, 5.0f), 3);
    if (SoundManager* sound = world.sound())
        sound->builtIn().extinguisherLoop.play(pose.transform.position, 1.0f, true);
}

// Has two states. With the button down it burns fuel, heats what the view hits within 3 and sets
// the flash light; with it up the flame fades and a pilot flame is drawn at the tip.
void Player::updateBlowtorch(float dt)
{
    GameplayWorld& world = *mWorld;
    Registry* registry = world.registry();
    SoundManager* sound = world.sound();
    const float fuel = toolRegistryFloat(registry, FuelKey);
    // Without fuel or a registry the tool is lowered and nothing burns. The registry is tested
    // here because the burning branch writes the fuel back through it.
    if (fuel <= 0.0f || !registry) {
        tool.toolLowered = 1.0f;
        return;
    }
    TVec3 offset, aim;
    pose.eye.rotation.rotate(offset, TVec3(0.3f, -0.3f, -0.8f));
    pose.eye.rotation.rotate(aim, normalize(TVec3(-0.1f, 0.2f, -1.0f)));
    const TVec3 nozzle = pose.eye.position + offset;
    const TVec3 pv = pose.velocity;

    if (controls.primaryDown) {
        // Stops at 0, so the last step cannot leave a negative amount.
        registry->setFloat(FuelKey, std::max(fuel - dt, 0.0f));
        for (int i = 0; i < 2; i++)
            spawn(world.particles(GameplayParticles::Fire), torchFlameRecipe(), nozzle + aim * randomFloat(0.0f, 0.1f),
                  (aim + rv(0.1f)) * randomFloat(7.0f, 10.0f) + pv, cube(randomFloat(0.0f, 1.0f)) * 0.25f + 0.0625f, 0);
        spawn(world.particles(GameplayParticles::Fire), torchCoreRecipe(), nozzle + aim * randomFloat(0.0f, 0.1f),
              (aim + rv(0.1f)) * randomFloat(3.0f, 5.0f) + pv, 0.2f, 0);
        spawn(world.particles(GameplayParticles::Smoke), torchSmokeRecipe(), nozzle + aim * randomFloat(0.0f, 0.1f),
              (aim + rv(0.1f)) * 5.0f, randomFloat(0.25f, 0.7f), 0);
        // Loudness follows the flame, up to 2 / 3 at full strength, so the sound swells as the
        // torch warms up.
        if (sound)
            sound->builtIn().blowtorchLoop.play(pose.transform.position, tool.torchFlame / 3.0f, true);
        // Rises by 0.025 a step, so a cold torch needs 80 steps to reach its full 2.0.
        tool.torchFlame += std::clamp(2.0f - tool.torchFlame, -0.025f, 0.025f);

        const TVec3 view = viewDirection(pose.eye);
        QueryFilter occluders;
        occluders.anyMask = ShapeOccluder;
        float d = 0.0f;
        TVec3 n;
        Shape* s = nullptr;
        if (world.raycast(pose.eye.position, view, 3.0f, occluders, &d, &n, &s, nullptr)) {
            const TVec3 h = pose.eye.position + view * d;
            if (sound)
                sound->builtIn().blowtorchHitLoop.play(h, 1.0f, true);
            if (s && s->volume) {
                // The point is moved 0.05 against the normal, into the surface, so it falls in the
                // struck voxel and not in the empty one before it. At full flame each call adds
                // 0.2.
                addHeat(s, h - n * 0.05f, tool.torchFlame * 0.1f);
                world.paintSphere(h, 0.15f, 2, 0.1f);
            }
            for (int i = 0; i < 8; i++) {
                const float t = randomFloat(0.0f, 1.0f);
                // The same t sets speed and life, so fast sparks also last longest: t = 0.5 gives
                // speed 1.5 and life 0.45. normalizeSafe covers the case where the random part
                // cancels the normal.
                spawn(world.particles(GameplayParticles::Spark), torchSparkRecipe(), h, normalizeSafe(n + rv(0.5f)) * (3.0f * t),
                      cube(t) * 2.0f + 0.2f, 4);
            }
            // On a hit the light sits just off the surface, so it shines on what is being burned;
            // otherwise it stays at the nozzle.
            tool.flashPosition = h + n * 0.1f;
            tool.flashColor = TColor(2.0f, 0.5f, 0.3f, 1.0f);
            tool.flashIntensity = 0.1f;
        } else {
            tool.flashPosition = nozzle;
            tool.flashColor = TColor(1.0f, 0.5f, 0.3f, 1.0f);
            tool.flashIntensity = 0.2f;
        }
        return;
    }

    // The button is up: the flame dies down and a small pilot flame burns at the nozzle.
    tool.torchFlame += std::clamp(-tool.torchFlame, -0.01f, 0.01f);
    if (!tool.toolBody || !(dt > 0.0f))
        return;
    TVec3 tip;
    tool.toolPose.rotation.rotate(tip, TVec3(0.15f, 0.1f, -0.75f));
    tip += tool.toolPose.position;
    // On first use there is no earlier tip to compare with; starting from the present one avoids a
    // huge false velocity.
    if (!tool.pilotTipSet) {
        tool.pilotTip = tip;
        tool.pilotTipSet = true;
    }
    if (tool.toolLowered < 0.1f) {
        // Shortens the flame as the tool moves: full life at rest, half when the tip moved 0.1 in
        // the step, none from 0.2 on.
        const float k = std::clamp((0.2f - length(tool.pilotTip - tip)) * 5.0f, 0.0f, 1.0f);
        // The flame takes on the tip's own velocity, plus some scatter and a slight rise.
        const TVec3 v = (tip - tool.pilotTip) * (1.0f / dt) + rv(0.2f) + TVec3(0.0f, 0.5f, 0.0f);
        spawn(world.particles(GameplayParticles::Fire), pilotFlameRecipe(), tip, v, (cube(randomFloat(0.0f, 1.0f)) * 0.3f + 0.1f) * k, 0);
    }
    // Stored even when the tool is too low to show the flame, so the next velocity spans one step.
    tool.pilotTip = tip;
}

// Spreads heat over the 3 x 3 x 3 voxels around a world point. Heat for a voxel already in the
// list is added to its entry, so repeated calls build up until updateHeat acts on it.
void Player::addHeat(Shape* s, const TVec3& worldPoint, float amount)
{
    // An amount that is not finite is refused, since it would stay in the running sums.
    if (!s || !s->volume || !std::isfinite(amount))
        return;
    const VoxelVolume& v = *s->volume;
    if (v.sizeX <= 0 || v.sizeY <= 0 || v.sizeZ <= 0 || !(v.voxelSize > 0.0f))
        return;
    TTransform world;
    s->worldTransform(world);
    TVec3 local;
    world.rotation.inverseRotate(local, worldPoint - world.position);
    // Compared so that a NaN coordinate lands on 0.
    auto cell = [&](float f, int size) {
        const float c = std::floor(f / v.voxelSize);
        // Held to the grid before the conversion to int, so a far-off point cannot overflow. With
        // 10 voxels of 0.1, a coordinate of 1.0 gives 10 and is held to 9.
        return c > 0.0f ? int(std::min(c, float(size - 1))) : 0;
    };
    const int cx = cell(local.x, v.sizeX), cy = cell(local.y, v.sizeY), cz = cell(local.z, v.sizeZ);
    for (int k = -1; k <= 1; k++) {
        for (int j = -1; j <= 1; j++) {
            for (int i = -1; i <= 1; i++) {
                // The share falls with distance: all of amount in the middle, half at the six
                // faces, about 0.29 at the edges and 0.13 at the corners.
                const float a = (1.0f - 0.5f * std::sqrt(float(i * i + j * j + k * k))) * amount;
                // Not held to the grid: at cx = 0 the neighbour is x = -1. updateHeat does not
                // look up voxels for such entries.
                const int x = cx + i, y = cy + j, z = cz + k;
                bool merged = false;
                for (HeatedVoxel& h : tool.heatedVoxels) {
                    if (h.shape == s && h.x == x && h.y == y && h.z == z) {
                        h.heat += a;
                        merged = true;
                        break;
                    }
                }
                if (!merged)
                    tool.heatedVoxels.append(HeatedVoxel{s, x, y, z, a});
            }
        }
    }
}

void Player::updateHeat(float dt)
{
    const PaletteStore* palettes = mWorld ? mWorld->paletteStore() : nullptr;
    if (!palettes)
        return;
    GameplayWorld& level = *mWorld;
    for (int i = 0; i < tool.heatedVoxels.count();) {
        HeatedVoxel& h = tool.heatedVoxels[i];
        // Heat drains at 1 per second, so a voxel reaches its limit only if the torch feeds it
        // faster than that.
        h.heat -= dt;
        const VoxelVolume* v = h.shape ? h.shape->volume : nullptr;
        // The negated comparison also drops a NaN. i stays put after a removal, because another
        // entry may now be in this slot.
        if (!v || !(h.heat >= 0.0f) || h.x > v->sizeX || h.y > v->sizeY || h.z > v->sizeZ) {
            tool.heatedVoxels.removeAt(i, false);
            continue;
        }
        // Advanced before the tests below, so each continue leaves the entry in the list to go on
        // cooling.
        i++;
        if (h.x < 0 || h.y < 0 || h.z < 0 || h.x >= v->sizeX || h.y >= v->sizeY || h.z >= v->sizeZ)
            continue;
        const uint8_t index = v->getVoxel(h.x, h.y, h.z);
        const Palette* palette = v->palette(*palettes);
        Body* body = h.shape->body();
        // Index 0 is an empty voxel, so one that has been cut away is not cut again while its
        // entry cools.
        if (index == 0 || !palette || !body || body->hasTag("unbreakable"))
            continue;
        TTransform world;
        h.shape->worldTransform(world);
        TVec3 centre;
        world.rotation.rotate(centre, TVec3((float(h.x) + 0.5f) * v->voxelSize, (float(h.y) + 0.5f) * v->voxelSize,
                                            (float(h.z) + 0.5f) * v->voxelSize));
        centre += world.position;
        const int kind = palette->materials[index].kind;
        const float heat = h.heat;
        // Serves as both switch and size: below 0 nothing is cut, otherwise it is passed to
        // makeHole after the fixed 0.2.
        float medium = -1.0f;  // no hole
        bool ignite = false;
        // With dt = 1/60 the full flame gains about 0.183 a step at the middle voxel, so wood
        // passes 0.3 on the second step. Metal needs 0.7 and glass 1.5, and neither catches fire.
        if ((kind == MaterialWood || kind == MaterialPlastic) && heat > 0.3f) {
            medium = 0.0f;
            ignite = true;
        } else if (kind == MaterialFoliage && heat > 0.1f) {
            medium = 0.0f;
        } else if ((kind == MaterialMetal && heat > 0.7f) || (kind == MaterialGlass && heat > 1.5f)) {
            medium = 0.3f;
        }
        if (medium < 0.0f)
            continue;
        // The hole cutter moves shapes but deletes none at once, so the list stays valid.
        if (Destruction* destruction = level.levelDestruction())
            destruction->makeHole(body, centre, 0.2f, medium, 0.0f, false, nullptr);
        // Wood and plastic alone set ignite; foliage is cut away without starting a fire here.
        if (FireSystem* fires = ignite ? level.fires() : nullptr)
            fires->ignite(centre);
    }
}
