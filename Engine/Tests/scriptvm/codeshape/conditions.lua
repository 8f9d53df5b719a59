-- conditions and logic
local a, b, c = f(), g(), h()
local x = a and b or c
local y = not not a
local z = a < b
local w = (a == b) == (b ~= c)
if a and (b or c) then x = 1 elseif not a then x = 2 else x = 3 end
if a > b and b >= c or c <= a then y = a .. b .. c end
while a or b do a = a - 1 end
while nil do end
while true do if x then break end end
if 1 then x = 1 end
if nil then x = 2 end
if false or x then x = 3 end
x = a or 5
y = a and nil
z = (a or b) and (c or d)
t = {a and b, a or b, not a, a == nil}
return x and y, x or y
