// What a downloaded level asks a frame to draw, counted before anything is drawn: each case is a level
// file and its script (and the interface it starts by "game.startui", or its screens' scripts), loaded by
// the game and drawn frame by frame on Mesa by the renderer and the interfaces, as the game's frame does.
// Past a kind's budget the rest of that frame's requests of the kind are not drawn, with one line a level,
// and the frames keep coming. A level's restart waits for what its init loads, as its first start does.
#include "core/math/Random.h"
#include "core/streams/TFileInputStream.h"
#include "core/streams/TMemoryStream.h"
#include "core/threads/TThreadPool.h"
#include "editor/Editor.h"
#include "game/Scene.h"
#include "graphics/TPngWriter.h"
#include "graphics/TRenderContext.h"
#include "graphics/TTexture.h"
#include "platform/Input.h"
#include "render/ParticleSystem.h"
#include "render/Renderer.h"
#include "render/VisibleLists.h"
#include "script/Hud.h"
#include "script/Script.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "gameplay/Screen.h"

#include "game/GlDrawCount.h"
#include "game/TestGame.h"
#include "support/CapturedOutput.h"
#include "support/FontFiles.h"
#include "support/GameTestAccess.h"
#include "support/GlTest.h"
#include "support/RendererTestAccess.h"
#include "support/SceneTestAccess.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int viewWidth = 160;
constexpr int viewHeight = 90;
constexpr int64_t viewPixels = int64_t(viewWidth) * viewHeight;

class GlLevelDrawBudget : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        context = std::make_unique<TRenderContext>();
        ASSERT_TRUE(target.create(TFrameBufferFormat::Rgba8, viewWidth, viewHeight, false, false));
        world = std::make_unique<TestGame>();
        // The renderer's own textures are not in the test's data folder: drawn without them.
        printedBy([&] {
            renderer = std::make_unique<Renderer>(context.get(), viewWidth, viewHeight, world->game.renderServices());
        });
        TViewProjection uiView;
        uiView.setPixelOrtho(viewWidth, viewHeight, 0.0f, 1.0f);
        customHud = std::make_unique<Hud>(context.get(), viewWidth, viewHeight, uiView);
        GameTestAccess inside = insideOf(world->game);
        inside.renderContext = context.get();
        inside.renderer = renderer.get();
        inside.customHud = customHud.get();
        inside.threadPool = &pool;
        inside.editor = &editor;
        inside.width = viewWidth;
        inside.height = viewHeight;
        editor.voxFileCache = &world->voxFileCache;
    }
    void TearDown() override
    {
        // The textures, the interface and the level's volumes go while the context and the renderer live.
        if (world) {
            customHud->unload();
            world->scene().clear();
            insideOf(world->game).customHud = nullptr;
            insideOf(world->game).renderer = &world->renderer;
            insideOf(world->game).renderContext = nullptr;
        }
        customHud.reset();
        world.reset();
        renderer.reset();
        GlTest::TearDown();
    }

    // Level "budget" of a floor, the extra elements and the script, loaded as the game loads a level.
    void load(const std::string& elements, const std::string& script, const std::string& volume = "20 10 20")
    {
        loadScene("<spawnpoint pos=\"0 0 0\"/>"
                  "<body><voxbox pos=\"-5 -1 -5\" size=\"100 10 100\" material=\"wood\"/></body>" +
                      elements,
                  script, volume);
    }
    // Level "budget" of the elements and the script, its occupancy volume of volume metres.
    void loadScene(const std::string& elements, const std::string& script, const std::string& volume = "20 10 20")
    {
        folder.writeFile("data/level/budget.xml", "<scene version=\"3\" shadowVolume=\"" + volume + "\">" +
                                                      elements + "<script file=\"budget.lua\"/></scene>");
        folder.writeFile("data/script/budget.lua", script);
        insideOf(world->game).levelPath = "data/level/budget.xml";
        // As the game's load waits for what init asked for.
        printed += printedBy([&] {
            world->game.loadLevel();
            world->game.imageLoader().waitFor(600.0f);
        });
        ASSERT_EQ(world->scene().entitiesOfType(EntityScript).count(), 1);
        insideOf(world->game).state = GameState::Play;
        world->game.paletteStore()->upload();
        world->scene().uploadDecodedImages(true);
    }
    // One frame as the game draws it: the frame's budgets begin, the level updates and steps, then either
    // the interface the level started or the world is drawn.
    void frame()
    {
        Input input;
        GameTestAccess inside = insideOf(world->game);
        world->game.levelAccount().beginFrame();
        world->game.imageLoader().beginFrame();
        renderer->drawBudget.beginInterfaces(viewPixels);
        world->scene().update(1.0f / 60.0f, input);
        world->scene().step(1.0f / 60.0f);
        if (inside.restartLevelRequested) {
            inside.reloadFade = 2.0f;  // the overlay has covered the view: the restart runs
            inside.restartLevel();
            // What the restarted init loaded is up when the restart returns, before any frame of it.
            auto* sprite = SceneTestAccess(world->scene()).textures.find("data/img/big.png");
            spriteUpAfterRestart = sprite && sprite->value && sprite->value->getName() != 0;
        }
        if (inside.requestedState == GameState::CustomUi) {
            inside.requestedState = GameState::None;
            world->game.switchState(GameState::CustomUi);
        }
        spritesAsked = renderer->queuedSprites().count();
        if (world->game.state() == GameState::CustomUi) {
            context->setTarget(target);
            context->clear(true, false, false, TColor(0.0f, 0.0f, 0.0f, 1.0f));
            context->viewProjection = customHud->viewProjection;
            customHud->tick(1.0f / 60.0f, input);
            customHud->draw(&target);
            renderer->clearSprites();
        } else {
            world->scene().prepareFrame();
            const TTransform eye = eyeSet ? eyePose : spawnEyeTransform(world->scene());
            TMat4 projection, view;
            mat4Perspective(projection, float(viewWidth) / float(viewHeight), 90.0f, 0.2f, 500.0f);
            mat4FromTransform(view, eye);
            view.invert();
            inside.worldView.projection = projection;
            inside.worldView.view = view;
            renderer->beginFrame(projection, view, &world->scene());
            renderer->draw(target.getFramebuffer(), viewWidth, viewHeight, world->game.renderView());
        }
        framesDrawn++;
    }
    void frames(int count)
    {
        printed += printedBy([&] {
            for (int i = 0; i < count; i++)
                frame();
        });
    }
    // A PNG of one colour at data/<name>.
    void writePng(const std::string& name, int width, int height)
    {
        std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4, 0xA0);
        TMemoryStream png;
        TPngWriter writer;
        ASSERT_TRUE(TPngWriter::create(writer, png, width, height, true));
        ASSERT_TRUE(writer.write(rgba.data(), false));
        folder.writeFile("data/" + name, std::string(reinterpret_cast<const char*>(png.data()), size_t(png.size())));
    }
    // The pixels of frameBuffer's row y (from the bottom), four bytes each.
    static std::vector<uint8_t> row(const TFrameBuffer& frameBuffer, int width, int y)
    {
        std::vector<uint8_t> rgba(size_t(width) * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, frameBuffer.getFramebuffer());
        glReadPixels(0, y, width, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    }
    // script drawn by an interface of the game's own (charged to no level) of width x height into
    // drawTarget, cleared first as the game and a screen clear theirs.
    void drawOwn(const std::string& script, TFrameBuffer& drawTarget, int width, int height)
    {
        folder.writeFile("data/ui/own.lua", script);
        TViewProjection view;
        view.setPixelOrtho(width, height, -1.0f, 1.0f);
        Hud own(context.get(), width, height, view);
        ASSERT_TRUE(own.load("data/ui/own.lua"));
        context->reset();
        context->setTarget(drawTarget);
        context->clear(true, false, false, TColor(0.0f, 0.0f, 0.0f, 1.0f));
        context->viewProjection = view;
        own.tick(1.0f / 60.0f, Input());
        own.draw(&drawTarget);
        own.unload();
    }
    // The source tree's file at relative, copied to to (or the same path) in the test's folder.
    void copySourceFile(const std::string& relative, const std::string& to = "")
    {
        TFileInputStream in;
        const std::string from = std::string(BROKVALE_SOURCE_DIR) + "/" + relative;
        ASSERT_TRUE(in.open(from.c_str())) << from;
        std::string bytes(size_t(in.size()), '\0');
        ASSERT_TRUE(in.read(bytes.data(), int(bytes.size())));
        folder.writeFile(to.empty() ? relative : to, bytes);
    }
    // The first level's models, copied into the level's folder ("LEVEL/<name>.vox").
    void copyModels()
    {
        for (const char* model : models)
            ASSERT_NO_FATAL_FAILURE(copySourceFile(std::string("data/level/first/") + model + ".vox",
                                                   std::string("data/level/budget/") + model + ".vox"));
    }
    // The shapes the last frame found in view and those it drew.
    int shapesInView() const
    {
        const VisibleLists* visible = renderer->visible();
        int shown = visible->convexShapes.count();
        for (const TArray<VisibleShape>& bucket : visible->buckets)
            shown += bucket.count();
        return shown;
    }
    static constexpr const char* models[] = {"barrel", "crate", "bucket", "stone", "weight", "plank", "door", "car_body"};
    static constexpr int modelCount = 8;

    Screen& screen() { return *static_cast<Screen*>(world->scene().entitiesOfType(EntityScreen)[0]); }
    double global(const char* name)
    {
        return static_cast<Script*>(world->scene().entitiesOfType(EntityScript)[0])->core.lua.getGlobalNumber(name);
    }
    size_t count(const std::string& text) const
    {
        size_t found = 0;
        for (size_t at = printed.find(text); at != std::string::npos; at = printed.find(text, at + 1))
            found++;
        return found;
    }

    TempFolder folder;
    ScopedWorkingDirectory cwd{folder.path()};
    TThreadPool pool{3};
    std::unique_ptr<TRenderContext> context;
    TFrameBuffer target;
    std::unique_ptr<TestGame> world;
    std::unique_ptr<Renderer> renderer;
    std::unique_ptr<Hud> customHud;
    TString levelId;
    Editor editor{levelId};
    std::string printed;
    int framesDrawn = 0;
    int spritesAsked = 0;  // in the last frame
    bool eyeSet = false;   // the camera at eyePose, as a level's camera puts it, rather than the spawn's eye
    TTransform eyePose;
    bool spriteUpAfterRestart = false;
};

