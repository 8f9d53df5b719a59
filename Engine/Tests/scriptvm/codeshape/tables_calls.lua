-- tables, calls, methods, varargs
local t = {1, 2, 3; "four", [5] = 5, six = 6, ["seven"] = 7, f(), g()}
local u = {f()}
local v = {...}
local w = {..., 1}
local big = {1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,63,64,65,66,67,68,69,70,71,72,73,74,75,76,77,78,79,80,81,82,83,84,85,86,87,88,89,90,91,92,93,94,95,96,97,98,99,100,101,102,103,104,105,106,107,108,109,110,111,112,113,114,115,116,117,118,119,120}
t.a.b.c = t[1][2]
t:m(1, 2):n(...)
obj.x:y "str"
obj.z {1, 2}
print(select('#', ...))
local function va(...)
  local a, b = ...
  return ..., a, b
end
local function old(a, ...) return arg end
local function both(...) local x = arg; return ... end
function t.a.b:c(x) return self, x end
function g1() end
function g2.field() end
return f(g(h(1)))
