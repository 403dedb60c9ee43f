// render/Renderer.h
// The deferred renderer of the voxel world, owned by the Game. Each drawn frame fills a G-buffer from the
// visible voxel shapes, meshes, ropes, screens, particles and water, lights it through the level's
// occupancy volume, adds fog and reflections, composes, exposes, anti-aliases, blooms and post-processes
// the image, overlays lines, sprites and outlines, and copies the result into the caller's frame buffer.
// Other parts queue requests (lines, sprites, point lights, highlights, outlines) between frames. The
// level comes as the RenderWorld given to beginFrame, the camera and the game's state as the RenderView
// given to draw. The passes, programs and targets are private; pixel tests reach them through the one
// friend, RendererTestAccess (tests/support).
//
// The work is split by pass group: Renderer.cpp (object and frame), RendererShaders.cpp (programs,
// targets, textures, quality), RendererGBuffer.cpp, RendererLighting.cpp, RendererPost.cpp and
// RendererRequests.cpp.
//
// A Renderer made without a render context (the default constructor) is headless: it keeps the request
// queues and hands out no GL objects' contents; the scene's tests use it.
// Threads: main thread, with the GL context current.
#pragma once
#include "core/containers/TArray.h"
#include "core/containers/THashMap.h"
#include "core/math/TColor.h"
#include "core/math/TMat4.h"
#include "core/math/TTransform.h"
#include "core/math/TVec3.h"
#include "core/math/TVec4.h"
#include "core/math/TViewProjection.h"
#include "core/text/TString.h"
#include "graphics/TFrameBuffer.h"
#include "graphics/TMesh.h"
#include "graphics/TShader.h"
#include "graphics/TTexture.h"
#include "graphics/TextureNamePool.h"
#include "render/DrawBudget.h"
#include "render/FrameRules.h"
#include "render/RenderView.h"
#include "render/RenderSprite.h"

#include <cstdint>

class Bloom;
class DepthOfField;
struct FocusInput;
struct RenderEnvironment;
struct RenderLight;
struct RenderScreen;
class RenderWorld;
struct RenderWater;
class Shape;
class ShadowVolume;
class TemporalAA;
class TRenderContext;
struct TRenderState;
class VisibleLists;

// A point light queued for the next drawn frame.
struct RenderPointLight
{
    TVec3 position;
    float size = 0.0f;        // radius of the emitting sphere
    float unshadowed = 0.0f;  // distance that is always unshadowed, at least size
    float reach = 0.0f;       // range
    TColor color;             // linear, intensity included
    float fogAmount = 0.0f;   // strength of its volumetric fog
};

// A line queued for the next drawn frame; the line meshes are filled from the queues as the frame is drawn.
struct RenderLine
{
    TVec3 a;
    TVec3 b;
    TColor colorA;
    TColor colorB;
    bool depthTest = true;  // hidden behind geometry; debug lines ignore it
};

class Renderer final : public TextureNamePool
{
public:
    // Headless: no context, no targets or programs; the request queues work and draw does nothing.
    Renderer();
    // Builds the programs, targets, meshes and textures for a window of the given size (at least 1 x 1);
    // headless, as the default constructor, when context is null. Texture files that are missing leave
    // their textures empty, and a program whose file is missing stays empty with one printed line. The
    // services are kept for the renderer's life.
    Renderer(TRenderContext* context, int windowWidth, int windowHeight,
             const RenderServices& services = RenderServices());
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // --- The frame (Renderer.cpp)
    // frameCount + 1, stores the world, swaps writeIndex and readIndex; the matrices are not used.
    void beginFrame(const TMat4& projection, const TMat4& view, RenderWorld* world);
    // Draws the frame of the world given to beginFrame, seen as view tells, into targetFramebuffer (0 is
    // the window) with viewport (0, 0, width, height). The view is kept for the passes until the next draw.
    void draw(uint32_t targetFramebuffer, int width, int height, const RenderView& view);
    // Rebuilds the post effects, render targets and programs for the current quality and render scale
    // (RendererShaders.cpp).
    void reload();
    // The most memory the render targets and the post effects' targets may take, all sized by the window
    // and the player's options (TFrameBuffer::storageBytesAtMost): the game's own, never a level's.
    int64_t targetBytesAtMost() const;

