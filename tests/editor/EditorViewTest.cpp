// The edit view on Mesa, driven as a person drives it through Input: entering the edit state loads the
// level, a click on a voxel box selects it, a drag of the move gizmo's x axis moves it by a measured
// amount, the keys undo and redo it byte for byte, save it, and the game loads the moved level; the rotate
// gizmo turns it; an edit in the properties panel rebuilds its preview.
#include "core/data/TUndoHistory.h"
#include "document/DocEntity.h"
#include "document/EntityKinds.h"
#include "document/PropertyRef.h"
#include "document/VoxelShapeList.h"
#include "editor/Editor.h"
#include "editor/EditorDrag.h"
#include "editor/EditorGui.h"
#include "entity/Entity.h"
#include "game/Camera.h"
#include "game/Game.h"
#include "game/Scene.h"
#include "game/TestGame.h"
#include "graphics/ShaderSource.h"
#include "graphics/TFrameBuffer.h"
#include "graphics/TShader.h"
#include "graphics/TRenderContext.h"
#include "platform/InputKeys.h"
#include "render/DrawBudget.h"
#include "render/Renderer.h"
#include "support/GameTestAccess.h"
#include "support/VoxFiles.h"
#include "tools/VoxWriter.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"
#include "voxel/VoxelVolume.h"

#include "support/CapturedOutput.h"
#include "support/GlTest.h"
#include "support/ScopedWorkingDirectory.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <imgui/imgui.h>
#include <imgui/imgui_internal.h>

#include "support/LevelXmlSupport.h"
#include "support/RendererTestAccess.h"
#include "support/EditorViewTestAccess.h"

#include <algorithm>
#include <cmath>
#include <vector>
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
        GameTestAccess inside = insideOf(world.game);
        inside.width = viewWidth;
        inside.height = viewHeight;
        inside.editor = &editor;
        inside.input = &input;
        inside.levelPath = "data/level/box.xml";
        editor.voxFileCache = &world.voxFileCache;
    }
    void SetUp() override
    {
        GlTest::SetUp();
        if (IsSkipped())
            return;
        editor.previewFeatures = GlFeatures::probe();
        insideOf(world.renderer).createMeshes();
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
        editor.view.update(input);
        context->reset();
        context->clear(true, true, true, TColor(0.0f, 0.0f, 0.0f, 1.0f));
        editor.view.draw(*context);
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
    // Drags the selected e by its move gizmo along x by metres, as a person drags it. The gizmo stands at
    // e's origin, its axes a tenth of the camera distance long: the x axis is hovered halfway along,
    // pressed, moved by metres and let go.
    void dragAlongX(const DocEntity* e, float metres)
    {
        const TVec3 origin = e->worldTransform().position;
        const float axisLength = 0.1f * length(insideOf(editor.view).pickRayOrigin - origin);
        const EditorPickView& pickView = insideOf(editor.view).pickView;
        moveMouseTo((pickView.project(origin) + pickView.project(origin + TVec3(axisLength, 0.0f, 0.0f))) * 0.5f);
        frame();
        ASSERT_EQ(insideOf(editor.view).gizmoAxis, 0);
        EXPECT_EQ(insideOf(editor.view).hot, nullptr);
        frame([](Input& in) { in.onMouseDown(1); });
        EXPECT_EQ(insideOf(editor.view).dragMode, EditorView::dragMove);
        const TVec2 target = pickView.project(origin + TVec3(metres + axisLength * 0.5f, 0.0f, 0.0f));
        frame([&](Input& in) { in.onMouseMoveTo(int(std::lround(target.x)), int(std::lround(target.y))); });
        frame([](Input& in) { in.onMouseUp(1); });
        EXPECT_EQ(insideOf(editor.view).dragMode, EditorView::dragNone);
    }
    // The view's pixels after a frame.
    std::vector<uint8_t> image()
    {
        frame();
        std::vector<uint8_t> pixels(size_t(viewWidth) * viewHeight * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, viewWidth, viewHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    // A polygon water of 2 m × 2 m from the origin along +x and +z (its vertex 1 at (2, 0, 0)), the first
    // child of the root, selected.
    DocEntity* addSelectedWaterSquare()
    {
        DocEntity* water = createEditorEntity("water");
        water->properties.set("type", "polygon");
        TArray<TVec2, 16>& outline = static_cast<DocWater*>(water)->vertices;
        outline.append(TVec2(0.0f, 0.0f));
        outline.append(TVec2(2.0f, 0.0f));
        outline.append(TVec2(2.0f, 2.0f));
        outline.append(TVec2(0.0f, 2.0f));
        water->rebuild(editor.previewSources());
        editor.root->insertChildAfter(water, nullptr);
        editor.select(water, false, false);
        return water;
    }
    // Looks at the box from the front and a little above, 4 m away.
    void aimCamera()
    {
        insideOf(editor.view).camera->orbitCentre = TVec3(0.5f, 0.5f, 0.5f);
        insideOf(editor.view).camera->orbitDistance = 4.0f;
        insideOf(editor.view).camera->yaw = 0.3f;
        insideOf(editor.view).camera->pitch = -0.4f;
    }

    TempFolder folder;
    ScopedWorkingDirectory cwd;
    TestGame world;
    Editor editor{insideOf(world.game).levelId};
    Input input;
    // Made with the GL context.
    std::unique_ptr<TRenderContext> context;
};

} // namespace

TEST_F(GlEditorView, clickSelectsGizmoMovesUndoRedoSaveAndPlay)
{
    // Entering the edit state loads the level into the document.
    world.game.switchState(GameState::Edit);
    ASSERT_NE(editor.root, nullptr);
    ASSERT_EQ(editor.root->children.count(), 1);
    ASSERT_EQ(editor.root->children[0]->children.count(), 1);
    DocEntity* box = editor.root->children[0]->children[0];
    ASSERT_EQ(box->type, EditorVoxBox);
    ASSERT_EQ(box->voxelShapes(editor.previewSources())->volumes.count(), 1);

    // The box fills the centre of the view, lit; the corners show the empty sky.
    aimCamera();
    moveMouseTo(TVec2(viewWidth / 2, viewHeight / 2));
    // The three targets of the view make a complete frame buffer on this driver, and the programs build.
    EXPECT_TRUE(insideOf(editor.view).gbuffer.isCreated());
    EXPECT_EQ(insideOf(editor.view).gbuffer.getColorCount(), 3);
    EXPECT_NE(insideOf(editor.view).voxelShader.getProgram(), 0u);
    EXPECT_NE(insideOf(editor.view).lightingShader.getProgram(), 0u);
    EXPECT_NE(insideOf(editor.view).lineShader.getProgram(), 0u);
    const GlPixel centre = readPixel(viewWidth / 2, viewHeight / 2);
    EXPECT_GT(centre.r + centre.g + centre.b, 60) << centre;
    EXPECT_EQ(readPixel(1, viewHeight - 2), (GlPixel{0, 0, 0, 255}));
    EXPECT_EQ(insideOf(editor.view).hot, box);

    // A click on it selects it.
    frame([](Input& in) { in.onMouseDown(1); });
    frame([](Input& in) { in.onMouseUp(1); });
    ASSERT_EQ(editor.current, box);
    ASSERT_EQ(editor.selection.count(), 1);
    // Selecting opened the tree view's path to the box: part of the document, as undo keeps it.
    const std::string before = document();

    // Dragged 2 m along x, snapped to tenths of a metre; one undo step on release.
    const int steps = editor.undoHistory->count();
    ASSERT_NO_FATAL_FAILURE(dragAlongX(box, 2.0f));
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
    insideOf(world.game).fromEditor = true;  // the scene then maps its bodies to editor ids
    printedBy([&] { loaded = world.scene().loadXml("data/level/box.xml"); });
    insideOf(world.game).fromEditor = false;
    ASSERT_TRUE(loaded);
    ASSERT_EQ(world.scene().entitiesOfType(EntityShape).count(), 1);
    TTransform built;
    static_cast<Shape*>((world.scene().entitiesOfType(EntityShape))[0])->worldTransform(built);
    EXPECT_NEAR(built.position.x, 2.0f, 1e-5f);
    EXPECT_NEAR(built.position.y, 0.0f, 1e-5f);

    // Back from that run to the editor: the body's pose is kept by its editor id for "Arrange from last run".
    ASSERT_EQ(world.scene().entitiesOfType(EntityBody).count(), 1);
    static_cast<Body*>((world.scene().entitiesOfType(EntityBody))[0])->transform.position = TVec3(0.0f, 3.0f, 0.0f);
    insideOf(world.game).state = GameState::Play;
    world.game.switchState(GameState::Edit);
    ASSERT_NE(editor.root, nullptr);
    DocEntity* body = editor.root->children[0];
    const THashMap<uint32_t, TTransform>::Pair* recorded = editor.playTransforms.find(body->id);
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->value.position.y, 3.0f);
}