// 3,000 lights, as many sprites and particles, each covering the whole view, a level interface's loop of
// full-view rectangles and the largest screen's blurs: the count of a kind's draws a frame takes is that of
// its budget's pixels (or of its draws for lights that cover little; none for a blur that costs more than
// the whole budget), the rest are not drawn, and one line names the level and the kind. A second frame
// draws the same: each frame's budget starts whole.
struct BudgetCase
{
    const char* name;
    std::string elements;     // of the level file, besides its floor, spawn point and script
    const char* script;       // the level's script; "ui/custom.lua" is the interface it may start
    const char* interface;    // that interface's script (or a screen's that names it), or null
    DrawKind kind;
    int64_t drawn;            // draws the kind takes in the last frame; -1: as many as its pixels take
    const char* volume = "20 10 20";  // the level's occupancy volume, metres
};

// count lights of reach: around the eye (0, 1.7, 0) within a metre and a half, or at 20 to 40 m ahead
// of it and behind it.
std::string lights(int count, float reach, bool far)
{
    std::string xml;
    for (int i = 0; i < count; i++) {
        float x = float(i % 10) * 0.2f - 1.0f, y = float(i / 100) * 0.05f + 0.5f, z = float(i / 10 % 10) * 0.2f - 1.0f;
        if (far) {
            x *= 4.0f;
            y = float(i / 100 % 10) * 0.3f;
            z = (i % 2 == 0 ? 1.0f : -1.0f) * (20.0f + float(i / 1000) * 5.0f + z);
        }
        xml += "<light pos=\"" + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) +
               "\" type=\"sphere\" size=\"0.1\" reach=\"" + std::to_string(reach) +
               "\" color=\"1 0.9 0.8\" glare=\"0\"/>";
    }
    return xml;
}

// count static bodies, each one plate of 64 x 64 x 1 voxels, all at one spot 2 m before the eye, or one
// behind the other every half metre from there.
std::string plates(int count, bool row = false)
{
    std::string xml;
    for (int i = 0; i < count; i++) {
        const float z = row ? 2.0f + 0.5f * float(i) : 2.0f;
        xml += "<body><voxbox pos=\"-3.2 -1 " + std::to_string(z) + "\" size=\"64 64 1\" material=\"wood\"/></body>";
    }
    return xml;
}

// count water pools of 20 x 20 m, or ropes of 4 m lying across the floor, all 4 m before the eye.
std::string waters(int count)
{
    std::string xml;
    for (int i = 0; i < count; i++)
        xml += "<water type=\"rect\" pos=\"0 1 4\" size=\"20 20\" depth=\"1\"/>";
    return xml;
}
std::string ropes(int count)
{
    std::string xml;
    for (int i = 0; i < count; i++)
        xml += "<rope size=\"0.1\" color=\"0.3 0.3 0.2\"><location pos=\"-2 0 4\"/><location pos=\"2 0 4\"/></rope>";
    return xml;
}

const int64_t lightViews = DrawBudget::limits[int(DrawKind::Lights)].ceilingViews;
const int64_t spriteViews = DrawBudget::limits[int(DrawKind::Sprites)].ceilingViews;
const int64_t particleViews = DrawBudget::limits[int(DrawKind::Particles)].ceilingViews;
const int64_t interfaceViews = DrawBudget::limits[int(DrawKind::Interface)].ceilingViews;

// A screen whose script is the case's interface.
const std::string bigScreen =
    "<screen pos=\"0 1 3\" size=\"1 1\" resolution=\"4096 4096\" enabled=\"true\" script=\"ui/custom.lua\"/>";

