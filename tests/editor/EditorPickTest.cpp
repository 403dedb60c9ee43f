// The edit view's parts that need no GL: the screen-space hover test, the grid's guard against level
// sizes that are not finite, the mouse ray without a direction, the drag measures, and the gizmo walk.
#include "document/DocEntity.h"
#include "document/EntityKinds.h"
#include "document/PropertyRef.h"
#include "editor/Editor.h"
#include "editor/EditorDrag.h"
#include "editor/EditorPickView.h"
#include "game/Camera.h"
#include "support/EditorViewTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>

namespace {

// An orthographic-like view: world x and y map straight to pixels (x right, y up), 200 × 200.
EditorPickView pixelView(float mouseX, float mouseY)
{
    EditorPickView view;
    view.width = 200;
    view.height = 200;
    view.viewProjection.setPixelOrtho(200, 200, -1.0f, 1.0f);
    view.mouse = TVec2(mouseX, mouseY);
    return view;
}

} // namespace

TEST(EditorPick, segmentHoverTable)
{
    struct Case
    {
        float mouseX, mouseY;
        TVec3 a, b;
        bool hit;
    };
    const Case cases[] = {
        {10, 10, TVec3(10, 10, 0), TVec3(50, 10, 0), true},     // on end a
        {50, 10, TVec3(10, 10, 0), TVec3(50, 10, 0), true},     // on end b
        {57.9f, 10, TVec3(10, 10, 0), TVec3(50, 10, 0), true},  // past b: measured to b
        {58.2f, 10, TVec3(10, 10, 0), TVec3(50, 10, 0), false}, // just past 8 pixels is not
        {30, 17.9f, TVec3(10, 10, 0), TVec3(50, 10, 0), true},  // just under 8 across the middle
        {30, 18.2f, TVec3(10, 10, 0), TVec3(50, 10, 0), false},
        {3, 10, TVec3(10, 10, 0), TVec3(10, 10, 0), true},      // a segment on one pixel is a point
        {1.8f, 10, TVec3(10, 10, 0), TVec3(10, 10, 0), false},
    };
    for (const Case& c : cases) {
        const EditorPickView view = pixelView(c.mouseX, c.mouseY);
        EXPECT_EQ(view.pickSegment(c.a, c.b, 8.0f), c.hit) << c.mouseX << ", " << c.mouseY;
    }
}

// The grid follows the level's size; an infinite, NaN or huge size draws none instead of looping.
TEST(EditorPick, gridOnlyForFiniteSizes)
{
    struct Case
    {
        const char* size;
        int lines;
    };
    // 4 × 2 m: x from -2 to 2 (5 lines), z from -1 to 1 (3 lines), two axis lines.
    const Case cases[] = {{"4 1 2", 10}, {"inf 1 2", 0}, {"nan 1 2", 0}, {"4 1 1e30", 0}, {"4 1 -inf", 0}};
    Editor editor;
    for (const Case& c : cases) {
        editor.root->properties.set("shadowVolume", c.size);
        insideOf(editor.view).drawGrid();
        EXPECT_EQ(insideOf(editor.view).thinLines.indices.getCount() / 2, c.lines) << c.size;
        insideOf(editor.view).thinLines.vertices.clear();
        insideOf(editor.view).thinLines.indices.clear();
    }
}

// Before the first update the mouse ray has no direction: it hits nothing (and asks no volume).
TEST(EditorPick, rayWithoutDirectionHitsNothing)
{
    Editor editor;
    DocEntity* hit = editor.root;
    float distance = 0.0f;
    EXPECT_FALSE(insideOf(editor.view).pickVoxels(TVec3(0, 0, 5), TVec3(), hit, distance));
    EXPECT_EQ(hit, nullptr);
    EXPECT_FALSE(insideOf(editor.view).pickVoxels(TVec3(0, 0, 5), TVec3(NAN, 0, 0), hit, distance));
}

