// tests/support/RendererTestAccess.h
// What a pixel test or a frame benchmark reaches inside a Renderer: single passes, the targets, programs,
// meshes and textures they use, and the frame state they read. The Renderer names this struct its friend;
// insideOf(renderer) gives one for a statement.
// Threads: main thread, with the renderer's GL context current.
#pragma once
#include "render/Renderer.h"

// Holds no renderer state of its own: the members below are references bound when the struct is
// built, so a write through one changes the renderer at once and stays after this object is gone.
// The renderer must outlive the struct and every reference taken from it.
struct RendererTestAccess
{
    explicit RendererTestAccess(Renderer& renderer) : r(renderer) {}
    // Has to stay ahead of the reference members: members are initialised in declaration order,
    // and the initialisers below read r.
    Renderer& r;

    // Every program with the file it is built from, in the order reload builds them; a file not written
    // yet leaves its program empty.
    struct Program
    {
        // A pointer to member, not to a shader: it names the same program in whichever renderer it
        // is applied to, as in renderer.*shader. That is why the table can be static and needs no
        // renderer to exist.
        TShader Renderer::*shader;
        // The bare name, without a directory. It does not identify an entry, since two programs
        // may be built from one file.
        const char* file;
    };
    // gbuffervox.glsl, lines.glsl and sprites.glsl each appear twice, for two programs, so a loop
    // over the table visits those files twice and a search by file name finds only the first.
    // Programs such as copyShader and flatShader are reachable through the references below but
    // have no entry here.
    static inline const Program programs[] = {
        {&Renderer::barrelShader, "barrel.glsl"},
        {&Renderer::gbufferShader, "gbuffer.glsl"},
        {&Renderer::gbufferRopeShader, "gbufferrope.glsl"},
        {&Renderer::gbufferSkyShader, "gbuffersky.glsl"},
        {&Renderer::gbufferWaterShader, "gbufferwater.glsl"},
        {&Renderer::gbufferVoxShader, "gbuffervox.glsl"},
        {&Renderer::gbufferVoxClipShader, "gbuffervox.glsl"},
        {&Renderer::gbufferTerminalShader, "gbufferterminal.glsl"},
        {&Renderer::characterShader, "character.glsl"},
        {&Renderer::underwaterShader, "underwater.glsl"},
        {&Renderer::underwaterSurfaceShader, "underwatersurface.glsl"},
        {&Renderer::underwaterPostShader, "underwaterpost.glsl"},
        {&Renderer::smoothNormalShader, "smoothnormal.glsl"},
        {&Renderer::ambientLightShader, "ambientlight.glsl"},
        {&Renderer::diffuseLightShader, "diffuselight.glsl"},
        {&Renderer::cctvShader, "cctv.glsl"},
        {&Renderer::directionalLightShader, "directionallight.glsl"},
        {&Renderer::diffuseShader, "diffuse.glsl"},
        {&Renderer::denoiseShader, "denoise.glsl"},
        {&Renderer::particleShader, "particles.glsl"},
        {&Renderer::motionBlurShader, "motionblur.glsl"},
        {&Renderer::fogShader, "fog.glsl"},
        {&Renderer::fogDirectionalShader, "fogdirectional.glsl"},
        {&Renderer::denoiseFogShader, "denoisefog.glsl"},
        {&Renderer::reflectionShader, "reflection.glsl"},
        {&Renderer::denoiseRefShader, "denoiseref.glsl"},
        {&Renderer::wetShader, "wet.glsl"},
        {&Renderer::compositeShader, "composite.glsl"},
        {&Renderer::brightnessShader, "brightness.glsl"},
        {&Renderer::exposureShader, "exposure.glsl"},
        {&Renderer::postShader, "post.glsl"},
        {&Renderer::debugVolumeShader, "debugvolume.glsl"},
        {&Renderer::lineShader, "lines.glsl"},
        {&Renderer::depthLineShader, "lines.glsl"},
        {&Renderer::spriteShader, "sprites.glsl"},
        {&Renderer::spriteDepthShader, "sprites.glsl"},
        {&Renderer::boundaryShader, "boundary.glsl"},
        {&Renderer::outlineVoxShader, "outlinevox.glsl"},
        {&Renderer::outlineShader, "outline.glsl"},
    };

