function init()
	crates = FindBodies("crate", true)
	mine = FindBodies("crate")
	car = FindVehicle("car")
	lamp = FindLight("lamp")
	SetTag(crates[1], "seen", GetTagValue(crates[1], "crate"))
	RemoveTag(lamp, "lamp")
end
function tick(dt)
	for i = 1, #crates do
		if IsHandleValid(crates[i]) and HasTag(crates[i], "seen") then Delete(crates[i]) end
	end
	Delete(FindShape("piece", true))
	SetInt("level.count", #FindShapes("piece", true))
	SetValue("x", 10, "bounce", 0.5)
end
function update(dt)
	Delete(car)
	t = TransformToParentTransform(Transform(Vec(1, 2, 3), QuatEuler(10, 20, 30)), Transform(Vec(), Quat()))
	s = TransformStr(t) .. VecStr(VecNormalize(Vec())) .. QuatStr(QuatSlerp(Quat(), QuatAxisAngle({0, 1, 0}, 90), GetTime()))
end