TEST(EditorPick, dragMeasures)
{
    bool valid = false;
    // The x axis seen from (3, 1, 5) looking down -z: the nearest point is at x = 3.
    EXPECT_NEAR(closestPointOnAxis(TVec3(), TVec3(1, 0, 0), TVec3(3, 1, 5), TVec3(0, 0, -1), valid), 3.0f, 1e-6f);
    EXPECT_TRUE(valid);
    // Seen end-on there is no one nearest point.
    EXPECT_EQ(closestPointOnAxis(TVec3(), TVec3(1, 0, 0), TVec3(-5, 0, 0), TVec3(1, 0, 0), valid), 0.0f);
    EXPECT_FALSE(valid);

    // A ray down onto the x-z plane at (0, 0, 1) and at (1, 0, 0): a quarter turn about +y apart.
    const float a = angleAboutAxis(TVec3(), TVec3(0, 1, 0), TVec3(0, 5, 1), TVec3(0, -1, 0), valid);
    const float b = angleAboutAxis(TVec3(), TVec3(0, 1, 0), TVec3(1, 5, 0), TVec3(0, -1, 0), valid);
    EXPECT_NEAR(std::remainder(b - a, 6.2831853f), 1.5707963f, 1e-5f);
    angleAboutAxis(TVec3(), TVec3(0, 1, 0), TVec3(0, 5, 1), TVec3(1, 0, 0), valid);
    EXPECT_FALSE(valid);

    EXPECT_FLOAT_EQ(snapToStep(0.25f, 0.5f), 0.5f);  // half up
    EXPECT_FLOAT_EQ(snapToStep(-0.25f, 0.5f), 0.0f);
    EXPECT_FLOAT_EQ(snapToStep(1.26f, 0.1f), 1.3f);
    EXPECT_FLOAT_EQ(snapToStep(1.26f, 0.0f), 1.26f);
}

namespace {

DocEntity* child(Editor& editor, DocEntity* parent, const char* element,
                 std::initializer_list<std::pair<const char*, const char*>> values = {})
{
    DocEntity* e = createEditorEntity(element);
    for (const auto& [name, value] : values)
        e->properties.set(name, value);
    e->rebuild(editor.previewSources());
    parent->insertChildAfter(e, nullptr);
    return e;
}

// The lines one walk of the document adds, thin and thick together; the meshes are emptied.
int walkLines(Editor& editor)
{
    insideOf(editor.view).drawEntity(TTransform(), editor.root);
    const int lines = (insideOf(editor.view).thinLines.indices.getCount() + insideOf(editor.view).thickLines.indices.getCount()) / 2;
    insideOf(editor.view).thinLines.vertices.clear();
    insideOf(editor.view).thinLines.indices.clear();
    insideOf(editor.view).thickLines.vertices.clear();
    insideOf(editor.view).thickLines.indices.clear();
    return lines;
}

} // namespace

// The twelve edges in order: the -z face (-,-) (+,-) (+,+) (-,+), the +z face, then the joining edges.
TEST(EditorGizmos, boxEdgeOrder)
{
    Editor editor;
    insideOf(editor.view).addBox(TTransform(), TVec3(1, 1, 1), TColor(1, 1, 1, 1), false);
    ASSERT_EQ(insideOf(editor.view).thinLines.vertices.getCount(), 24);
    const auto vertex = [&](int i) {
        TVec3 v;
        const TVertexBuffer& vertices = insideOf(editor.view).thinLines.vertices;
        std::memcpy(&v, vertices.getData() + i * vertices.getStride(), sizeof v);
        return v;
    };
    const TVec3 expected[8] = {TVec3(-1, -1, -1), TVec3(1, -1, -1), TVec3(1, -1, -1), TVec3(1, 1, -1),
                               TVec3(1, 1, -1), TVec3(-1, 1, -1), TVec3(-1, 1, -1), TVec3(-1, -1, -1)};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(vertex(i).x, expected[i].x) << i;
        EXPECT_EQ(vertex(i).y, expected[i].y) << i;
        EXPECT_EQ(vertex(i).z, expected[i].z) << i;
    }
    EXPECT_EQ(vertex(16).z, -1.0f);  // the joining edges run from the -z face to the +z face
    EXPECT_EQ(vertex(17).z, 1.0f);
}

