-- The in-game interface: a crosshair, the tool in the hand with what it has left, quick save (F5) and
-- quick load (F9, once there is a quick save) with a line when done, the notice of death with Space to
-- respawn, and the pause menu with its options page while the game is paused (Escape pauses and resumes,
-- or leaves the options page for the menu's buttons; the game publishes "game.paused").
#include "widgets.lua"
#include "options.lua"

function init()
	message = ""
	messageTime = 0
end

function handleCommand(command)
	if command == "quicksave" then
		message = "Game saved"
		messageTime = 2
	elseif command == "quickload" then
		message = "Game loaded"
		messageTime = 2
	end
end

local function isPaused()
	return GetBool("game.paused")
end

-- The player at no health lies still until brought back: by Space here, the pause menu's Respawn, a quick
-- load or a restart.
local function isDead()
	return HasKey("game.player.health") and GetFloat("game.player.health") <= 0
end

function tick(dt)
	messageTime = math.max(messageTime - dt, 0)
	if isPaused() then
		-- The game has handled Escape already and resumed: Escape on the options page goes back a page,
		-- to the pause menu's buttons, so the game pauses again before its steps run. The page is modal:
		-- its keys are read inside a modal region.
		UiModalBegin()
		if optionsShown and UiIsKeyPressed("esc") then
			optionsShown = false
			Command("game.pause")
		end
		UiModalEnd()
	elseif isDead() and UiIsKeyPressed("space") then
		Command("game.respawn")
	end
	if UiIsKeyPressed("f5") then
		Command("game.quicksave")
	elseif UiIsKeyPressed("f9") and GetBool("game.canquickload") then
		Command("game.quickload")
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

-- The tools that use something up, and how it reads: shots, planks and bombs are counted ("game.tool.<id>.ammo"
-- is a whole number); the blowtorch burns its fuel in seconds. The sledgehammer, the spray can and the
-- extinguisher use nothing up: their name alone.
local counted = {shotgun = true, plank = true, pipebomb = true, gun = true, bomb = true, rocket = true}

local function ammoText(id)
	if counted[id] then
		return tostring(GetInt("game.tool." .. id .. ".ammo"))
	elseif id == "blowtorch" then
		-- Whole seconds, rounded up: "0 s" only once the torch is out of fuel.
		return math.ceil(math.max(GetFloat("game.tool.blowtorch.ammo"), 0)) .. " s"
	end
	return nil
end

-- The tool in the hand ("game.player.tool") by its name and, under it, what it has left, in the bottom
-- right corner. Nothing while no tool is in the hand, or while driving or using a screen, where the tool
-- is put away.
local function toolPanel()
	local id = GetString("game.player.tool")
	local name = GetString("game.tool." .. id .. ".name")
	if name == "" or GetBool("game.player.usevehicle") or GetBool("game.player.usescreen") then
		return
	end
	local ammo = ammoText(id)
	UiPush()
		UiTranslate(UiWidth() - 60, UiHeight() - 50)
		UiAlign("right bottom")
		UiColor(0.95, 0.95, 0.95)
		UiTextShadow(0, 0, 0, 0.6, 2)
		if ammo then
			UiFont(fontBold, 56)
			UiText(ammo)
			UiTranslate(0, -66)
		end
		UiFont(fontRegular, 30)
		UiText(name)
	UiPop()
end

local function pauseMenu()
	UiPush()
		UiColor(0, 0, 0, optionsShown and 0.85 or 0.6)
		UiRect(UiWidth(), UiHeight())
	UiPop()
	UiModalBegin()
	if optionsShown then
		optionsPage(true)
		UiModalEnd()
		return
	end
	UiPush()
		UiTranslate(UiCenter(), 380)
		UiAlign("center middle")
		UiFont(fontBold, 72)
		UiColor(0.95, 0.72, 0.30)
		UiText("Paused")
		UiTranslate(0, 170)
		-- Resuming would only go back to lying still: a dead player gets up in its place.
		if isDead() then
			if flatButton("Respawn") then
				Command("game.respawn")
				Command("game.unpause")
			end
		elseif flatButton("Resume") then
			Command("game.unpause")
		end
		UiTranslate(0, 100)
		if flatButton("Restart level") then
			Command("game.restart")
		end
		UiTranslate(0, 100)
		if flatButton("Options") then
			openOptions()
		end
		UiTranslate(0, 100)
		if flatButton("Main menu") then
			Command("game.unpause")
			Command("game.menu")
		end
	UiPop()
	UiModalEnd()
end

-- What happened and the way back, over the fallen view.
local function deathNotice()
	UiPush()
		UiTranslate(UiCenter(), UiMiddle() - 60)
		UiAlign("center middle")
		UiTextShadow(0, 0, 0, 0.7, 3)
		UiFont(fontBold, 72)
		UiColor(0.90, 0.25, 0.20)
		UiText("You died")
		UiTranslate(0, 100)
		UiFont(fontRegular, 36)
		UiColor(0.95, 0.95, 0.95)
		UiText("Press Space to respawn")
		if GetBool("game.canquickload") then
			UiTranslate(0, 56)
			UiFont(fontRegular, 30)
			UiColor(0.85, 0.86, 0.88)
			UiText("or F9 to load the quick save")
		end
	UiPop()
end

function draw(dt)
	if isPaused() then
		pauseMenu()
		return
	end
	-- Escape left the pause menu and the page with it.
	optionsShown = false
	if isDead() then
		deathNotice()
	else
		crosshair()
		toolPanel()
	end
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
