// tests/game/SmallLevel.h
// A level folder of small levels of the test's own, played through the game's own level document: a
// level text and its scripts are written, then loaded as the game loads a level (scripts started) and
// stepped as the game steps it.
#pragma once
#include "TestGame.h"

#include "core/threads/TThreadPool.h"
#include "platform/Input.h"
#include "support/CapturedOutput.h"
#include "editor/Editor.h"
#include "script/Script.h"
#include "tests/support/GameTestAccess.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

class SmallLevel : public testing::Test
{
protected:
    SmallLevel() : cwd(folder.path())
    {
        insideOf(world.game).editor = &editor;
        insideOf(world.game).threadPool = &pool;
        editor.voxFileCache = &world.voxFileCache;
    }
    ~SmallLevel() override { world.scene().clear(); }

    // Writes "data/level/<name>.xml" with the body of its scene element and loads it as the game loads a
    // level; true when it loaded.
    bool play(const std::string& name, const std::string& sceneContent)
    {
        const std::string path = "data/level/" + name + ".xml";
        folder.writeFile(path, "<scene version=\"3\">" + sceneContent + "</scene>");
        insideOf(world.game).levelPath = path.c_str();
        world.game.loadLevel();
        return world.game.levelId() == TString(name.c_str());
    }
    // Writes "data/level/<name>.xml" (a scene of size shadowVolume holding sceneContent and a script
    // element for "data/script/<name>.lua") and that script, then loads the level as the game loads one,
    // keeping what it printed. The level loaded when it has its script.
    void loadWithScript(const std::string& name, const char* shadowVolume, const std::string& sceneContent,
                        const std::string& script)
    {
        folder.writeFile("data/level/" + name + ".xml", "<scene version=\"3\" shadowVolume=\"" +
                                                            std::string(shadowVolume) + "\">" + sceneContent +
                                                            "<script file=\"" + name + ".lua\"/></scene>");
        folder.writeFile("data/script/" + name + ".lua", script);
        insideOf(world.game).levelPath = ("data/level/" + name + ".xml").c_str();
        printed += printedBy([&] { world.game.loadLevel(); });
        ASSERT_EQ(world.scene().entitiesOfType(EntityScript).count(), 1);
    }
    // Frames of the game's order, one fixed step each: the level's frame budget whole again, the scripts'
    // tick, then the step (with their update), then, when sounds is true, the frame's sound update. What
    // they printed is kept.
    void steppedFrames(int count, bool sounds = false)
    {
        Input input;
        printed += printedBy([&] {
            for (int i = 0; i < count; i++) {
                world.game.levelAccount().beginFrame();
                world.scene().update(1.0f / 60.0f, input);
                world.scene().step(1.0f / 60.0f);
                if (sounds)
                    world.updateSounds();
            }
        });
    }
    // The lines printed so far that hold text.
    int linesWith(const std::string& text) const
    {
        int n = 0;
        for (size_t at = printed.find(text); at != std::string::npos; at = printed.find(text, at + 1))
            n++;
        return n;
    }
    // The first entity tagged tag, or null.
    Entity* tagged(const char* tag)
    {
        TArray<Entity*> found;
        world.scene().findEntitiesWithTag(tag, found);
        return found.count() > 0 ? found[0] : nullptr;
    }
    int taggedCount(const char* tag)
    {
        TArray<Entity*> found;
        world.scene().findEntitiesWithTag(tag, found);
        return found.count();
    }
    // The level's first script, or null.
    Script* firstScript()
    {
        return world.scene().entitiesOfType(EntityScript).count() > 0 ? static_cast<Script*>((world.scene().entitiesOfType(EntityScript))[0]) : nullptr;
    }

    TempFolder folder;
    ScopedWorkingDirectory cwd;
    TThreadPool pool{3};  // loads and steps spread their tasks over workers, as in the game
    TestGame world;
    Editor editor{insideOf(world.game).levelId};
    std::string printed; // by loadWithScript and steppedFrames
};
