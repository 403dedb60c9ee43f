// The Hud's resource caches, its two geometry primitives, the blur of what lies behind the interface and
// the loudness of an in-world Hud's sounds.
#include "script/Hud.h"

#include "audio/SoundLoadTask.h"
#include "audio/SoundManager.h"
#include "audio/TAudioLoop.h"
#include "audioengine/TAudioBuffer.h"
#include "audioengine/TAudioMixer.h"
#include "core/data/LevelAccount.h"
#include "core/files/FileSystem.h"
#include "core/math/TVec4.h"
#include "core/math/CheckedMath.h"
#include "core/system/Print.h"
#include "game/Game.h"
#include "graphics/TFont.h"
#include "graphics/TImageLoad.h"
#include "graphics/TRenderContext.h"
#include "graphics/TRenderState.h"
#include "graphics/TTextRenderer.h"
#include "graphics/TTexture.h"
#include "render/Renderer.h"

#include <algorithm>
#include <cmath>

namespace {

SoundManager* soundManagerOfGame()
{
    return g_game ? g_game->soundManager() : nullptr;
}

// The four corners of one quad and its two triangles, appended to the mesh.
void appendQuad(TMesh& mesh, const TVec2& p0, const TVec2& p1, const TVec2& uv0, const TVec2& uv1)
{
    if (!mesh.vertices.makeRoom(4))
        return;
    const uint32_t first = uint32_t(mesh.vertices.getCount());
    const TVec2 corners[4][2] = {
        {TVec2(p0.x, p0.y), TVec2(uv0.x, uv1.y)},
        {TVec2(p0.x, p1.y), TVec2(uv0.x, uv0.y)},
        {TVec2(p1.x, p1.y), TVec2(uv1.x, uv0.y)},
        {TVec2(p1.x, p0.y), TVec2(uv1.x, uv1.y)},
    };
    for (const auto& corner : corners) {
        mesh.vertices.beginVertex();
        mesh.vertices.put(corner[0]);
        mesh.vertices.put(corner[1]);
    }
    mesh.indices.addTriangle(first, first + 1, first + 2);
    mesh.indices.addTriangle(first + 2, first + 3, first);
}

} // namespace

void Hud::reportLimit(bool& reported, const TString& line)
{
    if (!reported)
        printText(line + "\n");
    reported = true;
}

namespace {

// What a font holds: its file's bytes, the glyph bitmaps and the atlas made from them (about as large).
int64_t fontBytesOf(TFont& font, const TString& file)
{
    int64_t bytes = fileSize(file) > 0 ? fileSize(file) : 0;
    if (TTexture* atlas = font.getTexture())
        bytes += int64_t(atlas->getWidth()) * atlas->getHeight() * 2;
    return bytes;
}

} // namespace

TFont* Hud::getFont(const TString& fontPath, int size)
{
    const TString path = foldPath(fontPath);
    const TString key = path + size;
    if (auto* cached = fonts.find(key))
        return cached->value;
    if (fonts.count() >= maxCachedFonts || fontBytes >= fontCacheBudget) {
        reportLimit(mCacheLimitReported, TString("The interface holds ") + fonts.count() + " fonts and " +
                                             images.count() + " images already; not loaded: " + fontPath);
        if (!mSpareFont)
            mSpareFont = new TFont;
        return mSpareFont;
    }
    // The cache is bounded and a font is loaded once: the script's time budget leaves the load out.
    TLuaState::ExcludedTime firstLoad(lua);
    TFont* font = new TFont;
    bool existed = false;
    fonts.insert({key, font}, existed);
    if (size < 1 || size > maxFontSize) {
        printText("Font size out of range (1 to " + TString() + maxFontSize + "): " + fontPath + " " + size + "\n");
        return font;
    }
    const TString resolved = resolvePath(path);
    if (resolved.length() == 0) {
        printText("Error opening font file: " + fontPath + "\n");
        return font;
    }
    if (font->load(resolved, size)) {
        font->addLatin1Glyphs();
        if (renderContext)
            font->buildAtlas();
        const int64_t bytes = fontBytesOf(*font, resolved);
        // What a level's interface keeps of its fonts is on the level's account; one the account cannot
        // take is dropped, and the text in it is not drawn.
        if (levelAccount && !levelAccount->charge(LevelAccount::Held::Files, bytes, "An interface font")) {
            delete font;
            font = new TFont;
            fonts.set({key, font});
            return font;
        }
        if (levelAccount) {
            beginLevelCharge(*levelAccount);
            mLevelCharges.files += bytes;
        }
        fontBytes += bytes;
    }
    return font;
}

