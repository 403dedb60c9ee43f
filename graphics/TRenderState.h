// graphics/TRenderState.h
// What a drawing pass asks of the GL: its shader, blending, culling, depth, colour writes and the 2D
// textures its samplers read, named by sampler. The pass fills one and hands it to TRenderContext::apply,
// which sends only what differs from the state applied before.
// Threads: a plain value; the context applies it on the main thread.
#pragma once
#include "core/containers/TArray.h"
#include "core/text/TString.h"

#include <cstdint>

class TFrameBuffer;
class TShader;
class TTexture;

// How a pass's colour meets what the target holds.
enum class TBlendMode : int
{
    Off = 0,
    Alpha = 1,    // SRC_ALPHA, ONE_MINUS_SRC_ALPHA
    Additive = 2, // SRC_ALPHA, ONE
};

// Which faces are not drawn. A value outside these culls nothing.
enum class TCullMode : int
{
    Off = 0,
    Front = 1,
    Back = 2,
};

struct TTextureBinding
{
    TString sampler;      // the name of a sampler uniform
    uint32_t texture = 0; // a 2D texture name
};

struct TRenderState
{
    // Not owned; must be set before the state is applied.
    TShader* shader = nullptr;
    // A value outside TBlendMode blends nothing.
    TBlendMode blend = TBlendMode::Off;
    TCullMode cull = TCullMode::Off;
    bool depthWrite = true;
    // Bit 0 red, bit 1 green, bit 2 blue, bit 3 alpha.
    int colorMask = 15;
    bool depthTest = false;
    // At most one binding per sampler name, in the order the samplers get texture units.
    TArray<TTextureBinding> textures;

    // A texture other than 0 replaces the texture bound to that sampler (exact case) or appends a
    // binding; 0 removes the sampler's binding, the last binding moving into its place (nothing when
    // there is none).
    void setTexture(const char* sampler, uint32_t texture);
    // The texture's GL name; a null texture removes the binding.
    void setTexture(const char* sampler, const TTexture* texture);
    // The frame buffer's first colour texture.
    void setTexture(const char* sampler, const TFrameBuffer& frameBuffer);
};
