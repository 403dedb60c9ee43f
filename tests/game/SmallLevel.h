// tests/game/SmallLevel.h
// A level folder of small levels of the test's own, played through the game's own level document: a
// level text and its scripts are written, then loaded as the game loads a level (scripts started) and
// stepped as the game steps it.
#pragma once
#include "TestGame.h"

#include "core/threads/TThreadPool.h"
#include "editor/Editor.h"
#include "script/Script.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>

class SmallLevel : public testing::Test
{
protected:
    SmallLevel() : cwd(folder.path())
    {
        world.game.editor = &editor;
        world.game.threadPool = &pool;
        editor.voxFileCache = &world.voxFileCache;
    }
    ~SmallLevel() override { world.scene().clear(); }

    // Writes "data/level/<name>.xml" with the body of its scene element and loads it as the game loads a
    // level; true when it loaded.
    bool play(const std::string& name, const std::string& sceneContent)
    {
        const std::string path = "data/level/" + name + ".xml";
        folder.writeFile(path, "<scene version=\"3\">" + sceneContent + "</scene>");
        world.game.levelPath = path.c_str();
        world.game.loadLevel();
        return world.game.levelId == TString(name.c_str());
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
        return world.scene().scripts->count() > 0 ? static_cast<Script*>((*world.scene().scripts)[0]) : nullptr;
    }

    TempFolder folder;
    ScopedWorkingDirectory cwd;
    TThreadPool pool{3};  // loads and steps spread their tasks over workers, as in the game
    TestGame world;
    Editor editor{world.game.levelId};
};
