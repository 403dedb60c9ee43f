// The script functions of sounds, particles, fire, explosions, shots, outlines and sprites, each compared
// with what the sound manager, the particle systems, the scene and the renderer's requests received.
#include "ScriptWorldFixture.h"

#include "audio/TAudioBank.h"
#include "audio/TAudioLoop.h"
#include "audioengine/TAudioBuffer.h"
#include "gameplay/FireSystem.h"
#include "render/ParticleSystem.h"
#include "script/ScriptResource.h"
#include "support/GameTestAccess.h"
#include "support/SceneTestAccess.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"
#include "support/SoundManagerTestAccess.h"

#include <cfloat>

namespace {

class ScriptEffectFunctionsTest : public ScriptWorldFixture
{
protected:
    // A new sound of the host with one short variant, by its handle as text.
    std::string sound(const char* name, TAudioBank** bank)
    {
        int handle = 0;
        printed = printedBy([&] { handle = host.loadResource(name, ScriptResource::Sound); });
        *bank = static_cast<TAudioBank*>(host.getResource(handle, ScriptResource::Sound));
        if (*bank)
            game.giveVariant(**bank);
        return std::to_string(handle);
    }
    std::string colour(const TColor& c) { return show(TVec3(c.r, c.g, c.b)) + "," + show(c.a); }

