// tests/render/RendererFrameTest.cpp
// The renderer's frame bookkeeping without a GL context: the scene's tests and a Game without a window
// make headless renderers, which count frames, swap their ping-pong indices and drop the frame's point
// lights, and draw nothing.
#include "render/Renderer.h"

#include <gtest/gtest.h>

namespace {

TEST(RendererFrame, aHeadlessRendererKeepsItsFrameBookkeeping)
{
    Renderer defaultMade;
    Renderer withoutContext(nullptr, 0, 0);
    for (Renderer* renderer : {&defaultMade, &withoutContext}) {
        EXPECT_STREQ(renderer->debugTarget.c_str(), "final");
        EXPECT_EQ(renderer->writeIndex, 0);
        EXPECT_EQ(renderer->readIndex, 1);
        EXPECT_EQ(renderer->temporalAA, nullptr);
        EXPECT_FALSE(renderer->gBuffer.isCreated());

        renderer->beginFrame(TMat4(), TMat4(), nullptr);
        EXPECT_EQ(renderer->frameCount, 1);
        EXPECT_EQ(renderer->writeIndex, 1);
        EXPECT_EQ(renderer->readIndex, 0);
        renderer->addPointLight(TVec3(1.0f, 2.0f, 3.0f), TColor(1.0f, 1.0f, 1.0f, 1.0f), 0.1f, 0.2f, 5.0f, 0.0f);
        ASSERT_EQ(renderer->pointLights.count(), 1);
        renderer->draw(0, 64, 48, TMat4(), TMat4());
        EXPECT_EQ(renderer->pointLights.count(), 0);
        renderer->beginFrame(TMat4(), TMat4(), nullptr);
        EXPECT_EQ(renderer->frameCount, 2);
        EXPECT_EQ(renderer->writeIndex, 0);
    }
}

} // namespace
