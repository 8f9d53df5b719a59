-- The collector seen from scripts: weak tables, finalizers of proxies,
-- garbage that must not take live objects with it.

local weakK = setmetatable({}, {__mode = "k"})
local weakV = setmetatable({}, {__mode = "v"})
local weakKV = setmetatable({}, {__mode = "kv"})
local keep = {}
for i = 1, 10 do
  local k = {}
  weakK[k] = i
  weakV[i] = {}
  weakKV[k] = {}
  if i % 2 == 0 then keep[#keep + 1] = k end
end
weakV.str = "strings stay"
weakK.str = "strings stay as keys"
weakV[11] = keep[1]
collectgarbage()
collectgarbage()
local function count(t) local n = 0 for _ in pairs(t) do n = n + 1 end return n end
print("weak k", count(weakK), "weak v", count(weakV), "weak kv", count(weakKV), weakV.str, weakV[11] == keep[1])

-- Finalizers run once, for unreachable proxies only.
local finalized = {}
local function proxy(name)
  local p = newproxy(true)
  getmetatable(p).__gc = function() finalized[#finalized + 1] = name end
  return p
end
local kept = proxy("kept")
do local dropped = proxy("dropped") end
proxy("dropped too")
collectgarbage()
collectgarbage()
table.sort(finalized)
print("finalized", table.concat(finalized, " "), kept ~= nil)

-- Lots of garbage while live structures keep their contents.
local live = {}
for i = 1, 200 do live[i] = {id = i, name = "item" .. i} end
for round = 1, 10 do
  local garbage = {}
  for i = 1, 300 do garbage[i] = {i, tostring(i), {i}} end
  local s = ""
  for i = 1, 50 do s = s .. i end
end
local ok = true
for i = 1, 200 do if live[i].id ~= i or live[i].name ~= "item" .. i then ok = false end end
print("live intact", ok)

-- Closures and coroutines that outlive their creators.
local makers = {}
for i = 1, 100 do
  local captured = {value = i}
  makers[i] = function() return captured.value end
end
collectgarbage()
local s = 0
for i = 1, 100 do s = s + makers[i]() end
print("closures", s)
local gens = {}
for i = 1, 20 do
  gens[i] = coroutine.wrap(function() local t = {i}; coroutine.yield(t[1]); coroutine.yield(t[1] * 2) end)
  gens[i]()
end
collectgarbage()
local g = 0
for i = 1, 20 do g = g + gens[i]() end
print("coroutines", g)

-- A weak-valued cache.
local cache = setmetatable({}, {__mode = "v"})
local function get(k) local v = cache[k]; if not v then v = {k}; cache[k] = v end; return v end
local held = get("a")
get("b")
collectgarbage()
print("cache", cache.a == held, cache.b)

-- Step through collections explicitly.
collectgarbage("stop")
local junk = {}
for i = 1, 1000 do junk[i] = {} end
junk = nil
collectgarbage("restart")
local steps = 0
repeat steps = steps + 1 until collectgarbage("step", 1) or steps > 10000
print("steps finished", steps <= 10000)
print(collectgarbage("setpause", 100), collectgarbage("setpause", 200))