// A level the game refuses to build, played from the editor with the author's box moved and unsaved, leaves
// the editor as it was: the view draws the moved box and the level's green model as before the play, though
// the refused build emptied the palettes the model's preview was drawn with; the level file is untouched.
TEST_F(GlEditorView, aRefusedPlayLeavesTheViewOnTheAuthorsEdit)
{
    folder.makeFolder("data/vox");
    VoxWriter model = solidModel(10, 10, 10);
    model.rgba({0xFF00FF00u});
    ASSERT_TRUE(VoxWriter::save(folder / "data/vox/green.vox", model.bytes()));
    // First an entity past its tags: read and kept by the editor, it stops the game's build before the rest.
    std::string tags;
    for (int i = 0; i <= Entity::MaxTags; i++)
        tags += (i > 0 ? " t" : "t") + std::to_string(i);
    const std::string level = "<scene version=\"3\" shadowVolume=\"20 10 20\"><location tags=\"" + tags +
                              "\"/><body><voxbox pos=\"0 0 0\" size=\"10 10 10\" color=\"0.8 0.5 0.3\"/>"
                              "<vox pos=\"-1 0 0\" file=\"green.vox\"/></body></scene>";
    folder.writeFile("data/level/refused.xml", level);
    world.game.editLevel("data/level/refused.xml");
    world.game.switchState(GameState::Edit);
    ASSERT_NE(editor.root, nullptr);
    ASSERT_EQ(editor.root->children.count(), 2);
    DocEntity* box = editor.root->children[1]->children[0];
    ASSERT_EQ(box->type, EditorVoxBox);
    aimCamera();
    moveMouseTo(TVec2(viewWidth / 2, viewHeight / 2));
    ASSERT_EQ(insideOf(editor.view).hot, box);
    frame([](Input& in) { in.onMouseDown(1); });
    frame([](Input& in) { in.onMouseUp(1); });
    ASSERT_EQ(editor.current, box);
    ASSERT_NO_FATAL_FAILURE(dragAlongX(box, 1.0f));
    ASSERT_TRUE(editor.isModified());
    const std::string edited = document();
    moveMouseTo(TVec2(1, 1));
    const std::vector<uint8_t> before = image();
    // The view's pixel at the middle of e's box.
    const auto pixelOf = [&](DocEntity* e, const std::vector<uint8_t>& pixels) {
        TAabb bounds;
        e->localBounds(bounds, editor.previewSources());
        const TTransform pose = e->worldTransform();
        const TVec2 p = insideOf(editor.view).pickView.project(pose.position + rotated(pose.rotation, (bounds.min + bounds.max) * 0.5f));
        const size_t at = (size_t(std::lround(p.y)) * viewWidth + size_t(std::lround(p.x))) * 4;
        EXPECT_LT(at + 2, pixels.size());
        return at + 2 < pixels.size() ? GlPixel{pixels[at], pixels[at + 1], pixels[at + 2], 255} : GlPixel{};
    };
    const GlPixel green = pixelOf(editor.root->children[1]->children[1], before);
    ASSERT_GT(green.g, green.r + green.b) << green;
    const GlPixel moved = pixelOf(box, before);
    ASSERT_GT(moved.r + moved.g + moved.b, 60) << moved;

    // As the overlay's Play asks for it (the question answered with Discard).
    printedBy([&] {
        world.game.playLevel("data/level/refused.xml", TString(), TString());
        world.game.switchState(GameState::Play);
    });
    ASSERT_EQ(world.game.state(), GameState::Edit);
    EXPECT_EQ(folder.readFile("data/level/refused.xml"), level);
    ASSERT_NE(editor.root, nullptr);
    EXPECT_EQ(document(), edited);
    EXPECT_TRUE(editor.isModified());
    const std::vector<uint8_t> after = image();
    // The same image, give or take a level where the lighting's noise falls otherwise.
    int differing = 0;
    for (size_t i = 0; i < before.size(); i++)
        differing += std::abs(int(before[i]) - int(after[i])) > 8 ? 1 : 0;
    EXPECT_LT(differing, 20);
    // The document was read anew: its nodes are new ones.
    ASSERT_EQ(editor.root->children.count(), 2);
    ASSERT_EQ(editor.root->children[1]->children.count(), 2);
    EXPECT_EQ(pixelOf(editor.root->children[1]->children[0], after), moved);
    EXPECT_EQ(pixelOf(editor.root->children[1]->children[1], after), green);
}

