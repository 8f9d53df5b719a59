-- The base library: types, conversions, iteration, raw access, environments.

print(type(nil), type(1), type("s"), type({}), type(print), type(true), type(coroutine.create(function() end)))
print(pcall(type))
print(tostring(nil), tostring(true), tostring(12), tostring("s"), tostring(1.5))
print(tonumber("0x1"), tonumber("1e1"), tonumber("  -3  "))
print(rawequal(1, 1), rawequal("a", "a"), rawequal({}, {}), rawlen and "rawlen" or "no rawlen")
local t = setmetatable({}, {__index = function() return "mm" end, __newindex = function() end})
rawset(t, "k", "v")
print(rawget(t, "k"), rawget(t, "missing"), t.missing)
print(select("#"), select("#", nil), select(2, "a", "b", "c"))

-- ipairs stops at the first nil; pairs visits everything (order not printed).
local arr = {10, 20, 30, nil, 50}
local seen = {}
for i, v in ipairs(arr) do seen[#seen + 1] = i .. "=" .. v end
print("ipairs", table.concat(seen, " "))
local keys = {}
for k in pairs({a = 1, b = 2, c = 3, 1, 2}) do keys[#keys + 1] = tostring(k) end
table.sort(keys)
print("pairs", table.concat(keys, " "))
print("next empty", next({}))
local k1, v1 = next({"only"})
print("next", k1, v1)
print(pcall(next, {}, "nokey"))

-- unpack, select, # and holes that are not at the end.
print(#{1, 2, 3}, #{}, #"abc", #{n = 3})

-- Environments.
local function getx() return x end
x = "global x"
local env = {x = "env x"}
setfenv(getx, env)
print(getx(), getfenv(getx) == env, getfenv(print) == _G, getfenv(0) == _G)
print(pcall(setfenv, print, {}))
local function level() return setfenv(1, {print = print, tostring = tostring}) end
print(_G.x, _G._G == _G)
print(pcall(getfenv, -1))

-- gcinfo and collectgarbage return numbers (their values are not printed).
print(type(gcinfo()), type(collectgarbage("count")), collectgarbage("step") ~= nil)
print(collectgarbage("collect"), collectgarbage(), pcall(collectgarbage, "bogus"))
print(collectgarbage("setpause", 200), collectgarbage("setstepmul", 200))

-- loadstring, dofile-like use of functions, string conversion in concat.
local f = loadstring("return ...")
print(f(1, 2, 3))
local g = loadstring("local a, b = ... return a * b")
print(g(6, 7))
print(loadstring("return _VERSION")())
print(1 .. "", 1.5 .. "|", -0.5 .. "")

-- newproxy.
local p = newproxy(true)
getmetatable(p).__index = function(_, k) return k .. "?" end
local q = newproxy(p)
print(type(p), p.abc, q.xyz, getmetatable(p) == getmetatable(q))
print(type(newproxy(false)), getmetatable(newproxy()), pcall(newproxy, {}))

-- print calls tostring through the global.
local saved = tostring
tostring = function(v) return "<" .. saved(v) .. ">" end
print(1, "a", nil)
tostring = saved
print(pcall(print, setmetatable({}, {__tostring = function() return {} end})))

-- dofile and loadfile on a file this script writes.
local fh = io.open("helper.lua", "w")
fh:write("local a = ...\nreturn (a or 0) + 40, 'from file'\n")
fh:close()
print(dofile("helper.lua"))
print(loadfile("helper.lua")(2))
print(loadfile("missing-file.lua") == nil)
local bad = io.open("bad.lua", "w")
bad:write("x = = 1")
bad:close()
print(loadfile("bad.lua"))
print(pcall(dofile, "bad.lua"))
os.remove("helper.lua")
os.remove("bad.lua")

-- unpack and table lengths with explicit ranges.
print(unpack({1, 2, 3}, -1, 1))
print(pcall(unpack, {}, 1, 1e7))
