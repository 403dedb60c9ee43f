// The SoundManager's built-in sound set, vehicle sets, music, ambience and acoustic probes.
#include "audio/SoundLoadTask.h"
#include "audio/SoundManager.h"
#include "audioengine/TAudioBuffer.h"
#include "audioengine/TAudioBus.h"
#include "audioengine/TAudioMixer.h"
#include "audioengine/TAudioVoice.h"
#include "core/files/DataPath.h"
#include "core/math/Random.h"
#include "core/threads/TThreadPool.h"
#include "game/Camera.h"
#include "game/Game.h"
#include "game/QueryFilter.h"
#include "game/Scene.h"
#include "voxel/Material.h"

#include <algorithm>

const char* const g_soundMaterialNames[7] = {"wood", "masonry", "metal", "glass", "foliage", "plastic", "dirt"};
// By material kind: none, glass, wood, masonry, plaster, metal, heavymetal, rock, dirt, foliage, plastic,
// hardmetal, hardmasonry, unphysical.
const int g_soundMaterialOfKind[14] = {1, 3, 0, 1, 1, 2, 2, 1, 6, 4, 5, 2, 1, 5};
const float g_soundReflectivityOfKind[14] = {0.5f, 0.5f, 0.3f, 0.9f, 0.8f, 1.0f, 1.0f,
                                             1.0f, 0.2f, 0.0f, 0.4f, 1.0f, 0.9f, 0.0f};
static_assert(g_materialKindCount == 14);

namespace {

constexpr const char* SizeSuffix[SoundManager::sizeClassCount] = {"s", "m", "l"};
constexpr float SizeRange[SoundManager::sizeClassCount] = {6.0f, 8.0f, 10.0f};
constexpr int WoodSet = 0;
constexpr int MetalSet = 2;
// Probe rays: bounces, reach of each, and the smoothing of their results over frames.
constexpr int ProbeBounces = 10;
constexpr float ProbeReach = 80.0f;
constexpr float Keep = 0.97f;
constexpr float Take = 0.03f;

TString levelId() { return g_game ? g_game->levelId : TString(); }

// A kind from a file's palette byte may lie outside the table: it counts as kind 0 (none).
int checkedKind(int kind) { return kind >= 0 && kind < g_materialKindCount ? kind : 0; }

TVec3 normalizedOr(const TVec3& v, const TVec3& fallback)
{
    const float l = length(v);
    return l > 0.0f ? v * (1.0f / l) : fallback;
}

TVec3 randomOffset(float radius)
{
    TVec3 v;
    randomVector(v, radius);
    return v;
}

} // namespace

void SoundLoadTask::run()
{
    if (bank)
        bank->load(path);
    else if (loop)
        loop->load(path);
}

int SoundManager::getSoundMaterial(int kind) { return g_soundMaterialOfKind[checkedKind(kind)]; }

float SoundManager::getReflectivity(int kind) { return g_soundReflectivityOfKind[checkedKind(kind)]; }

void SoundManager::loadBankAsync(TAudioBank& bank, const TString& name)
{
    auto* task = new SoundLoadTask(&bank, nullptr, "snd/" + name);
    pendingLoads.append(task);
    if (g_game && g_game->threadPool)
        g_game->threadPool->add(task);
    else
        task->run();
    banks.append(&bank);
}

void SoundManager::loadLoopAsync(TAudioLoop& loop, const TString& name)
{
    auto* task = new SoundLoadTask(nullptr, &loop, dataPath(levelId(), "snd/" + name + ".ogg"));
    pendingLoads.append(task);
    if (g_game && g_game->threadPool)
        g_game->threadPool->add(task);
    else
        task->run();
    loops.append(&loop);
}

void SoundManager::waitForLoads()
{
    for (SoundLoadTask* task : pendingLoads) {
        if (g_game && g_game->threadPool)
            g_game->threadPool->wait(task);
        delete task;
    }
    pendingLoads.clear();
}