// The view draws a level's voxels on play's drawing budget of shapes: an ordinary level draws whole, in the
// perspective and the iso view; a level of 300 plates filling the view draws the nearest that fit and
// leaves the rest out, each frame bounded by the budget; a water surface is charged to the water's budget.
TEST_F(GlEditorView, theViewDrawsTheLevelOnPlaysDrawingBudget)
{
    std::string plates;
    for (int i = 0; i < 300; i++)
        plates += "<body><voxbox pos=\"-3.2 -3.2 " + std::to_string(0.01 * i) + "\" size=\"64 64 1\"/></body>";
    folder.writeFile("data/level/plates.xml", "<scene version=\"3\" shadowVolume=\"20 10 20\">" + plates +
                                                  "<water pos=\"0 0 3\" size=\"2 2\"/></scene>");
    // A row of 30 boxes of 2 m, each 2.4 m behind the last: the iso view's camera stands within the sphere
    // about each, by which a perspective view would charge each the whole view.
    std::string row;
    for (int i = 0; i < 30; i++)
        row += "<body><voxbox pos=\"0 0 " + std::to_string(-2.4 * i) + "\" size=\"20 20 20\"/></body>";
    folder.writeFile("data/level/row.xml", "<scene version=\"3\" shadowVolume=\"20 10 20\">" + row + "</scene>");
    const DrawBudget& budget = world.renderer.drawBudget;
    struct Case
    {
        const char* level;
        bool iso;
        int shapesDrawn;  // -1: fewer than the level's, the budget spent
    };
    const Case cases[] = {
        {"data/level/box.xml", false, 1},
        {"data/level/row.xml", true, 30},
        {"data/level/plates.xml", false, -1},
        {"data/level/plates.xml", true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.level) + (c.iso ? " in the iso view" : ""));
        insideOf(world.game).levelPath = c.level;
        world.game.switchState(GameState::Edit);
        ASSERT_NE(editor.root, nullptr);
        editor.view.options().isoView = c.iso;
        aimCamera();
        printedBy([&] { frame(); });
        const GlPixel centre = readPixel(viewWidth / 2, viewHeight / 2);
        EXPECT_GT(centre.r + centre.g + centre.b, 60) << centre;
        if (c.shapesDrawn >= 0) {
            EXPECT_EQ(budget.drawsTaken(DrawKind::Shapes), c.shapesDrawn);
            EXPECT_EQ(budget.refused(DrawKind::Shapes), 0);
        } else {
            EXPECT_GT(budget.drawsTaken(DrawKind::Shapes), 0);
            EXPECT_LT(budget.drawsTaken(DrawKind::Shapes), 300);
            EXPECT_GT(budget.refused(DrawKind::Shapes), 0);
            EXPECT_LE(budget.pixelsTaken(DrawKind::Shapes), budget.pixelLimit(DrawKind::Shapes));
            EXPECT_EQ(budget.drawsTaken(DrawKind::Water), 1);
            // The next frame is charged anew: the same shapes fit again.
            const int64_t drawn = budget.drawsTaken(DrawKind::Shapes);
            printedBy([&] { frame(); });
            EXPECT_EQ(budget.drawsTaken(DrawKind::Shapes), drawn);
        }
        world.game.switchState(GameState::Menu);
    }
}

