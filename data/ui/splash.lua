-- The splash: the game's name fades in and out, then the menu follows. A key or a click skips it.
#include "widgets.lua"

local duration = 3

function init()
	t = 0
	done = false
end

function tick(dt)
	t = t + dt
	if not done and (t > duration or UiIsKeyPressed("any") or UiIsMousePressed()) then
		done = true
		Command("game.menu")
	end
end

function draw(dt)
	UiPush()
		UiColor(0, 0, 0)
		UiRect(UiWidth(), UiHeight())
	UiPop()
	-- In over the first second, out over the last.
	local alpha = math.min(t, 1, math.max(duration - t, 0))
	UiPush()
		UiColorFilter(1, 1, 1, alpha)
		UiTranslate(UiCenter(), UiMiddle())
		UiAlign("center middle")
		UiFont(fontBold, 88)
		UiColor(0.95, 0.72, 0.30)
		UiText("BROKVALE")
	UiPop()
end
