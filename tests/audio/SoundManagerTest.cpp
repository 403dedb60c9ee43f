// The sound manager over a mixer without an output device (mixed on request) and, end to end, the WAV
// file device with the sounds the build makes.
#include "../game/TestGame.h"
#include "support/CapturedOutput.h"
#include "support/GameTestAccess.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/SoundManagerTestAccess.h"
#include "support/TempFolder.h"

#include "audio/SoundLoadTask.h"
#include "audioengine/TAudioBuffer.h"
#include "audioengine/TAudioBus.h"
#include "audioengine/TAudioDeviceWavFile.h"
#include "audioengine/TAudioMixer.h"
#include "audioengine/TAudioVoice.h"
#include "audioengine/TAudioVoicePool.h"
#include "core/math/Random.h"
#include "core/streams/TMemoryStream.h"
#include "game/Camera.h"
#include "voxel/Material.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Not a number fails every ordered comparison, so it shows whether a volume is limited in a way
// that still ends in silence.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// Fixture for a game whose sounds advance only when a test asks: world.updateSounds() runs one
// update of the manager, and mixer()->mix() produces samples. Tests set the frame count, options
// and player state directly through the access helpers, so the timing does not depend on a clock.
class SoundManagerTest : public testing::Test
{
protected:
    // The fixed seed makes the random choice of variants repeatable. The camera is the listener;
    // with the identity pose at the origin, +x is its right and a position's length is its
    // distance.
    SoundManagerTest()
    {
        seedRandom(1);
        insideOf(world.game).camera = &camera;
        camera.pose = TTransform();
    }

    // A decoded buffer of frames frames at a constant level.
    TAudioBuffer* buffer(int frames = 4410, int16_t level = 8000)
    {
        // createBuffer takes a size in bytes, hence two per 16-bit sample. The default 4410 frames
        // at 44100 Hz in one channel last 0.1 s.
        std::vector<int16_t> pcm(size_t(frames), level);
        return sounds().mixer()->createBuffer(pcm.data(), int(pcm.size() * 2), 44100, 1);
    }
    // A loop on the world bus playing a decoded buffer, as TAudioLoop::load leaves it.
    void prepare(TAudioLoop& loop)
    {
        // The loop is wired up by hand and never enters the manager's list, so a manager update
        // does not advance it: the tests call loop.update() themselves. It starts silent and
        // stopped, so a fade begins from 0.
        loop.sounds = &sounds();
        loop.voice = inside().worldBus->createVoice();
        loop.buffer = buffer();
        loop.voice->setBuffer(loop.buffer);
        loop.voice->loop = true;
        loop.voice->volume = 0.0f;
    }
    SoundManager& sounds() { return world.soundManager; }
    SoundManagerTestAccess inside() { return insideOf(world.soundManager); }

    TestGame world;
    Camera camera;
};