// The view's ambient occlusion takes 48 probes a pixel where it took 128, at three eighths of the cost: a
// floor with boxes and a wall, the corners where the occlusion shows, lit with each, differs by less than a
// level a pixel on average, and by more than 24 levels on one pixel in 500 at most (where the occlusion's
// bands end).
TEST_F(GlEditorView, theFewerOcclusionProbesShowTheImageOfMany)
{
    folder.writeFile("data/level/corners.xml",
                     "<scene version=\"3\" shadowVolume=\"20 10 20\"><body>"
                     "<voxbox pos=\"-2 -0.2 -2\" size=\"40 2 40\" material=\"rock\"/>"
                     "<voxbox pos=\"0 0 0\" size=\"10 10 10\" color=\"0.8 0.5 0.3\"/>"
                     "<voxbox pos=\"-1.5 0 -1\" size=\"35 20 4\" material=\"masonry\"/>"
                     "<voxbox pos=\"1.2 0 0.6\" size=\"4 4 4\"/></body></scene>");
    insideOf(world.game).levelPath = "data/level/corners.xml";
    world.game.switchState(GameState::Edit);
    ASSERT_NE(editor.root, nullptr);
    aimCamera();
    const std::vector<uint8_t> shipped = image();
    TShader& lighting = insideOf(editor.view).lightingShader;
    lighting.clear();
    loadShaderSource(editor.levelId, lighting, "editorlighting.glsl", "", "PROBES=128");
    ASSERT_NE(lighting.getProgram(), 0u);
    const std::vector<uint8_t> many = image();

    int64_t differenceSum = 0, lit = 0, far = 0;
    int largest = 0;
    for (size_t p = 0; p < shipped.size(); p += 4) {
        int difference = 0;
        for (size_t channel = 0; channel < 3; channel++)
            difference = std::max(difference, std::abs(int(shipped[p + channel]) - int(many[p + channel])));
        lit += many[p] + many[p + 1] + many[p + 2] > 0;
        differenceSum += difference;
        far += difference > 24;
        largest = std::max(largest, difference);
    }
    const int64_t pixels = int64_t(viewWidth) * viewHeight;
    // Most of the view shows voxels, and the occlusion darkens their corners.
    EXPECT_GT(lit, pixels / 2);
    EXPECT_LT(double(differenceSum) / double(pixels), 1.0) << largest;
    EXPECT_LT(far, pixels / 500) << largest;
}

// The rotate gizmo ("r" held): a drag along the ring about y turns the box, one undo step.
// A point behind the camera projects onto the pixel of its mirror image through the camera: the location
// at camera + (0.6, 0.4, 1.5) onto that of the one at camera - (0.6, 0.4, 1.5). With the mouse on a corner
// of the one in front, that one is hovered and selected; once it is deleted the mouse there finds nothing.
TEST_F(GlEditorView, entitiesBehindTheCameraAreNeitherHoveredNorSelected)
{
    folder.writeFile("data/level/box.xml", "<scene version=\"3\" shadowVolume=\"20 10 20\">"
                                           "<location pos=\"-0.1 0.1 3\" tags=\"front\"/>"
                                           "<location pos=\"1.1 0.9 6\" tags=\"behind\"/></scene>");
    world.game.switchState(GameState::Edit);
    ASSERT_NE(editor.root, nullptr);
    ASSERT_EQ(editor.root->children.count(), 2);
    DocEntity* front = editor.root->children[0];
    DocEntity* behind = editor.root->children[1];
    insideOf(editor.view).camera->orbitCentre = TVec3(0.5f, 0.5f, 0.5f);
    insideOf(editor.view).camera->orbitDistance = 4.0f;
    insideOf(editor.view).camera->yaw = 0.0f;
    insideOf(editor.view).camera->pitch = 0.0f;
    frame();
    ASSERT_LT(length(insideOf(editor.view).pickRayOrigin - TVec3(0.5f, 0.5f, 4.5f)), 1e-4f);
    const TVec3 corner(0.1f, 0.1f, 0.1f);
    const TVec2 seen = insideOf(editor.view).pickView.project(front->worldTransform().position - corner);
    const TVec2 mirrored = insideOf(editor.view).pickView.project(behind->worldTransform().position + corner);
    ASSERT_NEAR(mirrored.x, seen.x, 0.01f);
    ASSERT_NEAR(mirrored.y, seen.y, 0.01f);
    ASSERT_TRUE(seen.x > 0.0f && seen.x < viewWidth && seen.y > 0.0f && seen.y < viewHeight) << seen.x << ", " << seen.y;

    struct Case
    {
        const char* name;
        bool deleteFront;
        DocEntity* picked;
    };
    const Case cases[] = {{"both", false, front}, {"only the one behind", true, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.deleteFront)
            editor.deleteEntity(front);
        moveMouseTo(seen);
        frame();
        EXPECT_EQ(insideOf(editor.view).hot, c.picked);
        frame([](Input& in) { in.onMouseDown(1); });
        frame([](Input& in) { in.onMouseUp(1); });
        EXPECT_EQ(editor.current, c.picked);
        EXPECT_EQ(editor.selection.count(), c.picked ? 1 : 0);
    }
}

