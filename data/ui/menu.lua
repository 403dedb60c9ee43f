-- The main menu: the game's name, and buttons to play the first level, change the options, read the
-- credits and quit.
#include "widgets.lua"
#include "options.lua"

function init()
	fade = 0
end

function handleCommand(command)
	-- Entering the menu again fades it in again.
	if command == "activate" then
		fade = 0
	elseif command == "resolutionchanged" then
		-- The game started over with the display mode chosen on the options page: back to that page.
		openOptions()
	end
end

function tick(dt)
	fade = math.min(fade + dt * 2, 1)
end

function draw(dt)
	backdrop()
	UiColorFilter(1, 1, 1, fade)
	if optionsShown then
		optionsPage(false)
		return
	end

	UiPush()
		UiTranslate(UiCenter(), 300)
		UiAlign("center middle")
		UiFont(fontBold, 88)
		UiColor(0.95, 0.72, 0.30)
		UiText("BROKVALE")
		UiTranslate(0, 100)
		UiFont(fontRegular, 28)
		UiColor(0.70, 0.72, 0.76)
		UiText("A world of voxels that break, burn and blow apart")
	UiPop()

	UiPush()
		UiTranslate(UiCenter(), 600)
		if flatButton("Play") then
			Command("game.startlevel", "first.xml")
		end
		UiTranslate(0, 100)
		if flatButton("Options") then
			openOptions()
		end
		UiTranslate(0, 100)
		if flatButton("About") then
			Command("game.about")
		end
		UiTranslate(0, 100)
		if flatButton("Quit") then
			Command("game.quit")
		end
	UiPop()
end
