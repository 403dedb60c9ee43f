// A sound manager without a game: all it hears of the world comes through the services and the SoundWorld
// it is given, and the frame view given to update.
#include "audio/SoundManager.h"
#include "audioengine/TAudioMixer.h"
#include "core/math/Random.h"
#include "core/text/TString.h"
#include "support/SoundManagerTestAccess.h"
#include "voxel/Material.h"

#include <gtest/gtest.h>

namespace {

// Walls of one material at a fixed distance in every direction, a listener and a clock set by the test.
class StubWorld : public SoundWorld
{
public:
    const TTransform* listener() const override { return &pose; }
    int32_t frameCount() const override { return frame; }
    float stepLength() const override { return 1.0f / 60.0f; }
    bool inFixedStep() const override { return stepping; }
    bool probe(const TVec3&, const TVec3& direction, float, float& distance, TVec3& normal, int& kind) const override
    {
        distance = wallDistance;
        normal = direction * -1.0f;
        kind = MaterialMetal;
        return true;
    }

    TTransform pose;
    int32_t frame = 0;
    bool stepping = false;
    float wallDistance = 1.0f;
};

TEST(SoundWorld, aManagerWithoutAGameHearsOnlyTheWorldItIsGiven)
{
    seedRandom(1);
    StubWorld world;
    const TString level = "quarry";
    SoundManager sounds(nullptr, SoundServices{nullptr, &level, &world});
    EXPECT_EQ(level, sounds.levelId());

    // The listener: turned half a circle about the vertical, a sound on +X is on its left.
    float pan = 0.0f;
    sounds.attenuate(TVec3(5.0f, 0.0f, 0.0f), 10.0f, &pan);
    EXPECT_GT(pan, 0.0f);
    world.pose.rotation = TQuat(0.0f, 1.0f, 0.0f, 0.0f);
    sounds.attenuate(TVec3(5.0f, 0.0f, 0.0f), 10.0f, &pan);
    EXPECT_LT(pan, 0.0f);

    // The clock: a built-in bank's 0.2 s between plays are 12 of the world's frames.
    TAudioBank& spark = sounds.builtIn().sparkBank;
    const int16_t pcm[64] = {1000, -1000};
    spark.variants.append(sounds.mixer()->createBuffer(pcm, int(sizeof(pcm)), 44100, 1));
    world.frame = 100;
    ASSERT_NE(nullptr, spark.pick(0.5f));
    world.frame = 111;
    EXPECT_EQ(nullptr, spark.pick(0.5f));
    world.frame = 112;
    EXPECT_NE(nullptr, spark.pick(0.5f));

    // The fixed step: a request made inside one outlives the frame's.
    TAudioLoop& fire = sounds.builtIn().fireLoop;
    world.stepping = true;
    fire.requestGain(0.5f, 0.0f);
    world.stepping = false;
    EXPECT_EQ(0.5f, fire.requestFixed);
    EXPECT_EQ(0.0f, fire.request);

    // The probes: metal a metre away on every side encloses the listener, the cabin filter closes in the
    // driver's seat, and a screen taking the view takes the reverb away.
    SoundFrame frame;
    frame.playState = true;
    frame.cabinView = true;
    frame.screenFocus = 1.0f;
    for (int i = 0; i < 300; i++)
        sounds.update(frame);
    SoundManagerTestAccess inside = insideOf(sounds);
    EXPECT_GT(inside.probeEnclosed[0], 0.99f);
    EXPECT_GT(sounds.enclosure(), 0.99f);
    EXPECT_NEAR(1.0f, float(inside.cabinLowPass->amount), 0.01f);
    EXPECT_EQ(0.0f, float(inside.reverb->amount));
    // Outside the play state nothing is probed.
    frame.playState = false;
    const float enclosed = inside.probeEnclosed[0];
    const float enclosure = sounds.enclosure();
    sounds.update(frame);
    EXPECT_EQ(enclosed, inside.probeEnclosed[0]);
    EXPECT_EQ(enclosure, sounds.enclosure());
}

} // namespace