void SoundManager::loadSounds()
{
    for (int m = 0; m < soundSetCount; m++) {
        const TString set = g_soundMaterialNames[m];
        for (int s = 0; s < sizeClassCount; s++)
            loadBankAsync(breakBanks[m][s], set + "/break-" + SizeSuffix[s]);
        for (int s = 0; s < sizeClassCount; s++)
            loadBankAsync(hitBanks[m][s], set + "/hit-" + SizeSuffix[s]);
        for (int s = 0; s < sizeClassCount; s++)
            loadLoopAsync(slideLoops[m][s], set + "/slide-" + SizeSuffix[s] + "-loop");
        if (m == WoodSet || m == MetalSet) {
            loadLoopAsync(squeakLoops[m], set + "/squeak-loop");
            squeakLoops[m].fadeStep = 0.3f;
        }
        for (int s = 0; s < sizeClassCount; s++) {
            hitBanks[m][s].range = SizeRange[s];
            breakBanks[m][s].range = SizeRange[s];
        }
        loadBankAsync(stepBanks[m], set + "/step");
        stepBanks[m].minInterval = 0.0f;
        loadBankAsync(jumpBanks[m], set + "/jump");
        loadBankAsync(landBanks[m], set + "/land");
    }

    loadBankAsync(waterStepBank, "water/step");
    waterStepBank.minInterval = 0.0f;
    loadBankAsync(waterJumpBank, "water/jump");
    loadBankAsync(waterLandBank, "water/land");
    loadBankAsync(gunBank, "tools/gun");
    gunBank.minInterval = 0.0f;
    loadBankAsync(shotgunBank, "tools/shotgun");
    loadBankAsync(launcherBank, "tools/launcher");
    loadBankAsync(sledgeBank, "tools/sledge");
    loadBankAsync(plankAttachBank, "tools/plank-attach");
    loadBankAsync(plankDetachBank, "tools/plank-detach");

    loadLoopAsync(sprayLoop, "tools/spray-loop");
    loadLoopAsync(extinguisherLoop, "tools/extinguisher-loop");
    loadLoopAsync(blowtorchLoop, "tools/blowtorch-loop");
    loadLoopAsync(blowtorchHitLoop, "tools/blowtorch-hit-loop");
    loadBankAsync(timebombBank, "tools/timebomb");
    loadBankAsync(grabBank, "grab");
    for (int s = 0; s < sizeClassCount; s++)
        loadBankAsync(throwBanks[s], TString("throw/") + SizeSuffix[s]);
    loadBankAsync(errorBank, "error");
    for (int s = sizeClassCount - 1; s >= 0; s--)
        loadBankAsync(splashBanks[s], TString("water/splash-") + SizeSuffix[s]);
    loadLoopAsync(waterFloatLoop, "water/float-loop");
    waterFloatLoop.fadeStep = 0.05f;

    underwaterLoop.loadStreaming(dataPath(levelId(), "snd/ambience/underwater.ogg"), worldBus);
    underwaterLoop.fadeStep = 0.05f;
    loops.append(&underwaterLoop);

    loadLoopAsync(fireLoop, "fire-loop");
    loadBankAsync(sparkBank, "light/spark");
    loadBankAsync(pickupBank, "pickup");
    loadBankAsync(clickDownBank, "clickdown");
    loadBankAsync(clickUpBank, "clickup");
    for (int s = 0; s < sizeClassCount; s++)
        loadBankAsync(explosionBanks[s], TString("explosion/") + SizeSuffix[s]);
    loadLoopAsync(reverseLoop, "vehicle/reverse-loop");
    loadLoopAsync(reverseBeepLoop, "vehicle/reverse-beep-loop");
    loadLoopAsync(gravelLoop, "vehicle/gravel-loop");
    loadLoopAsync(skidLoop, "vehicle/skid-loop");
    loadLoopAsync(skidGravelLoop, "vehicle/skid-gravel-loop");
    loadBankAsync(outOfGasBank, "vehicle/outofgas");
    loadLoopAsync(hydraulicLoop, "vehicle/hydraulic-loop");
    loadBankAsync(gearShiftBank, "vehicle/gearshift");
    loadLoopAsync(suspensionLoop, "vehicle/suspension-loop");
    loadLoopAsync(brakeSqueakLoop, "vehicle/brake-squeak-loop");
    loadBankAsync(ropeBreakBank, "rope-break");
    loadBankAsync(screenOnBank, "screen-on");
    loadBankAsync(screenOffBank, "screen-off");

    sprayLoop.fadeStep = 0.5f;
}

