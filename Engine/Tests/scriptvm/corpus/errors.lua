-- Runtime errors: positions, variable names in messages, error levels,
-- pcall/xpcall results and error objects of every type.

local function try(f, ...) local r = {pcall(f, ...)}; return tostring(r[1]) .. " " .. tostring(r[2]) end

print(try(function() undefinedFunction() end))
print(try(function() local t = {} t.x() end))
print(try(function() local t = {} t.a.b = 1 end))
print(try(function() local a; a.b = 1 end))
print(try(function() local a; return a[1] end))
print(try(function() local s = "x"; s:nomethod() end))
print(try(function() local t = {}; t:nomethod() end))
local up
print(try(function() return up.field end))
print(try(function() return up() end))
print(try(function() return 1 + nil end))
print(try(function() local n; return n + 1 end))
print(try(function() return someGlobal .. "x" end))
print(try(function() local t = {}; return t .. "x" end))
print(try(function() local t = {}; return t.k.j end))
print(try(function() local t = {}; return -t end))
print(try(function() return #nil end))
print(try(function() return {} < 1 end))
print(try(function() return 1 < "2" end))
print(try(function() return {} <= {} end))
print(try(function() local a = "x"; return a < 1 end))
print(try(function() local t = setmetatable({}, {__index = function(t, k) return nil + k end}); return t.x end))
print(try(function() local t = {}; t[nil] = 1 end))
print(try(function() local x = 0/0; local t = {}; t[x] = 1 end))
print(try(function() string.rep() end))
print(try(function() ("x"):rep("y") end))
print(try(function() setmetatable(1, {}) end))
print(try(function() return math.floor("a") end))
print(try(function() return ipairs() end))
print(try(function() local t = {}; t.x.y.z = 1 end))
print(try(function() for i = 1, "x" do end end))
print(try(function() for i = "a", 2 do end end))
print(try(function() for i = 1, 2, {} do end end))
print(try(function() local f = 5; f() end))
print(try(function() local t = {{}}; t[1].g() end))

-- error levels and values.
local function lvl1() error("at level 1") end
local function lvl2() error("at level 2", 2) end
local function lvl0() error("no position", 0) end
print(try(lvl1))
print(try(function() lvl2() end))
print(try(lvl0))
print(try(function() error() end))
print(try(function() error(nil) end))
print(try(function() error(42) end))
print(try(function() error(true) end))
local ok, t = pcall(error, {code = 1})
print("table error", ok, type(t), t.code)
print("pcall no fn", pcall(pcall))
print("pcall non fn", pcall(42))

-- xpcall: the handler gets the message, its result is returned.
print(xpcall(function() error("boom") end, function(m) return "handled: " .. m end))
print(xpcall(function() return 1, 2, 3 end, print))
print(xpcall(function() local x = nil; return x.y end, function(m) return string.upper(m) end))
print("handler error", xpcall(function() error("a") end, function(m) error("b") end))

-- Errors from nested pcalls keep their own positions.
print(pcall(function()
  local ok, e = pcall(function() error("inner") end)
  error("outer after " .. e)
end))

-- assert.
print(pcall(assert, false))
print(pcall(assert, nil, "custom message"))
print(pcall(assert, 1, 2, 3))
print(pcall(assert, false, 42))

-- tostring(nil) and error with a table having __tostring is not converted by pcall.
local obj = setmetatable({}, {__tostring = function() return "obj!" end})
local ok2, e2 = pcall(error, obj)
print("tostring err", ok2, tostring(e2), e2 == obj)

-- Errors in metamethods and in __index functions carry their position.
local mt = setmetatable({}, {__add = function(a, b) error("no adding") end})
print(try(function() return mt + 1 end))
print(try(function() return tostring(setmetatable({}, {__tostring = function() return 1 end})) end))

-- Stack overflow.
local function forever(n) return 1 + forever(n + 1) end
local okso, eso = pcall(forever, 1)
print("overflow", okso, (string.gsub(eso, "^.-:%d+: ", "")))
local function cforever() return pcall(cforever) end
print("c overflow", pcall(function() local s = string.rep("x", 3); return select("#", cforever()) end))