TTexture* Hud::spareImage()
{
    if (!mSpareImage) {
        mSpareImage = new TTexture;
        mSpareImage->create(TTextureFormat::Rgb, 128, 128);
        mSpareImage->fillCheckerboard();
    }
    return mSpareImage;
}

namespace {

// The 128 x 128 checkerboard of an image that is missing or does not decode.
void makeStandIn(TTexture& image)
{
    image.create(TTextureFormat::Rgb, 128, 128);
    image.fillCheckerboard();
    image.setFilter(TTextureFilter::Linear, TTextureFilter::Linear);
}

TImageLoader* imageLoaderOfGame()
{
    return g_game ? &g_game->imageLoader() : nullptr;
}

} // namespace

TTexture* Hud::getImage(const TString& imagePath)
{
    const TString path = foldPath(imagePath);
    if (auto* cached = images.find(path)) {
        if (!cached->value)
            return spareImage();
        if (auto* pending = mImageLoads.find(path)) {
            // Nothing is drawn until the decode is done; then it is uploaded here, on the main thread.
            TImageLoad* load = pending->value;
            if (mImageLoader && !mImageLoader->finish(load, false))
                return nullptr;
            // A large one goes up over several frames, within the loader's allowance of each.
            const TImageLoad::UploadStep step =
                mImageLoader ? mImageLoader->uploadInto(*load, *cached->value, false, false)
                             : (load->upload(*cached->value, false, false) ? TImageLoad::UploadStep::Done
                                                                           : TImageLoad::UploadStep::Failed);
            if (step == TImageLoad::UploadStep::Partial)
                return nullptr;
            if (step == TImageLoad::UploadStep::Done)
                cached->value->setFilter(TTextureFilter::Linear, TTextureFilter::Linear);
            else
                makeStandIn(*cached->value);
            delete load;
            mImageLoads.remove(path);
        }
        return cached->value;
    }
    if (!renderContext)
        return nullptr;
    if (images.count() >= maxCachedImages || imageBytes >= imageCacheBudget) {
        reportLimit(mCacheLimitReported, TString("The interface holds ") + fonts.count() + " fonts and " +
                                             images.count() + " images already; not loaded: " + imagePath);
        return spareImage();
    }
    TLuaState::ExcludedTime firstLoad(lua);
    const TString resolved = resolvePath(path);
    auto* load = new TImageLoad;
    const TImageLoad::Verdict verdict = resolved.length() > 0
                                            ? load->judge(resolved, renderContext->getFeatures().maxTextureSize)
                                            : TImageLoad::Verdict::Unreadable;
    bool existed = false;
    if (verdict == TImageLoad::Verdict::Refused) {
        // Past a bound: judged from its first bytes alone, never decoded; the entry keeps it from being
        // judged again.
        delete load;
        images.insert({path, nullptr}, existed);
        return spareImage();
    }
    // A missing or broken image's stand-in is cached under its name, and charged like any image: the
    // header's pixels and texture, whatever the decode gives, so that the account's figures never depend on
    // when or how decodes end.
    TImageHeader standIn;
    standIn.width = standIn.height = 128;
    standIn.format = TTextureFormat::Rgb;
    const TImageHeader& header = verdict == TImageLoad::Verdict::Ready ? load->header : standIn;
    LevelAccount* account = levelAccount;
    if (account) {
        const int64_t bytes = header.loadBytes(false);
        beginLevelCharge(*account);
        if (!account->charge(LevelAccount::Held::Images, bytes, "An interface image")) {
            // Kept as refused: a loop of calls asking again would judge the file each time.
            delete load;
            images.insert({path, nullptr}, existed);
            return spareImage();
        }
        mLevelCharges.images += bytes;
    }
    auto* image = new TTexture;
    imageBytes = saturatedAdd(imageBytes, header.pixelBytes());
    images.insert({path, image}, existed);
    TImageLoader* loader = imageLoaderOfGame();
    if (verdict != TImageLoad::Verdict::Ready) {
        delete load;
        makeStandIn(*image);
        return image;
    }
    if (chargesLevel() && loader) {
        // A level's image decodes on the loading workers: it draws nothing until then.
        mImageLoader = loader;
        loader->start(load);
        mImageLoads.insert({path, load}, existed);
        return nullptr;
    }
    if (loader)
        loader->decodeHere(load);
    else
        load->run();
    if (load->upload(*image, false, false))
        image->setFilter(TTextureFilter::Linear, TTextureFilter::Linear);
    else
        makeStandIn(*image);
    delete load;
    return image;
}

