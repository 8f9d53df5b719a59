-- assignments, arithmetic, folding
local a, b, c = 1
a, b = b, a
local t, i = {}, 1
t[i], i = i, t[i]
i, t[i] = t[i], i
a, b, c = f()
a, b = 1, 2, 3
x, y = y
local n = 1 + 2 * 3 - 4 / 2 ^ 2 % 3
local m = -(1)
local p = -a
local q = 2 ^ 10
local r = 1 / 0
local s = 0 % 0
local l = #t + #"abc"
local cc = "a" .. "b" .. c .. 1 .. 2
local d = a + b * c - (a - b) / c ^ a % b
local e = -a ^ 2
local f1 = not a == b
local g = a .. b .. (c .. a) .. b
x = 1 + 2
x = 1 / 0
x = -(1)
x = not not y
x = 10 - 3 * 2
local h = 5 - -3 + -(-4)
t.x, t.y = t.y, t.x
return a, b, c, n, m
