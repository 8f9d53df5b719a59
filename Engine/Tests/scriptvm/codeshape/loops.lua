-- loops
for i = 10, 1, -1 do print(i) end
for i = 1, 3 do for j = i, 3 do print(i, j) end end
for k, v in pairs(t) do print(k, v) end
for a, b, c, d in f() do end
for x in g, t, nil do break end
local s = 0
for i = 1, 100 do
  if i % 2 == 0 then s = s + i else s = s - 1 end
end
repeat s = s - 1 until s <= 0
repeat local z = s until z
while s < 10 do s = s + 1 if s == 5 then break end end
do local a = 1; do local b = 2 end end
for i = 1, 2 do local function f() return i end end
return s
