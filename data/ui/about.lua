-- The credits: who made the game and what it is built with. Escape or the button goes back to the menu.
#include "widgets.lua"

local lines = {
	{"Brokvale", fontBold, 64},
	{"Made by the Brokvale developers", fontRegular, 32},
	{"", fontRegular, 32},
	{"Built with", fontBold, 32},
	{"Lua 5.1, SDL2, OpenGL through GLEW, zlib, libpng, libjpeg, libogg and libvorbis", fontRegular, 28},
	{"Dear ImGui, stb_truetype and stb_rect_pack, and RapidXml", fontRegular, 28},
	{"", fontRegular, 28},
	{"Letters", fontBold, 32},
	{"DejaVu Sans, by the DejaVu fonts project (see fonts/DejaVu-LICENSE.txt)", fontRegular, 28},
	{"", fontRegular, 28},
	{"Every level, model, sound and picture is made by the game's own tools.", fontRegular, 28},
}

function init()
	fade = 0
end

function tick(dt)
	fade = math.min(fade + dt * 2, 1)
	if UiIsKeyPressed("esc") then
		Command("game.menu")
	end
end

function draw(dt)
	backdrop()
	UiColorFilter(1, 1, 1, fade)

	UiPush()
		UiTranslate(UiCenter(), 180)
		UiAlign("center top")
		for i = 1, #lines do
			local text, font, size = lines[i][1], lines[i][2], lines[i][3]
			UiFont(font, size)
			if font == fontBold then
				UiColor(0.95, 0.72, 0.30)
			else
				UiColor(0.85, 0.86, 0.88)
			end
			if text ~= "" then
				UiText(text)
			end
			UiTranslate(0, size + 16)
		end
	UiPop()

	UiPush()
		UiTranslate(UiCenter(), UiHeight() - 140)
		if flatButton("Back") then
			Command("game.menu")
		end
	UiPop()
end