// A field of sixteen columns of a voxel's width and 100 m high around the spawn, under a sun straight
// overhead whose rays a level asks to trace for a kilometre, in an occupancy volume 300 m high: its extent
// holds more passes than the traces' ceiling.
std::string sunTower()
{
    std::string xml = "<environment sunDir=\"0 1 0\" sunLength=\"1000\" sunBrightness=\"3\"/>";
    for (int i = 0; i < 16; i++)
        xml += "<body><voxbox pos=\"" + std::to_string(float(i % 4) * 0.8f - 1.5f) + " 0 " +
               std::to_string(float(i / 4) * 0.8f + 0.5f) + "\" size=\"1 1000 1\" material=\"masonry\"/></body>";
    return xml;
}

// The bodies of xml tagged "pile".
std::string taggedPile(std::string xml)
{
    for (size_t at = xml.find("<body>"); at != std::string::npos; at = xml.find("<body>", at + 1))
        xml.replace(at, 6, "<body tags=\"pile\">");
    return xml;
}

// Every kind at its bound at once: a pile of plates, a thousand lights about the eye, full-view sprites,
// smoke at the eye and every plate outlined.
const char* const everyKindScript =
    "function init() s = LoadSprite('img/s.png') end\n"
    "function tick()\n"
    "  local eye = Transform(Vec(0, 1.7, 0))\n"
    "  for i = 1, 10000 do DrawSprite(s, eye, 50, 50, 1, 1, 1, 1) end\n"
    "  for i = 1, 300 do SpawnParticle('smoke', Vec(0, 1.7, 0), Vec(0, 0, 0), 20, 10) end\n"
    "  for i, b in ipairs(FindBodies('pile', true)) do DrawBodyOutline(b, 1, 1, 1, 1) end\n"
    "end\n";

TEST_F(GlLevelDrawBudget, pastAKindsBudgetTheRestOfTheFramesRequestsAreNotDrawn)
{
    const BudgetCase budgetCases[] = {
        {"3,000 lights around the player, each lighting the whole view", lights(3000, 8.0f, false), "", nullptr,
         DrawKind::Lights, lightViews},
        {"3,000 small lights far off: held to the draws", lights(3000, 0.01f, true), "", nullptr, DrawKind::Lights,
         DrawBudget::limits[int(DrawKind::Lights)].draws},
        {"3,000 sprites at the eye, each over the whole view", "",
         "function init() s = LoadSprite('img/s.png') end\n"
         "function tick()\n"
         "  local eye = Transform(Vec(0, 1.7, 0))\n"
         "  for i = 1, 3000 do DrawSprite(s, eye, 50, 50, 1, 1, 1, 1) end\n"
         "end\n",
         nullptr, DrawKind::Sprites, spriteViews},
        {"3,000 particles at the eye, each over the whole view", "",
         "function tick()\n"
         "  for i = 1, 3000 do SpawnParticle('smoke', Vec(0, 1.7, 0), Vec(0, 0, 0), 20, 10) end\n"
         "end\n",
         nullptr, DrawKind::Particles, particleViews},
        {"a level interface drawing UiRect(4000, 4000) in a loop", "",
         "function init() Command('game.startui', 'ui/custom.lua') end\n",
         "function draw() for i = 1, 2000 do UiRect(4000, 4000) end rects = (rects or 0) + 2000 end\n",
         DrawKind::Interface, interfaceViews},
        {"3,000 plates of 64 x 64 x 1 voxels at one spot before the spawn", plates(3000), "", nullptr, DrawKind::Shapes,
         -1},
        {"100 such plates", plates(100), "", nullptr, DrawKind::Shapes, -1},
        {"200 pools before the eye", waters(200), "", nullptr, DrawKind::Water, -1},
        {"1,500 ropes across the floor before the eye", ropes(1500), "", nullptr, DrawKind::Ropes, -1},
        {"a sun overhead traced a kilometre through a field of tall columns: traced as far as the budget lets it",
         sunTower(), "", nullptr, DrawKind::Traces, 1, "20 300 20"},
        {"every kind at its bound at once", taggedPile(plates(100)) + lights(1100, 8.0f, false), everyKindScript,
         nullptr, DrawKind::Lights, -1},
        {"a 4096 x 4096 screen blurring its picture four times at full strength: each blur passes the budget",
         bigScreen, "", "function draw() for i = 1, 4 do UiBlur(2) end end\n", DrawKind::Effects, 0},
    };

    writePng("img/s.png", 16, 16);
    for (const BudgetCase& c : budgetCases) {
        SCOPED_TRACE(c.name);
        printed.clear();
        framesDrawn = 0;
        if (c.interface)
            folder.writeFile("data/ui/custom.lua", c.interface);
        // The sun's colour comes from the sky's brightest texel: the game's own sky, an environment's.
        if (c.kind == DrawKind::Traces) {
            ASSERT_NO_FATAL_FAILURE(copySourceFile("data/env/cloudy.dds"));
        }
        load(c.elements, c.script, c.volume);
        frames(3);
        EXPECT_EQ(framesDrawn, 3);
        const DrawBudget& budget = renderer->drawBudget;
        if (c.drawn >= 0)
            EXPECT_EQ(budget.drawsTaken(c.kind), c.drawn) << printed;
        else
            EXPECT_GT(budget.drawsTaken(c.kind), 1) << printed;
        EXPECT_LE(budget.pixelsTaken(c.kind), budget.pixelLimit(c.kind));
        EXPECT_GT(budget.refused(c.kind), 0);
        const std::string line = std::string("Drawing budget: level budget asked a frame for more ") +
                                 DrawBudget::limits[int(c.kind)].name;
        EXPECT_EQ(count(line), 1u) << printed;
        EXPECT_EQ(count("Drawing budget"), 1u) << printed;
        const bool startsInterface = std::string(c.script).find("game.startui") != std::string::npos;
        if (!startsInterface) {
            EXPECT_EQ(world->game.state(), GameState::Play);
        }
        if (c.script == everyKindScript) {
            // Each kind within its own bound, and what they took together, each at its cost a view, within the
            // frame's total: spent to within a view of the costliest kind, so that the kinds charged last
            // were left out by the total.
            const DrawKind kinds[] = {DrawKind::Lights, DrawKind::Sprites, DrawKind::Particles, DrawKind::Outlines,
                                      DrawKind::Shapes};
            int64_t charged = 0, draws = 0;
            for (DrawKind kind : kinds) {
                SCOPED_TRACE(DrawBudget::limits[int(kind)].name);
                EXPECT_LE(budget.pixelsTaken(kind), budget.pixelLimit(kind));
                EXPECT_GT(budget.refused(kind), 0);
                charged += budget.costOf(kind, budget.pixelsTaken(kind));
                draws += budget.drawsTaken(kind);
            }
            const int64_t total = DrawBudget::frameCost * DrawBudget::costParts;
            EXPECT_LE(budget.costTaken(), total);
            EXPECT_GT(budget.costTaken(), total - DrawBudget::limits[int(DrawKind::Lights)].cost * DrawBudget::costParts);
            // Each draw's charge is rounded up on its own.
            EXPECT_GE(budget.costTaken(), charged);
            EXPECT_LE(budget.costTaken(), charged + draws);
            EXPECT_EQ(budget.drawsTaken(DrawKind::Lights), lightViews);
        }
        if (c.elements == bigScreen) {
            // The screen itself is drawn each frame, and each of its blurs was asked for and left out.
            EXPECT_EQ(budget.drawsTaken(DrawKind::Screens), 1);
            EXPECT_EQ(budget.refused(DrawKind::Effects), 3 * 4);
        }
        if (startsInterface) {
            // The interface's script ran its whole loop each frame; only the draws past the budget went.
            EXPECT_EQ(world->game.state(), GameState::CustomUi);
            EXPECT_EQ(customHud->lua.getGlobalNumber("rects"), 6000.0) << printed;
            world->game.switchState(GameState::Menu);
            customHud->unload();
        }
    }
}

