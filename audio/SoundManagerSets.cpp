// The SoundManager's built-in sound set, vehicle sets, music, ambience and acoustic probes.
#include "audio/SoundLoadTask.h"
#include "audio/SoundManager.h"
#include "audioengine/TAudioBuffer.h"
#include "audioengine/TAudioBus.h"
#include "audioengine/TAudioMixer.h"
#include "audioengine/TAudioVoice.h"
#include "core/data/LevelAccount.h"
#include "core/files/DataPath.h"
#include "core/math/Random.h"
#include "core/threads/TThreadPool.h"
#include "voxel/Material.h"

#include <algorithm>

// Queues the loads of the built-in sounds, opens music and ambience streams, and shapes the reverb
// and low-passes from probe rays cast around the listener. Built-in banks and loops load through
// SoundLoadTask objects, which stay in mPendingLoads until waitForLoads has waited for them and
// deleted them, so that call has to come before their sounds are used. Sounds charged to a level
// go through LevelSoundLoad, which decodes against sizes charged beforehand. updateAcoustics keeps
// smoothed averages for the left and right side between calls, so one call only nudges the mix.
const char* const g_soundMaterialNames[7] = {"wood", "masonry", "metal", "glass", "foliage", "plastic", "dirt"};
// By material kind: none, glass, wood, masonry, plaster, metal, heavymetal, rock, dirt, foliage, plastic,
// hardmetal, hardmasonry, unphysical.
const int g_soundMaterialOfKind[14] = {1, 3, 0, 1, 1, 2, 2, 1, 6, 4, 5, 2, 1, 5};
// Share of a probe ray's energy that a surface of each kind gives back: 0 ends the ray at that
// hit, 1 leaves only the fixed loss per bounce.
const float g_soundReflectivityOfKind[14] = {0.5f, 0.5f, 0.3f, 0.9f, 0.8f, 1.0f, 1.0f,
                                             1.0f, 0.2f, 0.0f, 0.4f, 1.0f, 0.9f, 0.0f};
// checkedKind bounds an index by g_materialKindCount, so both tables must have exactly that many
// entries; a new kind stops the build here until they are extended.
static_assert(g_materialKindCount == 14);