bool Hud::chargeTextChars(int64_t chars)
{
    LevelAccount* account = levelAccount;
    if (!account)
        return true;
    beginLevelCharge(*account);
    const int64_t bytes = chars * textBytesPerChar;
    if (bytes <= mLevelCharges.texts)
        return true;
    if (!account->charge(LevelAccount::Held::Texts, bytes - mLevelCharges.texts, "An interface text"))
        return false;
    mLevelCharges.texts = bytes;
    return true;
}

TAudioBuffer* Hud::getSound(const TString& soundPath)
{
    const TString path = foldPath(soundPath);
    if (auto* cached = sounds.find(path)) {
        SoundManager* manager = soundManagerOfGame();
        if (auto* pending = manager ? mSoundLoads.find(path) : nullptr) {
            LevelSoundLoad* load = pending->value;
            if (manager->finishLevelLoad(load, false)) {
                cached->value = load->buffers.empty() ? nullptr : load->buffers[0];
                delete load;
                mSoundLoads.remove(path);
            }
        }
        return cached->value;
    }
    SoundManager* manager = soundManagerOfGame();
    if (!manager || !manager->mixer())
        return nullptr;
    if (sounds.count() >= maxCachedSounds) {
        reportLimit(mSoundLimitReported, TString("The interface holds ") + sounds.count() +
                                             " sounds already; not loaded: " + soundPath);
        return nullptr;
    }
    TLuaState::ExcludedTime firstLoad(lua);
    const TString resolved = resolvePath(path);
    TAudioBuffer* buffer = nullptr;
    if (chargesLevel()) {
        // Silent (null) until its decode on the sound manager's loading pool is done.
        const int64_t bytes = manager->chargeLevelFile(resolved, "UiSound");
        if (bytes >= 0) {
            auto* load = new LevelSoundLoad(*manager->mixer());
            load->files.append(resolved);
            load->charges.append(bytes);
            manager->startLevelLoad(load);
            bool existed = false;
            mSoundLoads.insert({path, load}, existed);
            noteLevelSound(bytes);
        }
    } else if (resolved.length() > 0) {
        buffer = manager->mixer()->loadFile(resolved);
    }
    bool existed = false;
    sounds.insert({path, buffer}, existed);
    return buffer;
}