// The same levels with twice as much of each kind, past its budget either way: the last frame makes no more
// draws and asks for no more vertices, counted where the graphics driver is entered (GlDrawCount.h), so
// whatever function, file or context draws a level's content, and by whatever name, what the budget does
// not charge would add draws, or vertices to a batched draw, for each element the level added.
struct ScaledCase
{
    const char* name;
    std::string (*elements)(int count);
    std::string (*script)(int count);
    std::string (*interface)(int count);  // null: the level starts none
    DrawKind kind;
    int count;  // past the budget; the second load has twice as many
};

std::string noElements(int) { return ""; }
std::string noScript(int) { return ""; }
std::string nearLights(int count) { return lights(count, 8.0f, false); }
std::string farLights(int count) { return lights(count, 0.01f, true); }
std::string platesAtOneSpot(int count) { return plates(count); }
std::string spriteScript(int count)
{
    return "function init() s = LoadSprite('img/s.png') end\n"
           "function tick()\n"
           "  local eye = Transform(Vec(0, 1.7, 0))\n"
           "  for i = 1, " + std::to_string(count) + " do DrawSprite(s, eye, 50, 50, 1, 1, 1, 1) end\n"
           "end\n";
}
std::string particleScript(int count)
{
    return "function tick()\n"
           "  for i = 1, " + std::to_string(count) + " do SpawnParticle('smoke', Vec(0, 1.7, 0), Vec(0, 0, 0), 20, 10) end\n"
           "end\n";
}
std::string startsInterface(int) { return "function init() Command('game.startui', 'ui/custom.lua') end\n"; }
std::string rectInterface(int count)
{
    return "function draw() for i = 1, " + std::to_string(count) + " do UiRect(4000, 4000) end end\n";
}

const ScaledCase scaledCases[] = {
    {"lights around the player, each lighting the whole view", nearLights, noScript, nullptr, DrawKind::Lights, 1500},
    {"small lights far off", farLights, noScript, nullptr, DrawKind::Lights, 3000},
    {"sprites at the eye", noElements, spriteScript, nullptr, DrawKind::Sprites, 1500},
    {"particles at the eye", noElements, particleScript, nullptr, DrawKind::Particles, 1500},
    {"a level interface's full-view rectangles", noElements, startsInterface, rectInterface, DrawKind::Interface,
     1000},
    {"plates at one spot before the spawn", platesAtOneSpot, noScript, nullptr, DrawKind::Shapes, 1000},
    {"pools before the eye", waters, noScript, nullptr, DrawKind::Water, 200},
    {"ropes across the floor before the eye", ropes, noScript, nullptr, DrawKind::Ropes, 1500},
};

// The sun tower: among the columns a ray of the sun walks its whole length a texel at a time, the most
// passes any walk takes. Each ray of the sun's light and fog is held to the passes its pixel was charged
// for (uTracePasses, which the walks keep: GlShaderFunctions.aWalkTakesNoMorePassesThanItIsGiven), so the
// traces' charge, both passes' pixels times those passes, is all the work they may do; it is within the
// budget, the sun is traced (shorter than the kilometre the level asks for), and the frames keep coming.
TEST_F(GlLevelDrawBudget, aSunTracedThroughTallColumnsWalksNoMoreThanItWasCharged)
{
    ASSERT_NO_FATAL_FAILURE(copySourceFile("data/env/cloudy.dds"));
    load(sunTower(), "", "20 300 20");
    frames(3);
    EXPECT_EQ(framesDrawn, 3);
    EXPECT_EQ(world->game.state(), GameState::Play);
    RendererTestAccess inside = insideOf(*renderer);
    auto passesOf = [](TShader& shader) {
        GLint passes = -1;
        const GLuint program = shader.getProgram();
        glGetUniformiv(program, glGetUniformLocation(program, "uTracePasses"), &passes);
        return int64_t(passes);
    };
    const int64_t lightPasses = passesOf(inside.directionalLightShader);
    const bool fog = inside.qualitySettings.volumetricFog;
    if (fog) {
        EXPECT_EQ(passesOf(inside.fogDirectionalShader), lightPasses);
    }
    EXPECT_EQ(lightPasses, inside.traceSteps(inside.sunTraceLength));
    EXPECT_GT(inside.sunTraceLength, 1.0f);
    EXPECT_LT(lightPasses, inside.traceSteps(1000.0f));
    const int64_t pixels = int64_t(inside.renderWidth) * inside.renderHeight;
    const DrawBudget& budget = renderer->drawBudget;
    EXPECT_EQ(budget.pixelsTaken(DrawKind::Traces), (pixels + (fog ? pixels / 4 : 0)) * lightPasses);
    EXPECT_LE(budget.pixelsTaken(DrawKind::Traces), budget.pixelLimit(DrawKind::Traces));
}

TEST_F(GlLevelDrawBudget, twiceAKindPastItsBudgetMakesNoMoreDrawsWhereTheDriverIsEntered)
{
    writePng("img/s.png", 16, 16);
    for (const ScaledCase& c : scaledCases) {
        SCOPED_TRACE(c.name);
        int64_t draws[2] = {}, vertices[2] = {};
        for (int twice = 0; twice < 2; twice++) {
            const int count = c.count * (twice + 1);
            if (c.interface)
                folder.writeFile("data/ui/custom.lua", c.interface(count));
            load(c.elements(count), c.script(count));
            frames(2);
            const int64_t drawsBefore = glDrawsMade(), verticesBefore = glVerticesDrawn();
            frames(1);
            draws[twice] = glDrawsMade() - drawsBefore;
            vertices[twice] = glVerticesDrawn() - verticesBefore;
            EXPECT_GT(renderer->drawBudget.refused(c.kind), 0) << count << " of the kind fit its budget";
            if (c.interface) {
                EXPECT_EQ(world->game.state(), GameState::CustomUi);
                world->game.switchState(GameState::Menu);
                customHud->unload();
            }
        }
        EXPECT_GT(draws[0], 0);
        EXPECT_EQ(draws[1], draws[0]) << c.count << " and twice as many";
        EXPECT_EQ(vertices[1], vertices[0]) << c.count << " and twice as many";
    }
}

