for _, f in ipairs({Vec, Quat, Transform, FindBody, Delete, SetTag, GetDescription, IsHandleValid, Command}) do
	pcall(f, 0 / 0, {pos = {}}, "x", -1, 1e300, nil, true)
end
Delete(1) Delete(2) Delete(3) Delete(4)
function tick() while true do end end