    // --- Requests for the next frame (RendererRequests.cpp)
    // Queues a sprite for the next frame: false, with one printed line until a frame asks for no more than
    // maxSprites again, past maxSprites (each sprite is a draw call of its own).
    bool requestSprite(const RenderSprite& sprite);
    // The sprites queued for the next frame, in the order asked.
    const TArray<RenderSprite>& queuedSprites() const { return sprites; }
    // Drops the queued sprites (their textures may go with the level).
    void clearSprites() { sprites.clear(); }
    // A line from a to b in one colour, drawn once over the next frame's image (debug views).
    void debugLine(const TVec3& a, const TVec3& b, const TColor& color);
    // The 12 edges of the box [min, max] placed by transform.
    void debugBox(const TVec3& min, const TVec3& max, const TTransform& transform, const TColor& color);
    // Three axis lines through point, halfSize to each side.
    void debugCross(const TVec3& point, const TColor& color, float halfSize);
    // A two-colour line in the next frame; depthTest hides it behind geometry.
    void drawLine(const TVec3& a, const TVec3& b, const TColor& colorA, const TColor& colorB, bool depthTest);
    // A transient point light for the next frame; unshadowed becomes max(size, unshadowed).
    void addPointLight(const TVec3& position, const TColor& color, float size, float unshadowed, float reach,
                       float fogAmount);
    // The shape's highlight, or its outline colour, in the next frame; a second request replaces the first.
    void highlightShape(Shape* shape, float amount);
    void outlineShape(Shape* shape, const TColor& color);
    // Drops every request for shape; the Scene calls it for a shape that goes, since the requests are keyed
    // by its address, which a later shape may take.
    void forgetShape(Shape* shape);
    // A texture name from the pool, which is refilled with 128 new names when empty.
    uint32_t allocTextureName() override;
    // Grows the pool of texture names to at least count, so that uploading a level's volumes makes no
    // names one by one.
    void reserveTextureNames(int count);
    // Deletes one texture; the name does not return to the pool.
    void deleteGlTexture(uint32_t name) override;

    // What the last frame found in view (the debug overlay's counts); null for a headless renderer.
    const VisibleLists* visible() const { return visibleLists; }
    // The share of the window's size the world is drawn at: the render scale of the last reload (1 before
    // one, and for a headless renderer). The editor's view draws its voxels at the same share.
    float drawScale() const { return renderScale; }

    // --- Rules of the passes, on their own
    // "uGammaCorrection" of the gamma option in percent, never below 0.01: the option is user data.
    static float postGammaCorrection(int gammaOption);
    // The full sizes of the box of uniform density with a body's inverse mass and inverse principal inertias.
    static void massBoxSize(float invMass, const TVec3& invInertia, TVec3& out);

    // --- Links
    TRenderContext* context = nullptr;       // not owned; null for a headless renderer
    ShadowVolume* shadowVolume = nullptr;    // the level's occupancy volume, owned; made by each load, none before
    RenderWorld* world = nullptr;            // the level of this frame, stored by beginFrame

    // --- What other parts draw with or add to
    TMesh quadMesh;       // full-screen quad with texture coordinates
    TMesh cubeMesh;       // unit cube [0,1]^3
    TTexture blueNoiseTexture;
    TTexture glareTexture;                    // the image of glare sprites
    float flashTarget = 0.0f;  // the strongest lens glare seen this frame; the scene raises it

    // --- What a frame may be asked to draw: the world's kinds begin with each draw and are charged as it
    // draws (lights, sprites, particles, outlines); the game begins and charges the interfaces' kind.
    DrawBudget drawBudget;