// At a quarter of the render scale a frame draws no less of each kind than at full scale: the world's kinds
// count views of the window, and a request is charged the pixels it covers at the render size, so a lower
// scale lets the same bound hold more of what its pixels now cost less.
TEST_F(GlLevelDrawBudget, aQuarterRenderScaleNeverDrawsLessOfAKind)
{
    writePng("img/s.png", 16, 16);
    world->registry.setInt("options.gfx.renderscale", 25);
    printedBy([&] {
        renderer = std::make_unique<Renderer>(context.get(), viewWidth, viewHeight, world->game.renderServices());
    });
    insideOf(world->game).renderer = renderer.get();
    struct ScaleCase
    {
        const char* name;
        std::string elements;
        std::string script;
        DrawKind kind;
    };
    // At full scale each of these covers a view: as many are drawn as the kind's ceiling has views
    // (pastAKindsBudgetTheRestOfTheFramesRequestsAreNotDrawn).
    const ScaleCase cases[] = {
        {"lights", lights(3000, 8.0f, false), "", DrawKind::Lights},
        {"sprites", "", spriteScript(3000), DrawKind::Sprites},
        {"particles", "", particleScript(3000), DrawKind::Particles},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.elements, c.script);
        frames(2);
        const DrawBudget& budget = renderer->drawBudget;
        EXPECT_EQ(budget.pixelLimit(c.kind), DrawBudget::limits[int(c.kind)].ceilingViews * viewPixels);
        EXPECT_GT(budget.drawsTaken(c.kind), DrawBudget::limits[int(c.kind)].ceilingViews);
    }
}

// The lights the budget keeps are the nearest to the eye: none left out is nearer than one kept.
TEST_F(GlLevelDrawBudget, theNearestLightsStay)
{
    load(lights(3000, 8.0f, false), "");
    frames(1);
    const VisibleLists* visible = renderer->visible();
    ASSERT_NE(visible, nullptr);
    ASSERT_EQ(visible->lights.count(), lightViews);
    const TVec3 eye = spawnEyeTransform(world->scene()).position;
    std::vector<float> kept;
    for (const RenderLight& light : visible->lights)
        kept.push_back(length(light.world.position - eye));
    TArray<RenderLight> all;
    world->scene().collectLights(all);
    std::vector<float> every;
    for (const RenderLight& light : all) {
        if (light.enabled)
            every.push_back(length(light.world.position - eye));
    }
    ASSERT_EQ(every.size(), 3000u);
    std::sort(kept.begin(), kept.end());
    std::sort(every.begin(), every.end());
    EXPECT_EQ(kept, std::vector<float>(every.begin(), every.begin() + lightViews));
}

// A pile of plates before the eye and a row of boxes farther off: the budget takes shapes nearest first,
// each charged what its march costs (the pixels of its box times the steps of its rays through it); a
// plate that does not fit what is left is left out alone, and the boxes beyond, which fit, are drawn.
// One line names the level, the kind and what the frame asked.
TEST_F(GlLevelDrawBudget, aShapeThatDoesNotFitIsLeftOutAlone)
{
    std::string xml;
    for (int i = 0; i < 600; i++)
        xml += "<body><voxbox pos=\"-0.8 0.9 2\" size=\"16 16 1\" material=\"wood\"/></body>";
    for (int i = 0; i < 8; i++)
        xml += "<body><voxbox pos=\"" + std::to_string(2 * i - 8) + " 0 12\" size=\"4 4 4\" material=\"wood\"/></body>";
    load(xml, "");
    frames(1);
    const VisibleLists* visible = renderer->visible();
    ASSERT_NE(visible, nullptr);
    int plates = 0, boxes = 0;
    int64_t charged = 0;
    for (const TArray<VisibleShape>& bucket : visible->buckets) {
        for (const VisibleShape& entry : bucket) {
            charged += visible->shapeCost(*entry.shape, viewWidth, viewHeight);
            plates += entry.depth > 1.0f && entry.depth < 3.0f;
            boxes += entry.depth > 10.0f;
        }
    }
    const DrawBudget& budget = renderer->drawBudget;
    EXPECT_EQ(charged, budget.pixelsTaken(DrawKind::Shapes));
    EXPECT_LE(charged, budget.pixelLimit(DrawKind::Shapes));
    EXPECT_GT(plates, 10);
    EXPECT_LT(plates, 600);
    EXPECT_EQ(budget.refused(DrawKind::Shapes), 600 - plates);
    EXPECT_EQ(boxes, 8) << printed;
    const DrawBudget::Limit& limit = DrawBudget::limits[int(DrawKind::Shapes)];
    EXPECT_EQ(count("Drawing budget: level budget asked a frame for more shapes than " + std::to_string(limit.draws) +
                    " draws over " + std::to_string(limit.ceilingViews) + " views of pixel steps ("),
              1u)
        << printed;
}

// A slab of glass and the same slab opaque side by side, mirrored about the view, 0.8 m deep: about the
// same pixels (the frame's projection is jittered), and the glass charged for the half of its pixels that
// walk through it a voxel at a time: one step a voxel of the path, where the opaque slab takes one a cell
// of 4 voxels and one for the hit. Along a path of 0.8 to 1.6 m that is 3.25 to 4.2 times as much. The
// frame takes what each is charged, and draws both.
TEST_F(GlLevelDrawBudget, glassIsChargedItsWalkThroughTheVoxels)
{
    const std::string slab = "size=\"16 16 8\" material=\"glass\" color=\"0.7 0.8 0.9";
    load("<body tags=\"glass\"><voxbox pos=\"-2 0.5 2\" " + slab + " 0.5\"/></body>"
         "<body tags=\"opaque\"><voxbox pos=\"0.4 0.5 2\" " + slab + "\"/></body>", "");
    frames(1);
    const VisibleLists* visible = renderer->visible();
    ASSERT_NE(visible, nullptr);
    int64_t charged = 0, glass = 0, opaque = 0;
    for (const TArray<VisibleShape>& bucket : visible->buckets) {
        for (const VisibleShape& entry : bucket) {
            const int64_t cost = visible->shapeCost(*entry.shape, viewWidth, viewHeight);
            charged += cost;
            const Body* body = entry.shape->body();
            if (body && body->hasTag("glass"))
                glass = cost;
            if (body && body->hasTag("opaque"))
                opaque = cost;
        }
    }
    ASSERT_GT(opaque, 0);
    EXPECT_GE(glass, 3 * opaque);
    EXPECT_LE(glass, 4 * opaque + opaque / 2);
    const DrawBudget& budget = renderer->drawBudget;
    EXPECT_EQ(budget.pixelsTaken(DrawKind::Shapes), charged);
    EXPECT_EQ(budget.refused(DrawKind::Shapes), 0);
}