TEST(EditorGizmos, walkRules)
{
    Editor editor;
    editor.root->properties.set("shadowVolume", "4 2 4");
    const int sceneLines = walkLines(editor);
    EXPECT_EQ(sceneLines, 12);  // the shadow-volume box

    // A rope with one location draws nothing; with three only the first two count (one line).
    DocEntity* rope = child(editor, editor.root, "rope");
    child(editor, rope, "location");
    EXPECT_EQ(walkLines(editor), sceneLines);
    child(editor, rope, "location", {{"pos", "1 0 0"}});
    child(editor, rope, "location", {{"pos", "2 0 0"}});
    EXPECT_EQ(walkLines(editor), sceneLines + 1);
    editor.deleteEntity(rope);

    // A hidden spawn point shows only with showHidden (a 32-segment circle).
    DocEntity* spawn = child(editor, editor.root, "spawnpoint");
    spawn->hidden = true;
    EXPECT_EQ(walkLines(editor), sceneLines);
    editor.view.options().showHidden = true;
    EXPECT_EQ(walkLines(editor), sceneLines + 32);
    editor.deleteEntity(spawn);

    // A sphere light inside an unselected instance keeps quiet; selecting the instance shows it.
    DocEntity* instance = child(editor, editor.root, "instance");
    child(editor, instance, "light");
    EXPECT_EQ(walkLines(editor), sceneLines);
    editor.select(instance, false, false);
    EXPECT_GE(walkLines(editor), sceneLines + 32);
    editor.deleteEntity(instance);

    // A trigger shows only while it or an ancestor is selected.
    DocEntity* trigger = child(editor, editor.root, "trigger", {{"type", "sphere"}, {"size", "2"}});
    EXPECT_EQ(walkLines(editor), sceneLines);
    editor.select(trigger, false, false);
    EXPECT_GE(walkLines(editor), sceneLines + 32);
}

// The reach of the current cone light: from its "reach", else from its colour and scale; a black light
// reaches nowhere and draws no reach (no NaN vertices).
TEST(EditorGizmos, lightReach)
{
    struct Case
    {
        const char* color;
        const char* reach;
        bool drawn;
    };
    const Case cases[] = {{"1 1 1", "0", true}, {"0 0 0", "0", false}, {"0 0 0", "5", true}, {"1 1 1", "nan", true}};
    for (const Case& c : cases) {
        Editor editor;
        DocEntity* light =
            child(editor, editor.root, "light", {{"type", "sphere"}, {"size", "0.5"}, {"color", c.color}, {"reach", c.reach}});
        const int unselected = walkLines(editor);
        editor.select(light, false, false);
        // Selected: its content box (12 edges), and a 32-segment circle of its reach when there is one.
        EXPECT_EQ(walkLines(editor) - unselected, 12 + (c.drawn ? 32 : 0)) << c.color << " " << c.reach;
    }
}

// The camera turns to the selection's box: its centre, at the box diagonal + 1.
TEST(EditorGizmos, frameSelection)
{
    Editor editor;
    DocEntity* a = child(editor, editor.root, "body", {{"pos", "1 0 0"}});
    DocEntity* b = child(editor, editor.root, "body", {{"pos", "3 2 0"}});
    editor.select(a, false, false);
    editor.select(b, false, true);
    // Each body's box is ±0.2 m: together (0.8, -0.2, -0.2) to (3.2, 2.2, 0.2).
    const float expected = length(TVec3(2.4f, 2.4f, 0.4f)) + 1.0f;
    EXPECT_NEAR(insideOf(editor.view).frameSelection(), expected, 1e-4f);
    EXPECT_NEAR(insideOf(editor.view).camera->orbitDistance, expected, 1e-4f);
    EXPECT_NEAR(insideOf(editor.view).camera->orbitCentre.x, 2.0f, 1e-5f);
    EXPECT_NEAR(insideOf(editor.view).camera->orbitCentre.y, 1.0f, 1e-5f);
    EXPECT_NEAR(insideOf(editor.view).camera->orbitCentre.z, 0.0f, 1e-5f);
}
