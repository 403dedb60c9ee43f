-- The first level's porch: the lamp over the house door lights up with a click while the player stands
-- before the door, and goes dark again, with another click, once the player walks away.

function init()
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