TAudioLoop* Hud::getLoop(const TString& loopPath)
{
    const TString path = foldPath(loopPath);
    if (auto* cached = loops.find(path))
        return cached->value;
    SoundManager* manager = soundManagerOfGame();
    if (!manager)
        return nullptr;
    if (loops.count() >= maxCachedSounds) {
        reportLimit(mSoundLimitReported, TString("The interface holds ") + loops.count() +
                                             " loops already; not loaded: " + loopPath);
        return nullptr;
    }
    TLuaState::ExcludedTime firstLoad(lua);
    TAudioLoop* loop = new TAudioLoop;
    loop->sounds = manager;
    const TString resolved = resolvePath(path);
    if (resolved.length() == 0) {
        printText("Couldn't find sound loop: " + loopPath + "\n");
    } else if (chargesLevel()) {
        loop->load(*manager, resolved, "UiSoundLoop");
        noteLevelSound(loop->chargedBytes);
    } else {
        loop->load(*manager, resolved);
    }
    loop->range = 3.0f;
    bool existed = false;
    loops.insert({path, loop}, existed);
    return loop;
}

void Hud::beginLevelCharge(const LevelAccount& account)
{
    // What was charged under an earlier level went back with it.
    if (mLevelCharges.serial != account.levelSerial())
        mLevelCharges = LevelCharges{account.levelSerial()};
}

void Hud::noteLevelSound(int64_t bytes)
{
    if (bytes <= 0 || !levelAccount)
        return;
    beginLevelCharge(*levelAccount);
    mLevelCharges.sounds += bytes;
}

void Hud::clearCaches()
{
    // Given back whatever the Hud serves now (it may have been handed from a level's interface to the
    // game's), while the level it was charged under still runs.
    if (g_game && g_game->levelAccount().levelSerial() == mLevelCharges.serial) {
        LevelAccount& account = g_game->levelAccount();
        account.release(LevelAccount::Held::Sounds, mLevelCharges.sounds);
        account.release(LevelAccount::Held::Images, mLevelCharges.images);
        account.release(LevelAccount::Held::Texts, mLevelCharges.texts);
        account.release(LevelAccount::Held::Files, mLevelCharges.files);
    }
    mLevelCharges = LevelCharges{};
    SoundManager* manager = soundManagerOfGame();
    // A decode still running writes into its task: it ends before the task goes. Those not begun are
    // dropped before the first wait, so that the wait is for the running ones only.
    for (auto& entry : loops) {
        if (entry.value->pendingLoad)
            entry.value->pendingLoad->dropped = true;
    }
    for (auto& entry : mSoundLoads)
        entry.value->dropped = true;
    for (auto& entry : mSoundLoads) {
        if (manager)
            manager->discardLevelLoad(entry.value);
        else
            delete entry.value;
    }
    mSoundLoads.clear();
    for (auto& entry : mImageLoads)
        mImageLoader->discard(entry.value);
    mImageLoads.clear();
    for (auto& entry : images)
        delete entry.value;
    for (auto& entry : sounds) {
        if (entry.value)
            entry.value->release();
    }
    for (auto& entry : loops)
        delete entry.value;
    for (auto& entry : fonts)
        delete entry.value;
    images.clear();
    sounds.clear();
    loops.clear();
    fonts.clear();
    delete mSpareImage;
    delete mSpareFont;
    mSpareImage = nullptr;
    mSpareFont = nullptr;
    fontBytes = 0;
    imageBytes = 0;
    mCacheLimitReported = false;
    mBlurLimitReported = false;
    mSoundLimitReported = false;
    // The draw states may still point at the fonts.
    state.font = nullptr;
    for (UiDrawState& saved : stack)
        saved.font = nullptr;
    if (textRenderer)
        textRenderer->font = nullptr;
}

void Hud::updateLoops()
{
    for (auto& entry : loops)
        entry.value->update();
}

float Hud::distanceFactor(float distance) const
{
    const float span = falloff - 2.0f;
    if (!(span > 0.0f))
        return distance <= 2.0f ? 1.0f : 0.0f;
    return 1.0f - std::clamp((distance - 2.0f) / span, 0.0f, 1.0f);
}

