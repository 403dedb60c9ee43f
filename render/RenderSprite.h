// render/RenderSprite.h
// One sprite queued for the next drawn frame.
#pragma once
#include "core/math/TColor.h"
#include "core/math/TTransform.h"
#include "core/math/TVec4.h"

class TTexture;

struct RenderSprite
{
    TTexture* texture = nullptr;       // null draws with no texture bound
    TVec4 texRect{0.0f, 0.0f, 1.0f, 1.0f};  // minimum u, v, maximum u, v
    TTransform transform;              // of the sprite's centre
    float width = 0.0f;                // full size in metres along the transform's x axis
    float height = 0.0f;               // and its y axis
    TColor color;                      // multiplied with the texture
    bool depthTest = false;            // hidden behind scene geometry
    bool additive = false;             // additive instead of alpha blending
};