void SoundManager::releaseBuiltInSet()
{
    for (int m = 0; m < soundSetCount; m++) {
        for (int s = 0; s < sizeClassCount; s++) {
            hitBanks[m][s].releaseBuffers();
            breakBanks[m][s].releaseBuffers();
            slideLoops[m][s].release();
        }
        squeakLoops[m].release();
        stepBanks[m].releaseBuffers();
        jumpBanks[m].releaseBuffers();
        landBanks[m].releaseBuffers();
    }
    for (int s = 0; s < sizeClassCount; s++) {
        throwBanks[s].releaseBuffers();
        splashBanks[s].releaseBuffers();
        explosionBanks[s].releaseBuffers();
    }
    TAudioBank* singleBanks[] = {&waterStepBank, &waterJumpBank, &waterLandBank, &gunBank, &shotgunBank,
                                 &launcherBank, &sledgeBank, &plankAttachBank, &plankDetachBank,
                                 &timebombBank, &grabBank, &errorBank, &sparkBank, &pickupBank,
                                 &clickDownBank, &clickUpBank, &outOfGasBank, &gearShiftBank,
                                 &ropeBreakBank, &screenOnBank, &screenOffBank};
    for (TAudioBank* bank : singleBanks)
        bank->releaseBuffers();
    TAudioLoop* singleLoops[] = {&sprayLoop, &extinguisherLoop, &blowtorchLoop, &blowtorchHitLoop,
                                 &waterFloatLoop, &underwaterLoop, &alarmLoop, &fireLoop, &reverseLoop,
                                 &reverseBeepLoop, &gravelLoop, &skidLoop, &skidGravelLoop,
                                 &hydraulicLoop, &suspensionLoop, &brakeSqueakLoop, &enemyLoop};
    for (TAudioLoop* loop : singleLoops)
        loop->release();
}

VehicleSoundSet* SoundManager::getVehicleSounds(const TString& name)
{
    if (auto* found = vehicleSounds.find(name))
        return found->value;
    auto* set = new VehicleSoundSet();
    loadLoop(set->idle, "vehicle/" + name + "-idle");
    loadLoop(set->drive, "vehicle/" + name + "-drive");
    loadBank(set->ignition, "vehicle/" + name + "-ignition");
    loadBank(set->turnOff, "vehicle/" + name + "-turnoff");
    bool existed = false;
    vehicleSounds.insert({name, set}, existed);
    return set;
}

void SoundManager::playMusic(const TString& path)
{
    if (musicVoice->playing && path == musicPath)
        return;
    if (!(path == musicPath)) {
        stopMusic();
        musicPath = path;
        musicStream = new TAudioFileStreamDecoder<TVorbisDecoder>(dataPath(levelId(), path), true);
        // The file's own rate and channels: a mono or 48 kHz file plays at its true speed.
        const int rate = musicStream->decoder.getRate();
        const int channels = musicStream->decoder.getChannels();
        musicBuffer = mixer->createStreamBuffer(musicStream, rate > 0 ? rate : TAudioMixer::outputRate,
                                                channels > 0 ? channels : 2);
        musicVoice->setBuffer(musicBuffer);
    }
    if (!musicVoice->playing)
        musicVoice->play();
}

void SoundManager::playAmbience(const TString& name, float volume, bool outdoor)
{
    AmbienceSound* sound = nullptr;
    for (AmbienceSound* s : ambienceSounds)
        if (s->name == name)
            sound = s;
    if (!sound) {
        sound = new AmbienceSound();
        sound->name = name;
        if (sound->loop.loadStreaming(dataPath(levelId(), "snd/ambience/" + name), outdoor ? ambienceBus : worldBus))
            loops.append(&sound->loop);
        ambienceSounds.append(sound);
    }
    if (!outdoor)
        volume *= ambienceVolume;
    if (volume >= 0.01f)
        sound->loop.requestGain(volume, 0.0f);
}

