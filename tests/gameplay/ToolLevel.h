// tests/gameplay/ToolLevel.h
// The first level, loaded headless from the source tree (its models and the tool models are made by the
// build), with the player standing in it and a camera in the player view. Frames of one fixed step each
// run as the Game runs them: input, tools, the scene's step, the player, then the held model.
#pragma once
#include "../game/TestGame.h"

#include "core/threads/TThreadPool.h"
#include "editor/Editor.h"
#include "game/Camera.h"
#include "tests/support/GameTestAccess.h"
#include "support/SceneTestAccess.h"
#include "voxel/QueryFilter.h"
#include "physics/PhysicsWorld.h"
#include "platform/Input.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"
#include "voxel/Body.h"
#include "voxel/Palette.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>

class ToolLevel : public testing::Test
{
protected:
    static constexpr float Step = 1.0f / 60.0f;

    ToolLevel()
        : cwd(BROKVALE_SOURCE_DIR), home("HOME", user.path().c_str()), xdg("XDG_CONFIG_HOME", (user / "config").c_str())
    {
        GameTestAccess inside = insideOf(world.game);
        inside.editor = &editor;
        inside.threadPool = &pool;
        inside.camera = &camera;
        editor.voxFileCache = &world.voxFileCache;
        inside.levelPath = "data/level/first.xml";
        loaded = scene.loadXml("data/level/first.xml");
        player().reset();
        camera.mode = CameraMode::FirstPerson;
        camera.previousMode = CameraMode::FirstPerson;
        camera.blend = 1.0f;
        insideOf(scene).updateCount = 10;
        inside.gameTime = 1.0f;
    }
    ~ToolLevel() override { scene.clear(); }

    Player& player() { return world.player; }

    // Feet at feet, looking at target.
    void standAndAim(const TVec3& feet, const TVec3& target)
    {
        TTransform t;
        t.position = feet;
        player().setTransform(t);
        player().pose.eye.position = feet + TVec3(0.0f, 1.7f, 0.0f);
        aimAt(target);
    }
    // The look angles toward target from the current eye (the eye itself follows within the next frame).
    void aimAt(const TVec3& target)
    {
        const TVec3 d = normalize(target - (player().pose.transform.position + TVec3(0.0f, 1.7f, 0.0f)));
        player().setLookAngles(std::asin(d.y), std::atan2(-d.x, -d.z));
    }

    // One frame with the buttons given held (pressed when they were up in the frame before) and the keys
    // pressed.
    void frame(std::initializer_list<int> buttons = {}, std::initializer_list<int> keys = {})
    {
        input.beginFrame();
        for (int b = 1; b <= 3; b++) {
            bool held = false;
            for (int want : buttons)
                held = held || want == b;
            if (held && !input.isMouseDown(b))
                input.onMouseDown(b);
            else if (!held && input.isMouseDown(b))
                input.onMouseUp(b);
        }
        for (int key : keys)
            input.onKeyDown(key);
        player().handleInput(Step, input);
        for (int key : keys)
            input.onKeyUp(key);
        scene.deleteQueuedBodies();
        player().updateTools(Step);
        scene.step(Step);
        player().update(Step);
        camera.pose = player().pose.eye;
        player().updateToolModel(Step);
        insideOf(scene).updateCount++;
        insideOf(world.game).gameTime += Step;
    }
    void frames(int count, std::initializer_list<int> buttons = {})
    {
        for (int i = 0; i < count; i++)
            frame(buttons);
    }

    // The voxel cell of any shape (of a static body only, when asked) at world point p is filled.
    bool solidAt(const TVec3& p, bool staticOnly = false) const
    {
        TArray<Shape*> found;
        const TVec3 e(0.01f, 0.01f, 0.01f);
        QueryFilter any;
        if (staticOnly)
            any.anyMask = ShapeStatic;
        scene.queryShapes(found, p - e, p + e, any);
        for (const Shape* s : found) {
            const VoxelVolume* v = s->volume;
            if (!v)
                continue;
            TTransform w;
            s->worldTransform(w);
            TVec3 local;
            w.rotation.inverseRotate(local, p - w.position);
            const int x = int(std::floor(local.x / v->voxelSize)), y = int(std::floor(local.y / v->voxelSize));
            const int z = int(std::floor(local.z / v->voxelSize));
            if (x >= 0 && y >= 0 && z >= 0 && x < v->sizeX && y < v->sizeY && z < v->sizeZ && v->getVoxel(x, y, z) != 0)
                return true;
        }
        return false;
    }

    // A box of sx × sy × sz voxels of 0.1 m of the material kind, its minimum corner at corner.
    Body* voxelBox(const TVec3& corner, int sx, int sy, int sz, int kind, bool dynamic)
    {
        auto palette = std::make_unique<Palette>();
        palette->materials[1].kind = kind;
        palette->materials[1].color = TColor(0.5f, 0.5f, 0.5f, 1.0f);
        const int index = world.paletteStore->addPalette(*palette);
        Body* body = new Body(scene);
        body->transform.position = corner;
        body->previousTransform = body->transform;
        Shape* shape = new Shape(body);
        shape->volume = new VoxelVolume;
        shape->volume->paletteIndex = index;
        EXPECT_TRUE(shape->volume->allocate(sx, sy, sz));
        for (int i = 0; i < sx * sy * sz; i++)
            shape->volume->voxels[i] = 1;
        shape->volume->updateFaceFlags(*world.paletteStore->getPalette(index));
        body->dynamic = dynamic;
        body->updateMass();
        if (dynamic)
            body->wake();
        scene.physics()->bodyMoved(body);
        return body;
    }

    static TVec3 centre(const Body* body) { return (body->bounds.min + body->bounds.max) * 0.5f; }

    TempFolder user;
    ScopedWorkingDirectory cwd;
    ScopedEnvironment home;
    ScopedEnvironment xdg;
    TThreadPool pool{2};
    TestGame world;
    Editor editor{insideOf(world.game).levelId};
    Camera camera;
    Scene& scene = world.scene();
    Input input;
    bool loaded = false;
};
