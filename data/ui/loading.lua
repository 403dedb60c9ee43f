-- The overlay that covers a change of state: black at the game's "game.loading.alpha", with a line of
-- text while "game.loading.text" is set. Until the registry functions exist the overlay is opaque and
-- quiet.
#include "widgets.lua"

function init()
	dots = 0
end

function tick(dt)
	dots = (dots + dt * 2) % 4
end

function draw(dt)
	local alpha = 1
	local showText = false
	if GetFloat and GetBool then
		alpha = GetFloat("game.loading.alpha")
		showText = GetBool("game.loading.text")
	end
	UiPush()
		UiColor(0, 0, 0, alpha)
		UiRect(UiWidth(), UiHeight())
	UiPop()
	if showText then
		UiPush()
			UiColorFilter(1, 1, 1, alpha)
			UiTranslate(UiWidth() - 80, UiHeight() - 80)
			UiAlign("right bottom")
			UiFont(fontRegular, 36)
			UiColor(0.85, 0.86, 0.88)
			UiText("Loading" .. string.rep(".", math.floor(dots)))
		UiPop()
	end
end
