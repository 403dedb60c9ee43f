-- The first level's script. It hands the player every tool with its ammunition as the level starts (the
-- sledgehammer, first of them, is in the hand), and runs the porch: the lamp over the house door lights up
-- with a click while the player stands before the door, and goes dark again, with another click, once
-- the player walks away.

-- The tools of this level, in the order of their keys 1 to 9 and 0, with their ammunition: shots, planks
-- or bombs, and the blowtorch's fuel in seconds. The sledgehammer, spray can and extinguisher need none.
tools = {
	{"sledge"}, {"spraycan"}, {"extinguisher"}, {"blowtorch", 60.0}, {"shotgun", 20}, {"plank", 10},
	{"pipebomb", 5}, {"gun", 40}, {"bomb", 5}, {"rocket", 10},
}

function giveTools()
	for i = 1, #tools do
		local id, ammo = tools[i][1], tools[i][2]
		SetBool("game.tool." .. id .. ".enabled", true)
		if id == "blowtorch" then
			SetFloat("game.tool." .. id .. ".ammo", ammo)
		elseif ammo then
			SetInt("game.tool." .. id .. ".ammo", ammo)
		end
	end
end

function init()
	giveTools()
	porch = FindTrigger("porch")
	lamp = FindLight("porchlamp")
	clickOn = LoadSound("clickdown")
	clickOff = LoadSound("clickup")
	lit = false
	-- The level gives the lamp no colour, so that it stays dark wherever this script does not run.
	SetLightEnabled(lamp, false)
	SetLightColor(lamp, 1.0, 0.6, 0.25)
end

function tick(dt)
	local near = IsPointInTrigger(porch, GetPlayerPos())
	if near ~= lit then
		lit = near
		SetLightEnabled(lamp, lit)
		if lit then
			PlaySound(clickOn, GetLightPos(lamp), 0.7)
		else
			PlaySound(clickOff, GetLightPos(lamp), 0.7)
		end
	end
end
