// tests/script/ScriptWorldFixture.h
// A script host with the game's functions over a small scene of voxel and convex bodies (the body tests'
// game and palette): runs Lua and reads its results as the text of ScriptFunctionFixture.h, so a case
// compares a script call with the C++ call it wraps. Bodies are filed in the physics world's trees as a
// level load files them.
#pragma once
#include "ScriptFunctionFixture.h"
#include "tests/support/GameTestAccess.h"
#include "voxel/BodyTestScene.h"

#include "game/Camera.h"
#include "physics/PhysicsWorld.h"
#include "script/ScriptCore.h"

#include <string>

using scriptfunctions::show;

class ScriptWorldFixture : public BodyTestScene
{
protected:
    ScriptWorldFixture()
    {
        insideOf(game.game).camera = &camera;
        host.registerApi();
        host.lua.runString(scriptfunctions::showSource);
    }
    ~ScriptWorldFixture() override { insideOf(game.game).camera = nullptr; }

    // The results of a Lua expression list as text ("error: ..." when it fails).
    std::string eval(const std::string& expressions)
    {
        bool ok = false;
        printed = printedBy([&] { ok = host.lua.runString("shown = show(" + TString(expressions.c_str()) + ")"); });
        if (!ok)
            return "error: " + std::string(host.lua.getLastError().c_str());
        return host.lua.getGlobalString("shown").c_str();
    }
    // Runs statements; false when they fail.
    bool run(const std::string& code)
    {
        bool ok = false;
        printed = printedBy([&] { ok = host.lua.runString(code.c_str()); });
        return ok;
    }
    // The entity's handle in the host, as Lua text.
    std::string h(Entity* e) { return std::to_string(host.getHandle(e)); }

    // Bounds and filing for the body's pose, as the physics world keeps them.
    Body* file(Body* body)
    {
        scene().physics()->bodyMoved(body);
        return body;
    }
    // A body at position with one voxel shape of sx × sy × sz cells of 0.1 m (corner at the body's origin),
    // dynamic with its mass from its voxels when asked.
    Body* box(const TVec3& position, int sx, int sy, int sz, bool dynamic = false,
              uint8_t index = indexOfKind(MaterialWood))
    {
        Body* body = new Body(scene());
        body->transform.position = position;
        voxelShape(body, sx, sy, sz, index);
        body->dynamic = dynamic;
        body->updateMass();
        return file(body);
    }
    Shape* firstShape(Body* body)
    {
        TArray<Shape*, 4> shapes;
        body->getShapes(shapes);
        return shapes.count() > 0 ? shapes[0] : nullptr;
    }

    Camera camera;  // the Game's, which a game without a window does not make
    ScriptCore host;
    std::string printed;
};