    // --- Requests of the next frame, as the request functions queued them
    static constexpr int maxSprites = 10000;  // a frame's; about the draw calls a slow machine makes in a frame
    THashMap<Shape*, float> highlights;
    THashMap<Shape*, TColor> outlines;
    TArray<RenderPointLight> pointLights;     // emptied by every draw
    TArray<RenderLine> debugLines;            // into debugLineMesh
    TArray<RenderLine> lines;                 // into depthLineMesh or overlayLineMesh

    // --- Debug views (the debug overlay's switches)
    TString debugTarget;              // the image the final copy shows: "final", "depth", "normal", ...
    bool debugBounds = false;
    bool debugBodies = false;
    bool debugContacts = true;
    bool debugVolume = false;

    // --- The Game's final copy of its interface frame buffer to the window
    // TShader::loadUnlit(2, texture, no vertex colour, no uniform colour) and TMesh::initQuad with texture
    // coordinates; the Game makes them after construction when they are not made yet.
    TShader blitShader;
    TMesh screenQuad;

private:
    // Pixel tests and the frame benchmarks run single passes and read their targets through it.
    friend struct RendererTestAccess;

    // The uniforms every pass shares (noise frame, camera, matrices, planes, fog, blue noise on unit 15),
    // and those of the occupancy volume (its texture on unit 7).
    void setCommonUniforms(TShader& shader);
    void setVolumeUniforms(TShader& shader);
    // A water surface's ripple rings and wave values, which its surface and the underwater pass both draw with.
    static void setWaterUniforms(TShader& shader, const RenderWater& water);

    // --- Programs, targets, meshes and textures (RendererShaders.cpp)
    void createMeshes();
    void loadTextures();
    void destroyEffects();
    // The targets reload makes for the Renderer itself (the post effects own theirs), each once: what a
    // rebuild releases first and targetBytesAtMost counts.
    template <typename Self>
    static auto ownTargets(Self& self);
    // Releases the post effects and every target, and waits until the driver has let their storage go.
    void releaseTargets();

    // --- G-buffer passes (RendererGBuffer.cpp)
    // Keeps of this frame's visible voxel and convex shapes those the draw budget takes, nearest to the
    // camera first, so that past it the shapes farthest away go.
    void budgetShapes();
    // The water surfaces in view that the draw budget takes, nearest first; each call charges them again
    // (the G-buffer pass and the surface seen from below are a draw each).
    void budgetWaters(TArray<RenderWater>& out);
    void drawSky();
    void drawMeshes();
    void drawVoxels();
    void drawRopes();
    void drawScreens();
    void drawParticles();
    void drawWater();

    // --- Wetness, lighting and fog (RendererLighting.cpp)
    void drawWetness();
    void smoothNormals();
    void drawLighting();
    void drawFog();
    // The steps of drawLighting, in its order; state carries from the sky's light to the light volumes.
    void drawSkyLight(const RenderEnvironment* environment, TRenderState& state);
    void drawSunLight(const RenderEnvironment* environment, TRenderState& state);
    void drawLightVolumes(TRenderState& state);
    void denoiseLight();
    void drawCameraBeams();
    void drawLitAlbedo();

    // --- Reflection, composite, underwater, boundary and post (RendererPost.cpp)
    void drawReflection();
    void composite();
    void drawUnderwater();
    void drawBoundary();
    void post();

