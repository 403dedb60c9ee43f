// gameplay/Screen.h
// An in-world screen: an entity of kind 10, a rectangle on a shape (bulged like a tube when asked) whose
// picture is drawn by its own interface script (a ScreenScript the level's world makes) into a render
// target of the screen's resolution.
// An interactive screen has a cursor: while it is the Scene's focused screen the player's mouse motion
// moves it and the player's keys and buttons reach the script.
// The Scene ticks, steps and draws every screen not tagged "disabled"; the renderer draws the mesh with
// the target as its picture. Without a render context (headless) the script runs and the mesh is built,
// but there is no target and nothing is drawn. The level's world is given to each call that needs it.
// Threads: main thread, with the GL context current for init and draw.
#pragma once
#include "core/math/TTransform.h"
#include "core/math/TVec2.h"
#include "core/math/TViewProjection.h"
#include "core/text/TString.h"
#include "entity/Entity.h"
#include "graphics/TFrameBuffer.h"
#include "graphics/TMesh.h"
#include "graphics/TTexture.h"
#include "platform/Input.h"

class GameplayWorld;
class ScreenScript;

class Screen : public Entity
{
public:
    static constexpr uint8_t referenceType = EntityScreen;
    // Largest side of a screen's picture in pixels; level and scene files are held to it.
    static constexpr int32_t maxResolution = 4096;
    // What the screens of one scene may hold in all: a picture of the largest size takes 48 MiB and each
    // picture comes with a script state, so a level or scene file with many screens could otherwise fill
    // the memory. Far above what a level needs; a screen past either bound gets no picture.
    static constexpr int32_t maxPicturedScreens = 256;
    static constexpr int64_t maxPictureBytes = int64_t(256) << 20;

    // The rows and columns of the surface grid.
    static constexpr int meshRows = 16;
    static constexpr int meshColumns = 32;
    // In-world sounds of the screen's script fade out over this distance.
    static constexpr float soundRange = 15.0f;

    explicit Screen(EntityPlace place) : Entity(EntityScreen, place) {}
    // Leaves the Scene while the whole screen is there for the Scene to look at, then deletes the script.
    ~Screen() override;

    // Once after the fields are filled (and again after each scene-file read, by the Scene): the target
    // (with a render context), the pixel projection, a new script from the world that loads and runs its
    // "init", the mesh, and for an interactive screen the cursor in the middle and its image. A side of
    // resolution outside 1..maxResolution is held to it. A screen without a script shows black. A screen
    // whose picture does not fit the world's bounds (maxPicturedScreens, maxPictureBytes) gets no
    // picture, no script and no mesh, with one printed line: it stays in the scene, dark and still.
    void init(GameplayWorld& world);
    // One drawn frame, nothing while disabled. The world's interactive screen in use takes the game's input,
    // with its own cursor moved by the mouse motion and held inside the picture; any other keeps its
    // cursor and held keys but no key or button edges. Then the script's "tick".
    void tick(GameplayWorld& world, float dt, Input& gameInput);
    // One fixed step: the script's "update", while enabled.
    void update(float dt);
    // While enabled, with a render context: the target cleared to black, the script's "draw" into it,
    // and an interactive screen's cursor on top.
    void draw(const GameplayWorld& world);
    // The surface: meshRows x meshColumns vertices (position, normal, texture coordinate) over size,
    // standing out to bulge at the centre along +Z, and two triangles per cell. Uploaded when the world
    // has a render context.
    void buildMesh(const GameplayWorld& world);

    // The scene-file payload: flags byte and the fields below in order; the Scene inits the screen once
    // it is read. A resolution outside 1..maxResolution fails the read; a script path that could leave the
    // data folder reads as none.
    void visitState(StateStream& stream) override;
    void readState(BinaryReader& reader) override;

    // Relative to the body of the nearest Shape ancestor (see attachToBody); world without one.
    TTransform transform;
    TVec2 size{0.0f, 0.0f};  // metres
    float bulge = 0.0f;
    int32_t resolution[2] = {640, 480};
    TString script;        // data path of the screen's script
    bool scriptFailed = false;  // the last init found script and could not load it
    bool enabled = true;
    bool interactive = false;
    float emissive = 1.0f;
    float fxRaster = 0.0f;
    float fxCa = 0.0f;
    float fxNoise = 0.0f;
    float fxGlitch = 0.0f;

    Input input;           // the screen's own input, fed to its script
    ScreenScript* hud = nullptr;  // the interface script; owned, made by init

    // Level loading, once the level's shapes are merged and trimmed: transform, a world pose as the level
    // builder gives it, becomes relative to the body of the nearest Shape ancestor, so that the screen
    // stays where the level puts it and moves with that body. Nothing changes without such a body.
    void attachToBody();
    // What the renderer draws of a screen; made by init.
    // The pose of the body of the nearest Shape ancestor times transform; transform alone without one.
    void getWorldTransform(TTransform& out) const;
    TFrameBuffer target;   // the picture, one colour texture of resolution
    TMesh mesh;            // the display surface
    TViewProjection projection;  // pixels, (0, 0) at the top left, while the script draws
    TTexture cursor;       // an interactive screen's cursor image
    // The bytes of the picture (3 a pixel) counted in the scene's Scene::screenPictureBytes; 0 while the
    // screen has no picture.
    int64_t pictureBytes = 0;
    // How far the picture is switched on, 0 to 1; the renderer moves it toward enabled each drawn frame.
    // Not saved: a loaded level switches its screens on over the first frames.
    float onFade = 0.0f;

private:
    // Counts the picture of resolution in the world's bounds and returns true; past them prints the line,
    // drops the script, the target and the mesh, and returns false.
    bool takePicture(GameplayWorld& world);
};