TEST_F(GlEditorView, rotateGizmoTurnsTheSelection)
{
    world.game.switchState(GameState::Edit);
    ASSERT_NE(editor.root, nullptr);
    DocEntity* box = editor.root->children[0]->children[0];
    editor.select(box, false, false);
    aimCamera();
    frame([](Input& in) { in.onKeyDown('r'); });

    // The y ring lies in the x-z plane around the origin, its radius following the camera distance; at
    // 45 degrees between +x and +z no other ring passes.
    const float radius = 0.2f * length(insideOf(editor.view).pickRayOrigin);
    const float start = 0.785398f;
    moveMouseTo(insideOf(editor.view).pickView.project(TVec3(std::sin(start) * radius, 0.0f, std::cos(start) * radius)));
    frame();
    ASSERT_EQ(insideOf(editor.view).gizmoAxis, 1);
    ASSERT_EQ(insideOf(editor.view).gizmoMode, 2);
    const int steps = editor.undoHistory->count();
    frame([](Input& in) { in.onMouseDown(1); });
    ASSERT_EQ(insideOf(editor.view).dragMode, EditorView::dragRotate);
    const float a = 0.5f;
    moveMouseTo(insideOf(editor.view).pickView.project(TVec3(std::sin(start + a) * radius, 0.0f, std::cos(start + a) * radius)));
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

// The size gizmo ("s" held) stands on the box's far corner, its axes pointing back into the box: dragged
// 1 m out along x the box grows by 10 voxels on release, one undo step that Ctrl+Z undoes byte for byte.
// A polygon vertex of the current water follows the mouse in the water's plane, one undo step too. The
// iso view draws and picks the box with parallel rays.
TEST_F(GlEditorView, sizeAndVertexDragsAndIsoView)
{
    world.game.switchState(GameState::Edit);
    ASSERT_NE(editor.root, nullptr);
    DocEntity* box = editor.root->children[0]->children[0];
    editor.select(box, false, false);
    aimCamera();
    frame([](Input& in) { in.onKeyDown('s'); });
    const std::string before = document();

    const TVec3 corner(1.0f, 1.0f, 1.0f);
    const float axisLength = 0.1f * length(insideOf(editor.view).pickRayOrigin - corner);
    moveMouseTo(insideOf(editor.view).pickView.project(corner - TVec3(axisLength * 0.5f, 0.0f, 0.0f)));
    frame();
    ASSERT_EQ(insideOf(editor.view).gizmoAxis, 0);
    ASSERT_EQ(insideOf(editor.view).gizmoMode, 1);
    const int steps = editor.undoHistory->count();
    frame([](Input& in) { in.onMouseDown(1); });
    ASSERT_EQ(insideOf(editor.view).dragMode, EditorView::dragSize);
    moveMouseTo(insideOf(editor.view).pickView.project(corner + TVec3(1.0f - axisLength * 0.5f, 0.0f, 0.0f)));
    // While dragging the box keeps its size; the gizmo and the yellow box show the new one.
    EXPECT_NEAR(insideOf(editor.view).sizeOffset.x, 1.0f, 1e-5f);
    EXPECT_EQ(insideOf(editor.view).sizeOffset.y, 0.0f);
    EXPECT_EQ(std::string(box->properties.getOwn("size").c_str()), "10 10 10");
    frame([](Input& in) {
        in.onMouseUp(1);
        in.onKeyUp('s');
    });
    EXPECT_EQ(insideOf(editor.view).dragMode, EditorView::dragNone);
    EXPECT_EQ(std::string(box->properties.getOwn("size").c_str()), "20 10 10");
    EXPECT_EQ(box->voxelShapes(editor.previewSources())->volumes[0]->sizeX, 20);
    EXPECT_EQ(editor.undoHistory->count(), steps + 1);
    pressKeys(KeyCode::Ctrl, 'z');
    EXPECT_EQ(document(), before);
    box = editor.root->children[0]->children[0];
    EXPECT_EQ(box->voxelShapes(editor.previewSources())->volumes[0]->sizeX, 10);

    // A water square beside the box; its vertex 1 at (2, 0, 0) is dragged to (2.5, 0, 1).
    DocEntity* water = addSelectedWaterSquare();
    const TArray<TVec2, 16>& outline = static_cast<DocWater*>(water)->vertices;
    editor.undoHistory->push();
    const std::string square = document();
    const int waterSteps = editor.undoHistory->count();
    moveMouseTo(insideOf(editor.view).pickView.project(TVec3(2.0f, 0.0f, 0.0f)));
    frame();
    ASSERT_EQ(insideOf(editor.view).hoveredVertex, 1);
    frame([](Input& in) { in.onMouseDown(1); });
    ASSERT_EQ(insideOf(editor.view).dragMode, EditorView::dragVertex);
    EXPECT_EQ(insideOf(editor.view).selectedVertex, 1);
    moveMouseTo(insideOf(editor.view).pickView.project(TVec3(2.5f, 0.0f, 1.0f)));
    frame([](Input& in) { in.onMouseUp(1); });
    ASSERT_EQ(editor.current, water);
    EXPECT_NEAR(outline[1].x, 2.5f, 1e-5f);
    EXPECT_NEAR(outline[1].y, 1.0f, 1e-5f);
    EXPECT_EQ(outline[2].x, 2.0f);
    EXPECT_EQ(editor.undoHistory->count(), waterSteps + 1);
    // The vertex stays selected for Delete until the undo lets it go.
    EXPECT_EQ(insideOf(editor.view).dragMode, EditorView::dragVertex);
    EXPECT_NE(document(), square);
    pressKeys(KeyCode::Ctrl, 'z');
    EXPECT_EQ(insideOf(editor.view).dragMode, EditorView::dragNone);
    EXPECT_EQ(document(), square);

    // The iso view: the box still fills the centre and lies under the mouse there.
    editor.select(nullptr, false, false);
    editor.view.options().isoView = true;
    moveMouseTo(TVec2(viewWidth / 2, viewHeight / 2));
    frame();
    const GlPixel centre = readPixel(viewWidth / 2, viewHeight / 2);
    EXPECT_GT(centre.r + centre.g + centre.b, 60) << centre;
    EXPECT_EQ(insideOf(editor.view).hot, editor.root->children[0]->children[0]);
    // The box's front face hides the water behind it: grey, not tinted by the water.
    const TVec2 face = insideOf(editor.view).pickView.project(TVec3(0.5f, 0.15f, 1.0f));
    const GlPixel front = readPixel(int(face.x), viewHeight - 1 - int(face.y));
    EXPECT_LT(int(front.b) - int(front.r), 20) << front;
}

// Typing a new "size" into the properties panel rebuilds the box's preview at that size, one undo step.
// What the view holds of the tree goes with it: the entity under the mouse when that entity is deleted,
// and a selected polygon vertex with its hover when the document is reset.
TEST_F(GlEditorView, deletingAndResettingLeaveNothingHoveredOrDragged)
{
    world.game.switchState(GameState::Edit);
    ASSERT_NE(editor.root, nullptr);
    DocEntity* body = editor.root->children[0];
    aimCamera();
    moveMouseTo(TVec2(viewWidth / 2, viewHeight / 2));
    ASSERT_EQ(insideOf(editor.view).hot, body->children[0]);
    editor.deleteEntity(body->children[0]);
    EXPECT_EQ(insideOf(editor.view).hot, nullptr);
    EXPECT_EQ(insideOf(editor.view).hovered, nullptr);
    frame();
    EXPECT_EQ(insideOf(editor.view).hot, nullptr);

    addSelectedWaterSquare();
    moveMouseTo(insideOf(editor.view).pickView.project(TVec3(2.0f, 0.0f, 0.0f)));
    frame();
    ASSERT_EQ(insideOf(editor.view).hoveredVertex, 1);
    frame([](Input& in) { in.onMouseDown(1); });
    ASSERT_EQ(insideOf(editor.view).dragMode, EditorView::dragVertex);

    editor.reset();
    EXPECT_EQ(editor.root, nullptr);
    EXPECT_EQ(insideOf(editor.view).dragMode, EditorView::dragNone);
    EXPECT_EQ(insideOf(editor.view).hoveredVertex, -1);
    EXPECT_EQ(insideOf(editor.view).hoveredEdge, -1);
}

TEST_F(GlEditorView, propertyPanelEditChangesThePreview)
{
    // Room for the panel's rows.
    insideOf(world.game).width = 800;
    insideOf(world.game).height = 600;
    world.game.switchState(GameState::Edit);
    ASSERT_NE(editor.root, nullptr);
    DocEntity* box = editor.root->children[0]->children[0];
    editor.select(box, false, false);
    ASSERT_EQ(box->voxelShapes(editor.previewSources())->volumes[0]->sizeX, 10);
    const int steps = editor.undoHistory->count();

    // The panels' frames as the game runs them after the view.
    const auto guiFrame = [&](auto change) {
        input.beginFrame();
        change(input);
        editor.view.update(input);
        editor.panels.drawGui(input, 1.0f / 60.0f, true);
    };
    const auto tapKey = [&](int key) {
        guiFrame([&](Input& in) { in.onKeyDown(key); });
        guiFrame([&](Input& in) { in.onKeyUp(key); });
    };
    guiFrame([](Input&) {});
    ASSERT_NE(editor.panels.gui, nullptr);
    // The "size" field's id in the "Properties" window; the mouse looks for it down the window.
    ImGui::SetCurrentContext(editor.panels.gui->context());
    ImGuiWindow* window = ImGui::FindWindowByName("Properties");
    ASSERT_NE(window, nullptr);
    const ImGuiID sizeId = ImHashStr("size", 0, window->ID);
    const ImVec2 corner = window->Pos, extent = window->Size;
    ImGui::SetCurrentContext(nullptr);
    bool found = false;
    for (float y = corner.y; y < corner.y + extent.y && !found; y += 4.0f) {
        guiFrame([&](Input& in) { in.onMouseMoveTo(int(corner.x) + 20, int(y)); });
        found = editor.panels.gui->context()->HoveredId == sizeId;
    }
    ASSERT_TRUE(found) << corner.x << " " << corner.y << " " << extent.x << " " << extent.y;
    EXPECT_TRUE(editor.panels.gui->wantsMouse);

    // A click into the field, End, eight Backspaces, the new size, Enter: the click selects nothing in
    // the view behind the panel.
    guiFrame([](Input& in) { in.onMouseDown(1); });
    guiFrame([](Input& in) { in.onMouseUp(1); });
    EXPECT_EQ(editor.current, box);
    tapKey(KeyCode::End);

    // An "r" typed into the field is the field's: the view keeps the move gizmo (three axis lines)
    // rather than the rotate gizmo's rings.
    const auto gizmoLines = [&] {
        insideOf(editor.view).prepareView();
        const int lines = insideOf(editor.view).thickLines.indices.getCount() / 2;
        insideOf(editor.view).thinLines.vertices.clear();
        insideOf(editor.view).thinLines.indices.clear();
        insideOf(editor.view).thickLines.vertices.clear();
        insideOf(editor.view).thickLines.indices.clear();
        return lines;
    };
    const int moveGizmo = gizmoLines();
    guiFrame([](Input& in) {
        in.onKeyDown('r');
        in.onChar('r');
    });
    EXPECT_TRUE(editor.panels.gui->wantsKeyboard);
    EXPECT_EQ(gizmoLines(), moveGizmo);
    guiFrame([](Input& in) { in.onKeyUp('r'); });
    int sizeRow = 0;
    while (sizeRow < Editor::propertyBufferCount && editor.current->properties.declarationName(sizeRow) != "size")
        sizeRow++;
    ASSERT_LT(sizeRow, Editor::propertyBufferCount);
    EXPECT_EQ(std::string(editor.propertyText[sizeRow]), "10 10 10r");
    tapKey(KeyCode::Backspace);
    for (int i = 0; i < 8; i++)
        tapKey(KeyCode::Backspace);
    guiFrame([](Input& in) {
        for (const char c : std::string("20 10 10"))
            in.onChar(c);
    });
    tapKey(KeyCode::Enter);

    EXPECT_EQ(std::string(box->properties.getOwn("size").c_str()), "20 10 10");
    ASSERT_EQ(box->voxelShapes(editor.previewSources())->volumes.count(), 1);
    EXPECT_EQ(box->voxelShapes(editor.previewSources())->volumes[0]->sizeX, 20);
    EXPECT_EQ(editor.undoHistory->count(), steps + 1);

    // The view's ray now meets the box 1.5 m along x.
    DocEntity* hit = nullptr;
    float distance = 0.0f;
    EXPECT_TRUE(insideOf(editor.view).pickVoxels(TVec3(1.5f, 0.5f, 5.0f), TVec3(0.0f, 0.0f, -1.0f), hit, distance));
    EXPECT_EQ(hit, box);
}

// What the view shows: no document, a black frame; an empty one, its faint grid and volume box only; a
// box of half-transparent voxels on every other pixel; and with Ctrl held the hover goes to the ancestor
// that shares the selection's parent.
TEST_F(GlEditorView, imageRulesAndCtrlHover)
{
    const auto countLit = [&](int& brightest) {
        std::vector<uint8_t> pixels(size_t(viewWidth) * viewHeight * 4);
        glReadPixels(0, 0, viewWidth, viewHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        int lit = 0;
        brightest = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) {
            const int sum = pixels[i] + pixels[i + 1] + pixels[i + 2];
            lit += sum > 0 ? 1 : 0;
            brightest = std::max(brightest, sum);
        }
        return lit;
    };
    aimCamera();
    int brightest = 0;
    editor.clearTree();
    frame();
    EXPECT_EQ(countLit(brightest), 0);

    editor.newDocument();
    editor.root->properties.set("shadowVolume", "10 4 10");
    frame();
    EXPECT_GT(countLit(brightest), 100);
    EXPECT_LT(brightest, 3 * 128);  // lines of alpha 0.1 and 0.2 over black, a few crossing

    // Half-transparent voxels: two neighbouring pixels at the centre differ, one of them black.
    folder.writeFile("data/level/glass.xml", "<scene version=\"3\" shadowVolume=\"20 10 20\"><body>"
                                             "<voxbox size=\"10 10 10\" color=\"1 1 1 0.5\"/>"
                                             "<group><voxbox pos=\"3 0 0\" size=\"10 10 10\"/></group>"
                                             "</body></scene>");
    ASSERT_TRUE(editor.loadLevel("data/level/glass.xml", false));
    editor.rebuildPreviews(editor.root);
    moveMouseTo(TVec2(viewWidth / 2, viewHeight / 2));
    const GlPixel a = readPixel(viewWidth / 2, viewHeight / 2), b = readPixel(viewWidth / 2 + 1, viewHeight / 2);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a == (GlPixel{0, 0, 0, 255}) || b == (GlPixel{0, 0, 0, 255})) << a << " " << b;

    // The second box lies in a group beside the first: with the first selected and Ctrl held, pointing
    // at the second box hovers its group, the first box's sibling.
    DocEntity* body = editor.root->children[0];
    DocEntity* group = body->children[1];
    editor.select(body->children[0], false, false);
    insideOf(editor.view).camera->orbitCentre = TVec3(3.5f, 0.5f, 0.5f);
    frame([](Input& in) { in.onKeyDown(KeyCode::Ctrl); });
    EXPECT_EQ(insideOf(editor.view).hot, group);
    frame([](Input& in) { in.onKeyUp(KeyCode::Ctrl); });
    EXPECT_EQ(insideOf(editor.view).hot, group->children[0]);

    // A ray along x through both boxes meets the nearer; hiding it (or its layer) lets the ray through.
    DocEntity* hit = nullptr;
    float distance = 0.0f;
    ASSERT_TRUE(insideOf(editor.view).pickVoxels(TVec3(-5.0f, 0.5f, 0.5f), TVec3(1.0f, 0.0f, 0.0f), hit, distance));
    EXPECT_EQ(hit, body->children[0]);
    EXPECT_NEAR(distance, 5.0f, 1e-4f);
    body->children[0]->hidden = true;
    ASSERT_TRUE(insideOf(editor.view).pickVoxels(TVec3(-5.0f, 0.5f, 0.5f), TVec3(1.0f, 0.0f, 0.0f), hit, distance));
    EXPECT_EQ(hit, group->children[0]);
    EXPECT_NEAR(distance, 8.0f, 1e-4f);
    group->properties.set("layer", "night");
    editor.layers.set({"night", false});
    EXPECT_FALSE(insideOf(editor.view).pickVoxels(TVec3(-5.0f, 0.5f, 0.5f), TVec3(1.0f, 0.0f, 0.0f), hit, distance));
}

