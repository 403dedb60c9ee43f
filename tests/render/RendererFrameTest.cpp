// tests/render/RendererFrameTest.cpp
// The renderer's frame bookkeeping without a GL context: the scene's tests and a Game without a window
// make headless renderers, which count frames, swap their ping-pong indices and drop the frame's point
// lights, and draw nothing.
#include "render/Renderer.h"

#include "../game/TestGame.h"
#include "game/Camera.h"
#include "render/FrameRules.h"
#include "support/GameTestAccess.h"
#include "voxel/Body.h"
#include "support/RendererTestAccess.h"

#include <gtest/gtest.h>

namespace {

TEST(RendererFrame, aHeadlessRendererKeepsItsFrameBookkeeping)
{
    Renderer defaultMade;
    Renderer withoutContext(nullptr, 0, 0);
    for (Renderer* renderer : {&defaultMade, &withoutContext}) {
        EXPECT_STREQ(renderer->debugTarget.c_str(), "final");
        EXPECT_EQ(insideOf(*renderer).writeIndex, 0);
        EXPECT_EQ(insideOf(*renderer).readIndex, 1);
        EXPECT_EQ(insideOf(*renderer).temporalAA, nullptr);
        EXPECT_FALSE(insideOf(*renderer).gBuffer.isCreated());

        renderer->beginFrame(TMat4(), TMat4(), nullptr);
        EXPECT_EQ(insideOf(*renderer).frameCount, 1);
        EXPECT_EQ(insideOf(*renderer).writeIndex, 1);
        EXPECT_EQ(insideOf(*renderer).readIndex, 0);
        renderer->addPointLight(TVec3(1.0f, 2.0f, 3.0f), TColor(1.0f, 1.0f, 1.0f, 1.0f), 0.1f, 0.2f, 5.0f, 0.0f);
        ASSERT_EQ(renderer->pointLights.count(), 1);
        renderer->draw(0, 64, 48, RenderView());
        EXPECT_EQ(renderer->pointLights.count(), 0);
        renderer->beginFrame(TMat4(), TMat4(), nullptr);
        EXPECT_EQ(insideOf(*renderer).frameCount, 2);
        EXPECT_EQ(insideOf(*renderer).writeIndex, 0);
    }
}

// The depth-of-field rules read the held tool, the grab, the throw, health and the time since the head
// left the water from the Game's player, and the rules' result follows them.
TEST(RendererFrame, theFocusRulesReadThePlayersFields)
{
    TestGame game;
    Camera camera;
    camera.mode = CameraMode::FirstPerson;
    insideOf(game.game).camera = &camera;
    Body held(game.scene());
    Body tool(game.scene());
    struct Case
    {
        const char* name;
        Body* toolBody;
        float toolLowered;
        Body* grabbed;
        bool throwing;
        float health;
        float timeSinceHeadUnder;
        float expectedMin, expectedMax;
        bool expectedSharpCenter;
    };
    const Case cases[] = {
        {"nothing held", nullptr, 0.0f, nullptr, false, 1.0f, 3.0f, -1.0f, -1.0f, true},
        {"a raised tool", &tool, 0.2f, nullptr, false, 1.0f, 3.0f, 0.1f, -1.0f, true},
        {"a lowered tool", &tool, 0.8f, nullptr, false, 1.0f, 3.0f, -1.0f, -1.0f, true},
        {"a held body", nullptr, 0.0f, &held, false, 1.0f, 3.0f, 2.5f - 0.3f, 2.5f + 0.3f, false},
        {"a throw armed", nullptr, 0.0f, &held, true, 1.0f, 3.0f, 4.0f, 200.0f, false},
        {"hurt", nullptr, 0.0f, nullptr, false, 0.5f, 3.0f, 0.1f, 0.1f * 30.0f + 0.1f, false},
        {"just out of the water", nullptr, 0.0f, nullptr, false, 1.0f, 1.0f, 0.1f, 0.25f * 30.0f + 0.1f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Player& player = game.player;
        player.tool.toolBody = c.toolBody;
        player.tool.toolLowered = c.toolLowered;
        player.grab.grabbedBody = c.grabbed;
        player.grab.holdDistance = 2.5f;
        player.grab.throwing = c.throwing;
        player.vitals.health = c.health;
        player.water.timeSinceHeadUnder = c.timeSinceHeadUnder;
        insideOf(game.renderer).frameView = game.game.renderView();

        const FocusInput in = insideOf(game.renderer).focusInput();
        EXPECT_EQ(in.toolShown, c.toolBody != nullptr);
        EXPECT_EQ(in.toolLowered, c.toolLowered);
        EXPECT_EQ(in.grabbing, c.grabbed != nullptr);
        EXPECT_EQ(in.holdDistance, 2.5f);
        EXPECT_EQ(in.throwArmed, c.throwing);
        EXPECT_EQ(in.health, c.health);
        EXPECT_EQ(in.timeSinceHeadUnder, c.timeSinceHeadUnder);
        EXPECT_TRUE(in.playerView);

        float smoothed = 0.0f;
        const FocusResult r = focusRules(in, smoothed);
        EXPECT_NEAR(r.focusMin, c.expectedMin, 1e-5f);
        EXPECT_NEAR(r.focusMax, c.expectedMax, 1e-4f);
        EXPECT_EQ(r.sharpCenter, c.expectedSharpCenter);
    }
    // The Game's player does not own these: they are dropped before the bodies go.
    game.player.tool.toolBody = nullptr;
    game.player.grab.grabbedBody = nullptr;
}

} // namespace