// A bank refuses a play that follows too soon after the last accepted one, unless the new play is
// more than twice as loud. Time is the difference in frame counts times 1/60 s: 11 frames give
// 0.183 s, below the interval of 0.2 s, and 12 frames give 0.2 s, which is enough.
TEST_F(SoundManagerTest, bankIntervalCountsFramesOfOneFixedStep)
{
    struct Case
    {
        const char* what;
        int frame;      // frame count of the second play (the first is accepted at frame 100)
        float volume;   // of the second play; the first had 0.5
        bool accepted;
    };
    // The loudness limit is strict: after 0.5, a play at 1.0 is refused and one at 1.01 accepted.
    // In the last case the count goes from 100 back to 3, and without accepting the negative time
    // the bank would stay mute until the count caught up.
    const Case cases[] = {
        {"11 frames later", 111, 0.5f, false},
        {"12 frames later: 12 x 1/60 reaches 0.2", 112, 0.5f, true},
        {"more than twice as loud at once", 100, 1.01f, true},
        {"twice as loud is not enough", 100, 1.0f, false},
        {"a negative time after a state switch", 3, 0.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a new bank, because an accepted play leaves its frame and volume behind
        // and would influence the next case.
        TAudioBank bank;
        bank.sounds = &sounds();
        bank.variants.append(buffer());
        insideOf(world.game).frameCount = 100;
        ASSERT_NE(nullptr, bank.pick(0.5f));
        insideOf(world.game).frameCount = c.frame;
        EXPECT_EQ(c.accepted, bank.pick(c.volume) != nullptr);
    }
}

TEST_F(SoundManagerTest, aQuietPlayIsNotHeardButCountsForTheInterval)
{
    TAudioBank bank;
    bank.sounds = &sounds();
    bank.variants.append(buffer());
    insideOf(world.game).frameCount = 50;
    // The gain is about 0.0004, so no voice is started, yet the bank still records the frame.
    bank.play(TVec3(0.0f, 0.0f, -500.0f), 1.0f, 1.0f, false);  // gain (10 / 500.1)^2, below 0.01
    EXPECT_EQ(50, bank.lastFrame);
    for (const TAudioVoicePool::Slot& slot : inside().worldPool->voices)
        EXPECT_FALSE(slot.voice->playing);
    // Five frames are 0.083 s, less than the default interval, and the volume equals the last one,
    // so the unheard play alone causes the refusal.
    insideOf(world.game).frameCount = 55;
    EXPECT_EQ(nullptr, bank.pick(bank.lastVolume));
}

// A pick avoids the variant picked last, and a new bank behaves as if variant 0 had just been
// played. With a single variant there is no alternative, so it is returned each time.
TEST_F(SoundManagerTest, variantsNeverRepeatAndTheFirstPlayAvoidsVariantZero)
{
    TAudioBank one;
    one.sounds = &sounds();
    // With no interval, repeated picks within the same frame are accepted; otherwise the second
    // one would return null.
    one.minInterval = 0.0f;
    TAudioBuffer* only = buffer();
    one.variants.append(only);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(only, one.pick(1.0f));

    // With two variants, avoiding the last one leaves a single choice: b first, then a, b, a and
    // so on. The order must therefore be the same for every seed.
    for (int seed = 1; seed < 6; seed++) {
        seedRandom(seed);
        TAudioBank two;
        two.sounds = &sounds();
        two.minInterval = 0.0f;
        TAudioBuffer* a = buffer();
        TAudioBuffer* b = buffer();
        two.variants.append(a);
        two.variants.append(b);
        EXPECT_EQ(b, two.pick(1.0f));
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(i % 2 == 0 ? a : b, two.pick(1.0f));
    }
}

// The gain is the square of range / (distance + 0.1), limited to 1. At a distance of 19.9 and a
// range of 10 that is (10 / 20)^2 = 0.25, and at 39.9 it is (10 / 40)^2 = 0.0625. The 0.1 also
// keeps the division defined for a sound at the listener.
TEST_F(SoundManagerTest, attenuationAndPanFollowTheCamera)
{
    struct Case
    {
        float distance;
        float gain;
    };
    const float range = 10.0f;
    const Case cases[] = {{0.1f, 1.0f}, {range - 0.1f, 1.0f}, {2.0f * range - 0.1f, 0.25f}, {4.0f * range - 0.1f, 0.0625f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        EXPECT_NEAR(c.gain, sounds().attenuate(TVec3(0.0f, 0.0f, -c.distance), range, nullptr), 1e-5f);
    }
    float pan = 0.0f;
    // Pan is 0.6 times the sideways share of the distance, positive to the right. Here it is 0.6 *
    // 5 / 5.1, about 0.588, so a sound straight to one side still does not reach full pan.
    sounds().attenuate(TVec3(5.0f, 0.0f, 0.0f), range, &pan);
    EXPECT_NEAR(0.6f * 5.0f / 5.1f, pan, 1e-5f);
    // Turned half a circle about the vertical, the same sound is on the camera's left.
    camera.pose.rotation = TQuat(0.0f, 1.0f, 0.0f, 0.0f);
    sounds().attenuate(TVec3(5.0f, 0.0f, 0.0f), range, &pan);
    EXPECT_NEAR(-0.6f * 5.0f / 5.1f, pan, 1e-5f);
}

TEST_F(SoundManagerTest, aLoopFadesToTheLoudestRequestAndOutAgain)
{
    TAudioLoop loop;
    prepare(loop);
    const TVec3 right(2.0f, 0.0f, 0.0f), left(-2.0f, 0.0f, 0.0f);
    const float rightPan = 0.6f * 2.0f / 2.1f;
    for (int frame = 1; frame <= 10; frame++) {
        // Requests must be repeated before every update, since the update uses them up. Both
        // positions lie within range, so the volumes are not attenuated and 0.8 beats 0.3.
        loop.play(left, 0.3f, false);
        loop.play(right, 0.8f, false);
        loop.update();
        EXPECT_NEAR(std::min(0.8f, 0.1f * float(frame)), loop.gain, 1e-5f) << frame;
        EXPECT_NEAR(std::min(rightPan, 0.1f * float(frame)), loop.pan, 1e-5f) << frame;
        EXPECT_TRUE(loop.voice->playing);
    }
    EXPECT_EQ(0.0f, loop.request);
    // Eight steps of 0.1 take the gain from 0.8 back to 0. Rounding may leave a tiny rest, but the
    // voice must stop all the same and its volume must be exactly 0.
    for (int frame = 0; frame < 8; frame++)
        loop.update();
    EXPECT_LT(loop.gain, 0.001f);
    EXPECT_FALSE(loop.voice->playing);
    EXPECT_EQ(0.0f, float(loop.voice->volume));
}

// A request made inside a fixed step holds over any number of updates until it is cleared, so a
// loop does not flutter when frames come faster than steps. A request made outside a step lasts
// for one update.
TEST_F(SoundManagerTest, fixedStepRequestsSurviveFramesWithoutAStepAndAStoppedLoopResumes)
{
    TAudioLoop loop;
    prepare(loop);
    insideOf(world.game).inStep = true;
    loop.play(TVec3(), 0.5f, false);
    insideOf(world.game).inStep = false;
    for (int frame = 1; frame <= 5; frame++) {
        loop.update();
        EXPECT_NEAR(0.1f * float(frame), loop.gain, 1e-5f);
    }
    int16_t block[2048];
    // Only mixing moves a voice's position, so a block is mixed here to get a position other than
    // 0 for the checks below.
    sounds().mixer()->mix(block, int(sizeof(block)));
    const double position = loop.voice->position;
    EXPECT_GT(position, 0.0);

    sounds().beginFixedStep();  // not registered: untouched
    loop.clearFixedRequest();
    // Five updates fade 0.5 out at 0.1 each; the sixth leaves room for rounding.
    for (int frame = 0; frame < 6; frame++)
        loop.update();
    EXPECT_FALSE(loop.voice->playing);
    sounds().mixer()->mix(block, int(sizeof(block)));
    EXPECT_EQ(position, loop.voice->position);
    // Stopping keeps the position, and the next request continues from there instead of starting
    // the sound again.
    loop.play(TVec3(), 0.5f, false);
    loop.update();
    EXPECT_TRUE(loop.voice->playing);
    EXPECT_EQ(position, loop.voice->position);
}

TEST_F(SoundManagerTest, updateAppliesOptionsMutesAndTheUnderwaterFilterPerBus)
{
    world.updateSounds();
    EXPECT_EQ(1.0f, float(inside().worldBus->volume));
    EXPECT_EQ(1.0f, float(inside().ambienceBus->volume));

    // This mute silences the world and ambience buses but leaves the interface bus audible. It
    // holds for one update, so a caller must request it again each frame.
    sounds().requestMute(1.0f, false);
    world.updateSounds();
    EXPECT_EQ(0.0f, float(inside().worldBus->volume));
    EXPECT_EQ(0.0f, float(inside().ambienceBus->volume));
    EXPECT_EQ(1.0f, float(inside().uiBus->volume));
    world.updateSounds();
    EXPECT_EQ(1.0f, float(inside().worldBus->volume));

    GameTestAccess gameInside = insideOf(world.game);
    // Options are percentages. The ambience is scaled by the sound option as well, 0.5 * 0.5 =
    // 0.25, while music follows its own option alone, 0.2.
    gameInside.options.soundVolume = 50.0f;
    gameInside.options.ambienceVolume = 50.0f;
    gameInside.options.musicVolume = 20.0f;
    world.updateSounds();
    EXPECT_EQ(0.5f, float(inside().worldBus->volume));
    EXPECT_EQ(0.25f, float(inside().ambienceBus->volume));
    EXPECT_NEAR(0.2f, float(inside().musicBus->volume), 1e-6f);

    world.player.water.underwater = true;
    // The filter moves 0.1 per update, so ten updates close it fully.
    for (int frame = 0; frame < 10; frame++)
        world.updateSounds();
    EXPECT_NEAR(1.0f, float(inside().underwaterLowPass->amount), 1e-5f);
    // The bus volume is set before the filter moves: the next update silences the ambience.
    world.updateSounds();
    EXPECT_NEAR(0.0f, float(inside().ambienceBus->volume), 1e-5f);
}

// A volume that is not a number becomes 0, and an infinite one is limited to 10. No music has been
// started, so the mixed block must still be all zeros.
TEST_F(SoundManagerTest, optionsThatAreNotNumbersGiveSilenceNotNoise)
{
    TAudioBank bank;
    bank.sounds = &sounds();
    bank.variants.append(buffer());
    GameTestAccess gameInside = insideOf(world.game);
    gameInside.options.soundVolume = notANumber;
    gameInside.options.ambienceVolume = notANumber;
    gameInside.options.musicVolume = std::numeric_limits<float>::infinity();
    sounds().requestMute(notANumber, true);
    world.updateSounds();
    EXPECT_EQ(0.0f, float(inside().worldBus->volume));
    EXPECT_EQ(0.0f, float(inside().uiBus->volume));
    EXPECT_EQ(0.0f, float(inside().ambienceBus->volume));
    EXPECT_EQ(10.0f, float(inside().musicBus->volume));
    // Played at the listener's position at full volume, this would be heard if the world bus let
    // anything through.
    bank.play(TVec3(), 1.0f, 1.0f, false);
    int16_t block[2048];
    sounds().mixer()->mix(block, int(sizeof(block)));
    for (int16_t s : block)
        ASSERT_EQ(0, s);
}

// Kinds outside the table, negative ones included, fall back to the set of MaterialNone, which is
// 1, and to a reflectivity of 0.5, so a bad kind never indexes past the table.
TEST_F(SoundManagerTest, soundMaterialsByKindAndOutOfRangeKindsCountAsNone)
{
    const std::pair<int, int> cases[] = {{MaterialPlaster, 1}, {MaterialHardMetal, 2}, {MaterialUnphysical, 5},
                                         {MaterialNone, 1},    {MaterialWood, 0},      {MaterialGlass, 3},
                                         {14, 1},              {255, 1},               {-1, 1}};
    for (const auto& [kind, set] : cases)
        EXPECT_EQ(set, SoundManager::getSoundMaterial(kind)) << kind;
    EXPECT_EQ(0.5f, SoundManager::getReflectivity(200));
    EXPECT_EQ(1.0f, SoundManager::getReflectivity(MaterialMetal));
}

TEST_F(SoundManagerTest, unloadingTheLevelFreesItsSoundsAndStaleScriptReferencesAreFetchedAgain)
{
    TempFolder empty;
    // In an empty working directory no sound file can be found, so every request below takes the
    // path for missing files.
    ScopedWorkingDirectory cwd(empty.path());
    TAudioBank* scriptBank = nullptr;
    TAudioLoop* scriptLoop = nullptr;
    VehicleSoundSet* vehicle = nullptr;
    const std::string printed = printedBy([&] {
        scriptBank = sounds().getScriptSound("beep");
        scriptLoop = sounds().getScriptLoop("hum");
        vehicle = sounds().getVehicleSounds("truck");
        for (int frame = 0; frame < 3; frame++)
            sounds().playAmbience("missing.ogg", 1.0f, true);
    });
    // A failed load is remembered under its name: the same bank comes back, without variants,
    // instead of a new search on each call.
    EXPECT_EQ(scriptBank, sounds().getScriptSound("beep"));
    EXPECT_EQ(0.01f, scriptBank->minInterval);
    // A missing ambience is reported once per level, not every frame.
    size_t reports = 0;
    for (size_t at = printed.find("Couldn't find sound loop: data/snd/ambience/missing.ogg"); at != std::string::npos;
         at = printed.find("Couldn't find sound loop: data/snd/ambience/missing.ogg", at + 1))
        reports++;
    EXPECT_EQ(1u, reports);
    EXPECT_NE(std::string::npos, printed.find("Couldn't find sound bank snd/beep\n"));
    EXPECT_NE(std::string::npos, printed.find("Couldn't find sound loop: data/snd/vehicle/truck-idle.ogg\n"));

    TAudioLoop& builtIn = sounds().builtIn().fireLoop;
    // This puts a built-in loop in the manager's list beside those of the level, to show that
    // unloading removes only the latter. Its file is missing too, and the message is swallowed.
    printedBy([&] { sounds().loadLoop(builtIn, "fire-loop"); });
    // A frame in the play state, in the open air, turns the reverb on.
    insideOf(world.game).playState = true;
    world.updateSounds();
    ASSERT_EQ(1.0f, float(inside().reverb->amount));
    const int generation = sounds().scriptGeneration();
    // From here on scriptBank, scriptLoop and vehicle point to freed objects and must not be
    // dereferenced. Comparing generations is how a holder finds out.
    sounds().unloadLevelSounds();

    EXPECT_EQ(0.0f, float(inside().reverb->amount));
    ASSERT_EQ(1, inside().loops.count());
    EXPECT_EQ(&builtIn, inside().loops[0]);
    EXPECT_TRUE(inside().banks.empty());
    EXPECT_EQ(0, inside().scriptSounds.count());
    EXPECT_EQ(0, inside().vehicleSounds.count());
    EXPECT_TRUE(inside().ambienceSounds.empty());
    EXPECT_EQ(1, sounds().builtIn().breakBanks[0][0].variants.count());  // the built-in set stays
    (void)vehicle;

    // A holder that kept the generation sees it moved on and fetches a live bank by name.
    EXPECT_NE(generation, sounds().scriptGeneration());
    printedBy([&] { scriptBank = sounds().getScriptSound("beep"); });
    ASSERT_NE(nullptr, scriptBank);
    // The bank has no variants because its file is missing; playing it must simply do nothing.
    scriptBank->play(TVec3(), 1.0f, 1.0f, true);
    EXPECT_EQ(1, inside().scriptSounds.count());
}

// The bus is chosen when the loop is created, from the flag of the first request. Later requests
// with another flag change only the volume: 0.8 * 0.5 = 0.4 indoors.
TEST_F(SoundManagerTest, ambienceKeepsTheBusOfItsFirstRequest)
{
    ScopedWorkingDirectory cwd(BROKVALE_SOURCE_DIR);
    world.updateSounds();
    sounds().playAmbience("outdoor/field.ogg", 0.8f, true);
    ASSERT_EQ(1, inside().ambienceSounds.count());
    TAudioLoop& loop = inside().ambienceSounds[0]->loop;
    EXPECT_EQ(inside().ambienceBus, loop.voice->bus);
    EXPECT_EQ(0.8f, loop.request);
    // The update uses up the request of 0.8. Without it the loudest request would win, and the
    // later 0.4 would not show.
    world.updateSounds();
    // Indoors the option scales the request, and the loop stays on the ambience bus.
    insideOf(world.game).options.ambienceVolume = 50.0f;
    world.updateSounds();
    sounds().playAmbience("outdoor/field.ogg", 0.8f, false);
    EXPECT_EQ(1, inside().ambienceSounds.count());
    EXPECT_EQ(inside().ambienceBus, loop.voice->bus);
    EXPECT_NEAR(0.4f, loop.request, 1e-6f);
}

// Asking for the path already playing keeps the stream and its position, so callers may repeat the
// request. Volume 0 stops the voice but keeps the buffer, and raising the volume resumes the same
// stream.
TEST_F(SoundManagerTest, musicRestartsOnlyForAnotherPathAndPausesAtVolumeZero)
{
    ScopedWorkingDirectory cwd(BROKVALE_SOURCE_DIR);
    sounds().playMusic("snd/ambience/underwater.ogg");
    TAudioBuffer* first = inside().musicBuffer;
    ASSERT_NE(nullptr, first);
    EXPECT_TRUE(inside().musicVoice->playing);
    // The file is mono: the stream keeps its own channel count and rate.
    EXPECT_FALSE(first->stereo);
    EXPECT_EQ(44100, first->rate);
    sounds().playMusic("snd/ambience/underwater.ogg");
    EXPECT_EQ(first, inside().musicBuffer);

    insideOf(world.game).options.musicVolume = 0.0f;
    world.updateSounds();
    EXPECT_FALSE(inside().musicVoice->playing);
    insideOf(world.game).options.musicVolume = 100.0f;
    world.updateSounds();
    EXPECT_TRUE(inside().musicVoice->playing);
    EXPECT_EQ(first, inside().musicBuffer);

    sounds().playMusic("snd/ambience/outdoor/field.ogg");
    EXPECT_NE(nullptr, inside().musicBuffer);
    EXPECT_EQ(inside().musicBuffer, inside().musicVoice->buffer);
    EXPECT_EQ(TString("snd/ambience/outdoor/field.ogg"), inside().musicPath);
    sounds().stopMusic();
    EXPECT_EQ(nullptr, inside().musicBuffer);
    EXPECT_EQ(TString(), inside().musicPath);
}

TEST_F(SoundManagerTest, theBuiltInSetQueuesItsLoadsInOrderAndFindsEveryFileTheBuildMade)
{
    ScopedWorkingDirectory cwd(BROKVALE_SOURCE_DIR);
    for (auto& set : sounds().builtIn().breakBanks)
        for (TAudioBank& bank : set)
            bank.releaseBuffers();
    int tasks = 0;
    const std::string printed = printedBy([&] {
        sounds().loadSounds();
        tasks = inside().pendingLoads.count();
        // Loads are queued in a fixed order, one task per bank or loop. The queue has to be
        // inspected before waitForLoads, which empties it.
        EXPECT_EQ(TString("snd/wood/break-s"), inside().pendingLoads[0]->path);
        EXPECT_EQ(TString("data/snd/wood/slide-s-loop.ogg"), inside().pendingLoads[6]->path);
        EXPECT_EQ(TString("snd/screen-off"), inside().pendingLoads[tasks - 1]->path);
        sounds().waitForLoads();
    });
    // The 130 tasks are 93 banks and 37 loops. The under-water loop is streamed, so it has no task
    // but does count among the 38 loops. Adding or removing a built-in sound changes these
    // numbers.
    EXPECT_EQ(130, tasks);
    EXPECT_EQ("", printed);
    EXPECT_TRUE(inside().pendingLoads.empty());
    // 93 banks; 37 loops queued plus the streamed under-water loop.
    EXPECT_EQ(93, inside().banks.count());
    EXPECT_EQ(38, inside().loops.count());
    // The alarm and enemy loops belong to the built-in set but are not registered by loadSounds.
    for (TAudioLoop* loop : inside().loops) {
        EXPECT_NE(&sounds().builtIn().alarmLoop, loop);
        EXPECT_NE(&sounds().builtIn().enemyLoop, loop);
    }
    EXPECT_EQ(6.0f, sounds().builtIn().hitBanks[3][0].range);
    EXPECT_EQ(8.0f, sounds().builtIn().breakBanks[3][1].range);
    EXPECT_EQ(10.0f, sounds().builtIn().breakBanks[3][2].range);
    // An interval of 0 accepts every play, however close together.
    EXPECT_EQ(0.0f, sounds().builtIn().stepBanks[4].minInterval);
    EXPECT_EQ(0.0f, sounds().builtIn().gunBank.minInterval);
    // The fade step is the most the gain changes per update: 0.5 reaches full volume in two
    // updates, 0.05 needs twenty.
    EXPECT_EQ(0.3f, sounds().builtIn().squeakLoops[2].fadeStep);
    EXPECT_EQ(0.1f, sounds().builtIn().squeakLoops[1].fadeStep);
    EXPECT_EQ(0.5f, sounds().builtIn().sprayLoop.fadeStep);
    EXPECT_EQ(0.05f, sounds().builtIn().underwaterLoop.fadeStep);
    EXPECT_EQ(2, sounds().builtIn().hitBanks[0][0].variants.count());
}

TEST_F(SoundManagerTest, openAirLeavesTheReverbDryAndTheEnclosureOpen)
{
    insideOf(world.game).playState = true;
    // The probes start fully enclosed, so the test shows them falling to open air and not merely
    // staying at their initial value.
    inside().probeEnclosed[0] = inside().probeEnclosed[1] = 1.0f;
    for (int frame = 0; frame < 200; frame++)
        world.updateSounds();
    EXPECT_LT(inside().probeEnclosed[0], 0.01f);
    EXPECT_LT(inside().probeEnclosed[1], 0.01f);
    // The reverb itself stays switched on in the play state; it is the wet share of 0 that leaves
    // the sound unchanged.
    EXPECT_EQ(0.0f, inside().reverb->left.config.wet);
    EXPECT_EQ(0.0f, inside().reverb->right.config.wet);
    EXPECT_EQ(1.0f, float(inside().reverb->amount));
    EXPECT_LT(sounds().enclosure(), 0.01f);
    EXPECT_EQ(0.0f, float(inside().cabinLowPass->amount));
    EXPECT_NEAR(1.0f, float(inside().ambienceBus->volume), 0.01f);
}

// What ./run.sh would let a player hear: one second of the first level's ambience with a masonry break
// close by, through the WAV file device, is neither silent nor clipped.
TEST(SoundManagerOutput, theFirstLevelsAmbienceAndABreakAreHeardWithoutClipping)
{
    ScopedWorkingDirectory cwd(BROKVALE_SOURCE_DIR);
    seedRandom(1);
    TestGame world;
    auto* device = new TAudioDeviceWavFile();
    auto* sounds = new SoundManager(device, soundServicesOf(world.game, world.soundWorld));
    // The game must use this manager instead of the one inside the test game, which has no output
    // device.
    insideOf(world.game).soundManager = sounds;
    Camera camera;
    insideOf(world.game).camera = &camera;
    printedBy([&] {
        sounds->loadSounds();
        sounds->waitForLoads();
    });
    TMemoryStream wav;
    device->startRecording(&wav);
    for (int frame = 0; frame < 60; frame++) {
        // The game takes no steps here, so the frame count that the banks measure their intervals
        // with is set by hand.
        insideOf(world.game).frameCount = frame;
        sounds->playAmbience("outdoor/field.ogg", 1.0f, true);
        if (frame == 20) {
            sounds->builtIn().breakBanks[1][2].play(TVec3(1.0f, 0.0f, -2.0f), 1.0f, 1.0f, true);
            EXPECT_GT(insideOf(*sounds).loudestVolume, 0.0f);
        }
        // The update sets voices and volumes, then the device mixes 1/60 s with them. In the other
        // order each change would be heard a frame late.
        sounds->update(soundFrameOf(world.game));
        device->advance(1.0 / 60.0);
    }
    ASSERT_TRUE(device->stopRecording());
    ASSERT_GT(wav.size(), 44u);
    // The WAV header takes 44 bytes and a sample 2. One second in stereo is 2 * 44100 = 88200
    // samples; the tolerance of 4 allows for rounding of the frame lengths.
    const int samples = int((wav.size() - 44) / 2);
    EXPECT_NEAR(88200, samples, 4);
    std::vector<int16_t> pcm(static_cast<size_t>(samples));
    std::memcpy(pcm.data(), wav.data() + 44, size_t(samples) * 2);

    // RMS of the ambience alone (before the break) and of the frames after it.
    auto rms = [&](int from, int to) {
        double sum = 0.0;
        for (int i = from; i < to; i++)
            sum += double(pcm[size_t(i)]) * pcm[size_t(i)];
        return std::sqrt(sum / double(to - from));
    };
    // Frame 20 starts after a third of a second: 2 * 44100 * 20 / 60 = 29400 samples.
    const int breakAt = 2 * 44100 * 20 / 60;
    EXPECT_GT(rms(2 * 4410, breakAt), 100.0);  // the ambience has faded in after 0.1 s
    // The 0.1 s after the break must be louder than the ambience before it, which shows that the
    // break is in the mix.
    EXPECT_GT(rms(breakAt, breakAt + 2 * 4410), rms(2 * 4410, breakAt));
    int clipped = 0;
    for (int16_t s : pcm)
        clipped += s >= 32767 || s <= -32767;
    EXPECT_EQ(0, clipped);

    // The game gets its own manager back before this one is deleted, so it is not left with a
    // pointer to a deleted object when the test game is destroyed.
    insideOf(world.game).soundManager = &world.soundManager;
    delete sounds;
}

} // namespace
