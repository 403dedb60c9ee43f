// gameplay/Screen.h
// An in-world screen drawn by its own script: an entity of kind 10. So far it holds the fields the level
// builder sets and the scene file stores; its picture and input come with the gameplay subsystem.
// Threads: main thread.
#pragma once
#include "core/math/TTransform.h"
#include "core/math/TVec2.h"
#include "core/text/TString.h"
#include "game/Entity.h"
#include "graphics/TFrameBuffer.h"
#include "graphics/TMesh.h"

class Input;

class Screen : public Entity
{
public:
    static constexpr uint8_t referenceType = EntityScreen;
    // Largest side of a screen's picture in pixels; level and scene files are held to it.
    static constexpr int32_t maxResolution = 4096;

    explicit Screen(Entity* parent) : Entity(EntityScreen, parent) {}
    // Leaves the Scene while the whole screen is there for the Scene to look at.
    ~Screen() override { leaveScene(); }

    // The screen's interface script for one drawn frame, with the frame's input.
    void tick(float dt, Input& input) { (void)dt, (void)input; }
    // The interface script's fixed step.
    void update(float dt) { (void)dt; }
    // Draws the interface into the screen's texture.
    void draw() {}

    // The render target, the interface that runs the script and the bulged mesh.
    void init() {}

    // The scene-file payload: flags byte and the fields below in order; read then inits. A resolution
    // outside 1..maxResolution fails the read; a script path that could leave the data folder reads as none.
    void writeState(BinaryWriter& writer) override;
    void readState(BinaryReader& reader) override;

    TTransform transform;  // relative to the shape it sits on, world without one
    TVec2 size;            // metres
    float bulge = 0.0f;
    int32_t resolution[2] = {640, 480};
    TString script;        // data path of the screen's script
    bool enabled = true;
    bool interactive = false;
    float emissive = 0.0f;
    float fxRaster = 0.0f;
    float fxCa = 0.0f;
    float fxNoise = 0.0f;
    float fxGlitch = 0.0f;

    // What the renderer draws of a screen. The picture target and the bulged mesh are made by init with
    // the gameplay subsystem; until then they stay empty and the screen draws nothing.
    // The nearest Shape ancestor's world transform times transform; transform alone without one.
    void getWorldTransform(TTransform& out) const;
    TFrameBuffer target;   // the picture, one colour texture of resolution
    TMesh mesh;            // the display surface
    // How far the picture is switched on, 0 to 1; the renderer moves it toward enabled each drawn frame.
    // Not saved: a loaded level switches its screens on over the first frames.
    float onFade = 0.0f;
};
