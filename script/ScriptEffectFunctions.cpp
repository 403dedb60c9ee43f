// The script functions that make things happen besides entities: sounds, loops and music, particles of
// four ready-made kinds, fires, explosions and shots, outlines and highlights, and sprites.
#include "script/ScriptFunctions.h"

#include "audio/SoundManager.h"
#include "audio/TAudioBank.h"
#include "audio/TAudioLoop.h"
#include "core/files/FileSystem.h"
#include "core/math/Random.h"
#include "game/Camera.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "gameplay/FireSystem.h"
#include "graphics/TTexture.h"
#include "render/Particle.h"
#include "render/ParticleSystem.h"
#include "render/Renderer.h"
#include "lua/TLuaArgs.h"
#include "lua/TLuaResult.h"
#include "script/ScriptArguments.h"
#include "script/ScriptCore.h"
#include "script/ScriptResource.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"

#include <algorithm>
#include <cmath>

namespace {

// Scripts play sounds up to ten times the level's own loudness; louder only clips.
constexpr float maxScriptVolume = 10.0f;
// Script explosions are at least this large, and at most Scene::maxExplosionSize.
constexpr float minExplosionSize = 0.5f;

Renderer* renderer()
{
    return g_game ? g_game->renderer() : nullptr;
}

TVec3 cameraPosition()
{
    return g_game && g_game->camera() ? g_game->camera()->pose.position : TVec3();
}

// The name without any ".ogg": the sound manager adds the extension (and the numbered variants).
TString soundName(const TString& name)
{
    return name.replace(".ogg", "", true);
}

// ---- Sounds

void loadSound(void* owner, TLuaArgs& args, TLuaResult& result)
{
    result.pushInt(hostOf(owner).loadResource(soundName(args.getString(0)), ScriptResource::Sound));
}

void loadLoop(void* owner, TLuaArgs& args, TLuaResult& result)
{
    result.pushInt(hostOf(owner).loadResource(soundName(args.getString(0)), ScriptResource::Loop));
}

// The optional arguments of PlaySound and PlayLoop, chosen by how many the call passed.
struct SoundPlacement
{
    TVec3 position;
    float volume = 1.0f;
    bool tracked = true;
};

bool readPlacement(const TLuaArgs& args, SoundPlacement& out)
{
    out.position = args.count > 1 ? vecArgument(args, 1) : cameraPosition();
    out.volume = args.count >= 3 ? SoundManager::clampVolume(args.getNumber(2), maxScriptVolume) : 1.0f;
    out.tracked = args.count >= 4 ? args.getBool(3) : true;
    return isFinite(out.position);
}

void playSound(void* owner, TLuaArgs& args, TLuaResult&)
{
    TLuaState::chargeSteps(args.L, playCallSteps);
    auto* bank = static_cast<TAudioBank*>(hostOf(owner).getResource(args.getInt(0), ScriptResource::Sound));
    SoundPlacement placement;
    if (bank && readPlacement(args, placement) && g_game->soundManager()->admitScriptPlay())
        bank->play(placement.position, placement.volume, 1.0f, placement.tracked);
}

void playLoop(void* owner, TLuaArgs& args, TLuaResult&)
{
    TLuaState::chargeSteps(args.L, playCallSteps);
    auto* loop = static_cast<TAudioLoop*>(hostOf(owner).getResource(args.getInt(0), ScriptResource::Loop));
    SoundPlacement placement;
    if (loop && readPlacement(args, placement) && g_game->soundManager()->admitScriptPlay())
        loop->play(placement.position, placement.volume, placement.tracked);
}

// The path is below the data folder; the sound manager refuses one that would leave it. The request is
// carried out once a frame: a loop alternating two tracks opens no file per call.
void playMusic(void*, TLuaArgs& args, TLuaResult&)
{
    TLuaState::chargeSteps(args.L, playCallSteps);
    SoundManager* sounds = g_game ? g_game->soundManager() : nullptr;
    if (sounds && sounds->admitScriptPlay())
        sounds->requestMusic(args.getString(0));
}

void stopMusic(void*, TLuaArgs& args, TLuaResult&)
{
    TLuaState::chargeSteps(args.L, playCallSteps);
    if (g_game && g_game->soundManager())
        g_game->soundManager()->requestMusic(TString());
}

void getLastSound(void*, TLuaArgs&, TLuaResult& result)
{
    SoundManager* sounds = g_game ? g_game->soundManager() : nullptr;
    result.pushNumber(sounds ? sounds->lastLoudestVolume() : 0.0f);
    pushVec(result, sounds ? sounds->lastLoudestPosition() : TVec3());
}

// ---- Particles, fire, explosions, shots

// One particle of a preset. Numbers that are not finite are refused: a particle with a NaN lifetime
// would never expire and would hold one of the system's slots for good.
void spawnParticle(void*, TLuaArgs& args, TLuaResult&)
{
    Scene* level = gameScene();
    const TString type = args.getString(0);
    const TVec3 position = vecArgument(args, 1);
    const TVec3 velocity = vecArgument(args, 2);
    const float r = args.getNumber(3);
    const float lifetime = args.getNumber(4);
    if (!level || !isFinite(position) || !isFinite(velocity) || !std::isfinite(r) || !std::isfinite(lifetime))
        return;
    Particle p;
    p.flags[0] = 1;
    p.flags[1] = 1;
    ParticleSystem* system = nullptr;
    int tile = 0;
    if (type == "smoke" || type == "darksmoke") {
        system = level->particles(GameplayParticles::Smoke);
        const float shade = type == "smoke" ? 1.0f : 0.0f;
        p.startColor = TColor(shade, shade, shade, 1.0f);
        p.endColor = p.startColor;
        p.radiusStart = 0.5f * r;
        p.radiusEnd = r;
        p.gravityStart = 0.0f;
        p.gravityEnd = -1.0f;
        p.dragStart = p.dragEnd = 0.001f;
    } else if (type == "fire") {
        system = level->particles(GameplayParticles::Fire);
        p.startColor = TColor(1.0f, 0.9f, 0.8f, 1.0f);
        p.endColor = TColor(1.0f, 0.2f, 0.1f, 0.0f);
        p.emissiveStart = 10.0f;
        p.emissiveEnd = 0.0f;
        p.radiusStart = 0.1f * r;
        p.radiusEnd = r;
        p.gravityStart = 0.0f;
        p.gravityEnd = 1.0f;
        p.dragStart = p.dragEnd = 0.001f;
    } else if (type == "water") {
        system = level->particles(GameplayParticles::Water);
        p.startColor = TColor(1.0f, 1.0f, 1.0f, 1.0f);
        p.endColor = TColor(0.4f, 0.4f, 0.6f, 0.0f);
        p.radiusStart = r;
        p.radiusEnd = 2.0f * r;
        p.gravityStart = 0.0f;
        p.gravityEnd = -10.0f;
        p.dragStart = p.dragEnd = 0.0001f;
        tile = randomInt(0, 2);
    }
    if (system && level->takeScriptParticle())
        system->spawn(p, position, velocity, lifetime, tile);
}

void explosion(void*, TLuaArgs& args, TLuaResult&)
{
    const TVec3 position = vecArgument(args, 0);
    const float size = args.getNumber(1);
    if (gameScene() && isFinite(position) && std::isfinite(size))
        gameScene()->explode(position, std::clamp(size, minExplosionSize, Scene::maxExplosionSize));
}

void spawnFire(void*, TLuaArgs& args, TLuaResult&)
{
    const TVec3 position = vecArgument(args, 0);
    if (gameScene() && gameScene()->fires() && isFinite(position))
        gameScene()->fires()->ignite(position);
}

// The fires still burning: a doused fire is at the end of its life and stays in the list only until the
// fire system's next update, so it is not counted.
void getFireCount(void*, TLuaArgs&, TLuaResult& result)
{
    int32_t burning = 0;
    if (gameScene() && gameScene()->fires()) {
        for (const Fire& fire : gameScene()->fires()->fires) {
            if (fire.age < fire.lifetime)
                burning++;
        }
    }
    result.pushInt(burning);
}

// Type 1 is a rocket (kind 2); any other type the hostile shot (kind 5).
void shoot(void*, TLuaArgs& args, TLuaResult&)
{
    const TVec3 origin = vecArgument(args, 0);
    const TVec3 direction = vecArgument(args, 1);
    if (gameScene() && isFinite(origin) && isFinite(direction))
        gameScene()->addLevelProjectile(origin, direction, args.getInt(2) == 1 ? 2 : 5);
}

// ---- Outlines, highlights, sprites

// Exactly two arguments: white at that alpha; otherwise arguments 1 to 4, each 0 when missing.
TColor outlineColor(const TLuaArgs& args)
{
    if (args.count == 2)
        return TColor(1.0f, 1.0f, 1.0f, args.getNumber(1));
    return TColor(args.getNumber(1), args.getNumber(2), args.getNumber(3), args.getNumber(4));
}

void drawBodyOutline(void* owner, TLuaArgs& args, TLuaResult&)
{
    Body* body = bodyArgument(owner, args, 0);
    if (!body || !renderer())
        return;
    const TColor color = outlineColor(args);
    TArray<Shape*, 16> shapes;
    body->getShapes(shapes);
    for (Shape* shape : shapes)
        renderer()->outlineShape(shape, color);
}

void drawShapeOutline(void* owner, TLuaArgs& args, TLuaResult&)
{
    Shape* shape = shapeArgument(owner, args, 0);
    if (shape && renderer())
        renderer()->outlineShape(shape, outlineColor(args));
}

void drawBodyHighlight(void* owner, TLuaArgs& args, TLuaResult&)
{
    Body* body = bodyArgument(owner, args, 0);
    const float amount = args.getNumber(1);
    if (!body || !renderer() || !std::isfinite(amount))
        return;
    TArray<Shape*, 16> shapes;
    body->getShapes(shapes);
    for (Shape* shape : shapes)
        renderer()->highlightShape(shape, amount);
}

void loadSprite(void* owner, TLuaArgs& args, TLuaResult& result)
{
    ScriptCore& host = hostOf(owner);
    const TString path = host.resolvePath(args.getString(0));
    // A name that would leave the data folder resolves to nothing and gets no sprite. One file is one
    // handle however the script spells its path.
    result.pushInt(path.length() > 0 ? host.loadResource(foldPath(path), ScriptResource::Sprite) : 0);
}

// The renderer draws and empties its sprite list only in frames that draw the level: outside the play
// state a sprite would wait, and a script drawing one every frame would grow the list without end.
void drawSprite(void* owner, TLuaArgs& args, TLuaResult&)
{
    if (!renderer() || g_game->state() != GameState::Play)
        return;
    RenderSprite sprite;
    ScriptCore& host = hostOf(owner);
    const int handle = args.getInt(0);
    sprite.texture = static_cast<TTexture*>(host.getResource(handle, ScriptResource::Sprite));
    // A sprite whose image was refused (past a bound, or past the level's account) is not drawn, nor one
    // whose image is still decoding (its texture has no GL name yet).
    if (!sprite.texture && handle >= 1 && handle <= host.resources.count() &&
        host.resources[handle - 1].kind == ScriptResource::Sprite && g_game->renderContext())
        return;
    if (sprite.texture && sprite.texture->getName() == 0)
        return;
    float p[3];
    float r[4];
    args.getTableVector(1, "pos", p, 3);
    args.getTableVector(1, "rot", r, 4);
    sprite.transform = TTransform(TVec3(p[0], p[1], p[2]), TQuat(r[0], r[1], r[2], r[3]));
    sprite.width = args.getNumber(2);
    sprite.height = args.getNumber(3);
    sprite.color = TColor(args.getNumber(4), args.getNumber(5), args.getNumber(6), args.getNumber(7));
    sprite.depthTest = args.getBool(8);
    sprite.additive = args.getBool(9);
    renderer()->requestSprite(sprite);
}

const ScriptFunction effectFunctions[] = {
    {"LoadSound", loadSound, "LoadSound(path): a handle of a sound of the data folder, for PlaySound."},
    {"LoadLoop", loadLoop, "LoadLoop(path): a handle of a looping sound, for PlayLoop."},
    {"PlaySound", playSound,
     "PlaySound(handle, pos, volume): plays the sound once (at the camera without a position)."},
    {"PlayLoop", playLoop, "PlayLoop(handle, pos, volume): keeps the loop playing this frame."},
    {"PlayMusic", playMusic, "PlayMusic(path): starts a music file."},
    {"StopMusic", stopMusic, "StopMusic(): stops the music."},
    {"GetLastSound", getLastSound, "GetLastSound(): the volume and position of the loudest sound of the last frame."},
    {"SpawnParticle", spawnParticle,
     "SpawnParticle(type, pos, velocity, radius, lifetime): one particle (smoke, fire, ...)."},
    {"Explosion", explosion, "Explosion(pos, size): an explosion of size 0.5 to 4."},
    {"SpawnFire", spawnFire, "SpawnFire(pos): lights a fire at the point."},
    {"GetFireCount", getFireCount, "GetFireCount(): the number of fires burning."},
    {"Shoot", shoot, "Shoot(origin, direction, type): fires a bullet, or a rocket for type 1."},
    {"DrawBodyHighlight", drawBodyHighlight, "DrawBodyHighlight(handle, amount): lightens the body this frame."},
    {"DrawBodyOutline", drawBodyOutline, "DrawBodyOutline(handle, r, g, b, a): outlines the body this frame."},
    {"DrawShapeOutline", drawShapeOutline, "DrawShapeOutline(handle, r, g, b, a): outlines the shape this frame."},
    {"LoadSprite", loadSprite, "LoadSprite(path): a handle of an image, for DrawSprite."},
    {"DrawSprite", drawSprite,
     "DrawSprite(handle, t, width, height, r, g, b, a, depthTest, additive): draws the image in the world this frame."},
};

} // namespace

void addEffectFunctions(ScriptFunctionSet& set)
{
    set.add(effectFunctions);
}
