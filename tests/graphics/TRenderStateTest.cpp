/*
 * Checks the values a new render state starts with and how its texture list changes when textures
 * are set by sampler name. The table test replays a list of calls on a fresh state and compares
 * the whole list with the expected one, order included. Texture name 0 stands for removal, whether
 * it comes as a number or through a texture or frame buffer object.
 */
#include "graphics/TRenderState.h"

#include "graphics/TFrameBuffer.h"
#include "graphics/TTexture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Bindings = std::vector<std::pair<std::string, uint32_t>>;

// Copying the names into std::string makes a comparison of two lists compare text instead of
// pointers.
Bindings bindings(const TRenderState& state)
{
    Bindings out;
    for (const TTextureBinding& binding : state.textures)
        out.emplace_back(binding.sampler.c_str(), binding.texture);
    return out;
}

struct SetCall
{
    const char* sampler;
    uint32_t texture;
};

struct SetTextureCase
{
    const char* name;
    std::vector<SetCall> calls;
    Bindings expected;
};

} // namespace

TEST(TRenderState, defaults)
{
    const TRenderState state;
    EXPECT_EQ(state.shader, nullptr);
    EXPECT_EQ(state.blend, TBlendMode::Off);
    EXPECT_EQ(state.cull, TCullMode::Off);
    EXPECT_TRUE(state.depthWrite);
    EXPECT_EQ(state.colorMask, 15);
    EXPECT_FALSE(state.depthTest);
    EXPECT_EQ(state.textures.count(), 0);
}

TEST(TRenderState, setTexture)
{
    const SetTextureCase cases[] = {
        {"same sampler twice keeps one binding", {{"uTexture", 1}, {"uTexture", 2}}, {{"uTexture", 2}}},
        {"names compare with exact case", {{"uTexture", 1}, {"utexture", 2}}, {{"uTexture", 1}, {"utexture", 2}}},
        {"removing the middle moves the last into its place",
         {{"uA", 1}, {"uB", 2}, {"uC", 3}, {"uB", 0}},
         {{"uA", 1}, {"uC", 3}}},
        {"removing a missing name changes nothing", {{"uA", 1}, {"uB", 0}}, {{"uA", 1}}},
        {"removing the last", {{"uA", 1}, {"uB", 2}, {"uB", 0}}, {{"uA", 1}}},
    };
    for (const SetTextureCase& c : cases) {
        SCOPED_TRACE(c.name);
        TRenderState state;
        for (const SetCall& call : c.calls)
            state.setTexture(call.sampler, call.texture);
        EXPECT_EQ(bindings(state), c.expected);
    }
}

TEST(TRenderState, setTextureFromObjects)
{
    TRenderState state;
    state.setTexture("uTexture", 5u);
    // A null texture and a frame buffer never created both carry name 0: they remove the binding.
    state.setTexture("uTexture", static_cast<const TTexture*>(nullptr));
    EXPECT_EQ(state.textures.count(), 0);
    // Binds again, so that the count of 0 below is the work of the frame buffer call and not of
    // the null texture before it.
    state.setTexture("uTexture", 5u);
    const TFrameBuffer notCreated;
    state.setTexture("uTexture", notCreated);
    EXPECT_EQ(state.textures.count(), 0);
    // The list is already empty here, so this checks that a texture carrying name 0 adds no
    // binding.
    const TTexture empty;
    state.setTexture("uTexture", &empty);
    EXPECT_EQ(state.textures.count(), 0);
}
