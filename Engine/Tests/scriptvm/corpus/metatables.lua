-- Metatables: arithmetic, comparison, indexing chains, calls, concatenation.

local V = {}
V.__index = V
local function vec(x, y) return setmetatable({x = x, y = y}, V) end
V.__add = function(a, b) return vec(a.x + b.x, a.y + b.y) end
V.__sub = function(a, b) return vec(a.x - b.x, a.y - b.y) end
V.__mul = function(a, b)
  if type(a) == "number" then return vec(a * b.x, a * b.y) end
  if type(b) == "number" then return vec(a.x * b, a.y * b) end
  return a.x * b.x + a.y * b.y
end
V.__div = function(a, b) return vec(a.x / b, a.y / b) end
V.__mod = function(a, b) return vec(a.x % b, a.y % b) end
V.__pow = function(a, b) return vec(a.x ^ b, a.y ^ b) end
V.__unm = function(a) return vec(-a.x, -a.y) end
V.__eq = function(a, b) return a.x == b.x and a.y == b.y end
V.__lt = function(a, b) return a.x < b.x or (a.x == b.x and a.y < b.y) end
V.__le = function(a, b) return not (b < a) end
V.__tostring = function(a) return "(" .. a.x .. "," .. a.y .. ")" end
V.__concat = function(a, b) return tostring(a) .. "|" .. tostring(b) end
V.__len = function(a) return 2 end
V.__call = function(self, k) return self[k] end
function V:len2() return self.x * self.x + self.y * self.y end

local a, b = vec(1, 2), vec(3, 4)
print("arith", tostring(a + b), tostring(b - a), a * b, tostring(2 * a), tostring(a * 3))
print("more", tostring(b / 2), tostring(vec(7, 9) % 4), tostring(a ^ 2), tostring(-a))
print("eq", a == vec(1, 2), a ~= vec(1, 2), a == b, rawequal(a, vec(1, 2)))
print("order", a < b, b < a, a <= b, b <= a, a > b, a >= vec(1, 2))
print("concat", a .. b, a .. "s", "s" .. a, 1 .. a)
print("len", #a, "call", a("x"), a("y"), "method", b:len2())

-- __index as a function and as a chain of tables.
local base = {greet = function() return "base" end, level = "base"}
local mid = setmetatable({level = "mid"}, {__index = base})
local top = setmetatable({}, {__index = mid})
print("chain", top.level, top.greet(), rawget(top, "level"))
local computed = setmetatable({}, {__index = function(t, k) return k .. "!" end})
print("computed", computed.hello, computed[1])

-- __newindex to a table and to a function; rawset bypasses.
local store = {}
local proxy = setmetatable({}, {__newindex = store})
proxy.a = 1
print("newindex table", rawget(proxy, "a"), store.a)
local log = {}
local logged = setmetatable({}, {__newindex = function(t, k, v) log[#log + 1] = k .. "=" .. tostring(v); rawset(t, k, v) end})
logged.x = 1; logged.x = 2; logged.y = 3
print("newindex fn", table.concat(log, " "), logged.x)

-- A read-only table.
local function readonly(t)
  return setmetatable({}, {__index = t, __newindex = function() error("read-only table", 2) end})
end
local ro = readonly({k = 1})
print("readonly", ro.k, pcall(function() ro.k = 2 end))

-- __eq is consulted only for two tables with the same metamethod.
local E1 = {__eq = function() return true end}
local E2 = {__eq = function() return true end}
local x, y, z = setmetatable({}, E1), setmetatable({}, E1), setmetatable({}, E2)
print("eq rules", x == y, x == z, 1 == x)

-- __lt between different types is an error; strings and numbers compare.
print("lt mixed", pcall(function() return {} < {} end))
print("strings", "a" < "b", "abc" < "abd", "Z" < "a", "" < "a", "a\0b" < "a\0c")

-- __metatable protects the metatable.
local guarded = setmetatable({}, {__metatable = "locked"})
print("guarded", getmetatable(guarded), pcall(setmetatable, guarded, {}))

-- __index on strings: the string library.
local s = "hello"
print("string methods", s:upper(), s:len(), ("x"):rep(3), #s)

-- __tostring used by print, __call with many arguments and results.
local callable = setmetatable({}, {__call = function(self, ...) return select("#", ...), ... end})
print("call", callable(1, 2, 3))
print(setmetatable({}, {__tostring = function() return "custom" end}))

-- Inheritance with methods.
local Animal = {}
Animal.__index = Animal
function Animal.new(name, sound) return setmetatable({name = name, sound = sound}, Animal) end
function Animal:speak() return self.name .. " says " .. self.sound end
local Dog = setmetatable({}, {__index = Animal})
Dog.__index = Dog
function Dog.new(name) local d = Animal.new(name, "woof"); return setmetatable(d, Dog) end
function Dog:fetch() return self.name .. " fetches" end
local d = Dog.new("rex")
print("inherit", d:speak(), d:fetch(), getmetatable(d) == Dog)

-- Arithmetic on strings that are numbers, and errors on those that are not.
print("coerce", "10" + 5, "3" * "4", 10 .. 20, "0x10" + 0, " 5 " + 1)
print("coerce err", pcall(function() return "abc" + 1 end))
print("no mm", pcall(function() return {} + 1 end))
print("no len", pcall(function() return #5 end))

-- __index loops are caught.
local loop1 = {}
local loop2 = {}
setmetatable(loop1, {__index = loop2})
setmetatable(loop2, {__index = loop1})
local ok, err = pcall(function() return loop1.missing end)
print("loop", ok, err)

-- Native functions as metamethods: results, errors, hooks and coroutines.
local typed = setmetatable({}, {__index = type, __newindex = rawset, __call = type, __concat = rawequal})
print("native index", typed.anything, typed[1], rawget(typed, "anything"))
typed.stored = 7
print("native newindex", rawget(typed, "stored"), typed(1, 2), typed .. typed)
local raising = setmetatable({}, {__index = error})
local raised, value = pcall(function() return raising[0] end)
print("native error", raised, value == raising)
local seen = {}
debug.sethook(function(event)
  local info = debug.getinfo(2, "n")
  if info and info.name == nil and event == "call" then seen[#seen + 1] = debug.getinfo(2, "S").what end
end, "c")
local _ = typed.hooked
debug.sethook()
print("native hook", #seen > 0, seen[#seen])
local co = coroutine.create(function() return typed.inside, coroutine.yield(typed.before) end)
print("native co", coroutine.resume(co))
print("native co", coroutine.resume(co, "back"))
local yielding = setmetatable({}, {__index = coroutine.yield})
print("native yield", coroutine.resume(coroutine.create(function() return yielding.x end)))
