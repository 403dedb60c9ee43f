// The player's look, stance, health, saved block and tool selection, driven through Input.
#include "../game/TestGame.h"
#include "support/CapturedOutput.h"

#include "core/data/BinaryReader.h"
#include "core/data/BinaryWriter.h"
#include "core/streams/TMemoryStream.h"
#include "support/GameTestAccess.h"
#include "support/SceneTestAccess.h"
#include "voxel/Body.h"
#include "platform/Input.h"
#include "platform/InputKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Slightly more than 1/60 s, so 60 frames add up to just over one second and 600 to just over ten.
// The tests below that count seconds in frames rely on this.
constexpr float Step = 0.0166667f;

// The framework builds a new fixture for each test, so options, registry values and player state
// set in one test don't reach the next. They do carry over between the cases of a table within one
// test, which is why each loop first sets again what its cases depend on.
class PlayerTest : public testing::Test
{
protected:
    // handleInput drops mouse movement up to a count of 5, so with a lower value here the look
    // tests would read angles that never changed.
    PlayerTest()
    {
        // Past the frames after a level start whose mouse movement is ignored.
        insideOf(game.scene()).updateCount = 10;
    }
    Player& player() { return game.player; }

    TestGame game;
};

// One frame of input with the mouse moved by dx, dy.
struct MouseFrame
{
    // A temporary lives until the end of the full expression it stands in, so MouseFrame(dx,
    // dy).input can be handed straight to handleInput.
    MouseFrame(int dx, int dy)
    {
        input.beginFrame();
        input.onMouseMoveBy(dx, dy);
    }
    Input input;
};

TEST_F(PlayerTest, LookFollowsTheMouseWithinItsLimits)
{
    struct Case
    {
        const char* name;
        int smoothing, invert, dy;
        float dt;
        float expectedPitch;   // raw, after one frame
        float expectedSmoothed;
    };
    // sensitivity 100: 0.002 rad per pixel. S = 100 closes 30 % of the gap per 1/60 s, so 1 - 0.7^2 in
    // a 1/30 s frame and 1 - 0.7^(60/144) in a 1/144 s frame.
    const float a = -100 * 0.002f;
    // a is -0.2 rad for 100 pixels. In the 1/30 s frame the smoothed pitch covers 0.51 of that,
    // -0.102; in the 1/144 s frame the exponent is about 0.417 and 0.7^0.417 is about 0.862, which
    // leaves 0.138 of it, about -0.028. The large move would come to 200 rad without the clamp.
    const Case cases[] = {
        {"a large move stops at the clamp", 0, 0, -100000, Step, 1.4f, 1.4f},
        {"smoothing 0 follows exactly", 0, 0, 100, Step, a, a},
        {"smoothing 100 at 30 frames a second", 100, 0, 100, 2.0f * Step, a, a * (1.0f - 0.49f)},
        {"smoothing 100 at 144 frames a second", 100, 0, 100, 1.0f / 144.0f, a,
         a * (1.0f - std::pow(0.7f, (1.0f / 144.0f) / Step))},
        {"smoothing below its range", -5, 0, 100, Step, a, a},
        {"smoothing above its range counts as 100", 200, 0, 100, Step, a, a * 0.3f},
        {"invert flips the sign", 0, 1, 100, Step, -a, -a},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Brings the smoothed angles back to zero along with the raw ones; otherwise a case would
        // start smoothing from where the case before it ended.
        player().setLookAngles(0.0f, 0.0f);
        insideOf(game.game).options.smoothing = c.smoothing;
        insideOf(game.game).options.invert = c.invert;
        player().handleInput(c.dt, MouseFrame(0, c.dy).input);
        EXPECT_NEAR(player().look.pitch, c.expectedPitch, 1e-5f);
        EXPECT_NEAR(player().look.smoothedPitch, c.expectedSmoothed, 1e-4f);
        // The mouse doesn't move sideways here, so the yaw has no gap to close, yet it passes
        // through the same smoothing and must stay a number for settings outside the range too.
        EXPECT_TRUE(std::isfinite(player().look.smoothedYaw));
    }
}

TEST_F(PlayerTest, MouseSensitivityOutsideItsRangeGivesAFiniteLook)
{
    // The second value is the largest 32-bit int, so multiplying it by the pixel count in integers
    // would overflow.
    for (int sensitivity : {-1000000, 2147483647}) {
        insideOf(game.game).options.sensitivity = sensitivity;
        player().setLookAngles(0.0f, 0.0f);
        player().handleInput(Step, MouseFrame(100000, 100000).input);
        EXPECT_TRUE(std::isfinite(player().look.yaw) && std::isfinite(player().look.smoothedYaw));
        // Only the pitch has a limit to check; the yaw is never wrapped or clamped and just has to
        // be finite.
        EXPECT_LE(std::fabs(player().look.pitch), 1.4f);
    }
}

