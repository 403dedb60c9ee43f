// The edit view on Mesa, driven as a person drives it through Input: entering the edit state loads the
// level, a click on a voxel box selects it, a drag of the move gizmo's x axis moves it by a measured
// amount, the keys undo and redo it byte for byte, save it, and the game loads the moved level; the rotate
// gizmo turns it; an edit in the properties panel rebuilds its preview.
#include "core/data/TUndoHistory.h"
#include "editor/Editor.h"
#include "editor/EditorDrag.h"
#include "editor/Entity.h"
#include "editor/EntityKinds.h"
#include "editor/PropertyRef.h"
#include "editor/VoxelShapeList.h"
#include "game/Camera.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "game/TestGame.h"
#include "graphics/TFrameBuffer.h"
#include "graphics/TRenderContext.h"
#include "platform/InputKeys.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include "support/CapturedOutput.h"
#include "support/GlTest.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

#include "LevelXmlSupport.h"

#include <cmath>
#include <memory>
#include <string>

namespace {

constexpr int viewWidth = 320;
constexpr int viewHeight = 240;

// A 1 m voxel box in a body at the origin of a 20 × 10 × 20 m level, "data/level/box.xml" in a folder of
// the test's own.
const char* const boxLevel = "<scene version=\"3\" shadowVolume=\"20 10 20\"><body>"
                             "<voxbox pos=\"0 0 0\" size=\"10 10 10\" tags=\"box\"/>"
                             "</body></scene>";

class GlEditorView : public GlTest
{
protected:
    GlEditorView() : cwd(folder.path())
    {
        folder.writeFile("data/level/box.xml", boxLevel);
        world.game.width = viewWidth;
        world.game.height = viewHeight;
        world.game.editor = &editor;
        world.game.input = &input;
        world.game.levelPath = "data/level/box.xml";
        editor.voxFileCache = &world.voxFileCache;
    }
    void SetUp() override
    {
        GlTest::SetUp();
        if (IsSkipped())
            return;
        editor.previewFeatures = GlFeatures::probe();
        world.renderer.createMeshes();
        world.renderer.quadMesh.initQuad(true);
        context = std::make_unique<TRenderContext>();
    }
    // The previews die with the document while the context still exists.
    void TearDown() override
    {
        editor.reset();
        GlTest::TearDown();
    }

    // One frame of the edit state as the game runs it, after the events of change reach the input.
    template <class Change>
    void frame(Change change)
    {
        input.beginFrame();
        change(input);
        editor.update(input);
        context->reset();
        context->clear(true, true, true, TColor(0.0f, 0.0f, 0.0f, 1.0f));
        editor.draw(*context);
    }
    void frame()
    {
        frame([](Input&) {});
    }
    void moveMouseTo(const TVec2& pixel)
    {
        frame([&](Input& in) { in.onMouseMoveTo(int(std::lround(pixel.x)), int(std::lround(pixel.y))); });
    }
    void pressKeys(int modifier, int key)
    {
        frame([&](Input& in) {
            in.onKeyDown(modifier);
            in.onKeyDown(key);
        });
        frame([&](Input& in) {
            in.onKeyUp(key);
            in.onKeyUp(modifier);
        });
    }
    std::string document() { return writeText(editor, editor.root, false); }
    // Looks at the box from the front and a little above, 4 m away.
    void aimCamera()
    {
        editor.camera->orbitCentre = TVec3(0.5f, 0.5f, 0.5f);
        editor.camera->orbitDistance = 4.0f;
        editor.camera->yaw = 0.3f;
        editor.camera->pitch = -0.4f;
    }

    TempFolder folder;
    ScopedWorkingDirectory cwd;
    TestGame world;
    Editor editor{world.game.levelId};
    Input input;
    // Made with the GL context.
    std::unique_ptr<TRenderContext> context;
};

} // namespace

// The three targets of the view are a complete frame buffer on this driver.
TEST_F(GlEditorView, viewTargetsAreComplete)
{
    editor.createViewResources(viewWidth, viewHeight);
    EXPECT_TRUE(editor.gbuffer.isCreated());
    EXPECT_EQ(editor.gbuffer.getColorCount(), 3);
    EXPECT_NE(editor.voxelShader.getProgram(), 0u);
    EXPECT_NE(editor.lightingShader.getProgram(), 0u);
    EXPECT_NE(editor.lineShader.getProgram(), 0u);
}

