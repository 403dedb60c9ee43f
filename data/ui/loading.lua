-- The overlay that covers a change of state: black at the game's "game.loading.alpha", with a line of
-- text while "game.loading.text" is set. Until the registry functions exist the overlay is opaque and
-- quiet. It also shows the game's notice ("game.notice": why a level was refused or stopped) at the top
-- of the screen, over whatever state the game is in, clear of the in-game interface's own lines.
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
	local notice = ""
	if GetFloat and GetBool and GetString then
		alpha = GetFloat("game.loading.alpha")
		showText = GetBool("game.loading.text")
		notice = GetString("game.notice")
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
	if notice ~= "" then
		UiPush()
			UiTranslate(UiCenter(), 40)
			UiAlign("center top")
			UiFont(fontRegular, 28)
			UiWordWrap(1600)
			local w, h = UiGetTextSize(notice)
			UiColor(0, 0, 0, 0.75)
			UiRect(w + 40, h + 24)
			UiTranslate(0, 12)
			UiColor(1.0, 0.78, 0.55)
			UiText(notice)
		UiPop()
	end
end