    // --- Overlays and debug views (RendererRequests.cpp)
    // Keeps of this frame's visible lights and point lights those the draw budget takes, nearest to the
    // camera first, so that past it the lights farthest away go.
    void budgetLights();
    // Charges the sun's light and fog traces before the lights: sunTraceLength is the sun's length held to
    // the occupancy volume's extent, shortened to what the budget's traces leave (0 when the sun is off
    // or nothing is left).
    void budgetSun();
    // The extent of the occupancy volume (its diagonal, metres): no ray through it goes farther. 0 without one.
    float volumeExtent() const;
    // The steps of a ray's walk through the occupancy volume over length metres, held to the volume's
    // extent: the passes of the shader's loop, two a texel (among thin matter a walk goes half a texel a
    // pass) and a few to climb and descend its levels, at most maxTraceSteps. What each traced pixel is
    // charged, and what the shaders' walks are held to (uTracePasses), so that no ray does more than its
    // pixel was charged for, whatever the level holds.
    int64_t traceSteps(float length) const;
    // The shaders' own cap on a walk's passes (raytracing.glsl's 2 x VOLUME_MAX_STEPS).
    static constexpr int64_t maxTraceSteps = 2 * 4096;
    // The passes of traceSteps beyond two a texel.
    static constexpr int64_t traceStepsToClimb = 8;
    // The sun fog's full-target pass, at the length budgetSun kept.
    void drawSunFog(const RenderEnvironment* environment);
    void drawSprites();
    void drawOutlines();
    void drawLines();
    void drawDebug();
    void drawFocusedScreen(const RenderScreen& screen);
    // Queues the lines of the debug views that are on (bounds, bodies, contacts) for this frame's world.
    void queueDebugViews();
    // Blends the colour over the whole bound target.
    void fillScreen(const TColor& color);

    // --- Owned objects
    RenderServices services;                 // given at construction
    VisibleLists* visibleLists = nullptr;    // owned
    DepthOfField* depthOfField = nullptr;    // owned, made by reload at the render size
    TemporalAA* temporalAA = nullptr;
    Bloom* bloom = nullptr;

    // --- Built-in meshes
    TMesh sphereMesh;     // unit light-volume sphere
    TMesh debugLineMesh;  // 256 vertices: "aPosition" 3f, "aColor" 4ub
    TMesh overlayLineMesh;
    TMesh depthLineMesh;
    TMesh ropeMesh;       // 4096 vertices and indices

    // --- Sizes, frame state and matrices
    int windowWidth = 0, windowHeight = 0;
    int renderWidth = 0, renderHeight = 0;   // window size × renderScale, truncated
    int writeIndex = 0, readIndex = 1;       // ping-pong targets: written this frame / last frame's
    float nearPlane = 0.2f, farPlane = 500.0f;
    int frameCount = 0;
    RenderView frameView;                    // what the last draw was given; the passes read it
    TViewProjection drawViewProjection;      // the jittered projection and the view of this frame
    TVec3 cameraPosition;
    TMat4 vpMatrix, vpInvMatrix;             // jittered projection × view, and its inverse
    TMat4 stableVpMatrix, oldStableVpMatrix; // unjittered, this frame and the last
    float renderScale = 1.0f;
    RenderQuality qualitySettings;           // what the quality option selected at the last reload
    float smoothedVehicleDistance = 0.0f;    // depth-of-field rule of the vehicle view

    // --- Programs
    TShader flatShader, copyShader, texturedColorShader, spriteShader, barrelShader;
    TShader gbufferShader, gbufferRopeShader, gbufferSkyShader, gbufferWaterShader, gbufferVoxShader,
        gbufferVoxClipShader, gbufferVoxFrontShader, gbufferTerminalShader, texturedColor3dShader;
    TShader underwaterShader, underwaterSurfaceShader, underwaterPostShader;
    TShader ambientLightShader, diffuseLightShader, directionalLightShader, cctvShader, diffuseShader,
        denoiseShader, denoiseRefShader, compositeShader, postShader, reflectionShader, smoothNormalShader,
        particleShader, fogShader, fogDirectionalShader, denoiseFogShader, wetShader, brightnessShader,
        exposureShader, characterShader, debugVolumeShader, spriteDepthShader, boundaryShader,
        motionBlurShader, outlineVoxShader, outlineShader;
    TShader debugLineShader, lineShader, depthLineShader;