// At the player's render scale (half, as the renderer's reload leaves it for "options.gfx.renderscale"
// 50) the voxels are marched and lit at half the window's size each way, and the lit image is brought up
// to the whole window with its depth: the box shows lit at the window's centre, nearer than the far
// plane, while the sky above stays black at the far plane, so that the depth-tested lines drawn later at
// the window's size are hidden behind voxels as before. Back at the full scale the targets follow.
TEST_F(GlEditorView, voxelsAreDrawnAtTheRenderScaleAndBroughtUpWithTheirDepth)
{
    ASSERT_TRUE(editor.loadLevel("data/level/box.xml", false));
    editor.rebuildPreviews(editor.root);
    aimCamera();
    const auto depthAt = [](int x, int y) {
        float depth = -1.0f;
        glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        return depth;
    };
    for (const float scale : {0.5f, 1.0f}) {
        SCOPED_TRACE(scale);
        insideOf(world.renderer).renderScale = scale;
        frame();
        EXPECT_EQ(insideOf(editor.view).gbuffer.getWidth(), int(viewWidth * scale));
        EXPECT_EQ(insideOf(editor.view).gbuffer.getHeight(), int(viewHeight * scale));
        const GlPixel box = readPixel(viewWidth / 2, viewHeight / 2);
        EXPECT_GT(box.r + box.g + box.b, 60) << box;
        const float boxDepth = depthAt(viewWidth / 2, viewHeight / 2);
        EXPECT_GT(boxDepth, 0.0f);
        EXPECT_LT(boxDepth, 1.0f);
        EXPECT_EQ(readPixel(viewWidth / 2 + 3, viewHeight - 2), (GlPixel{0, 0, 0, 255}));
        EXPECT_EQ(depthAt(viewWidth / 2 + 3, viewHeight - 2), 1.0f);
    }
}