void SoundManager::updateAcoustics()
{
    const Camera* camera = g_game ? g_game->camera : nullptr;
    const Scene* scene = g_game ? g_game->scene : nullptr;
    if (!camera || !scene)
        return;
    const TVec3 listener = camera->pose.position;
    TVec3 right;
    camera->pose.rotation.rotate(right, g_axisX);

    for (int i = 0; i < 2; i++) {
        const float side = i == 0 ? -1.0f : 1.0f;
        TVec3 origin = listener;
        TVec3 dir = normalizedOr(right * side + g_axisY * 0.1f + randomOffset(0.8f), g_axisZ);
        float energy = 1.0f, distSum = 0.0f, maxSeg = 0.0f, reflSum = 0.0f;
        float returnDist = 0.0f, returnRefl = 0.0f, enclosed = 1.0f;
        int hits = 0;
        for (int bounce = 0; bounce < ProbeBounces; bounce++) {
            float t = 0.0f;
            TVec3 n;
            Material material;
            if (!scene->raycast(origin, dir, ProbeReach, QueryFilter(), &t, &n, nullptr, &material)) {
                enclosed = 0.0f;
                break;
            }
            hits++;
            const float r = getReflectivity(material.kind);
            distSum += t;
            energy *= 0.8f * r;
            maxSeg = std::max(maxSeg, t);
            reflSum += r;
            if (energy < 0.01f)
                break;
            origin += dir * (t - 0.1f);
            if (returnDist == 0.0f && dot(n, listener - origin) > 0.0f) {
                returnDist = distSum;
                returnRefl = r;
            }
            dir = dir - n * (2.0f * dot(n, dir));
            dir = normalizedOr(dir + randomOffset(0.2f), g_axisZ);
        }
        if (returnDist > 0.0f && returnDist < 10.0f) {
            probeCloseness[i] = Keep * probeCloseness[i] + Take - 0.003f * returnDist;
            probeReturnDistance[i] = Keep * probeReturnDistance[i] + Take * returnDist;
            probeReturnReflectivity[i] = Keep * probeReturnReflectivity[i] + Take * returnRefl;
        } else {
            probeCloseness[i] *= Keep;
        }
        const float k = float(std::max(hits, 1));
        probeDistance[i] = Keep * probeDistance[i] + Take * (0.3f * distSum / k + 0.7f * maxSeg);
        probeEnclosed[i] = Keep * probeEnclosed[i] + Take * enclosed;
        probeReflectivity[i] = Keep * probeReflectivity[i] + Take * (reflSum / k);
    }

    // configure writes what the output thread reads: under the world bus's lock.
    worldBus->lock();
    for (int j = 0; j < 2; j++) {
        const int o = 1 - j;
        TReverbConfig c;
        c.decayTime = std::clamp((0.65f * probeDistance[j] + 0.35f * probeDistance[o]) / 6.0f, 0.02f, 3.0f);
        const float e = std::clamp((0.65f * probeEnclosed[j] + 0.35f * probeEnclosed[o] - 0.5f) * 2.0f, 0.0f, 1.0f);
        const float r = 0.65f * probeReflectivity[j] + 0.35f * probeReflectivity[o];
        c.wet = e * (0.5f - 0.37f * std::clamp(c.decayTime / 3.0f, 0.0f, 1.0f)) * r;
        c.preDelay = 0.03f * c.decayTime + 0.001f;
        c.damping = 0.4f - 0.35f * std::clamp((r - 0.3f) / 0.6f, 0.0f, 1.0f);
        c.earlyLevel = 0.5f * probeCloseness[j] * probeCloseness[j] * probeReturnReflectivity[j];
        c.earlyCenter = probeReturnDistance[j];
        c.earlyDamping = 0.6f - 0.5f * std::clamp((probeReturnReflectivity[j] - 0.3f) / 0.6f, 0.0f, 1.0f);
        (j == 0 ? reverb->left : reverb->right).configure(c);
    }
    worldBus->unlock();
    reverb->amount = 1.0f - g_game->screenFocusFade;

    enclosure = 0.9f * enclosure +
                0.1f * std::clamp(2.0f * std::min(probeEnclosed[0], probeEnclosed[1]) - 1.0f, 0.0f, 1.0f);
    enclosureLowPass->amount = enclosure;

    const float d = std::max(probeDistance[0], probeDistance[1]);
    const bool inCabin = scene->drivenVehicle && camera->mode == CameraMode::VehicleFirstPerson && d < 2.0f;
    cabinLowPass->amount = inCabin ? std::clamp(2.0f - d, 0.0f, 1.0f) : 0.0f;
}