    // --- Render targets
    TFrameBuffer gBuffer;             // albedo, normal, material, motion, linear depth + depth buffer
    TFrameBuffer wetMaterialTarget;
    TFrameBuffer depthCopyTarget;
    TFrameBuffer diffuseTarget;
    TFrameBuffer preBlurTarget;
    TFrameBuffer compositeTarget;
    TFrameBuffer smoothNormalTarget;
    TFrameBuffer finalTarget;         // window size
    TFrameBuffer brightnessTarget;    // 256 × 256 with mips
    TFrameBuffer exposureTargets[2];  // 1 × 1
    TFrameBuffer diffuseLightTargets[2];
    TFrameBuffer rawLightTarget;
    TFrameBuffer reflectionTargets[2];
    TFrameBuffer rawReflectionTarget;
    TFrameBuffer rawFogTarget;
    TFrameBuffer fogTargets[2];
    TFrameBuffer outlineTarget;

    // --- Request state
    TArray<RenderSprite> sprites;             // through requestSprite only, which holds it to maxSprites
    bool spritesShed = false;                 // requestSprite refused one since the last drawSprites
    bool spriteLimitSaid = false;             // its line was printed and no frame has been under the limit since
    TArray<uint32_t> textureNamePool;         // generated texture names not yet handed out

    // --- Textures
    TTexture lensDirtTexture;
    TTexture perlinTexture, foamTexture, particleTexture, particleNormalTexture, windowTexture,
        windowNormalTexture, boundaryTexture, albedoTexture, normalTexture;
    float flash = 0.0f;        // follows flashTarget by at most 0.15 a frame
    float sunTraceLength = 0.0f;  // this frame's length of the sun's rays (budgetSun)

    // The programs reload builds, in order, with their files and defines (RendererShaders.cpp).
    struct ProgramEntry;
    static const ProgramEntry programTable[];

    // --- Construction helpers and the colour formats the driver renders to (RendererShaders.cpp)
    // The three-channel formats are not required to be renderable; each is tried once, at the first
    // reload, and one the driver refuses is replaced by its four-channel twin in every target.
    void probeTargetFormats();
    // The unit light-volume sphere: the convex hull of 256 evenly spread directions.
    void createSphereMesh();
    TFrameBufferFormat rgb16Format = TFrameBufferFormat::Rgb16;
    TFrameBufferFormat rgb8SnormFormat = TFrameBufferFormat::Rgb8Snorm;
    TFrameBufferFormat rgb16FFormat = TFrameBufferFormat::Rgb16F;
    bool targetFormatsProbed = false;

    // --- Steps of the frame that belong to no pass group (Renderer.cpp)
    // An "options.gfx." value of the services' options; fallback without options or without the key.
    int gfxOption(const char* key, int fallback) const;
    float gfxOptionFloat(const char* key, float fallback) const;
    // The frame view's screen-focus fade, and the map camera's blend (0 without a camera).
    float screenFocusFade() const;
    float mapBlend() const;
    void useIdentityViewProjection();
    // The luminance chain of the composite, then this frame's exposure from it.
    void measureBrightness();
    void updateExposure();
    // What the depth-of-field rules read of the player, the camera and the scene; then the rules applied.
    FocusInput focusInput() const;
    void applyDepthOfField();
    void drawLensFlash();
    void drawDebugVolume();
    // finalTarget (or the debug view) into the caller's frame buffer, through the barrel or a plain copy.
    void finalCopy(uint32_t targetFramebuffer, int width, int height);

    // --- Light volumes of the lighting and fog passes (RendererLighting.cpp)
    // Sets "uLightType", "uLightTransform", "uLightData" (colour, column 2 as given) and, where the program
    // has it, "uLightTransformInv", then draws the light's volume: the sphere grown to size + reach for a
    // sphere light, else its own volumeMesh (always its own with ownVolume, as the camera beams draw).
    void drawLightVolume(TShader& shader, const RenderLight& light, int type, const TVec4& color, const TVec4& column2,
                         bool ownVolume);
    // A transient light as a sphere light at its position, with the given light data.
    void drawPointLight(TShader& shader, const RenderPointLight& point, const TMat4& data);
};