TEST_F(GlEditorView, clickSelectsGizmoMovesUndoRedoSaveAndPlay)
{
    // Entering the edit state loads the level into the document.
    world.game.switchState(GameState::Edit);
    ASSERT_NE(editor.root, nullptr);
    ASSERT_EQ(editor.root->children.count(), 1);
    ASSERT_EQ(editor.root->children[0]->children.count(), 1);
    Editor::Entity* box = editor.root->children[0]->children[0];
    ASSERT_EQ(box->type, EditorVoxBox);
    ASSERT_EQ(box->voxelShapes()->volumes.count(), 1);

    // The box fills the centre of the view, lit; the corners show the empty sky.
    aimCamera();
    moveMouseTo(TVec2(viewWidth / 2, viewHeight / 2));
    const GlPixel centre = readPixel(viewWidth / 2, viewHeight / 2);
    EXPECT_GT(centre.r + centre.g + centre.b, 60) << centre;
    EXPECT_EQ(readPixel(1, viewHeight - 2), (GlPixel{0, 0, 0, 255}));
    EXPECT_EQ(editor.hot, box);

    // A click on it selects it.
    frame([](Input& in) { in.onMouseDown(1); });
    frame([](Input& in) { in.onMouseUp(1); });
    ASSERT_EQ(editor.current, box);
    ASSERT_EQ(editor.selection.count(), 1);
    // Selecting opened the tree view's path to the box: part of the document, as undo keeps it.
    const std::string before = document();

    // The move gizmo stands at the box's origin: its x axis is hovered halfway along.
    const TVec3 origin = box->worldTransform().position;
    moveMouseTo((editor.pickView.project(origin) + editor.pickView.project(origin + TVec3(1.0f, 0.0f, 0.0f))) * 0.5f);
    frame();
    ASSERT_EQ(editor.gizmoAxis, 0);
    EXPECT_EQ(editor.hot, nullptr);

    // Dragged 2 m along x, snapped to tenths of a metre; one undo step on release.
    const int steps = editor.undoHistory->count();
    frame([](Input& in) { in.onMouseDown(1); });
    EXPECT_EQ(editor.dragMode, Editor::dragMove);
    const TVec2 target = editor.pickView.project(origin + TVec3(2.5f, 0.0f, 0.0f));
    frame([&](Input& in) { in.onMouseMoveTo(int(std::lround(target.x)), int(std::lround(target.y))); });
    frame([](Input& in) { in.onMouseUp(1); });
    EXPECT_EQ(editor.dragMode, Editor::dragNone);
    EXPECT_EQ(editor.undoHistory->count(), steps + 1);
    const TVec3 written = PropertyRef{&box->properties, "pos"}.toVec3();
    EXPECT_EQ(written.x, 2.0f);
    EXPECT_EQ(written.y, 0.0f);
    EXPECT_EQ(written.z, 0.0f);
    EXPECT_NEAR(box->transform.position.x, 2.0f, 1e-6f);
    const std::string moved = document();
    ASSERT_NE(moved, before);

    // Ctrl+Z and Ctrl+Shift+Z give back both documents exactly, and the selection.
    pressKeys(KeyCode::Ctrl, 'z');
    EXPECT_EQ(document(), before);
    ASSERT_EQ(editor.selection.count(), 1);
    frame([](Input& in) {
        in.onKeyDown(KeyCode::Ctrl);
        in.onKeyDown(KeyCode::Shift);
        in.onKeyDown('z');
    });
    frame([](Input& in) {
        in.onKeyUp('z');
        in.onKeyUp(KeyCode::Shift);
        in.onKeyUp(KeyCode::Ctrl);
    });
    EXPECT_EQ(document(), moved);

    // Ctrl+S replaces the level file, and the game builds the moved box from it.
    pressKeys(KeyCode::Ctrl, 's');
    EXPECT_EQ(folder.readFile("data/level/box.xml"), moved);
    world.game.switchState(GameState::Menu);
    EXPECT_EQ(editor.root, nullptr);
    bool loaded = false;
    printedBy([&] { loaded = world.scene().loadXml("data/level/box.xml"); });
    ASSERT_TRUE(loaded);
    ASSERT_EQ(world.scene().shapes->count(), 1);
    TTransform built;
    static_cast<Shape*>((*world.scene().shapes)[0])->worldTransform(built);
    EXPECT_NEAR(built.position.x, 2.0f, 1e-5f);
    EXPECT_NEAR(built.position.y, 0.0f, 1e-5f);
}

