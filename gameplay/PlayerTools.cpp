// The player's tool selection over the Registry: the published list, the tool in the hand, number keys
// and the mouse wheel.
#include "gameplay/Player.h"

#include "core/data/Registry.h"
#include "gameplay/GameplayWorld.h"
#include "platform/Input.h"

#include <algorithm>

namespace {

Registry* registryOf(const GameplayWorld* world) { return world ? world->registry() : nullptr; }

// Tool 1 gives "game.tool.sledge.enabled". A number outside the table has an empty id, so the
// range is checked before this is called.
TString enabledKey(int tool) { return TString("game.tool.") + playerToolId(tool) + ".enabled"; }

} // namespace

TString Player::getToolId(int tool) { return TString(playerToolId(tool)); }

TString Player::getToolName(int tool) { return TString(playerToolName(tool)); }

// The id is looked up on each call, so a change a script makes to the key counts at once. An
// unknown id reads as 0.
int Player::getCurrentTool() const
{
    const Registry* r = registryOf(mWorld);
    return r ? findTool(r->getString("game.player.tool")) : 0;
}

bool Player::isToolEnabled(int tool) const
{
    const Registry* r = registryOf(mWorld);
    if (!r || tool < 1 || tool >= PlayerToolCount)
        return false;
    return r->getBool(enabledKey(tool));
}

// The search skips slot 0 because 0 also means not found; "none" therefore gives 0 as well.
int Player::findTool(const TString& name)
{
    for (int tool = 1; tool < PlayerToolCount; tool++) {
        if (name == playerToolId(tool))
            return tool;
    }
    return 0;
}

// Whether the tool is enabled is not checked here; the callers in this file do that first. An
// unknown number is stored as "none".
void Player::setCurrentTool(int tool)
{
    Registry* r = registryOf(mWorld);
    if (!r)
        return;
    const bool known = tool >= 0 && tool < PlayerToolCount;
    r->setString("game.player.tool", playerToolId(known ? tool : 0));
}

// The enabled keys must be set before this runs, since they decide which tool ends up in the hand.
void Player::publishTools()
{
    Registry* r = registryOf(mWorld);
    if (!r)
        return;
    r->setInt("game.tool.count", PlayerToolCount - 1);
    for (int tool = 1; tool < PlayerToolCount; tool++) {
        r->setString(TString("game.tool.") + tool, playerToolId(tool));
        r->setString(TString("game.tool.") + playerToolId(tool) + ".name", playerToolName(tool));
    }
    // Emptying the hand first leaves "none" when no tool is enabled.
    setCurrentTool(PlayerToolNone);
    for (int tool = 1; tool < PlayerToolCount; tool++) {
        if (isToolEnabled(tool)) {
            setCurrentTool(tool);
            break;
        }
    }
}

void Player::selectTool(const Input& input)
{
    const int current = getCurrentTool();
    int w = current;
    // '1' .. '9' select tools 1 to 9 and '0' tool 10; the highest enabled one pressed wins.
    for (int tool = 1; tool < PlayerToolCount; tool++) {
        const int key = tool == 10 ? '0' : '0' + tool;
        if (input.isKeyPressed(key) && isToolEnabled(tool))
            w = tool;
    }
    // One enabled tool per frame of wheel movement, with no wrap and never to none.
    const int c = input.getMouseWheel();
    // While a body is held the wheel moves it by 0.25 per notch instead of changing tools; the
    // number keys still work.
    if (c != 0 && grab.grabbedBody) {
        grab.holdTarget = std::clamp(grab.holdTarget + 0.25f * float(c), 1.5f, 3.0f);
    } else if (c < 0) {
        // The search starts from w, so a number key pressed in the same frame counts first. With
        // 1, 4 and 8 enabled and 4 in hand, a negative movement picks 8 and a positive one picks
        // 1.
        for (int tool = w + 1; tool < PlayerToolCount; tool++) {
            if (isToolEnabled(tool)) {
                w = tool;
                break;
            }
        }
    } else if (c > 0) {
        for (int tool = w - 1; tool >= 1; tool--) {
            if (isToolEnabled(tool)) {
                w = tool;
                break;
            }
        }
    }
    // Writing only on a change leaves an unknown id in the key untouched until another tool is
    // chosen.
    if (w != current)
        setCurrentTool(w);
}
