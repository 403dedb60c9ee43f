#include "gameplay/Screen.h"

#include "core/data/StateStream.h"
#include "core/files/AssetName.h"
#include "core/math/TMat4.h"
#include "core/system/Print.h"
#include "gameplay/GameplayWorld.h"
#include "gameplay/ScreenScript.h"
#include "graphics/TRenderContext.h"
#include "render/Renderer.h"
#include "voxel/Body.h"
#include "voxel/Shape.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

const TColor Black(0.0f, 0.0f, 0.0f, 1.0f);
const char* const CursorImage = "data/gfx/cursor.png";

// The position of grid vertex (row, column) on a surface of size standing out to bulge at its centre.
TVec3 surfacePoint(int row, int column, const TVec2& size, float bulge)
{
    const float u = float(column) / float(Screen::meshColumns - 1);
    const float v = float(row) / float(Screen::meshRows - 1);
    // o is 0 at the centre and 1 at the corners, so the corners stay on the plane.
    const float du = 2.0f * u - 1.0f, dv = 2.0f * v - 1.0f;
    const float o2 = (du * du + dv * dv) * 0.5f;
    return TVec3((u - 0.5f) * size.x, (v - 0.5f) * size.y, (1.0f - o2) * bulge);
}

// model × translation (x, y, 0), as the interface script moves its quads.
TMat4 translated(const TMat4& model, float x, float y)
{
    TMat4 m = model;
    for (int row = 0; row < 4; row++)
        m.m[12 + row] += m.m[row] * x + m.m[4 + row] * y;
    return m;
}

} // namespace

Screen::~Screen()
{
    leaveScene();
    delete hud;
}

void Screen::init(GameplayWorld& world)
{
    for (int32_t& side : resolution)
        side = std::clamp(side, int32_t(1), maxResolution);
    const int width = resolution[0], height = resolution[1];
    TRenderContext* context = world.renderContext();
    if (!takePicture(world))
        return;

    if (context) {
        target.create(TFrameBufferFormat::Rgb8, width, height, false, false);
        target.setFilter(true, true, -1);
        target.setWrap(TWrapMode::ClampToBorder, Black, -1);
    }
    projection.setPixelOrtho(width, height, -1.0f, 1.0f);

    delete hud;
    hud = world.makeScreenScript(context, width, height, projection);
    hud->setInWorld(true);
    hud->setSoundFalloff(soundRange);
    // The script comes with the level, as a level script does: it may read the player's options, not change them.
    hud->setMayWriteOptions(false);
    hud->setLevelAccount(world.levelAccount());
    scriptFailed = script.length() > 0 && !hud->loadScreenScript(script);

    buildMesh(world);

    if (interactive) {
        input.replayEvent(InputEvent{InputEventKind::MouseMoveTo, 0, width / 2, height / 2});
        if (context)
            cursor.load(CursorImage, true, true, false);
    }
}

bool Screen::takePicture(GameplayWorld& world)
{
    // Initialised again: the picture of the last init leaves the count first.
    if (pictureBytes > 0) {
        world.addScreenPictures(-1, -pictureBytes);
        pictureBytes = 0;
    }
    int32_t picturedScreens = 0;
    int64_t pictureTotal = 0;
    world.screenPictures(picturedScreens, pictureTotal);
    const int64_t bytes = int64_t(resolution[0]) * int64_t(resolution[1]) * 3;
    TString refusal;
    if (picturedScreens >= maxPicturedScreens)
        refusal = TString("the scene already has ") + maxPicturedScreens + " screens with pictures";
    else if (pictureTotal + bytes > maxPictureBytes)
        refusal = TString("the pictures of the scene's screens would take more than ") +
                  int32_t(maxPictureBytes >> 20) + " MiB";
    if (refusal.length() == 0) {
        world.addScreenPictures(1, bytes);
        pictureBytes = bytes;
        return true;
    }
    printText(TString("Screen ") + (long long)handle + " gets no picture: " + refusal + "\n");
    delete hud;
    hud = nullptr;
    if (target.isCreated())
        target.release();
    mesh.vertices.clear();
    mesh.indices.clear();
    return false;
}