    // --- Passes and frame steps
    void applyDepthOfField() { r.applyDepthOfField(); }
    // Like the other one-line wrappers here, this forwards the call and prepares nothing: the pass
    // runs on whatever targets, matrices and settings the renderer holds at that moment, so a test
    // sets those first.
    void composite() { r.composite(); }
    void createMeshes() { r.createMeshes(); }
    void drawBoundary() { r.drawBoundary(); }
    void drawDebug() { r.drawDebug(); }
    void drawFocusedScreen(const RenderScreen& screen) { r.drawFocusedScreen(screen); }
    // As the frame runs them: the world's budget begun and the sun's rays charged (their length kept) first.
    void drawFog()
    {
        chargeSun();
        r.drawFog();
    }
    void drawLensFlash() { r.drawLensFlash(); }
    void drawLighting()
    {
        // Done again for each pass: a test that calls drawLighting and then drawFog begins the
        // world's budget twice, so the second pass does not continue the first one's account.
        chargeSun();
        r.drawLighting();
    }
    // Callable by itself, for a test that wants the sun's charge without drawing. It uses the
    // window and render sizes as they are now, so a test that changes them does so before this
    // call.
    void chargeSun()
    {
        // Each factor is widened before the multiplication, so the product is formed in 64 bits:
        // 1280 x 1024 gives 1310720, while 65536 x 65536 would not fit in a 32-bit int.
        r.drawBudget.beginWorld(int64_t(r.windowWidth) * int64_t(r.windowHeight),
                                int64_t(r.renderWidth) * int64_t(r.renderHeight));
        // Comes after beginWorld so that the sun is charged to the budget just begun and not to
        // the previous one.
        r.budgetSun();
    }
    void drawLines() { r.drawLines(); }
    void drawMeshes() { r.drawMeshes(); }
    void drawOutlines() { r.drawOutlines(); }
    void drawParticles() { r.drawParticles(); }
    void drawReflection() { r.drawReflection(); }
    void drawRopes() { r.drawRopes(); }
    void drawScreens() { r.drawScreens(); }
    void drawSky() { r.drawSky(); }
    void drawSprites() { r.drawSprites(); }
    void drawUnderwater() { r.drawUnderwater(); }
    void drawVoxels() { r.drawVoxels(); }
    void drawWater() { r.drawWater(); }
    void drawWetness() { r.drawWetness(); }
    // The destination is passed as a plain number with its size beside it, not as a TFrameBuffer,
    // so the caller has to give a width and height that belong to it.
    void finalCopy(uint32_t targetFramebuffer, int width, int height)
    {
        r.finalCopy(targetFramebuffer, width, height);
    }
    // Returned by value: the result is a snapshot, and a test that changes the renderer's state
    // afterwards has to ask again.
    FocusInput focusInput() { return r.focusInput(); }
    void measureBrightness() { r.measureBrightness(); }
    void post() { r.post(); }
    void queueDebugViews() { r.queueDebugViews(); }
    float screenFocusFade() { return r.screenFocusFade(); }
    void smoothNormals() { r.smoothNormals(); }
    void updateExposure() { r.updateExposure(); }
    void useIdentityViewProjection() { r.useIdentityViewProjection(); }
    int64_t traceSteps(float length) { return r.traceSteps(length); }

