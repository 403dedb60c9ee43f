SetString("savegame.mission.x", "done")
SetBool("options.gfx.vsync", false)
ClearKey("options")
n = GetIntParam("n", 3) + GetFloatParam("f", 0.5)
if GetBool("savegame.mission.x") then Command("game.pause") end
Command("game.path.has", "../x")
Command("game.startlevel", "../../etc/passwd")
Command("game.openurl", "https://example.org/;ls")
function tick()
	ListKeys("savegame")
	Command("game.respawn")
	Command("game.unpause")
end
