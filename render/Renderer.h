// render/Renderer.h
// The deferred renderer of the voxel world, owned by the Game. So far it holds the pool of GL texture
// names that voxel volumes take their 3D textures' names from, and the sprite queue other parts fill
// between frames; drawing comes with the renderer.
// Threads: main thread, with the GL context current.
#pragma once
#include "core/containers/TArray.h"
#include "core/containers/THashMap.h"
#include "core/math/TColor.h"
#include "core/math/TVec3.h"
#include "render/RenderSprite.h"

#include <cstdint>

class Shape;
class ShadowVolume;
class TTexture;

// A point light queued for the next drawn frame.
struct RenderPointLight
{
    TVec3 position;
    TColor color;
    float size = 0.0f;
    float minSize = 0.0f;
    float range = 0.0f;
    float fog = 0.0f;
};

// A line queued for the next drawn frame.
struct RenderLine
{
    TVec3 a;
    TVec3 b;
    TColor colorA;
    TColor colorB;
    bool depthTest = true;
};

class Renderer
{
public:
    Renderer() = default;
    // Deletes the names still in the pool.
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Grows the pool of texture names to at least count, so that uploading a level's volumes makes no
    // names one by one; the pool itself comes with the renderer's drawing.
    void reserveTextureNames(int count) { (void)count; }
    // A texture name from the pool, which is refilled with 128 new names when empty.
    uint32_t allocTextureName();
    // Deletes one texture; the name does not return to the pool.
    void deleteGlTexture(uint32_t name);
    // Outlines shape in color in this frame's image; a second request in the same frame replaces the
    // colour.
    void outlineShape(Shape* shape, const TColor& color);
    // Drops every request for shape (its outline); the Scene calls it for a shape that goes, since the
    // requests are keyed by its address, which a later shape may take.
    void forgetShape(Shape* shape);
    // Queue a point light, or a line, for the next drawn frame.
    void addPointLight(const TVec3& position, const TColor& color, float size, float minSize, float range, float fog)
    {
        pointLights.append({position, color, size, minSize, range, fog});
    }
    void drawLine(const TVec3& a, const TVec3& b, const TColor& colorA, const TColor& colorB, bool depthTest)
    {
        lines.append({a, b, colorA, colorB, depthTest});
    }

    ShadowVolume* shadowVolume = nullptr; // the level's occupancy volume, owned; replaced by each load
    TArray<uint32_t> textureNamePool; // generated texture names not yet handed out
    TArray<RenderSprite> sprites;     // this frame's sprites; the Scene drops them as it clears
    THashMap<Shape*, TColor> outlines; // this frame's outline colour of each shape asked for
    TArray<RenderPointLight> pointLights;  // this frame's transient point lights
    TArray<RenderLine> lines;              // this frame's lines
    TTexture* glareTexture = nullptr;      // the sprite of a glaring light or sun
    float flashTarget = 0.0f;              // the strongest lens glare seen this frame
};