// A level of a few hundred of the game's own models in view draws them all: the shapes' budget refuses
// none, nor does any other kind.
TEST_F(GlLevelDrawBudget, aLevelOfManyModelsIsDrawnWhole)
{
    ASSERT_NO_FATAL_FAILURE(copyModels());
    std::string xml;
    for (int i = 0; i < 320; i++) {
        const float x = float(i % 16) * 2.0f - 15.0f, z = 3.0f + float(i / 16) * 2.0f;
        xml += "<body><vox file=\"LEVEL/" + std::string(models[i % modelCount]) + ".vox\" pos=\"" + std::to_string(x) +
               " 0 " + std::to_string(z) + "\"/></body>";
    }
    load(xml, "");
    frames(2);
    const VisibleLists* visible = renderer->visible();
    ASSERT_NE(visible, nullptr);
    int shown = 0;
    for (const TArray<VisibleShape>& bucket : visible->buckets)
        shown += bucket.count();
    EXPECT_GT(shown, 200) << printed;
    const DrawBudget& budget = renderer->drawBudget;
    EXPECT_EQ(budget.drawsTaken(DrawKind::Shapes), shown);
    for (int kind = 0; kind < int(DrawKind::Count); kind++)
        EXPECT_EQ(budget.refused(DrawKind(kind)), 0) << DrawBudget::limits[kind].name;
    EXPECT_EQ(count("Drawing budget"), 0u) << printed;
    std::printf("the last frame's shapes: %lld draws over %.1f views of pixel steps\n",
                (long long)budget.drawsTaken(DrawKind::Shapes),
                double(budget.pixelsTaken(DrawKind::Shapes)) / double(viewPixels));
}

// What a level shows is drawn whole from wherever its camera stands: a ground of the largest side a box
// may have (1024 x 2 x 1024 voxels) under two hundred of the game's models, and a terrain of sixteen tiles
// of 256 x 4 x 256 voxels at different heights, seen from above, standing on them, and from their edge.
// Every shape in view is drawn, no kind refuses anything and no line is printed.
struct WholeViewCase
{
    const char* name;
    bool terrain;     // the tiles, else the ground and its models
    TVec3 eye;
    float yawDegrees;    // about y, from looking along -z
    float pitchDegrees;  // about the turned x, down when negative
};

const WholeViewCase wholeViewCases[] = {
    {"the ground and its models, standing on it", false, {0.0f, 1.7f, 45.0f}, 0.0f, 0.0f},
    {"the ground and its models, standing amid them", false, {2.5f, 1.7f, 0.0f}, 0.0f, -10.0f},
    {"the ground and its models, from above", false, {0.0f, 40.0f, 70.0f}, 0.0f, -35.0f},
    {"the ground and its models, from its edge", false, {51.0f, 1.7f, 51.0f}, 45.0f, 0.0f},
    {"the terrain, standing on it", true, {0.0f, 4.0f, 45.0f}, 0.0f, -5.0f},
    {"the terrain, from above", true, {0.0f, 50.0f, 60.0f}, 0.0f, -40.0f},
    {"the terrain, from its edge", true, {-51.0f, 3.0f, -51.0f}, 225.0f, 0.0f},
};

TEST_F(GlLevelDrawBudget, aLargeGroundAndATerrainAreDrawnWholeFromAnywhere)
{
    ASSERT_NO_FATAL_FAILURE(copyModels());
    std::string ground = "<spawnpoint pos=\"0 0 40\"/>"
                         "<body><voxbox pos=\"-51.2 -0.2 -51.2\" size=\"1024 2 1024\" material=\"rock\"/></body>";
    for (int i = 0; i < 200; i++) {
        const float x = float(i % 20) * 5.0f - 47.5f, z = float(i / 20) * 10.0f - 45.0f;
        ground += "<body dynamic=\"false\"><vox file=\"LEVEL/" + std::string(models[i % modelCount]) +
                  ".vox\" pos=\"" + std::to_string(x) + " 0 " + std::to_string(z) + "\"/></body>";
    }
    std::string terrain = "<spawnpoint pos=\"0 2 40\"/>";
    for (int i = 0; i < 16; i++) {
        const float x = float(i % 4) * 25.6f - 51.2f, z = float(i / 4) * 25.6f - 51.2f, y = float(i * 7 % 5) * 0.4f;
        terrain += "<body><voxbox pos=\"" + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) +
                   "\" size=\"256 4 256\" material=\"dirt\"/></body>";
    }
    bool terrainLoaded = false;
    loadScene(ground, "");
    for (const WholeViewCase& c : wholeViewCases) {
        SCOPED_TRACE(c.name);
        if (c.terrain && !terrainLoaded) {
            loadScene(terrain, "");
            terrainLoaded = true;
        }
        printed.clear();
        eyeSet = true;
        const TQuat yaw = quatAxisAngle(TVec3(0.0f, 1.0f, 0.0f), c.yawDegrees * 0.0174532925f);
        eyePose = TTransform(c.eye, quatProduct(yaw, quatAxisAngle(TVec3(1.0f, 0.0f, 0.0f), c.pitchDegrees * 0.0174532925f)));
        frames(2);
        const DrawBudget& budget = renderer->drawBudget;
        const int shown = shapesInView();
        EXPECT_GT(shown, c.terrain ? 3 : 20);
        EXPECT_EQ(budget.drawsTaken(DrawKind::Shapes), shown);
        for (int kind = 0; kind < int(DrawKind::Count); kind++)
            EXPECT_EQ(budget.refused(DrawKind(kind)), 0) << DrawBudget::limits[kind].name;
        EXPECT_EQ(count("Drawing budget"), 0u) << printed;
        std::printf("%s: %d shapes over %.1f views of pixel steps\n", c.name, shown,
                    double(budget.pixelsTaken(DrawKind::Shapes)) / double(viewPixels));
    }
    eyeSet = false;
}

// The player's kit going off on a hill of 1024 x 16 x 1024 voxels among the game's models, at each quality
// and each render scale (the charges are the same at every quality, so the diagonal of the table covers them
// within the time of the suite; a case takes half a minute with the sanitizers): three bombs of the player's
// strength a few metres ahead, a rocket barrage, fires, the shotgun's spread and two bombs at the feet, seen
// from the player's eyes, from above the hill and from its edge. The first frames of a level are at the
// ceilings, which hold all of it: nothing is refused and no line is printed, so every frame is drawn as it
// would be without the budget.
struct OptionCase
{
    int quality;
    int scale;
};
const OptionCase optionCases[] = {{1, 25}, {2, 50}, {3, 100}};