// The panels over the view as the game runs them, with the keys and clicks of a slow frame: a drag of the
// move gizmo shows in the Properties panel's "pos" (in voxels, as its label and help say) while it goes on and
// after it; Ctrl+S and Ctrl+Z pressed and released within one frame save (with a line and a notice) and
// undo; and a click pressed and released within one frame selects in the Tree window.
TEST_F(GlEditorView, panelsFollowADragAndTakeShortcutsAndClicksOfOneFrame)
{
    insideOf(world.game).width = 800;
    insideOf(world.game).height = 600;
    world.game.switchState(GameState::Edit);
    ASSERT_NE(editor.root, nullptr);
    DocEntity* box = editor.root->children[0]->children[0];
    aimCamera();
    const auto guiFrame = [&](auto change) {
        frame(change);
        editor.panels.drawGui(input, 1.0f / 60.0f, true);
    };
    const auto mouseTo = [&](const TVec2& pixel) {
        guiFrame([&](Input& in) { in.onMouseMoveTo(int(std::lround(pixel.x)), int(std::lround(pixel.y))); });
    };
    int posRow = 0;
    while (posRow < Editor::propertyBufferCount && box->properties.declarationName(posRow) != "pos")
        posRow++;
    ASSERT_LT(posRow, Editor::propertyBufferCount);

    // The box under the mouse, selected by a click of one frame; the panel shows where it stands.
    guiFrame([](Input&) {});
    mouseTo(insideOf(editor.view).pickView.project(TVec3(0.5f, 0.5f, 0.5f)));
    guiFrame([](Input& in) {
        in.onMouseDown(1);
        in.onMouseUp(1);
    });
    ASSERT_EQ(editor.current, box);
    EXPECT_STREQ(editor.propertyText[posRow], "0 0 0");
    const std::string before = document();

    // The gizmo's x axis dragged 1.1 m: the panel follows during the drag and keeps it after.
    const TVec3 origin = box->worldTransform().position;
    const float axisLength = 0.1f * length(insideOf(editor.view).pickRayOrigin - origin);
    mouseTo(insideOf(editor.view).pickView.project(origin + TVec3(axisLength * 0.5f, 0.0f, 0.0f)));
    ASSERT_EQ(insideOf(editor.view).gizmoAxis, 0);
    guiFrame([](Input& in) { in.onMouseDown(1); });
    ASSERT_EQ(insideOf(editor.view).dragMode, EditorView::dragMove);
    mouseTo(insideOf(editor.view).pickView.project(origin + TVec3(1.1f + axisLength * 0.5f, 0.0f, 0.0f)));
    EXPECT_STREQ(editor.propertyText[posRow], "11 0 0");
    guiFrame([](Input& in) { in.onMouseUp(1); });
    EXPECT_EQ(insideOf(editor.view).dragMode, EditorView::dragNone);
    EXPECT_STREQ(box->properties.getOwn("pos").c_str(), "1.1 0.0 0.0");
    EXPECT_STREQ(editor.propertyText[posRow], "11 0 0");
    const std::string moved = document();

    // Ctrl and S down and up within one frame: the file is written, said in a line and over the view.
    const auto shortcutInOneFrame = [&](int key) {
        guiFrame([&](Input& in) {
            in.onKeyDown(KeyCode::Ctrl);
            in.onKeyDown(key);
            in.onKeyUp(key);
            in.onKeyUp(KeyCode::Ctrl);
        });
    };
    const std::string printed = printedBy([&] { shortcutInOneFrame('s'); });
    EXPECT_EQ(folder.readFile("data/level/box.xml"), moved);
    EXPECT_EQ(printed, "Saved data/level/box.xml\n");
    EXPECT_STREQ(editor.panels.notice.c_str(), "Saved data/level/box.xml");
    EXPECT_GT(editor.panels.noticeLeft, 0.0f);
    // S alone, and Ctrl let go before S went down, save nothing.
    folder.writeFile("data/level/box.xml", "unchanged");
    guiFrame([](Input& in) {
        in.onKeyDown('s');
        in.onKeyUp('s');
    });
    guiFrame([](Input& in) {
        in.onKeyDown(KeyCode::Ctrl);
        in.onKeyUp(KeyCode::Ctrl);
        in.onKeyDown('s');
        in.onKeyUp('s');
    });
    EXPECT_EQ(folder.readFile("data/level/box.xml"), "unchanged");

    // Ctrl+Z within one frame undoes the drag, and the panel shows the old place again.
    shortcutInOneFrame('z');
    EXPECT_EQ(document(), before);
    // The undo rebuilt the document: the box is a new node, selected again.
    ASSERT_EQ(editor.current, editor.root->children[0]->children[0]);
    EXPECT_STREQ(editor.propertyText[posRow], "0 0 0");

    // A click of one frame on the scene's row of the Tree window selects it.
    ImGui::SetCurrentContext(editor.panels.gui->context());
    ImGuiWindow* tree = ImGui::FindWindowByName("Tree");
    ASSERT_NE(tree, nullptr);
    const void* rootKey = reinterpret_cast<void*>(uintptr_t(editor.root->id));
    const ImGuiID rootRow = ImHashData(&rootKey, sizeof rootKey, tree->ID);
    const ImVec2 corner = tree->Pos, extent = tree->Size;
    ImGui::SetCurrentContext(nullptr);
    bool found = false;
    for (float y = corner.y; y < corner.y + extent.y && !found; y += 4.0f) {
        guiFrame([&](Input& in) { in.onMouseMoveTo(int(corner.x) + 40, int(y)); });
        found = editor.panels.gui->context()->HoveredId == rootRow;
    }
    ASSERT_TRUE(found);
    guiFrame([](Input& in) {
        in.onMouseDown(1);
        in.onMouseUp(1);
    });
    EXPECT_EQ(editor.current, editor.root);
    EXPECT_EQ(editor.selection.count(), 1);

    // The notice goes after its seconds, as the game counts them down (tests/game/EditorSessionTest.cpp
    // feeds its clock).
    for (int i = 0; i < 4; i++) {
        editor.panels.advanceNotice(1.0f);
        guiFrame([](Input&) {});
    }
    EXPECT_LE(editor.panels.noticeLeft, 0.0f);
    EXPECT_STREQ(editor.panels.notice.c_str(), "");
}
