-- The debug library and hooks seen from scripts.

local function where() local info = debug.getinfo(2, "Sl"); return info.short_src .. ":" .. info.currentline end
print("where", where())
local function describe(f)
  local i = debug.getinfo(f, "S")
  return i.what .. " " .. i.source .. " " .. i.short_src .. " " .. i.linedefined .. "-" .. i.lastlinedefined
end
print(describe(describe), describe(print))
print(debug.getinfo(1, "S").what, debug.getinfo(print).what, debug.getinfo(100))
local function named() return debug.getinfo(1, "n") end
local info = named()
print("name", info.name, info.namewhat)
local obj = {}
function obj.method() return debug.getinfo(1, "n") end
local mi = obj.method()
print("field name", mi.name, mi.namewhat)
local gi = (function() return debug.getinfo(1, "u") end)()
print("nups", gi.nups)

-- Locals by index, with real names.
local function locals(a, b)
  local c = a + b
  local names = {}
  local i = 1
  while true do
    local name, value = debug.getlocal(1, i)
    if not name then break end
    names[#names + 1] = name .. "=" .. (type(value) == "table" and "table" or tostring(value))
    i = i + 1
  end
  return table.concat(names, " ")
end
print("locals", locals(1, 2))
local function setl() local v = 1; debug.setlocal(1, 1, 99); return v end
print("setlocal", setl())
print(pcall(debug.getlocal, 50, 1))


-- A line hook on a loop written on one line fires on every iteration.
local lines = {}
local x = 0
debug.sethook(function(event, line) lines[#lines + 1] = line end, "l")
for i = 1, 3 do x = x + 1 end
debug.sethook()
print("line hook", #lines, x)
local hooks = {}
local function target() local a = 1; return a end
debug.sethook(function(event) hooks[#hooks + 1] = event end, "cr")
target()
debug.sethook()
print("call/return", table.concat(hooks, " "))
print("gethook", debug.gethook())
local counted = 0
debug.sethook(function() counted = counted + 1 end, "", 100)
for i = 1, 1000 do end
debug.sethook()
print("count hook fired", counted > 5)
local hf = function() end
debug.sethook(hf, "l", 5)
local h, mask, count = debug.gethook()
debug.sethook()
print("gethook", h == hf, mask, count)

-- Hooks in coroutines are per thread.
local co = coroutine.create(function()
  local ev = 0
  debug.sethook(function() ev = ev + 1 end, "l")
  local y = 1
  y = y + 1
  debug.sethook()
  return ev > 0
end)
print("coroutine hook", coroutine.resume(co))
print("main hook", debug.gethook())
-- A hook set on a resuming thread from the coroutine it resumed takes effect
-- when that thread carries on; a count hook that clears itself stops.
local outer = coroutine.create(function()
  local me = coroutine.running()
  local inner = coroutine.create(function()
    debug.sethook(me, function(event, line) lines[#lines + 1] = line end, "l")
    coroutine.yield()
  end)
  lines = {}
  coroutine.resume(inner)
  local z = 0
  for i = 1, 3 do z = z + i end
  debug.sethook()
  return #lines, z
end)
print("hook on the resumer", coroutine.resume(outer))
local fired = 0
debug.sethook(function()
  fired = fired + 1
  if fired == 3 then debug.sethook() end
end, "", 1)
for i = 1, 100 do fired = fired + 0 end
print("self-clearing count hook", fired)

-- getinfo with a function and with a coroutine level.
local co2 = coroutine.create(function() coroutine.yield() end)
coroutine.resume(co2)
local ci = debug.getinfo(co2, 1, "S")
print("thread level", ci and ci.what)
print(pcall(debug.getinfo, "x"))

-- Registry, metatables and environments.
print(type(debug.getregistry()), debug.getmetatable("").__index == string)
local mt = {}
print(debug.setmetatable(10, mt) == 10, getmetatable(5) == mt)
debug.setmetatable(10, nil)
print(getmetatable(5))
local fenvFn = function() end
print(debug.getfenv(fenvFn) == _G, debug.setfenv(fenvFn, {}) == fenvFn)
print(pcall(debug.setfenv, 5, {}))
print("tail", (function() return debug.getinfo(1, "S").what end)())
local function tailCaller() return debug.getinfo(2, "S") end
local function viaTail() return tailCaller() end
print("via tail", viaTail().what)