const char* const kitScript =
    "t = 0\n"
    "function tick()\n"
    "  t = t + 1\n"
    "  local e = Transform(Vec(0, 1.7, 0))\n"
    "  if t == 1 then for i = 1, 3 do Explosion(Vec(i * 1.5 - 3, 0, -4), 2) end end\n"
    "  if t == 2 then for i = 1, 8 do Shoot(e.pos, Vec(i * 0.05 - 0.2, -0.05, -1), 1) end end\n"
    "  if t == 3 then for i = 1, 4 do SpawnFire(Vec(i - 2.5, 0, -3)) end end\n"
    "  if t >= 3 then for i = 1, 8 do Shoot(e.pos, Vec(i * 0.02 - 0.08, 0, -1), 0) end end\n"
    "  if t == 4 then Explosion(Vec(0, 0, 0), 2) Explosion(Vec(0.5, 0, 0), 2) end\n"
    "end\n";

class GlLevelDrawBudgetOptions : public GlLevelDrawBudget, public testing::WithParamInterface<OptionCase>
{
};

TEST_P(GlLevelDrawBudgetOptions, thePlayersKitOnAHillAmongModelsIsNeverCut)
{
    seedRandom(1);
    // The renderer of the case's options, before anything is loaded, as the game builds it.
    world->registry.setInt("options.gfx.quality", GetParam().quality);
    world->registry.setInt("options.gfx.renderscale", GetParam().scale);
    printedBy([&] {
        renderer = std::make_unique<Renderer>(context.get(), viewWidth, viewHeight, world->game.renderServices());
    });
    insideOf(world->game).renderer = renderer.get();
    ASSERT_NO_FATAL_FAILURE(copyModels());
    std::string xml = "<spawnpoint pos=\"0 0 0\"/>"
                      "<body><voxbox pos=\"-51.2 -1.6 -51.2\" size=\"1024 16 1024\" material=\"dirt\"/></body>";
    for (int i = 0; i < 14; i++)
        xml += "<body><vox file=\"LEVEL/" + std::string(models[i % modelCount]) + ".vox\" pos=\"" +
               std::to_string(float(i % 7) * 3.0f - 9.0f) + " 0 " + std::to_string(-6.0f - float(i / 7) * 4.0f) +
               "\"/></body>";
    loadScene(xml, kitScript, "40 10 40");
    frames(6);
    eyeSet = true;
    eyePose = TTransform(TVec3(0.0f, 40.0f, 30.0f), quatAxisAngle(TVec3(1.0f, 0.0f, 0.0f), -0.7f));
    frames(1);
    eyePose = TTransform(TVec3(51.0f, 1.7f, 51.0f), quatAxisAngle(TVec3(0.0f, 1.0f, 0.0f), 0.785f));
    frames(1);
    eyeSet = false;
    const DrawBudget& budget = renderer->drawBudget;
    EXPECT_GT(budget.drawsTaken(DrawKind::Shapes), 0);
    for (int kind = 0; kind < int(DrawKind::Count); kind++)
        EXPECT_EQ(budget.refused(DrawKind(kind)), 0) << DrawBudget::limits[kind].name;
    EXPECT_EQ(count("Drawing budget"), 0u) << printed;
}

INSTANTIATE_TEST_SUITE_P(QualitiesAndScales, GlLevelDrawBudgetOptions, testing::ValuesIn(optionCases),
                         [](const testing::TestParamInfo<OptionCase>& info) {
                             return "quality" + std::to_string(info.param.quality) + "scale" +
                                    std::to_string(info.param.scale);
                         });

// A level's restart waits for the images its init asks for, as its first start does: the restarted
// level's sprite is drawn from its first frame. The image is small: the wait is 0.5 s of real time, which
// a 1024² decode in a build with the sanitizers could pass on a busy machine; without the wait even a small
// one would not be up when the restart returns.
TEST_F(GlLevelDrawBudget, aRestartWaitsForTheImagesInitLoads)
{
    writePng("img/big.png", 256, 256);
    load("", "function init()\n"
             "  SetInt('savegame.budget.starts', GetInt('savegame.budget.starts') + 1)\n"
             "  s = LoadSprite('img/big.png')\n"
             "end\n"
             "function tick()\n"
             "  DrawSprite(s, Transform(Vec(0, 1, 2)), 1, 1, 1, 1, 1, 1)\n"
             "  if GetInt('savegame.budget.starts') == 1 then Command('game.restart') end\n"
             "end\n");
    printed += printedBy([&] { frame(); });
    EXPECT_EQ(world->registry.getInt("savegame.budget.starts"), 2) << printed;
    EXPECT_TRUE(spriteUpAfterRestart);
    printed += printedBy([&] { frame(); });
    EXPECT_EQ(spritesAsked, 1) << "the restarted level's first frame draws its sprite\n" << printed;
}

// The blurs a level shows, drawn as an interface of the game's own draws the same script, to the pixel:
// one at full strength over a 1024 x 1024 screen, one of strength 1 over the interface the level starts.
// Nothing is refused and no line is printed.
TEST_F(GlLevelDrawBudget, aLevelsOrdinaryBlursAreDrawnAsTheGameDrawsThem)
{
    // The rectangle stays clear of the picture's edges, past which a screen's picture reads black.
    const std::string screenScript =
        "function draw() UiColor(1, 0.5, 0.2) UiTranslate(384, 384) UiRect(256, 256) UiBlur(2) end\n";
    folder.writeFile("data/ui/screen.lua", screenScript);
    load("<screen pos=\"0 1 3\" size=\"1 1\" resolution=\"1024 1024\" enabled=\"true\" script=\"ui/screen.lua\"/>",
         "");
    frames(2);
    const DrawBudget& budget = renderer->drawBudget;
    EXPECT_EQ(budget.drawsTaken(DrawKind::Screens), 1);
    EXPECT_EQ(budget.drawsTaken(DrawKind::Effects), 1);
    EXPECT_EQ(budget.pixelsTaken(DrawKind::Effects), Hud::blurPixels(1024, 1024, 64.0f));
    EXPECT_EQ(budget.refused(DrawKind::Effects), 0);
    TFrameBuffer reference;
    ASSERT_TRUE(reference.create(TFrameBufferFormat::Rgb8, 1024, 1024, false, false));
    // Filtered as a screen's picture is, which the blur reads between texels.
    reference.setFilter(true, true, -1);
    drawOwn(screenScript, reference, 1024, 1024);
    // Rows through the rectangle and across its blurred edges, from the bottom of the picture.
    for (int y : {354, 512, 660})
        EXPECT_EQ(row(screen().target, 1024, y), row(reference, 1024, y)) << y;

    const std::string interfaceScript = "function draw() UiColor(0.2, 1, 0.6) UiRect(80, 60) UiBlur(1) end\n";
    folder.writeFile("data/ui/custom.lua", interfaceScript);
    load("", "function init() Command('game.startui', 'ui/custom.lua') end\n");
    frames(2);
    ASSERT_EQ(world->game.state(), GameState::CustomUi);
    EXPECT_EQ(budget.drawsTaken(DrawKind::Effects), 1);
    EXPECT_EQ(budget.refused(DrawKind::Effects), 0);
    TFrameBuffer own;
    ASSERT_TRUE(own.create(TFrameBufferFormat::Rgba8, viewWidth, viewHeight, false, false));
    drawOwn(interfaceScript, own, viewWidth, viewHeight);
    for (int y : {10, 30, 45})
        EXPECT_EQ(row(target, viewWidth, y), row(own, viewWidth, y)) << y;
    EXPECT_EQ(count("Drawing budget"), 0u) << printed;
    world->game.switchState(GameState::Menu);
    customHud->unload();
}