int Hud::textPasses() const
{
    // As the text renderer draws them.
    return 1 + (state.shadowColor.a != 0.0f ? 1 : 0) + (state.outlineColor.a > 0.0f ? 1 : 0);
}

bool Hud::mayDraw(const TVec2& boxMin, const TVec2& boxMax, const TMat4& model, int passes)
{
    if (!levelAccount || !g_game || !g_game->renderer())
        return true;
    // The box's corners on the target, the rectangle around them cut to the target.
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    const TVec2 corners[4] = {boxMin, TVec2(boxMax.x, boxMin.y), boxMax, TVec2(boxMin.x, boxMax.y)};
    for (int i = 0; i < 4; i++) {
        const TVec4 placed = model * TVec4(corners[i].x, corners[i].y, 0.0f, 1.0f);
        TVec2 pixel;
        viewProjection.projectPoint2D(pixel, TVec2(placed.x, placed.y), width, height);
        x0 = i == 0 ? pixel.x : std::min(x0, pixel.x);
        y0 = i == 0 ? pixel.y : std::min(y0, pixel.y);
        x1 = i == 0 ? pixel.x : std::max(x1, pixel.x);
        y1 = i == 0 ? pixel.y : std::max(y1, pixel.y);
    }
    const double w = double(width), h = double(height);
    double covered = w * h;  // a box that is not finite may cover the whole target
    if (std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1)) {
        const double cx = std::min(double(x1), w) - std::max(double(x0), 0.0);
        const double cy = std::min(double(y1), h) - std::max(double(y0), 0.0);
        covered = cx > 0.0 && cy > 0.0 ? cx * cy : 0.0;
    }
    return g_game->renderer()->drawBudget.take(DrawKind::Interface, int64_t(covered) * std::max(passes, 1));
}

void Hud::drawQuad(const TVec2& p0, const TVec2& p1, const TVec2& uv0, const TVec2& uv1)
{
    mQuadMin = TVec2(std::min(p0.x, p1.x), std::min(p0.y, p1.y));
    mQuadMax = TVec2(std::max(p0.x, p1.x), std::max(p0.y, p1.y));
    quadMesh.vertices.clear();
    quadMesh.indices.clear();
    appendQuad(quadMesh, p0, p1, uv0, uv1);
    if (renderContext) {
        quadMesh.vertices.upload(false);
        quadMesh.indices.upload(false);
    }
}

void Hud::drawImageBox(const TVec2& p0, const TVec2& p1, const TVec2& border, int imageWidth, int imageHeight)
{
    mQuadMin = TVec2(std::min(p0.x, p1.x), std::min(p0.y, p1.y));
    mQuadMax = TVec2(std::max(p0.x, p1.x), std::max(p0.y, p1.y));
    quadMesh.vertices.clear();
    quadMesh.indices.clear();
    const float iw = float(imageWidth > 0 ? imageWidth : 1);
    const float ih = float(imageHeight > 0 ? imageHeight : 1);
    const float bw = border.x;
    const float bh = border.y;
    const float x[4] = {p0.x, p0.x + bw, p1.x - bw, p1.x};
    const float y[4] = {p0.y, p0.y + bh, p1.y - bh, p1.y};
    // The middle slices start a texel further in than the corners end, so that linear filtering never
    // pulls the border into the stretched centre.
    const float u[3][2] = {{0.0f, bw / iw}, {(bw + 1.0f) / iw, 1.0f - (bw + 1.0f) / iw}, {1.0f - bw / iw, 1.0f}};
    const float v[3][2] = {{1.0f, 1.0f - bh / ih}, {1.0f - (bh + 1.0f) / ih, (bh + 1.0f) / ih}, {bh / ih, 0.0f}};
    for (int row = 0; row < 3; row++) {
        for (int column = 0; column < 3; column++) {
            // drawQuad samples uv1.y at p0.y: the row's v at its y0 edge goes into uv1.
            appendQuad(quadMesh, TVec2(x[column], y[row]), TVec2(x[column + 1], y[row + 1]),
                       TVec2(u[column][0], v[row][1]), TVec2(u[column][1], v[row][0]));
        }
    }
    if (renderContext) {
        quadMesh.vertices.upload(false);
        quadMesh.indices.upload(false);
    }
}