    TempFolder folder;
    ScopedWorkingDirectory inFolder{folder.path()};
    SoundManager& sounds = game.soundManager;
};

TEST_F(ScriptEffectFunctionsTest, soundsAreLoadedOncePerNameAndPlayedWhereAndAsLoudAsAsked)
{
    EXPECT_EQ(eval("LoadSound('x') == LoadSound('x.ogg'), LoadSound('x') == LoadLoop('x'), "
                   "LoadLoop('x.ogg') == LoadLoop('x')"),
              "true; false; true");
    camera.pose.position = TVec3(1, 2, 3);
    const struct
    {
        const char* name;
        std::string arguments;  // after the handle
        bool tracked;
        TVec3 position;
        float volume;
    } cases[] = {
        {"a", "", true, TVec3(1, 2, 3), 1.0f},              // at the camera
        {"b", ", {4, 5, 6}, .5", true, TVec3(4, 5, 6), 0.5f},
        {"c", ", nil", true, TVec3(), 1.0f},                // a position written out, though nil
        {"d", ", {4, 5, 6}, 1, false", false, TVec3(), 0.0f},
        {"e", ", {4, 5, 6}, 0/0", false, TVec3(), 0.0f},    // no volume: silence
        {"f", ", {4, 5, 6}, 100", true, TVec3(4, 5, 6), 10.0f},
        {"g", ", {0/0, 5, 6}", false, TVec3(), 0.0f},       // nowhere: not played
    };
    for (const auto& c : cases) {
        TAudioBank* bank = nullptr;
        const std::string handle = sound(c.name, &bank);
        ASSERT_NE(bank, nullptr);
        game.updateSounds();  // a new frame, in which nothing is heard yet
        ASSERT_TRUE(run("PlaySound(" + handle + c.arguments + ")")) << c.name;
        EXPECT_EQ(show(insideOf(sounds).loudestPosition), show(c.position)) << c.name;
        EXPECT_FLOAT_EQ(insideOf(sounds).loudestVolume, c.tracked ? c.volume * bank->variants[0]->peak : 0.0f) << c.name;
    }
    // A loop handle is no sound, and a loop sounds only for the frame it is asked for.
    TAudioBank* bank = nullptr;
    sound("h", &bank);
    const std::string loop = eval("LoadLoop('h')");
    game.updateSounds();
    ASSERT_TRUE(run("PlaySound(" + loop + ") PlayLoop(" + sound("i", &bank) + ")"));
    EXPECT_EQ(insideOf(sounds).loudestVolume, 0.0f);
    auto* looped = static_cast<TAudioLoop*>(host.getResource(std::stoi(loop), ScriptResource::Loop));
    ASSERT_NE(looped, nullptr);
    ASSERT_TRUE(run("PlayLoop(" + loop + ", {1, 2, 3})"));
    EXPECT_GT(looped->request, 0.0f);
    looped->update();
    EXPECT_EQ(looped->request, 0.0f);

    // The loudest sound of the frame before.
    const std::string last = sound("j", &bank);
    game.updateSounds();
    ASSERT_TRUE(run("PlaySound(" + last + ", {7, 8, 9}, 0.75)"));
    game.updateSounds();
    EXPECT_EQ(eval("GetLastSound()"), show(0.75f * bank->variants[0]->peak) + "; " + show(TVec3(7, 8, 9)));
}

// A script's music requests are carried out by the frame's sound update: the frame's last one counts.
TEST_F(ScriptEffectFunctionsTest, musicPlaysOnePathAtATime)
{
    ASSERT_TRUE(run("PlayMusic('music/theme.ogg')"));
    EXPECT_EQ(std::string(insideOf(sounds).musicPath.c_str()), "");
    game.updateSounds();
    EXPECT_EQ(std::string(insideOf(sounds).musicPath.c_str()), "music/theme.ogg");
    EXPECT_EQ(insideOf(sounds).musicStreamsOpened, 1);
    ASSERT_TRUE(run("PlayMusic('music/theme.ogg')"));
    game.updateSounds();
    EXPECT_EQ(insideOf(sounds).musicStreamsOpened, 1);
    ASSERT_TRUE(run("PlayMusic('music/other.ogg') StopMusic()"));
    game.updateSounds();
    EXPECT_EQ(std::string(insideOf(sounds).musicPath.c_str()), "");
    EXPECT_EQ(insideOf(sounds).musicStreamsOpened, 1);
    ASSERT_TRUE(run("StopMusic() PlayMusic('music/other.ogg')"));
    game.updateSounds();
    EXPECT_EQ(std::string(insideOf(sounds).musicPath.c_str()), "music/other.ogg");
    ASSERT_TRUE(run("PlayMusic('../../../etc/hostname') StopMusic()"));
    game.updateSounds();
}

TEST_F(ScriptEffectFunctionsTest, particlesTakeTheirTypesPreset)
{
    Scene& s = scene();
    const struct
    {
        const char* type;
        ParticleSystem* system;
        TColor start, end;
        float emissiveStart, radiusStart, radiusEnd, gravityEnd, drag;
    } cases[] = {
        {"smoke", s.particles(GameplayParticles::Smoke), TColor(1, 1, 1, 1), TColor(1, 1, 1, 1), 0.0f, 1.0f, 2.0f, -1.0f, 0.001f},
        {"darksmoke", s.particles(GameplayParticles::Smoke), TColor(0, 0, 0, 1), TColor(0, 0, 0, 1), 0.0f, 1.0f, 2.0f, -1.0f, 0.001f},
        {"fire", s.particles(GameplayParticles::Fire), TColor(1, 0.9f, 0.8f, 1), TColor(1, 0.2f, 0.1f, 0), 10.0f, 0.2f, 2.0f, 1.0f, 0.001f},
        {"water", s.particles(GameplayParticles::Water), TColor(1, 1, 1, 1), TColor(0.4f, 0.4f, 0.6f, 0), 0.0f, 2.0f, 4.0f, -10.0f, 0.0001f},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(run(std::string("SpawnParticle('") + c.type + "', {1, 2, 3}, {0, 1, 0}, 2, 5)"));
        ASSERT_EQ(c.system->particles.count(), 1) << c.type;
        const Particle& p = c.system->particles[0];
        EXPECT_EQ(colour(p.startColor) + " " + colour(p.endColor), colour(c.start) + " " + colour(c.end)) << c.type;
        EXPECT_EQ(show(p.emissiveStart) + " " + show(p.emissiveEnd), show(c.emissiveStart) + " 0") << c.type;
        EXPECT_EQ(show(p.radiusStart) + " " + show(p.radiusEnd), show(c.radiusStart) + " " + show(c.radiusEnd))
            << c.type;
        EXPECT_EQ(show(p.gravityStart) + " " + show(p.gravityEnd), "0 " + show(c.gravityEnd)) << c.type;
        EXPECT_EQ(show(p.dragStart) + " " + show(p.dragEnd), show(c.drag) + " " + show(c.drag)) << c.type;
        EXPECT_EQ(show(p.position) + " " + show(p.velocity) + " " + show(p.lifetime),
                  show(TVec3(1, 2, 3)) + " " + show(TVec3(0, 1, 0)) + " 5") << c.type;
        EXPECT_EQ(int(p.flags[0]) * 10 + int(p.flags[1]), 11) << c.type;
        EXPECT_TRUE(p.tile == 0 || (c.system == s.particles(GameplayParticles::Water) && p.tile == 1)) << c.type;
        c.system->clear();
    }
    // Water drops take either of the first two tiles.
    ASSERT_TRUE(run("for i = 1, 40 do SpawnParticle('water', {1, 2, 3}, {0, 1, 0}, 2, 5) end"));
    int tiles[2] = {};
    for (const Particle& p : s.particles(GameplayParticles::Water)->particles) {
        ASSERT_TRUE(p.tile == 0 || p.tile == 1);
        tiles[p.tile]++;
    }
    EXPECT_GT(tiles[0], 0);
    EXPECT_GT(tiles[1], 0);
    s.particles(GameplayParticles::Water)->clear();

    // The type compares exactly; a number that is not finite spawns nothing, so no particle lives for ever.
    for (const char* call : {"SpawnParticle('Smoke', {1, 2, 3}, {0, 1, 0}, 2, 5)", "SpawnParticle('x', {}, {}, 1, 1)",
                             "SpawnParticle('smoke', {1, 2, 3}, {0, 1, 0}, 2, 0/0)",
                             "SpawnParticle('fire', {1, 2, 3}, {0, 1, 0}, 1/0, 1)",
                             "SpawnParticle('water', {1, 0/0, 3}, {0, 1, 0}, 1, 1)", "SpawnParticle()"}) {
        ASSERT_TRUE(run(call)) << call;
        for (ParticleSystem* system : s.particleSystemList())
            EXPECT_EQ(system->particles.count(), 0) << call;
    }
}

TEST_F(ScriptEffectFunctionsTest, explosionsShotsAndFires)
{
    // A script explosion is kept within 0.5 .. 4: it makes the particles of an explosion of that size. Each
    // goes off apart from the others (one at the point of another of the step would join it).
    const struct
    {
        const char* call;
        float size;
    } sizes[] = {{"Explosion({0, 50, 0}, 10)", 4.0f},
                 {"Explosion({0, 50, 10}, 0.1)", 0.5f},
                 {"Explosion({0, 50, 20}, 2)", 2.0f}};
    for (const auto& c : sizes) {
        scene().explode(TVec3(30, 50, 10.0f * float(&c - sizes)), c.size);
        const int expected = scene().particles(GameplayParticles::Spark)->particles.count();
        scene().particles(GameplayParticles::Spark)->clear();
        ASSERT_TRUE(run(c.call));
        EXPECT_EQ(scene().particles(GameplayParticles::Spark)->particles.count(), expected) << c.call;
        scene().particles(GameplayParticles::Spark)->clear();
    }
    ASSERT_TRUE(run("Explosion({0, 50, 0}, 0/0) Explosion({0/0, 50, 0}, 1) Explosion({0, 50, 1/0}, 1)"));
    EXPECT_EQ(scene().particles(GameplayParticles::Spark)->particles.count(), 0);

    ASSERT_TRUE(run("Shoot({0, 1, 0}, {0, 0, -1}, 1) Shoot({0, 1, 0}, {0, 0, -1}) Shoot({0, 1, 0}, {0, 0, -1}, 7) "
                    "Shoot({0, 0/0, 0}, {0, 0, -1}) Shoot({0, 1, 0}, {0, 1/0, -1})"));
    ASSERT_EQ(insideOf(scene()).projectiles.count(), 3);
    EXPECT_EQ(insideOf(scene()).projectiles[0].kind, 2);
    EXPECT_EQ(show(insideOf(scene()).projectiles[0].velocity), show(TVec3(0, 0, -20)));
    EXPECT_EQ(insideOf(scene()).projectiles[1].kind, 5);
    EXPECT_EQ(insideOf(scene()).projectiles[2].kind, 5);

    ASSERT_TRUE(run("SpawnFire({0, 0, 0}) SpawnFire({0/0, 0, 0})"));
    EXPECT_EQ(eval("GetFireCount()"), std::to_string(scene().fires()->fires.count()));
    scene().fires()->fires.add();
    EXPECT_EQ(eval("GetFireCount()"), std::to_string(scene().fires()->fires.count()));
    scene().fires()->clear();
}

// A doused fire stays in the list until the next update but no longer burns.
TEST_F(ScriptEffectFunctionsTest, theFireCountLeavesOutDousedFires)
{
    FireSystem& fires = *scene().fires();
    const float ages[] = {0.0f, 5.0f, 10.0f, 12.0f};
    for (int i = 0; i < 4; i++) {
        Fire& fire = fires.fires.add();
        fire.localPosition = TVec3(float(i) * 10.0f, 0.0f, 0.0f);
        fire.age = ages[i];
    }
    EXPECT_EQ(eval("GetFireCount()"), "2");
    fires.douse(TVec3(0.0f, 0.0f, 0.0f), 1.0f);
    EXPECT_EQ(fires.fires.count(), 4);
    EXPECT_EQ(eval("GetFireCount()"), "1");
    fires.clear();
    EXPECT_EQ(eval("GetFireCount()"), "0");
}

TEST_F(ScriptEffectFunctionsTest, outlinesHighlightsAndSpritesAreRequestedForTheFrame)
{
    Body* crate = new Body(scene());
    Shape* first = voxelShape(crate, 2, 2, 2, indexOfKind(MaterialWood));
    Shape* second = voxelShape(crate, 2, 2, 2, indexOfKind(MaterialWood));
    Renderer& renderer = game.renderer;
    const struct
    {
        std::string call;
        TColor expected;
    } outlines[] = {
        {"DrawBodyOutline(" + h(crate) + ", .5)", TColor(1, 1, 1, 0.5f)},
        {"DrawBodyOutline(" + h(crate) + ", 1, 0, 0, 1)", TColor(1, 0, 0, 1)},
        {"DrawBodyOutline(" + h(crate) + ")", TColor(0, 0, 0, 0)},
        {"DrawBodyOutline(" + h(crate) + ", 1, .5)", TColor(1, 0.5f, 0, 0)},
        {"DrawShapeOutline(" + h(first) + ", .25)", TColor(1, 1, 1, 0.25f)},
    };
    for (const auto& c : outlines) {
        renderer.outlines.clear();
        ASSERT_TRUE(run(c.call)) << c.call;
        const bool body = c.call.find("Body") != std::string::npos;
        EXPECT_EQ(renderer.outlines.count(), body ? 2 : 1) << c.call;
        for (Shape* shape : {first, second}) {
            if (const auto* entry = renderer.outlines.find(shape)) {
                EXPECT_EQ(colour(entry->value), colour(c.expected)) << c.call;
            }
        }
    }
    renderer.outlines.clear();
    ASSERT_TRUE(run("DrawBodyOutline(" + h(first) + ", 1) DrawShapeOutline(" + h(crate) + ", 1)"));
    EXPECT_EQ(renderer.outlines.count(), 0);

    ASSERT_TRUE(run("DrawBodyHighlight(" + h(crate) + ", .7) DrawBodyHighlight(" + h(crate) + ", 0/0)"));
    ASSERT_EQ(renderer.highlights.count(), 2);
    EXPECT_FLOAT_EQ(renderer.highlights.find(second)->value, 0.7f);
    renderer.highlights.clear();

    // A sprite waits for a frame that draws the level: outside play none is queued.
    const std::string soundHandle = eval("LoadSound('s')");
    const std::string draw =
        "DrawSprite(" + soundHandle + ", {pos = {1, 2, 3}, rot = {0, 0, 0, 1}}, 2, 3, .1, .2, .3, .4";
    ASSERT_TRUE(run(draw + ")"));
    EXPECT_EQ(renderer.queuedSprites().count(), 0);
    insideOf(game.game).state = GameState::Play;
    ASSERT_TRUE(run(draw + ") " + draw + ", 0, 0)"));
    ASSERT_EQ(renderer.queuedSprites().count(), 2);
    const RenderSprite& plain = renderer.queuedSprites()[0];
    EXPECT_EQ(plain.texture, nullptr);
    EXPECT_EQ(show(plain.transform) + " " + show(plain.width) + " " + show(plain.height) + " " + colour(plain.color),
              show(TTransform(TVec3(1, 2, 3), TQuat())) + " 2 3 " + colour(TColor(0.1f, 0.2f, 0.3f, 0.4f)));
    EXPECT_FALSE(plain.depthTest || plain.additive);
    EXPECT_TRUE(renderer.queuedSprites()[1].depthTest && renderer.queuedSprites()[1].additive);  // 0 is true in Lua
    renderer.clearSprites();
    insideOf(game.game).state = GameState::None;

    // A sprite beside the script or below the data folder; none from outside it.
    EXPECT_EQ(eval("LoadSprite('../../../etc/hostname')"), "0");
    EXPECT_EQ(eval("LoadSprite('gfx/a.png') == LoadSprite('gfx/a.png'), LoadSprite('gfx/a.png') > 0"), "true; true");
}

// A script asking for more sprites than a frame draws: the first maxSprites are queued, the rest shed with
// one line however often the script asks again, until a frame asks for fewer.
TEST_F(ScriptEffectFunctionsTest, spritesPastTheFramesLimitAreShedWithOneLine)
{
    Renderer& renderer = game.renderer;
    ASSERT_TRUE(renderer.queuedSprites().empty());
    insideOf(game.game).state = GameState::Play;
    const std::string many = "for i = 1, 25000 do DrawSprite(0, {pos = {0, 0, 0}, rot = {0, 0, 0, 1}}, 1, 1, 1, 1, 1, 1) end";
    ASSERT_TRUE(run(many));
    EXPECT_EQ(renderer.queuedSprites().count(), Renderer::maxSprites);
    EXPECT_EQ(printed, "Renderer: more than 10000 sprites in a frame; the rest are not drawn\n");
    ASSERT_TRUE(run(many));
    EXPECT_EQ(renderer.queuedSprites().count(), Renderer::maxSprites);
    EXPECT_EQ(printed, "");
    renderer.clearSprites();
    insideOf(game.game).state = GameState::None;
}

// A script naming ever new sounds, loops and sprites and playing more than a frame's plays: the sound
// manager's caches hold at most their counts, the host at most maxResources handles, a frame at most
// maxScriptPlaysPerFrame plays, and each limit says so in one line.
TEST_F(ScriptEffectFunctionsTest, scriptSoundNamesAndPlaysAreBounded)
{
    TAudioBank* bank = nullptr;
    const std::string handle = sound("played", &bank);
    game.updateSounds();  // a new frame
    ASSERT_TRUE(run("for i = 1, 1000 do PlaySound(" + handle + ") end"));
    EXPECT_EQ(insideOf(sounds).scriptPlaysThisFrame, SoundManager::maxScriptPlaysPerFrame);
    EXPECT_EQ(printed, "Sound: scripts played 256 sounds in one frame; the rest are not played\n");
    ASSERT_TRUE(run("PlaySound(" + handle + ")"));
    EXPECT_EQ(printed, "");
    game.updateSounds();
    EXPECT_EQ(insideOf(sounds).scriptPlaysThisFrame, 0);

    auto lines = [](const std::string& text, const std::string& part) {
        int found = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            found++;
        return found;
    };
    ASSERT_TRUE(run("for i = 1, 1500 do LoadSound('s' .. i) end for i = 1, 400 do LoadLoop('l' .. i) end"));
    EXPECT_EQ(insideOf(sounds).scriptSounds.count(), SoundManager::maxScriptSounds);
    EXPECT_EQ(insideOf(sounds).scriptLoops.count(), SoundManager::maxScriptLoops);
    EXPECT_EQ(lines(printed, "sounds already; refused: s1024\n"), 1);
    EXPECT_EQ(lines(printed, "loops already; refused: l257\n"), 1);
    EXPECT_EQ(lines(printed, "already; refused"), 2);

    ASSERT_TRUE(run("for i = 1, 5000 do LoadSprite('p' .. i) end"));
    EXPECT_EQ(host.resources.count(), ScriptCore::maxResources);
    EXPECT_EQ(printed, "The script names 4096 sounds, loops and sprites already; refused: data/p2196\n");
    EXPECT_EQ(eval("LoadSprite('p1'), LoadSound('s1'), LoadSprite('another')"), "1902; 2; 0");
}

} // namespace