void Screen::buildMesh(const GameplayWorld& world)
{
    mesh.format.clear();
    mesh.format.add("aPosition", TVertexType::Float, 3);
    mesh.format.add("aNormal", TVertexType::Float, 3);
    mesh.format.add("aTexCoord", TVertexType::Float, 2);
    mesh.vertices.init(mesh.format, 1024);
    mesh.indices.init(1024, 0x7fffffff);
    for (int r = 0; r < meshRows; r++) {
        for (int c = 0; c < meshColumns; c++) {
            const TVec3 p = surfacePoint(r, c, size, bulge);
            // The neighbour dr, dc away; a missing one at a border is the other side mirrored through p.
            auto neighbour = [&](int dr, int dc) {
                const int nr = r + dr, nc = c + dc;
                if (nr >= 0 && nr < meshRows && nc >= 0 && nc < meshColumns)
                    return surfacePoint(nr, nc, size, bulge);
                return p * 2.0f - surfacePoint(r - dr, c - dc, size, bulge);
            };
            const TVec3 right = neighbour(0, 1), left = neighbour(0, -1);
            const TVec3 up = neighbour(1, 0), down = neighbour(-1, 0);
            // normalize gives +Z for a zero cross product (a screen of no size).
            const TVec3 normal = normalize(cross(right - left, up - down));
            mesh.vertices.beginVertex();
            mesh.vertices.put(p);
            mesh.vertices.put(normal);
            mesh.vertices.put(TVec2(float(c) / float(meshColumns - 1), float(r) / float(meshRows - 1)));
        }
    }
    for (int r = 0; r + 1 < meshRows; r++) {
        for (int c = 0; c + 1 < meshColumns; c++) {
            const uint32_t k = uint32_t(r * meshColumns + c);
            mesh.indices.addQuad(k, k + 1, k + meshColumns + 1, k + meshColumns);
        }
    }
    if (world.renderContext()) {
        mesh.vertices.upload(true);
        mesh.indices.upload(true);
    }
}

void Screen::tick(GameplayWorld& world, float dt, Input& gameInput)
{
    if (!enabled || !hud)
        return;
    if (interactive && world.screenInUse() == this) {
        // Summed wide: a script or device can report any movement.
        const int64_t x = std::clamp(int64_t(input.getMouseX()) + gameInput.getMouseDx(), int64_t(0),
                                     int64_t(resolution[0]));
        const int64_t y = std::clamp(int64_t(input.getMouseY()) + gameInput.getMouseDy(), int64_t(0),
                                     int64_t(resolution[1]));
        input = gameInput;
        input.replayEvent(InputEvent{InputEventKind::MouseMoveTo, 0, int32_t(x), int32_t(y)});
    } else {
        // Away from the player's hands the screen keeps its cursor and what was held, but a press or a
        // release belongs to the frame it came in: kept, the script would see it again every frame.
        input.beginFrame();
    }

    TTransform pose;
    getWorldTransform(pose);
    hud->setWorldPosition(pose.position);
    hud->setSoundFalloff(soundRange);
    hud->tickScreenScript(dt, input);
}

void Screen::update(float dt)
{
    if (enabled && hud)
        hud->updateScreenScript(dt);
}

void Screen::draw(const GameplayWorld& world)
{
    TRenderContext* context = world.renderContext();
    if (!enabled || !hud || !context || !target.isCreated())
        return;
    // Each drawn frame of the picture is charged by its pixels first: past the frame's budget the screen
    // keeps the picture it has, and its script does not draw.
    Renderer* renderer = world.renderer();
    if (renderer && !renderer->drawBudget.take(DrawKind::Screens, int64_t(resolution[0]) * int64_t(resolution[1])))
        return;
    context->reset();
    context->setTarget(target);
    context->clear(true, false, false, Black);
    context->viewProjection = projection;
    hud->drawScreenScript(target);
    if (interactive && cursor.getWidth() > 0) {
        context->disableScissor();
        hud->drawScreenCursor(cursor, translated(TMat4(), float(input.getMouseX()), float(input.getMouseY())));
    }
}

void Screen::visitState(StateStream& stream)
{
    Entity::visitState(stream);
    stream.field(transform);
    stream.field(size);
    stream.field(bulge);
    stream.field(resolution[0]);
    stream.field(resolution[1]);
    stream.field(script);
    stream.field(enabled);
    stream.field(interactive);
    stream.field(emissive);
    stream.field(fxRaster);
    stream.field(fxCa);
    stream.field(fxNoise);
    stream.field(fxGlitch);
}

void Screen::readState(BinaryReader& reader)
{
    StateStream in(reader);
    visitState(in);
    for (int32_t side : resolution) {
        if (side < 1 || side > maxResolution)
            reader.fail();
    }
    script = checkedDataPath(script, "a screen's script");
}

void Screen::attachToBody()
{
    const Shape* shape = static_cast<const Shape*>(findAncestor(EntityShape));
    const Body* body = shape ? shape->body() : nullptr;
    if (!body)
        return;
    TTransform bodyPose;
    body->getTransform(bodyPose);
    TTransform inBody;
    bodyPose.relativeTo(inBody, transform);
    transform = inBody;
}

void Screen::getWorldTransform(TTransform& out) const
{
    // transform is relative to the body of the nearest shape (attachToBody made it so): the shape's own
    // pose in its body changes when its grid is merged, trimmed or cut, and the screen must not move then.
    const Shape* shape = static_cast<const Shape*>(findAncestor(EntityShape));
    const Body* body = shape ? shape->body() : nullptr;
    if (!body) {
        out = transform;
        return;
    }
    TTransform frame;
    body->getTransform(frame);
    frame.multiply(out, transform);
}
