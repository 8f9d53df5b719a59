-- table.find and table.contains.
local t = {10, 20, 30, 20}
print(table.find(t, 20), table.find(t, 99), table.contains(t, 30), table.contains(t, 31))
print(table.find({a = "x"}, "x"), table.find({}, nil), table.contains({}, nil))
print(pcall(table.find, 1, 2))
print(table.find({1, 2}, 2.0), table.contains({"1"}, 1))