// The game's own interfaces are never charged nor cut: in a frame whose level has spent its blurs, an
// interface of the game's own blurs as it does in a frame of its own.
TEST_F(GlLevelDrawBudget, theGamesOwnInterfacesAreNeverCut)
{
    const std::string script = "function draw() UiColor(1, 1, 1) UiRect(80, 90) UiBlur(1) end\n";
    TFrameBuffer own;
    ASSERT_TRUE(own.create(TFrameBufferFormat::Rgba8, viewWidth, viewHeight, false, false));
    drawOwn(script, own, viewWidth, viewHeight);
    const std::vector<uint8_t> alone = row(own, viewWidth, 45);
    // The blur made a ramp of the rectangle's edge.
    int between = 0;
    for (int x = 70; x < 90; x++)
        between += alone[size_t(x) * 4] > 10 && alone[size_t(x) * 4] < 245;
    EXPECT_GE(between, 4);

    folder.writeFile("data/ui/custom.lua", "function draw() for i = 1, 4 do UiBlur(2) end end\n");
    load(bigScreen, "");
    frames(1);
    const DrawBudget& budget = renderer->drawBudget;
    ASSERT_EQ(budget.refused(DrawKind::Effects), 4);
    drawOwn(script, own, viewWidth, viewHeight);
    EXPECT_EQ(row(own, viewWidth, 45), alone);
    EXPECT_EQ(budget.refused(DrawKind::Effects), 4);
    EXPECT_EQ(budget.drawsTaken(DrawKind::Effects), 0);
}

// A level's text is charged each pass it is drawn in: with a shadow and an outline, three times its box.
TEST_F(GlLevelDrawBudget, aShadowedOutlinedTextCostsThreePassesOfItsBox)
{
    const std::vector<uint8_t> font = readFontFile(shippedFontPath());
    folder.writeFile("data/fonts/DejaVuSans.ttf", std::string(font.begin(), font.end()));
    folder.writeFile("data/ui/custom.lua", "n = 0\n"
                                           "function draw()\n"
                                           "  n = n + 1\n"
                                           "  UiFont('fonts/DejaVuSans.ttf', 20)\n"
                                           "  if n == 2 then UiTextShadow(0, 0, 0, 1, 2, 0.5) UiTextOutline(0, 0, 0, 1, 0.1) end\n"
                                           "  UiText('budget')\n"
                                           "end\n");
    load("", "function init() Command('game.startui', 'ui/custom.lua') end\n");
    frames(1);
    ASSERT_EQ(world->game.state(), GameState::CustomUi);
    const DrawBudget& budget = renderer->drawBudget;
    const int64_t plain = budget.pixelsTaken(DrawKind::Interface);
    EXPECT_GT(plain, 0);
    frames(1);
    EXPECT_EQ(budget.pixelsTaken(DrawKind::Interface), 3 * plain);
    EXPECT_EQ(budget.drawsTaken(DrawKind::Interface), 1);
    world->game.switchState(GameState::Menu);
    customHud->unload();
}


// What levels an author makes draw whole together: fires burning on the floor a few metres ahead, whose
// smoke drifts round the eye, an explosion before the player, a room lit by eight lamps, a handful of outlined
// items and sprites held before the eye. Over two seconds of frames no kind refuses anything, the
// frame's total holds what they cost together, and the smoke's collision is searched whole.
TEST_F(GlLevelDrawBudget, aLevelOfEveryKindAsAuthorsMakeThemIsDrawnWhole)
{
    writePng("img/s.png", 16, 16);
    // Eight lamps of 2.5 m along the room's two walls, 4 to 7 m ahead.
    std::string xml;
    for (int i = 0; i < 8; i++)
        xml += "<light pos=\"" + std::to_string(i % 2 == 0 ? -3.0f : 3.0f) + " 2.5 " + std::to_string(-4.0f - float(i / 2)) +
               "\" type=\"sphere\" size=\"0.1\" reach=\"2.5\" color=\"1 0.9 0.8\" glare=\"0\"/>";
    for (int i = 0; i < 5; i++)
        xml += "<body tags=\"item\"><voxbox pos=\"" + std::to_string(float(i) * 0.6f - 1.5f) +
               " 0 -2\" size=\"4 4 4\" material=\"wood\"/></body>";
    load(xml, "function init() s = LoadSprite('img/s.png') end\n"
              "t = 0\n"
              "function tick()\n"
              "  t = t + 1\n"
              "  if t == 1 then for i = 0, 2 do SpawnFire(Vec(i - 1, 0, -4)) end end\n"
              "  if t == 30 then Explosion(Vec(0, 0.5, -8), 1.5) end\n"
              "  for i, b in ipairs(FindBodies('item', true)) do DrawBodyOutline(b, 1, 1, 1, 1) end\n"
              "  for i = 0, 3 do DrawSprite(s, Transform(Vec(i * 0.2 - 0.3, 1.5, -1)), 0.1, 0.1, 1, 1, 1, 1) end\n"
              "end\n");
    eyeSet = true;
    eyePose = TTransform(TVec3(0.0f, 1.7f, 0.0f), TQuat());
    const DrawBudget& budget = renderer->drawBudget;
    // The smoke's collision with the floor and the items is searched whole each step, within its bound.
    const ParticleSystem& smoke = *world->scene().particles(GameplayParticles::Smoke);
    int64_t mostCost = 0, mostParticles = 0, mostCollisionWork = 0;
    for (int i = 0; i < 120; i++) {
        frames(1);
        mostCost = std::max(mostCost, budget.costTaken());
        mostParticles = std::max(mostParticles, budget.pixelsTaken(DrawKind::Particles));
        mostCollisionWork = std::max(mostCollisionWork, smoke.collisionWork);
    }
    EXPECT_GT(mostCollisionWork, 0);
    EXPECT_LT(mostCollisionWork, ParticleSystem::maxCollisionWork);
    eyeSet = false;
    EXPECT_GT(mostParticles, 0);
    EXPECT_EQ(budget.drawsTaken(DrawKind::Outlines), 5);
    EXPECT_EQ(budget.drawsTaken(DrawKind::Sprites) >= 4, true);
    for (int kind = 0; kind < int(DrawKind::Count); kind++)
        EXPECT_EQ(budget.refused(DrawKind(kind)), 0) << DrawBudget::limits[kind].name;
    EXPECT_EQ(count("Drawing budget"), 0u) << printed;
    std::printf("the most a frame cost of the total: %.1f of %lld views of plain fill; of particles %.1f views; "
                "the smoke's collision searched at most %lld cells a step\n",
                double(mostCost) / double(DrawBudget::costParts), (long long)DrawBudget::frameCost,
                double(mostParticles) / double(viewPixels), (long long)mostCollisionWork);
}

} // namespace
