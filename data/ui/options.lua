-- The options page of the main menu and the pause menu: the display mode and size, graphics quality and
-- render scale, the three volumes, and the mouse (sensitivity, smoothing, inverted look). Each choice is
-- written to its "options" key at once, a slider's when it is let go; the game reads the keys every frame
-- and saves "options.xml". A new display mode is applied by the game starting over in the main menu, so
-- the pause menu leaves it to the main menu's page. Escape or Back closes the page.
#include "widgets.lua"

local knob = "gfx/sliderknob.png"
local knobWidth = 24
local travel = 336          -- how far a slider's knob moves, in units
local rowHeight = 60

local modeNames = {"Fullscreen", "Window", "Borderless"}
local qualityNames = {"Low", "Medium", "High"}

optionsShown = false
local held = {}             -- the knob position of a slider being dragged, by option key
local pendingMode = 0
local pendingResolution = 0

local function clamp(value, low, high)
	return math.max(low, math.min(high, value))
end

function openOptions()
	optionsShown = true
	held = {}
	pendingMode = clamp(GetInt("options.display.mode"), 0, 2)
	pendingResolution = math.max(GetInt("options.display.resolution"), 0)
end

local function label(text)
	UiPush()
		UiTranslate(-40, 0)
		UiAlign("right middle")
		UiFont(fontRegular, 30)
		UiColor(0.85, 0.86, 0.88)
		UiText(text)
	UiPop()
end

-- A button right of the labels that steps through count choices; the next index when clicked.
local function choiceButton(text, index, count)
	local clicked
	UiPush()
		UiTranslate(40 + 180, 0)
		clicked = flatButton(text, 360, 50)
	UiPop()
	if clicked then
		return (index + 1) % count
	end
	return index
end

-- A slider right of the labels for the whole numbers low to high of an option key.
local function optionSlider(key, low, high, unit)
	local x = held[key]
	if x == nil then
		x = (clamp(GetInt(key), low, high) - low) / (high - low) * travel
	end
	UiPush()
		UiTranslate(40, 0)
		UiAlign("left middle")
		UiColor(0.15, 0.17, 0.21, 0.9)
		UiRect(travel + knobWidth, 8)
		UiColor(0.95, 0.72, 0.30)
		UiRect(x + knobWidth / 2, 8)
		UiColor(1, 1, 1)
		local moved, released = UiSlider(knob, "x", x, 0, travel)
		local value = low + math.floor((high - low) * moved / travel + 0.5)
		if released then
			SetInt(key, value)
			held[key] = nil
		elseif moved ~= x then
			held[key] = moved
		end
		UiTranslate(travel + knobWidth + 24, 0)
		UiFont(fontRegular, 30)
		UiColor(0.95, 0.95, 0.95)
		UiText(value .. unit)
	UiPop()
end

local function displayRows()
	label("Display mode")
	local mode = choiceButton(modeNames[pendingMode + 1], pendingMode, 3)
	if mode ~= pendingMode then
		pendingMode = mode
		pendingResolution = 0
	end
	UiTranslate(0, rowHeight)

	label("Resolution")
	local count = GetDisplayResolutionCount(pendingMode)
	if count > 0 then
		pendingResolution = math.min(pendingResolution, count - 1)
		local w, h = GetDisplayResolution(pendingMode, pendingResolution)
		pendingResolution = choiceButton(w .. " x " .. h, pendingResolution, count)
	end
	UiTranslate(0, rowHeight)

	if pendingMode ~= GetInt("options.display.mode") or pendingResolution ~= GetInt("options.display.resolution") then
		UiPush()
			UiTranslate(40 + 180, 0)
			if flatButton("Apply display", 360, 50) then
				SetInt("options.display.mode", pendingMode)
				SetInt("options.display.resolution", pendingResolution)
				Command("game.applydisplay")
			end
		UiPop()
	end
	UiTranslate(0, rowHeight)
end

-- Draws the page over what the caller drew behind it. inGame: opened from the pause menu.
function optionsPage(inGame)
	UiPush()
		UiTranslate(UiCenter(), 110)
		UiAlign("center middle")
		UiFont(fontBold, 64)
		UiColor(0.95, 0.72, 0.30)
		UiText("Options")
	UiPop()

	UiPush()
		UiTranslate(UiCenter(), 220)
		if inGame then
			label("Display")
			UiPush()
				UiTranslate(40, 0)
				UiAlign("left middle")
				UiFont(fontRegular, 30)
				UiColor(0.70, 0.72, 0.76)
				UiText("Changed in the main menu's options")
			UiPop()
			UiTranslate(0, rowHeight * 3)
		else
			displayRows()
		end

		label("Graphics quality")
		local quality = clamp(GetInt("options.gfx.quality"), 1, 3)
		local chosen = choiceButton(qualityNames[quality], quality - 1, 3) + 1
		if chosen ~= quality then
			SetInt("options.gfx.quality", chosen)
		end
		UiTranslate(0, rowHeight)

		label("Render scale")
		optionSlider("options.gfx.renderscale", 25, 100, " %")
		UiTranslate(0, rowHeight)
		label("Sound volume")
		optionSlider("options.audio.soundvolume", 0, 100, " %")
		UiTranslate(0, rowHeight)
		label("Ambience volume")
		optionSlider("options.audio.ambiencevolume", 0, 100, " %")
		UiTranslate(0, rowHeight)
		label("Music volume")
		optionSlider("options.audio.musicvolume", 0, 100, " %")
		UiTranslate(0, rowHeight)
		label("Mouse sensitivity")
		optionSlider("options.input.sensitivity", 10, 400, " %")
		UiTranslate(0, rowHeight)
		label("Mouse smoothing")
		optionSlider("options.input.smoothing", 0, 100, " %")
		UiTranslate(0, rowHeight)

		label("Invert mouse look")
		local invert = GetInt("options.input.invert") ~= 0 and 1 or 0
		local flipped = choiceButton(invert == 1 and "On" or "Off", invert, 2)
		if flipped ~= invert then
			SetInt("options.input.invert", flipped)
		end
	UiPop()

	UiPush()
		UiTranslate(UiCenter(), UiHeight() - 90)
		if flatButton("Back") or UiIsKeyPressed("esc") then
			optionsShown = false
		end
	UiPop()
end
