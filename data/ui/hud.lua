-- The in-game interface: a crosshair, a line when the game was saved or loaded, and the pause menu that
-- Escape opens.
#include "widgets.lua"

function init()
	message = ""
	messageTime = 0
	paused = false
end

function handleCommand(command)
	if command == "quicksave" then
		message = "Game saved"
		messageTime = 2
	elseif command == "quickload" then
		message = "Game loaded"
		messageTime = 2
		paused = false
	end
end

local function setPaused(on)
	paused = on
	if on then
		Command("game.pause")
	else
		Command("game.unpause")
	end
end

function tick(dt)
	messageTime = math.max(messageTime - dt, 0)
	if UiIsKeyPressed("esc") then
		setPaused(not paused)
	end
end

local function crosshair()
	UiPush()
		UiTranslate(UiCenter(), UiMiddle())
		UiAlign("center middle")
		UiColor(0, 0, 0, 0.5)
		UiRect(6, 6)
		UiColor(1, 1, 1, 0.9)
		UiRect(4, 4)
	UiPop()
end

local function pauseMenu()
	UiPush()
		UiColor(0, 0, 0, 0.6)
		UiRect(UiWidth(), UiHeight())
	UiPop()
	UiModalBegin()
	UiPush()
		UiTranslate(UiCenter(), 380)
		UiAlign("center middle")
		UiFont(fontBold, 72)
		UiColor(0.95, 0.72, 0.30)
		UiText("Paused")
		UiTranslate(0, 170)
		if flatButton("Resume") then
			setPaused(false)
		end
		UiTranslate(0, 100)
		if flatButton("Restart level") then
			paused = false
			Command("game.restart")
		end
		UiTranslate(0, 100)
		if flatButton("Main menu") then
			paused = false
			Command("game.unpause")
			Command("game.menu")
		end
	UiPop()
	UiModalEnd()
end

function draw(dt)
	if paused then
		pauseMenu()
		return
	end
	crosshair()
	if messageTime > 0 then
		UiPush()
			UiColorFilter(1, 1, 1, math.min(messageTime, 1))
			UiTranslate(UiCenter(), UiHeight() - 160)
			UiAlign("center middle")
			UiFont(fontRegular, 32)
			UiColor(0.95, 0.95, 0.95)
			UiTextShadow(0, 0, 0, 0.6, 2)
			UiText(message)
		UiPop()
	end
end