TEST_F(PlayerTest, MouseIsIgnoredInTheFirstFramesAfterALevelStart)
{
    for (int updates = 0; updates <= 6; updates++) {
        insideOf(game.scene()).updateCount = updates;
        player().setLookAngles(0.0f, 0.0f);
        player().handleInput(Step, MouseFrame(50, 50).input);
        // Comparing the two conditions checks both sides at once: counts 0 to 5 must leave the yaw
        // at zero and 6 is the first that turns it.
        EXPECT_EQ(player().look.yaw != 0.0f, updates > 5) << updates;
    }
}

TEST_F(PlayerTest, StanceCrouchAndHealthSetSpeedAndEyeHeight)
{
    // Headless: no ground, so no ceiling either; the eye height and speed come from the stance alone.
    Input crouch;
    crouch.beginFrame();
    crouch.onKeyDown(KeyCode::Ctrl);
    Input forwardAndRight;
    forwardAndRight.beginFrame();
    forwardAndRight.onKeyDown(KeyCode::Up);
    forwardAndRight.onKeyDown(KeyCode::Right);
    struct Case
    {
        const char* name;
        const Input* input;
        float health;
        float speed, eyeHeight;
    };
    const Input none;
    // Two movement keys scale the speed by 1/√2, from 7 to about 4.95: that much along each of two
    // perpendicular axes is 7 along the diagonal.
    const Case cases[] = {
        {"standing", &none, 1.0f, 7.0f, 1.7f},
        {"crouched", &crouch, 1.0f, 3.0f, 0.85f},
        {"forward and strafe", &forwardAndRight, 1.0f, 7.0f * 0.70710677f, 1.7f},
        {"half health", &none, 0.5f, 4.5f, 1.7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new player for each case, so the eye height doesn't start from the crouch of the case
        // before.
        Player fresh;
        insideOf(game.game).player = &fresh;
        // Two seconds of frames, enough for the eye height to settle within the tolerance.
        for (int i = 0; i < 120; i++) {
            // Written again before each frame because health regenerates, which would raise the
            // speed of the half health case.
            fresh.vitals.health = c.health;
            fresh.handleInput(Step, *c.input);
            fresh.update(Step);
        }
        EXPECT_NEAR(fresh.stance.speed, c.speed, 0.01f);
        EXPECT_NEAR(fresh.stance.eyeHeight, c.eyeHeight, 0.01f);
        EXPECT_NEAR(fresh.pose.eye.position.y - fresh.pose.transform.position.y, c.eyeHeight, 0.01f);
        // Has to happen before fresh goes out of scope at the end of the pass, or the game would
        // keep a pointer to a destroyed player.
        insideOf(game.game).player = &game.player;
    }
}

TEST_F(PlayerTest, DeathLowersTheEyeAndStopsRegeneration)
{
    // More than full health, so the result also shows that health stops at 0 and doesn't go
    // negative.
    player().damage(5.0f);
    EXPECT_EQ(player().vitals.health, 0.0f);
    // Comparisons with NaN are false, so it can slip through a clamp; health has to stay exactly
    // 0.
    player().damage(NAN);
    EXPECT_EQ(player().vitals.health, 0.0f);
    for (int i = 0; i < 60; i++)
        player().update(Step);
    EXPECT_EQ(player().vitals.health, 0.0f);
    // The same height as crouching, and the tight tolerance means the eye has arrived there after
    // one second rather than still being on its way.
    EXPECT_NEAR(player().stance.eyeHeight, 0.85f, 1e-5f);
    EXPECT_EQ(player().tool.toolLowered, 1.0f);
    EXPECT_EQ(player().upperPoint().y, player().pose.eye.position.y);
}

TEST_F(PlayerTest, DrowningStartsAfterTenSecondsUnderWater)
{
    // Set by hand: the scene's prepareFrame derives this flag from the camera, and the loops here
    // don't call it, so it stays true.
    player().water.underwater = true;
    for (int i = 0; i < 600; i++) {
        player().update(Step);
        player().handleInput(Step, Input());
    }
    // 600 frames are just past ten seconds. Drowning takes about 0.2 / 60 = 0.0033 per frame, so a
    // frame or two of loss still fits the tolerance.
    EXPECT_NEAR(player().vitals.health, 1.0f, 0.01f);
    for (int i = 0; i < 60; i++) {
        player().update(Step);
        player().handleInput(Step, Input());
    }
    EXPECT_NEAR(player().vitals.health, 0.8f, 0.01f);
}

// The 60-byte block as the player writes it.
std::vector<uint8_t> blockOf(const Player& p)
{
    TMemoryStream stream;
    {
        // The inner scope ends the writer before the bytes are copied out, so the copy can't miss
        // anything it finishes on destruction.
        BinaryWriter writer(&stream);
        p.write(writer);
    }
    return std::vector<uint8_t>(stream.data(), stream.data() + stream.size());
}

// Reads bytes into p; whether the read succeeded.
bool readInto(Player& p, const std::vector<uint8_t>& bytes)
{
    TMemoryStream stream;
    stream.write(bytes.data(), bytes.size());
    // Reading begins at the first byte although the stream has just been written and isn't
    // rewound.
    BinaryReader reader(&stream);
    p.read(reader);
    // read returns nothing itself; a refused block shows only as the reader's failed state.
    return !reader.failed();
}

TEST_F(PlayerTest, PlayerBlockRoundTripsBitForBit)
{
    Player p;
    p.pose.transform.position = TVec3(1.5f, -2.25f, 1e7f);
    p.pose.transform.rotation = quatAxisAngle(TVec3(0.0f, 1.0f, 0.0f), 0.7f);
    p.look.pitch = -1.2f;
    p.look.yaw = 123.456f;  // never wrapped
    p.pose.velocity = TVec3(0.1f, -9.0f, 3.0f);
    p.vitals.health = 0.37f;
    p.vitals.fallDamageCooldown = 0.25f;
    p.water.underwaterTime = 4.5f;
    const std::vector<uint8_t> bytes = blockOf(p);
    // Position 12, rotation 16, pitch and yaw 8, velocity 12, then health, cooldown and time under
    // water at 4 each.
    ASSERT_EQ(bytes.size(), 60u);
    Player q;
    ASSERT_TRUE(readInto(q, bytes));
    // Writing the copy out again and comparing bytes catches a change in the last bit of any
    // stored field, such as one from normalizing the rotation once more.
    EXPECT_EQ(blockOf(q), bytes);
    // The smoothed angles aren't in the block, so reading has to set them to the raw ones;
    // otherwise the view would glide to its place after a load.
    EXPECT_EQ(q.look.smoothedPitch, p.look.pitch);
    EXPECT_EQ(q.look.smoothedYaw, p.look.yaw);
}

TEST_F(PlayerTest, HostilePlayerBlocksAreRefusedOrClamped)
{
    Player p;
    p.pose.transform.position = TVec3(1.0f, 2.0f, 3.0f);
    const std::vector<uint8_t> good = blockOf(p);
    for (size_t size = 0; size < good.size(); size++) {
        Player q;
        // A marker: finding it unchanged shows that a block cut short at this length did not touch
        // the health.
        q.vitals.health = 0.5f;
        EXPECT_FALSE(readInto(q, std::vector<uint8_t>(good.begin(), good.begin() + long(size)))) << size;
        EXPECT_EQ(q.vitals.health, 0.5f) << size;
    }
    struct Case
    {
        const char* name;
        size_t offset;
        float value;
        bool accepted;
    };
    // Offsets follow the block's layout: position at 0, rotation at 12, pitch at 28, yaw at 32,
    // velocity at 36, health at 48, cooldown at 52, time under water at 56. So 4 is the position's
    // y and 40 the velocity's y. Values that aren't finite refuse the block, while finite ones out
    // of range are accepted and clamped.
    const Case cases[] = {
        {"NaN position", 4, NAN, false},
        {"infinite position", 0, INFINITY, false},
        {"NaN rotation", 24, NAN, false},
        {"NaN pitch", 28, NAN, false},
        {"infinite yaw", 32, -INFINITY, false},
        {"NaN velocity", 40, NAN, false},
        {"NaN health", 48, NAN, false},
        {"NaN cooldown", 52, NAN, false},
        {"NaN time under water", 56, NAN, false},
        {"health 7", 48, 7.0f, true},
        {"pitch 3", 28, 3.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        // Copied bytewise, since the byte vector can't be written through a float pointer without
        // breaking aliasing rules.
        std::memcpy(bytes.data() + c.offset, &c.value, 4);
        Player q;
        // Differs from the 1 in the block, so a refused read that had already stored the position
        // would show.
        q.pose.transform.position = TVec3(9.0f, 9.0f, 9.0f);
        bool accepted = false;
        printedBy([&] { accepted = readInto(q, bytes); });
        EXPECT_EQ(accepted, c.accepted);
        if (!accepted) {
            EXPECT_EQ(q.pose.transform.position.x, 9.0f);
            continue;
        }
        EXPECT_TRUE(q.vitals.health >= 0.0f && q.vitals.health <= 1.0f);
        EXPECT_TRUE(q.look.pitch >= -1.4f && q.look.pitch <= 1.4f);
    }
    // A rotation of no length is no rotation.
    std::vector<uint8_t> bytes = good;
    // Bytes 12 to 27 are the rotation. Four zeros are finite, so only a check of the length can
    // refuse them.
    std::memset(bytes.data() + 12, 0, 16);
    Player q;
    // Starts as true so that the read itself has to turn it to false.
    bool accepted = true;
    printedBy([&] { accepted = readInto(q, bytes); });
    EXPECT_FALSE(accepted);
}

TEST_F(PlayerTest, ToolSelectionByKeysAndWheel)
{
    struct Case
    {
        const char* name;
        std::vector<int> enabled;
        const char* current;
        std::vector<int> keys;
        int wheel;
        bool grabbing;
        const char* expected;
    };
    // Only has to be a non-null grabbedBody, which makes the wheel act on the hold distance
    // instead of the tool.
    Body* held = new Body(game.scene());  // the Scene's
    // The numbers are tool indices: 1 sledge, 2 spraycan, 5 shotgun, 8 gun, 10 rocket, the last on
    // key 0. In the case with two keys 8 goes down before 2 and still wins, so the index decides
    // and not the order of pressing.
    const Case cases[] = {
        {"nothing enabled: keys do nothing", {}, "none", {'1', '5'}, 0, false, "none"},
        {"nothing enabled: the wheel does nothing", {}, "none", {}, -1, false, "none"},
        {"wheel down moves to the next enabled", {2, 5, 8}, "shotgun", {}, -1, false, "gun"},
        {"wheel up moves to the previous enabled", {2, 5, 8}, "shotgun", {}, 1, false, "spraycan"},
        {"no wrap at the first", {2, 5, 8}, "spraycan", {}, 1, false, "spraycan"},
        {"no wrap at the last", {2, 5, 8}, "gun", {}, -3, false, "gun"},
        {"0 selects the rocket", {1, 10}, "sledge", {'0'}, 0, false, "rocket"},
        {"the highest enabled key wins", {2, 8}, "spraycan", {'8', '2'}, 0, false, "gun"},
        {"a disabled tool's key does nothing", {2, 8}, "spraycan", {'5'}, 0, false, "spraycan"},
        {"the wheel moves the hold while grabbing", {2, 5, 8}, "shotgun", {}, -1, true, "shotgun"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at 1 because 0 stands for no tool. Everything is disabled first, since the
        // registry still holds the tools of the previous case.
        for (int tool = 1; tool < PlayerToolCount; tool++)
            game.registry.setBool(TString("game.tool.") + playerToolId(tool) + ".enabled", false);
        for (int tool : c.enabled)
            game.registry.setBool(TString("game.tool.") + playerToolId(tool) + ".enabled", true);
        game.registry.setString("game.player.tool", c.current);
        player().grab.grabbedBody = c.grabbing ? held : nullptr;
        player().grab.holdTarget = 2.0f;
        Input input;
        input.beginFrame();
        for (int key : c.keys)
            input.onKeyDown(key);
        input.onMouseWheel(c.wheel);
        player().selectTool(input);
        EXPECT_EQ(game.registry.getString("game.player.tool"), TString(c.expected));
        // One notch down brings the held body 0.25 nearer, from 2 to 1.75, and the tool stays as
        // it was.
        if (c.grabbing) {
            EXPECT_FLOAT_EQ(player().grab.holdTarget, 1.75f);
        }
        player().grab.grabbedBody = nullptr;
    }
}

TEST_F(PlayerTest, ResetPublishesTheToolsAndHoldsTheLowestEnabled)
{
    // Enabled before reset, which picks the tool from these flags: of shotgun (5) and gun (8) it
    // takes the lower index.
    game.registry.setBool("game.tool.shotgun.enabled", true);
    game.registry.setBool("game.tool.gun.enabled", true);
    player().reset();
    EXPECT_EQ(game.registry.getInt("game.tool.count"), 10);
    EXPECT_EQ(game.registry.getString("game.tool.7"), TString("pipebomb"));
    EXPECT_EQ(game.registry.getString("game.tool.pipebomb.name"), TString("Pipe bomb"));
    EXPECT_EQ(player().getCurrentTool(), PlayerToolShotgun);
    // Text that is not exactly one of the ids means none.
    for (const char* text : {"Shotgun", "shotgun ", "", "none", "0"}) {
        // getCurrentTool looks at the registry text, so writing the key is enough to change its
        // answer; case, a trailing space or a number in place of the id all count.
        game.registry.setString("game.player.tool", text);
        EXPECT_EQ(player().getCurrentTool(), PlayerToolNone) << text;
    }
    EXPECT_EQ(player().tool.tools[PlayerToolRocket].modelPath, TString("vox/tool/rocket.vox"));
    EXPECT_EQ(player().tool.tools[PlayerToolShotgun].kick[1], 1.0f);
    EXPECT_EQ(player().tool.tools[PlayerToolGun].cooldown, 0.2f);
}

TEST_F(PlayerTest, FreeFlightMovesAlongTheEyeWithSmoothedKeys)
{
    // Looking 45 degrees up and a quarter turn left: forward is (-1, 1, 0) / √2, right is (0, 0, -1).
    const TQuat look = quatProduct(quatAxisAngle(TVec3(0.0f, 1.0f, 0.0f), 1.5707964f),
                                   quatAxisAngle(TVec3(1.0f, 0.0f, 0.0f), 0.7853982f));
    // Written out by hand rather than rotated from look, so the expected direction doesn't rest on
    // the quaternion code under test.
    const TVec3 forward = normalize(TVec3(-1.0f, 1.0f, 0.0f)), right(0.0f, 0.0f, -1.0f);
    struct Case
    {
        const char* name;
        bool flying;
        std::vector<std::vector<int>> frames;  // the keys held in each frame
        float forwardSum, strafeSum;           // the smoothed inputs summed over the frames
        float speed;
    };
    // The smoothed input follows a held key by 2 % per frame and a released one by 10 %.
    const Case cases[] = {
        {"one frame forward", true, {{KeyCode::Up}}, 0.02f, 0.0f, 30.0f},
        {"two frames forward, then let go", true, {{KeyCode::Up}, {KeyCode::Up}, {}}, 0.02f + 0.0396f + 0.03564f,
         0.0f, 30.0f},
        {"left with Shift: slow", true, {{KeyCode::Left, KeyCode::Shift}}, 0.0f, -0.02f, 8.0f},
        {"on foot the keys only walk", false, {{KeyCode::Up}}, 0.0f, 0.0f, 0.0f},
    };
    // In the second case the input goes 0.02, then 0.02 + 0.02 × 0.98 = 0.0396, then 0.0396 × 0.9
    // = 0.03564 after release. The sum 0.09524 times 30 m/s times the step is about 0.048 m along
    // forward.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player().controls.flyMode = c.flying;
        // The smoothed input carries over from frame to frame, so a rest from the previous case
        // would add to the distance.
        player().controls.flyInput = TVec2(0.0f, 0.0f);
        player().pose.transform.position = TVec3(1.0f, 2.0f, 3.0f);
        player().pose.velocity = TVec3(4.0f, 5.0f, 6.0f);
        player().pose.eye.rotation = look;
        for (const std::vector<int>& keys : c.frames) {
            Input input;
            input.beginFrame();
            for (int key : keys)
                input.onKeyDown(key);
            // Neither update nor a physics step runs, so what moves the player is the flight in
            // handleInput alone; on foot the position has to stay put.
            player().handleInput(Step, input);
        }
        const TVec3 moved = player().pose.transform.position - TVec3(1.0f, 2.0f, 3.0f);
        const TVec3 expected = (forward * c.forwardSum + right * c.strafeSum) * (c.speed * Step);
        EXPECT_NEAR(moved.x, expected.x, 1e-5f);
        EXPECT_NEAR(moved.y, expected.y, 1e-5f);
        EXPECT_NEAR(moved.z, expected.z, 1e-5f);
        // Flying stops the horizontal velocity; the controller adds nothing while it lasts.
        EXPECT_EQ(player().pose.velocity.x, c.flying ? 0.0f : 4.0f);
        EXPECT_EQ(player().pose.velocity.z, c.flying ? 0.0f : 6.0f);
        // The vertical velocity is left alone in both modes.
        EXPECT_EQ(player().pose.velocity.y, 5.0f);
    }
    player().controls.flyMode = false;
}

} // namespace