// The rotate gizmo ("r" held): a drag along the ring about y turns the box, one undo step.
TEST_F(GlEditorView, rotateGizmoTurnsTheSelection)
{
    world.game.switchState(GameState::Edit);
    ASSERT_NE(editor.root, nullptr);
    Editor::Entity* box = editor.root->children[0]->children[0];
    editor.select(box, false, false);
    aimCamera();
    frame([](Input& in) { in.onKeyDown('r'); });

    // The y ring lies in the x-z plane around the origin, its radius following the camera distance; at
    // 45 degrees between +x and +z no other ring passes.
    const float radius = 0.2f * length(editor.pickRayOrigin);
    const float start = 0.785398f;
    moveMouseTo(editor.pickView.project(TVec3(std::sin(start) * radius, 0.0f, std::cos(start) * radius)));
    frame();
    ASSERT_EQ(editor.gizmoAxis, 1);
    ASSERT_EQ(editor.gizmoMode, 2);
    const int steps = editor.undoHistory->count();
    frame([](Input& in) { in.onMouseDown(1); });
    ASSERT_EQ(editor.dragMode, Editor::dragRotate);
    const float a = 0.5f;
    moveMouseTo(editor.pickView.project(TVec3(std::sin(start + a) * radius, 0.0f, std::cos(start + a) * radius)));
    frame([](Input& in) {
        in.onMouseUp(1);
        in.onKeyUp('r');
    });
    EXPECT_EQ(editor.undoHistory->count(), steps + 1);
    TVec3 turnedX;
    box->transform.rotation.rotate(turnedX, TVec3(1.0f, 0.0f, 0.0f));
    // Turned about +y by about 0.5 radians (whole degrees), so +x swings toward -z.
    EXPECT_NEAR(std::atan2(-turnedX.z, turnedX.x), a, 0.03f);
    EXPECT_NEAR(turnedX.y, 0.0f, 1e-4f);
}

namespace {

// Dear ImGui without a window system: one frame of the editor's panels with the mouse and keys given.
class HeadlessImGui
{
public:
    HeadlessImGui()
    {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(800.0f, 600.0f);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        io.KeyMap[ImGuiKey_End] = 1;
        io.KeyMap[ImGuiKey_Backspace] = 2;
        io.KeyMap[ImGuiKey_Enter] = 3;
    }
    ~HeadlessImGui() { ImGui::DestroyContext(); }
    HeadlessImGui(const HeadlessImGui&) = delete;
    HeadlessImGui& operator=(const HeadlessImGui&) = delete;

    void frame(Editor& editor)
    {
        ImGui::NewFrame();
        editor.drawPanels();
        ImGui::Render();
    }
    void tapKey(Editor& editor, int key)
    {
        ImGui::GetIO().KeysDown[key] = true;
        frame(editor);
        ImGui::GetIO().KeysDown[key] = false;
        frame(editor);
    }
};

} // namespace

// Typing a new "size" into the properties panel rebuilds the box's preview at that size, one undo step.
TEST_F(GlEditorView, propertyPanelEditChangesThePreview)
{
    world.game.switchState(GameState::Edit);
    ASSERT_NE(editor.root, nullptr);
    Editor::Entity* box = editor.root->children[0]->children[0];
    editor.select(box, false, false);
    ASSERT_EQ(box->voxelShapes()->volumes[0]->sizeX, 10);
    const int steps = editor.undoHistory->count();

    HeadlessImGui gui;
    ImGuiIO& io = ImGui::GetIO();
    gui.frame(editor);
    // The "size" field's id in the "Properties" window; the mouse looks for it down the window.
    ImGuiWindow* window = ImGui::FindWindowByName("Properties");
    ASSERT_NE(window, nullptr);
    const ImGuiID sizeId = ImHashStr("size", 0, window->ID);
    bool found = false;
    for (float y = window->Pos.y; y < window->Pos.y + window->Size.y && !found; y += 3.0f) {
        io.MousePos = ImVec2(window->Pos.x + 20.0f, y);
        gui.frame(editor);
        gui.frame(editor);
        found = ImGui::GetCurrentContext()->HoveredIdPreviousFrame == sizeId;
    }
    ASSERT_TRUE(found);
    io.MouseDown[0] = true;
    gui.frame(editor);
    io.MouseDown[0] = false;
    gui.frame(editor);
    gui.tapKey(editor, 1);
    for (int i = 0; i < 8; i++)
        gui.tapKey(editor, 2);
    io.AddInputCharactersUTF8("20 10 10");
    gui.frame(editor);
    gui.tapKey(editor, 3);

    EXPECT_EQ(std::string(box->properties.getOwn("size").c_str()), "20 10 10");
    ASSERT_EQ(box->voxelShapes()->volumes.count(), 1);
    EXPECT_EQ(box->voxelShapes()->volumes[0]->sizeX, 20);
    EXPECT_EQ(editor.undoHistory->count(), steps + 1);
}
