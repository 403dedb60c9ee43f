// gameplay/ScreenScript.h
// What an in-world screen asks of the interface script that draws its picture: load it, tick, update and
// draw it into the screen's target, draw the cursor quad on top, and the few settings that make it a
// screen's (in the world, its sounds fading out with distance from where the screen stands, not allowed
// to change the player's options, and held to the level's frame budget). The game's scripted interface
// implements it; the level's world makes one for each screen (GameplayWorld::makeScreenScript), and the
// screen owns it.
// Threads: main thread, with the GL context current when the script draws into one.
#pragma once

class Input;
class LevelAccount;
class TFrameBuffer;
class TString;
class TTexture;
struct TMat4;
struct TVec3;

class ScreenScript
{
public:
    virtual ~ScreenScript() = default;

    // Loads the script (a data path) and runs its "init"; one that does not load draws nothing, and the
    // result is false.
    virtual bool loadScreenScript(const TString& path) = 0;
    // One drawn frame with the screen's own input: the script's "tick".
    virtual void tickScreenScript(float dt, const Input& input) = 0;
    // One fixed step: the script's "update".
    virtual void updateScreenScript(float dt) = 0;
    // The script's "draw" into target, which the screen has bound, cleared and given its projection.
    virtual void drawScreenScript(TFrameBuffer& target) = 0;
    // The cursor image as a quad of its own size in pixels, moved by model, over what was drawn.
    virtual void drawScreenCursor(const TTexture& cursor, const TMat4& model) = 0;
    // Once per drawn frame: its sound loops fade toward what it asked for in the last frame, and stop when
    // nothing asked.
    virtual void updateScreenLoops() = 0;

    // Its sounds play in the world, at the screen's position, and fade out over falloff.
    virtual void setInWorld(bool inWorld) = 0;
    virtual void setSoundFalloff(float falloff) = 0;
    virtual void setWorldPosition(const TVec3& position) = 0;
    // False: the script may read the player's options, not change them.
    virtual void setMayWriteOptions(bool mayWrite) = 0;
    // The level's account, whose frame budget the script's tick, update and draw share with the level's
    // other scripts.
    virtual void setLevelAccount(LevelAccount* account) = 0;
};