void Hud::drawQuadMesh(TShader& program, const TTexture* texture, const TColor& color, const TMat4& model)
{
    if (!renderContext || !mayDraw(mQuadMin, mQuadMax, model))
        return;
    TRenderState renderState;
    renderState.shader = &program;
    renderState.blend = TBlendMode::Alpha;
    renderState.depthTest = false;
    renderState.depthWrite = false;
    if (texture)
        renderState.setTexture("uTexture", texture);
    renderContext->apply(renderState);
    program.setUniformColor("uColor", color);
    renderContext->drawTriangles(quadMesh, model);
}

int64_t Hud::blurPixels(int targetWidth, int targetHeight, float texels)
{
    // The shader's samples for a strength of texels: every second texel from -texels - 0.5 to texels + 0.5.
    const float held = texels > 0.0f ? std::min(texels, maxBlurTexels) : 0.0f;  // NaN as 0
    const int64_t samples = int64_t(std::floor(held + 0.5f)) + 1;
    const int64_t pixels = int64_t(std::max(targetWidth, 0)) * int64_t(std::max(targetHeight, 0));
    return pixels * blurPasses * (samples + 1);
}

void Hud::blur(float amount)
{
    if (!renderContext || !target || !target->isCreated() || width <= 0 || height <= 0)
        return;
    if (blursThisDraw >= maxBlursPerDraw) {
        reportLimit(mBlurLimitReported, TString("UiBlur: more than ") + maxBlursPerDraw + " blurs in a draw are ignored");
        return;
    }
    blursThisDraw++;
    // A script's amount becomes a loop count per pixel: bounded, so that no script can stall the GPU.
    const float texels = std::clamp(amount * 32.0f > 0.0f ? amount * 32.0f : 0.0f, 0.0f, maxBlurTexels);
    // A level's blur is charged what its passes read and write before it runs: past the frame's budget
    // the target stays as it is.
    if (levelAccount && g_game && g_game->renderer() &&
        !g_game->renderer()->drawBudget.take(DrawKind::Effects, blurPixels(width, height, texels)))
        return;
    if (!blurBuffer.isCreated()) {
        if (!blurBuffer.create(TFrameBufferFormat::Rgb8, width, height, false, false))
            return;
        blurBuffer.setFilter(true, true, -1);
    }
    if (mFullScreenQuad.vertices.getCount() == 0)
        mFullScreenQuad.initQuad(true);
    const TViewProjection saved = renderContext->viewProjection;
    renderContext->viewProjection.projection = TMat4();
    renderContext->viewProjection.view = TMat4();

    TRenderState renderState;
    renderState.blend = TBlendMode::Off;
    renderState.depthTest = false;
    renderState.depthWrite = false;
    struct Pass
    {
        TShader* program;
        bool intoTarget;
    };
    const Pass passes[blurPasses] = {{&blurVerticalShader, false}, {&blurHorizontalShader, true}};
    for (const Pass& pass : passes) {
        if (pass.intoTarget) {
            renderContext->setTarget(*target, 0, 0, width, height);
            renderState.setTexture("uTexture", blurBuffer);
        } else {
            renderContext->setTarget(blurBuffer);
            renderState.setTexture("uTexture", *target);
        }
        renderState.shader = pass.program;
        renderContext->apply(renderState);
        pass.program->setUniformFloat("uAmount", texels);
        renderContext->drawTriangles(mFullScreenQuad, TMat4());
    }
    renderContext->viewProjection = saved;
}