    // --- Targets, programs, meshes, textures and frame state
    TFrameBuffer (&diffuseLightTargets)[2] = r.diffuseLightTargets;
    // A reference to the whole array, so the length 2 stays part of the type and a range-based for
    // works on it. The parentheses are required, as an array of references is not allowed in C++.
    TFrameBuffer (&exposureTargets)[2] = r.exposureTargets;
    TFrameBuffer (&fogTargets)[2] = r.fogTargets;
    TFrameBuffer (&reflectionTargets)[2] = r.reflectionTargets;
    TTexture& albedoTexture = r.albedoTexture;
    TShader& ambientLightShader = r.ambientLightShader;
    // A reference to the pointer itself, as with depthOfField, temporalAA and visibleLists: it
    // follows the renderer if the object is replaced, and assigning to it changes which object the
    // renderer uses. Copy the pointer first if the old object must be put back.
    Bloom*& bloom = r.bloom;
    TTexture& boundaryTexture = r.boundaryTexture;
    TFrameBuffer& brightnessTarget = r.brightnessTarget;
    TVec3& cameraPosition = r.cameraPosition;
    TFrameBuffer& compositeTarget = r.compositeTarget;
    TShader& copyShader = r.copyShader;
    TMesh& debugLineMesh = r.debugLineMesh;
    TShader& debugLineShader = r.debugLineShader;
    TShader& denoiseShader = r.denoiseShader;
    TFrameBuffer& depthCopyTarget = r.depthCopyTarget;
    TMesh& depthLineMesh = r.depthLineMesh;
    TShader& depthLineShader = r.depthLineShader;
    DepthOfField*& depthOfField = r.depthOfField;
    TFrameBuffer& diffuseTarget = r.diffuseTarget;
    TShader& directionalLightShader = r.directionalLightShader;
    TViewProjection& drawViewProjection = r.drawViewProjection;
    float& farPlane = r.farPlane;
    TFrameBuffer& finalTarget = r.finalTarget;
    float& flash = r.flash;
    TShader& flatShader = r.flatShader;
    TShader& fogDirectionalShader = r.fogDirectionalShader;
    TTexture& foamTexture = r.foamTexture;
    int& frameCount = r.frameCount;
    RenderView& frameView = r.frameView;
    TFrameBuffer& gBuffer = r.gBuffer;
    TShader& gbufferVoxClipShader = r.gbufferVoxClipShader;
    TShader& gbufferVoxFrontShader = r.gbufferVoxFrontShader;
    TShader& gbufferVoxShader = r.gbufferVoxShader;
    TShader& gbufferWaterShader = r.gbufferWaterShader;
    TTexture& lensDirtTexture = r.lensDirtTexture;
    float& nearPlane = r.nearPlane;
    TTexture& normalTexture = r.normalTexture;
    TMat4& oldStableVpMatrix = r.oldStableVpMatrix;
    TShader& outlineShader = r.outlineShader;
    TFrameBuffer& outlineTarget = r.outlineTarget;
    TMesh& overlayLineMesh = r.overlayLineMesh;
    TTexture& particleNormalTexture = r.particleNormalTexture;
    TTexture& particleTexture = r.particleTexture;
    TTexture& perlinTexture = r.perlinTexture;
    TFrameBuffer& preBlurTarget = r.preBlurTarget;
    // The renderer's live settings, not a copy. A test that shares its renderer with others saves
    // the value and restores it.
    RenderQuality& qualitySettings = r.qualitySettings;
    TFrameBuffer& rawFogTarget = r.rawFogTarget;
    TFrameBuffer& rawLightTarget = r.rawLightTarget;
    TFrameBuffer& rawReflectionTarget = r.rawReflectionTarget;
    int& readIndex = r.readIndex;
    TShader& reflectionShader = r.reflectionShader;
    int& renderHeight = r.renderHeight;
    float& renderScale = r.renderScale;
    // Writing this or renderHeight changes only the number; no target is resized by the
    // assignment. chargeSun multiplies the two for the budget.
    int& renderWidth = r.renderWidth;
    TMesh& ropeMesh = r.ropeMesh;
    TFrameBuffer& smoothNormalTarget = r.smoothNormalTarget;
    TMesh& sphereMesh = r.sphereMesh;
    TMat4& stableVpMatrix = r.stableVpMatrix;
    // drawFog and drawLighting run budgetSun before their pass, so a value written here beforehand
    // is not sure to be the one the pass uses. To study the charge itself, call chargeSun and read
    // this afterwards.
    float& sunTraceLength = r.sunTraceLength;
    TemporalAA*& temporalAA = r.temporalAA;
    TArray<uint32_t>& textureNamePool = r.textureNamePool;
    TShader& texturedColor3dShader = r.texturedColor3dShader;
    TShader& texturedColorShader = r.texturedColorShader;
    VisibleLists*& visibleLists = r.visibleLists;
    TMat4& vpInvMatrix = r.vpInvMatrix;
    // Separate from vpInvMatrix: assigning one leaves the other as it was, so a test that sets a
    // view by hand sets both.
    TMat4& vpMatrix = r.vpMatrix;
    TFrameBuffer& wetMaterialTarget = r.wetMaterialTarget;
    TTexture& windowNormalTexture = r.windowNormalTexture;
    TTexture& windowTexture = r.windowTexture;
    int& writeIndex = r.writeIndex;
};

inline RendererTestAccess insideOf(Renderer& renderer)
{
    // The temporary lasts to the end of the full expression, but a reference bound to one of its
    // reference members, as in TFrameBuffer& target = insideOf(renderer).gBuffer, stays valid
    // after it, because it refers to the renderer's own object.
    return RendererTestAccess(renderer);
}