namespace {

constexpr const char* SizeSuffix[SoundManager::sizeClassCount] = {"s", "m", "l"};
constexpr float SizeRange[SoundManager::sizeClassCount] = {6.0f, 8.0f, 10.0f};
// WoodSet and MetalSet are positions in g_soundMaterialNames and must move with the names if that
// list is reordered.
constexpr int WoodSet = 0;
constexpr int MetalSet = 2;
// Probe rays: bounces, reach of each, and the smoothing of their results over frames.
constexpr int ProbeBounces = 10;
constexpr float ProbeReach = 80.0f;
// Keep and Take must sum to 1, or the averages would settle away from their input. At 0.97 an old
// value loses half its weight in about 23 updates.
constexpr float Keep = 0.97f;
constexpr float Take = 0.03f;

// A kind from a file's palette byte may lie outside the table: it counts as kind 0 (none).
int checkedKind(int kind) { return kind >= 0 && kind < g_materialKindCount ? kind : 0; }

// The fallback covers a zero vector, which random offsets can produce and which has no direction;
// dividing by its length would spread invalid numbers through the probe.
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

namespace {

// Admits a decode whose buffer holds no more than was charged for it from the header.
class ChargeGate : public TAudioLoadGate
{
public:
    explicit ChargeGate(int64_t charged) : mCharged(charged) {}
    bool admit(int64_t held) override { return held <= mCharged; }

private:
    int64_t mCharged;
};

} // namespace

// Decodes the files in order, each against the charge at the same index. A file that yields no
// buffer is skipped, so buffers may be shorter than files and their indexes need not match. The
// dropped flag is looked at between files only: a decode already begun runs to its end. Relaxed
// order is enough because the flag carries no other data.
void LevelSoundLoad::run()
{
    for (int i = 0; i < files.count() && !dropped.load(std::memory_order_relaxed); i++) {
        ChargeGate gate(charges[i]);
        if (TAudioBuffer* buffer = mixer.loadFile(files[i], &gate))
            buffers.append(buffer);
    }
}

// Sums what was charged from the headers, not what the decodes really hold, so the total is
// already right before run has started.
int64_t LevelSoundLoad::charged() const
{
    int64_t bytes = 0;
    for (int64_t charge : charges)
        bytes += charge;
    return bytes;
}

// An index into g_soundMaterialNames. A kind outside the table becomes kind 0 and so sounds as
// masonry.
int SoundManager::getSoundMaterial(int kind) { return g_soundMaterialOfKind[checkedKind(kind)]; }

float SoundManager::getReflectivity(int kind) { return g_soundReflectivityOfKind[checkedKind(kind)]; }

// Without a pool the load runs here at once, yet the task is still listed, because waitForLoads is
// what deletes it. The name goes in without folder resolution or ending, since TAudioBank::load
// adds both.
void SoundManager::loadBankAsync(TAudioBank& bank, const TString& name)
{
    auto* task = new SoundLoadTask(*this, &bank, nullptr, "snd/" + name);
    mPendingLoads.append(task);
    if (mServices.pool)
        mServices.pool->add(task);
    else
        task->run();
    mBanks.append(&bank);
}

void SoundManager::loadLoopAsync(TAudioLoop& loop, const TString& name)
{
    // Unlike a bank, a loop takes its path as it stands, so it is resolved and given its ending
    // here.
    auto* task = new SoundLoadTask(*this, nullptr, &loop, dataPath(levelId(), "snd/" + name + ".ogg"));
    mPendingLoads.append(task);
    if (mServices.pool)
        mServices.pool->add(task);
    else
        task->run();
    mLoops.append(&loop);
}

void SoundManager::waitForLoads()
{
    for (SoundLoadTask* task : mPendingLoads) {
        // The wait must come before the delete: a worker may still be inside the task's run.
        if (mServices.pool)
            mServices.pool->wait(task);
        delete task;
    }
    mPendingLoads.clear();
    handOverLevelLoads(true);
    // The interfaces' own decodes stay theirs to take; only their end is waited for.
    for (LevelSoundLoad* load : mLevelLoads)
        mLoadPool->wait(load);
}

// Only queues the loads and does not wait for them. Ranges, intervals and fade steps can be set
// while a worker is still loading, because the load functions of banks and loops do not write
// those fields.
void SoundManager::loadSounds()
{
    for (int m = 0; m < soundSetCount; m++) {
        const TString set = g_soundMaterialNames[m];
        for (int s = 0; s < sizeClassCount; s++)
            loadBankAsync(mBuiltIn.breakBanks[m][s], set + "/break-" + SizeSuffix[s]);
        for (int s = 0; s < sizeClassCount; s++)
            loadBankAsync(mBuiltIn.hitBanks[m][s], set + "/hit-" + SizeSuffix[s]);
        for (int s = 0; s < sizeClassCount; s++)
            loadLoopAsync(mBuiltIn.slideLoops[m][s], set + "/slide-" + SizeSuffix[s] + "-loop");
        if (m == WoodSet || m == MetalSet) {
            loadLoopAsync(mBuiltIn.squeakLoops[m], set + "/squeak-loop");
            mBuiltIn.squeakLoops[m].fadeStep = 0.3f;
        }
        for (int s = 0; s < sizeClassCount; s++) {
            mBuiltIn.hitBanks[m][s].range = SizeRange[s];
            mBuiltIn.breakBanks[m][s].range = SizeRange[s];
        }
        loadBankAsync(mBuiltIn.stepBanks[m], set + "/step");
        // With an interval of 0 even a second play in the same frame is accepted, so quick
        // footsteps are not swallowed.
        mBuiltIn.stepBanks[m].minInterval = 0.0f;
        loadBankAsync(mBuiltIn.jumpBanks[m], set + "/jump");
        loadBankAsync(mBuiltIn.landBanks[m], set + "/land");
    }

    loadBankAsync(mBuiltIn.waterStepBank, "water/step");
    mBuiltIn.waterStepBank.minInterval = 0.0f;
    loadBankAsync(mBuiltIn.waterJumpBank, "water/jump");
    loadBankAsync(mBuiltIn.waterLandBank, "water/land");
    loadBankAsync(mBuiltIn.gunBank, "tools/gun");
    mBuiltIn.gunBank.minInterval = 0.0f;
    loadBankAsync(mBuiltIn.shotgunBank, "tools/shotgun");
    loadBankAsync(mBuiltIn.launcherBank, "tools/launcher");
    loadBankAsync(mBuiltIn.sledgeBank, "tools/sledge");
    loadBankAsync(mBuiltIn.plankAttachBank, "tools/plank-attach");
    loadBankAsync(mBuiltIn.plankDetachBank, "tools/plank-detach");

    loadLoopAsync(mBuiltIn.sprayLoop, "tools/spray-loop");
    loadLoopAsync(mBuiltIn.extinguisherLoop, "tools/extinguisher-loop");
    loadLoopAsync(mBuiltIn.blowtorchLoop, "tools/blowtorch-loop");
    loadLoopAsync(mBuiltIn.blowtorchHitLoop, "tools/blowtorch-hit-loop");
    loadBankAsync(mBuiltIn.timebombBank, "tools/timebomb");
    loadBankAsync(mBuiltIn.grabBank, "grab");
    for (int s = 0; s < sizeClassCount; s++)
        loadBankAsync(mBuiltIn.throwBanks[s], TString("throw/") + SizeSuffix[s]);
    loadBankAsync(mBuiltIn.errorBank, "error");
    for (int s = sizeClassCount - 1; s >= 0; s--)
        loadBankAsync(mBuiltIn.splashBanks[s], TString("water/splash-") + SizeSuffix[s]);
    loadLoopAsync(mBuiltIn.waterFloatLoop, "water/float-loop");
    // The largest change of gain per update: at 0.05 a fade from silence to full takes 20 updates,
    // at the spray loop's 0.5 only two.
    mBuiltIn.waterFloatLoop.fadeStep = 0.05f;

    // Streamed, so it is opened on this thread and joins mLoops by hand instead of passing through
    // mPendingLoads.
    mBuiltIn.underwaterLoop.loadStreaming(*this, dataPath(levelId(), "snd/ambience/underwater.ogg"), mWorldBus);
    mBuiltIn.underwaterLoop.fadeStep = 0.05f;
    mLoops.append(&mBuiltIn.underwaterLoop);

    loadLoopAsync(mBuiltIn.fireLoop, "fire-loop");
    loadBankAsync(mBuiltIn.sparkBank, "light/spark");
    loadBankAsync(mBuiltIn.pickupBank, "pickup");
    loadBankAsync(mBuiltIn.clickDownBank, "clickdown");
    loadBankAsync(mBuiltIn.clickUpBank, "clickup");
    for (int s = 0; s < sizeClassCount; s++)
        loadBankAsync(mBuiltIn.explosionBanks[s], TString("explosion/") + SizeSuffix[s]);
    loadLoopAsync(mBuiltIn.reverseLoop, "vehicle/reverse-loop");
    loadLoopAsync(mBuiltIn.reverseBeepLoop, "vehicle/reverse-beep-loop");
    loadLoopAsync(mBuiltIn.gravelLoop, "vehicle/gravel-loop");
    loadLoopAsync(mBuiltIn.skidLoop, "vehicle/skid-loop");
    loadLoopAsync(mBuiltIn.skidGravelLoop, "vehicle/skid-gravel-loop");
    loadBankAsync(mBuiltIn.outOfGasBank, "vehicle/outofgas");
    loadLoopAsync(mBuiltIn.hydraulicLoop, "vehicle/hydraulic-loop");
    loadBankAsync(mBuiltIn.gearShiftBank, "vehicle/gearshift");
    loadLoopAsync(mBuiltIn.suspensionLoop, "vehicle/suspension-loop");
    loadLoopAsync(mBuiltIn.brakeSqueakLoop, "vehicle/brake-squeak-loop");
    loadBankAsync(mBuiltIn.ropeBreakBank, "rope-break");
    loadBankAsync(mBuiltIn.screenOnBank, "screen-on");
    loadBankAsync(mBuiltIn.screenOffBank, "screen-off");

    mBuiltIn.sprayLoop.fadeStep = 0.5f;
}

// Loads a vehicle's set on the first request for its name and hands out the same pointer
// afterwards, so vehicles of one name share their loops and banks.
VehicleSoundSet* SoundManager::getVehicleSounds(const TString& name)
{
    if (auto* found = mVehicleSounds.find(name))
        return found->value;
    auto* set = new VehicleSoundSet();
    loadLoop(set->idle, "vehicle/" + name + "-idle");
    loadLoop(set->drive, "vehicle/" + name + "-drive");
    loadBank(set->ignition, "vehicle/" + name + "-ignition");
    loadBank(set->turnOff, "vehicle/" + name + "-turnoff");
    bool existed = false;
    mVehicleSounds.insert({name, set}, existed);
    return set;
}

// A repeated call with the current path does nothing while it plays, and restarts the voice on the
// existing stream if it has stopped. Another path stops the old music before the new stream and
// its buffer replace it.
void SoundManager::playMusic(const TString& path)
{
    if (mMusicVoice->playing && path == mMusicPath)
        return;
    if (!(path == mMusicPath)) {
        stopMusic();
        mMusicPath = path;
        mMusicStream = new TAudioFileStreamDecoder<TVorbisDecoder>(dataPath(levelId(), path), true);
        mMusicStreamsOpened++;
        // The file's own rate and channels: a mono or 48 kHz file plays at its true speed.
        const int rate = mMusicStream->decoder.getRate();
        const int channels = mMusicStream->decoder.getChannels();
        mMusicBuffer = mMixer->createStreamBuffer(mMusicStream, rate > 0 ? rate : TAudioMixer::outputRate,
                                                channels > 0 ? channels : 2);
        // Only scripts ask for music: its ring is the level's to hold. Refused, it stays silent.
        const int64_t bytes = mMusicBuffer ? mMusicBuffer->heldBytes() : 0;
        if (levelAccount() && !levelAccount()->charge(LevelAccount::Held::Sounds, bytes, "PlayMusic")) {
            stopMusic();
            return;
        }
        // Recorded only after the account has accepted the charge; without an account nothing was
        // charged, so it is 0.
        mMusicCharged = levelAccount() ? bytes : 0;
        mMusicVoice->setBuffer(mMusicBuffer);
    }
    if (!mMusicVoice->playing)
        mMusicVoice->play();
}

TString SoundManager::ambienceFile(const TString& name) const
{
    return dataPath(levelId(), "snd/ambience/" + name);
}

// Finds or opens the ambience by name and asks for its gain. The request lasts for one update when
// made outside a fixed step, so the caller has to repeat it to keep the sound up. The bus is
// chosen when the name is first used; a later call with another outdoor value changes only the
// volume scaling.
void SoundManager::playAmbience(const TString& name, float volume, bool outdoor)
{
    AmbienceSound* sound = nullptr;
    for (AmbienceSound* s : mAmbienceSounds)
        if (s->name == name)
            sound = s;
    if (!sound) {
        sound = new AmbienceSound();
        sound->name = name;
        TAudioBus* bus = outdoor ? mAmbienceBus : mWorldBus;
        if (sound->loop.loadStreaming(*this, ambienceFile(name), bus))
            mLoops.append(&sound->loop);
        // Kept even when the file did not open, so later calls find the entry and do not try the
        // file again.
        mAmbienceSounds.append(sound);
    }
    if (!outdoor)
        volume *= mAmbienceVolume;
    if (volume >= 0.01f)
        sound->loop.requestGain(volume, 0.0f);
}

// Sends one ray to each side of the listener, follows its bounces, and blends what it met into the
// averages that drive reverb and low-passes. With no world or no listener pose it returns early
// and the previous settings stay.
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
        // Mostly sideways and slightly up, with a wide random spread, so successive calls sample
        // different parts of the surroundings.
        TVec3 dir = normalizedOr(right * side + g_axisY * 0.1f + randomOffset(0.8f), g_axisZ);
        float energy = 1.0f, distSum = 0.0f, maxSeg = 0.0f, reflSum = 0.0f;
        float returnDist = 0.0f, returnRefl = 0.0f, enclosed = 1.0f;
        int hits = 0;
        for (int bounce = 0; bounce < ProbeBounces; bounce++) {
            float t = 0.0f;
            TVec3 n;
            int kind = 0;
            if (!probes->probe(origin, dir, ProbeReach, t, n, kind)) {
                // A ray that escapes counts as open, however many surfaces it hit before.
                enclosed = 0.0f;
                break;
            }
            hits++;
            const float r = getReflectivity(kind);
            distSum += t;
            energy *= 0.8f * r;
            maxSeg = std::max(maxSeg, t);
            reflSum += r;
            // Wood reflects 0.3, so the energy falls to 0.24, 0.058, 0.014 and 0.003 and the ray
            // ends at its fourth hit. That last hit still counts in the sums, but cannot become
            // the return echo.
            if (energy < 0.01f)
                break;
            // Stops 0.1 short of the surface, so the next ray does not start on or inside it.
            origin += dir * (t - 0.1f);
            // The first surface that faces the listener is taken as the source of the early echo,
            // at the path length travelled so far; 0 means none has been found.
            if (returnDist == 0.0f && dot(n, listener - origin) > 0.0f) {
                returnDist = distSum;
                returnRefl = r;
            }
            // Mirrors the direction about the normal, which has to be of unit length; the small
            // random offset then imitates a rough surface.
            dir = dir - n * (2.0f * dot(n, dir));
            dir = normalizedOr(dir + randomOffset(0.2f), g_axisZ);
        }
        if (returnDist > 0.0f && returnDist < 10.0f) {
            // The same smoothing, towards 1 - returnDist / 10: at a distance of 4 it adds 0.03 -
            // 0.012 = 0.018, which is 0.03 times 0.6. That is why only returns below 10 enter
            // here.
            mProbeCloseness[i] = Keep * mProbeCloseness[i] + Take - 0.003f * returnDist;
            mProbeReturnDistance[i] = Keep * mProbeReturnDistance[i] + Take * returnDist;
            mProbeReturnReflectivity[i] = Keep * mProbeReturnReflectivity[i] + Take * returnRefl;
        } else {
            // Only the closeness fades without a near return. Distance and reflectivity hold their
            // last values, so the echo dies away without shifting.
            mProbeCloseness[i] *= Keep;
        }
        // At least 1, because a ray that misses at once has no hits to divide by.
        const float k = float(std::max(hits, 1));
        // The longest segment outweighs the mean: segments of 4, 6 and 8 give 0.3 * 6 + 0.7 * 8 =
        // 7.4.
        mProbeDistance[i] = Keep * mProbeDistance[i] + Take * (0.3f * distSum / k + 0.7f * maxSeg);
        mProbeEnclosed[i] = Keep * mProbeEnclosed[i] + Take * enclosed;
        mProbeReflectivity[i] = Keep * mProbeReflectivity[i] + Take * (reflSum / k);
    }

    // configure writes what the output thread reads: under the world bus's lock.
    mWorldBus->lock();
    // Each channel takes 65 percent from its own side and 35 from the other, so a wall on one side
    // is heard there without splitting the reverb in two.
    for (int j = 0; j < 2; j++) {
        const int o = 1 - j;
        TReverbConfig c;
        c.decayTime = std::clamp((0.65f * mProbeDistance[j] + 0.35f * mProbeDistance[o]) / 6.0f, 0.02f, 3.0f);
        // Stretches the upper half of the average to 0..1: up to 0.5 gives no reverb, 0.75 gives
        // half.
        const float e = std::clamp((0.65f * mProbeEnclosed[j] + 0.35f * mProbeEnclosed[o] - 0.5f) * 2.0f, 0.0f, 1.0f);
        const float r = 0.65f * mProbeReflectivity[j] + 0.35f * mProbeReflectivity[o];
        // Long decays get less wet signal: at a decay of 2 the factor is 0.5 - 0.37 * 2 / 3, about
        // 0.25, against nearly 0.5 for the shortest.
        c.wet = e * (0.5f - 0.37f * std::clamp(c.decayTime / 3.0f, 0.0f, 1.0f)) * r;
        c.preDelay = 0.03f * c.decayTime + 0.001f;
        c.damping = 0.4f - 0.35f * std::clamp((r - 0.3f) / 0.6f, 0.0f, 1.0f);
        c.earlyLevel = 0.5f * mProbeCloseness[j] * mProbeCloseness[j] * mProbeReturnReflectivity[j];
        c.earlyCenter = mProbeReturnDistance[j];
        c.earlyDamping = 0.6f - 0.5f * std::clamp((mProbeReturnReflectivity[j] - 0.3f) / 0.6f, 0.0f, 1.0f);
        (j == 0 ? mReverb->left : mReverb->right).configure(c);
    }
    mWorldBus->unlock();
    mReverb->amount = 1.0f - frame.screenFocus;

    // The more open side decides, through the same stretch of the upper half, and a second
    // smoothing slows the low-pass further.
    mEnclosure = 0.9f * mEnclosure +
                0.1f * std::clamp(2.0f * std::min(mProbeEnclosed[0], mProbeEnclosed[1]) - 1.0f, 0.0f, 1.0f);
    mEnclosureLowPass->amount = mEnclosure;

    // Both sides must be near for the cabin filter to act. It grows from 0 at a distance of 2 to
    // full at 1, so it does not jump as the limit is crossed.
    const float d = std::max(mProbeDistance[0], mProbeDistance[1]);
    const bool inCabin = frame.cabinView && d < 2.0f;
    mCabinLowPass->amount = inCabin ? std::clamp(2.0f - d, 0.0f, 1.0f) : 0.0f;
}
