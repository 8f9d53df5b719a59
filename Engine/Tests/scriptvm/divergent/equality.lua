-- A table with "__eq" on the left decides its equality with other types.
local calls = 0
local mt = {__eq = function(a, b) calls = calls + 1; return b == "name" end}
local t = setmetatable({}, mt)
print(t == "name", t == "other", t ~= "name", "name" == t, 1 == t, calls)
print(table.find({"x", "name"}, t), table.contains({1, 2}, t), table.contains({"name"}, t))
