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
        bank->load(sounds, path);
    else if (loop)
        loop->load(sounds, path);
}

int SoundManager::getSoundMaterial(int kind) { return g_soundMaterialOfKind[checkedKind(kind)]; }

float SoundManager::getReflectivity(int kind) { return g_soundReflectivityOfKind[checkedKind(kind)]; }

void SoundManager::loadBankAsync(TAudioBank& bank, const TString& name)
{
    auto* task = new SoundLoadTask(*this, &bank, nullptr, "snd/" + name);
    pendingLoads.append(task);
    if (mServices.pool)
        mServices.pool->add(task);
    else
        task->run();
    banks.append(&bank);
}

void SoundManager::loadLoopAsync(TAudioLoop& loop, const TString& name)
{
    auto* task = new SoundLoadTask(*this, nullptr, &loop, dataPath(levelId(), "snd/" + name + ".ogg"));
    pendingLoads.append(task);
    if (mServices.pool)
        mServices.pool->add(task);
    else
        task->run();
    loops.append(&loop);
}

void SoundManager::waitForLoads()
{
    for (SoundLoadTask* task : pendingLoads) {
        if (mServices.pool)
            mServices.pool->wait(task);
        delete task;
    }
    pendingLoads.clear();
}

void SoundManager::loadSounds()
{
    for (int m = 0; m < soundSetCount; m++) {
        const TString set = g_soundMaterialNames[m];
        for (int s = 0; s < sizeClassCount; s++)
            loadBankAsync(builtIn.breakBanks[m][s], set + "/break-" + SizeSuffix[s]);
        for (int s = 0; s < sizeClassCount; s++)
            loadBankAsync(builtIn.hitBanks[m][s], set + "/hit-" + SizeSuffix[s]);
        for (int s = 0; s < sizeClassCount; s++)
            loadLoopAsync(builtIn.slideLoops[m][s], set + "/slide-" + SizeSuffix[s] + "-loop");
        if (m == WoodSet || m == MetalSet) {
            loadLoopAsync(builtIn.squeakLoops[m], set + "/squeak-loop");
            builtIn.squeakLoops[m].fadeStep = 0.3f;
        }
        for (int s = 0; s < sizeClassCount; s++) {
            builtIn.hitBanks[m][s].range = SizeRange[s];
            builtIn.breakBanks[m][s].range = SizeRange[s];
        }
        loadBankAsync(builtIn.stepBanks[m], set + "/step");
        builtIn.stepBanks[m].minInterval = 0.0f;
        loadBankAsync(builtIn.jumpBanks[m], set + "/jump");
        loadBankAsync(builtIn.landBanks[m], set + "/land");
    }

    loadBankAsync(builtIn.waterStepBank, "water/step");
    builtIn.waterStepBank.minInterval = 0.0f;
    loadBankAsync(builtIn.waterJumpBank, "water/jump");
    loadBankAsync(builtIn.waterLandBank, "water/land");
    loadBankAsync(builtIn.gunBank, "tools/gun");
    builtIn.gunBank.minInterval = 0.0f;
    loadBankAsync(builtIn.shotgunBank, "tools/shotgun");
    loadBankAsync(builtIn.launcherBank, "tools/launcher");
    loadBankAsync(builtIn.sledgeBank, "tools/sledge");
    loadBankAsync(builtIn.plankAttachBank, "tools/plank-attach");
    loadBankAsync(builtIn.plankDetachBank, "tools/plank-detach");

    loadLoopAsync(builtIn.sprayLoop, "tools/spray-loop");
    loadLoopAsync(builtIn.extinguisherLoop, "tools/extinguisher-loop");
    loadLoopAsync(builtIn.blowtorchLoop, "tools/blowtorch-loop");
    loadLoopAsync(builtIn.blowtorchHitLoop, "tools/blowtorch-hit-loop");
    loadBankAsync(builtIn.timebombBank, "tools/timebomb");
    loadBankAsync(builtIn.grabBank, "grab");
    for (int s = 0; s < sizeClassCount; s++)
        loadBankAsync(builtIn.throwBanks[s], TString("throw/") + SizeSuffix[s]);
    loadBankAsync(builtIn.errorBank, "error");
    for (int s = sizeClassCount - 1; s >= 0; s--)
        loadBankAsync(builtIn.splashBanks[s], TString("water/splash-") + SizeSuffix[s]);
    loadLoopAsync(builtIn.waterFloatLoop, "water/float-loop");
    builtIn.waterFloatLoop.fadeStep = 0.05f;

    builtIn.underwaterLoop.loadStreaming(*this, dataPath(levelId(), "snd/ambience/underwater.ogg"), worldBus);
    builtIn.underwaterLoop.fadeStep = 0.05f;
    loops.append(&builtIn.underwaterLoop);

    loadLoopAsync(builtIn.fireLoop, "fire-loop");
    loadBankAsync(builtIn.sparkBank, "light/spark");
    loadBankAsync(builtIn.pickupBank, "pickup");
    loadBankAsync(builtIn.clickDownBank, "clickdown");
    loadBankAsync(builtIn.clickUpBank, "clickup");
    for (int s = 0; s < sizeClassCount; s++)
        loadBankAsync(builtIn.explosionBanks[s], TString("explosion/") + SizeSuffix[s]);
    loadLoopAsync(builtIn.reverseLoop, "vehicle/reverse-loop");
    loadLoopAsync(builtIn.reverseBeepLoop, "vehicle/reverse-beep-loop");
    loadLoopAsync(builtIn.gravelLoop, "vehicle/gravel-loop");
    loadLoopAsync(builtIn.skidLoop, "vehicle/skid-loop");
    loadLoopAsync(builtIn.skidGravelLoop, "vehicle/skid-gravel-loop");
    loadBankAsync(builtIn.outOfGasBank, "vehicle/outofgas");
    loadLoopAsync(builtIn.hydraulicLoop, "vehicle/hydraulic-loop");
    loadBankAsync(builtIn.gearShiftBank, "vehicle/gearshift");
    loadLoopAsync(builtIn.suspensionLoop, "vehicle/suspension-loop");
    loadLoopAsync(builtIn.brakeSqueakLoop, "vehicle/brake-squeak-loop");
    loadBankAsync(builtIn.ropeBreakBank, "rope-break");
    loadBankAsync(builtIn.screenOnBank, "screen-on");
    loadBankAsync(builtIn.screenOffBank, "screen-off");

    builtIn.sprayLoop.fadeStep = 0.5f;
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
        musicStreamsOpened++;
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
        TAudioBus* bus = outdoor ? ambienceBus : worldBus;
        if (sound->loop.loadStreaming(*this, dataPath(levelId(), "snd/ambience/" + name), bus))
            loops.append(&sound->loop);
        ambienceSounds.append(sound);
    }
    if (!outdoor)
        volume *= ambienceVolume;
    if (volume >= 0.01f)
        sound->loop.requestGain(volume, 0.0f);
}

void SoundManager::updateAcoustics(const SoundFrame& frame)
{
    const SoundWorld* probes = world();
    const TTransform* pose = probes ? probes->listener() : nullptr;
    if (!pose)
        return;
    const TVec3 listener = pose->position;
    TVec3 right;
    pose->rotation.rotate(right, g_axisX);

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
            int kind = 0;
            if (!probes->probe(origin, dir, ProbeReach, t, n, kind)) {
                enclosed = 0.0f;
                break;
            }
            hits++;
            const float r = getReflectivity(kind);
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
    reverb->amount = 1.0f - frame.screenFocus;

    enclosure = 0.9f * enclosure +
                0.1f * std::clamp(2.0f * std::min(probeEnclosed[0], probeEnclosed[1]) - 1.0f, 0.0f, 1.0f);
    enclosureLowPass->amount = enclosure;

    const float d = std::max(probeDistance[0], probeDistance[1]);
    const bool inCabin = frame.cabinView && d < 2.0f;
    cabinLowPass->amount = inCabin ? std::clamp(2.0f - d, 0.0f, 1.0f) : 0.0f;
}
