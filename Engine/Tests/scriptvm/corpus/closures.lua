-- Closures: shared and separate upvalues, loops that capture, recursion.

local function counter()
  local n = 0
  return function() n = n + 1; return n end, function() return n end
end
local inc, get = counter()
inc(); inc()
print("counter", get(), inc(), get())
local inc2 = counter()
print("separate", inc2(), get())

-- Each iteration of a numeric for has its own control variable.
local fs = {}
for i = 1, 5 do fs[i] = function() return i * 10 end end
local out = {}
for i = 1, 5 do out[#out + 1] = fs[i]() end
print("for", table.concat(out, " "))

-- The generic for too, and a while loop's block locals.
local gs = {}
for k, v in ipairs({"a", "b", "c"}) do gs[k] = function() return k .. v end end
print("ipairs", gs[1](), gs[2](), gs[3]())
local ws, j = {}, 0
while j < 3 do
  j = j + 1
  local captured = j * j
  ws[j] = function() captured = captured + 1; return captured end
end
print("while", ws[1](), ws[1](), ws[2](), ws[3]())

-- repeat's condition sees the body's locals; a captured one is closed on exit.
local rs = {}
local r = 0
repeat
  local x = r
  rs[#rs + 1] = function() return x end
  r = r + 1
until x >= 2
print("repeat", rs[1](), rs[2](), rs[3]())

-- break closes the upvalues of the blocks it leaves.
local bs = {}
for i = 1, 10 do
  local y = i
  bs[i] = function() y = y + 100; return y end
  if i == 3 then break end
end
print("break", bs[1](), bs[2](), bs[3](), bs[3]())

-- Nested closures reach upvalues two levels out.
local function outer(a)
  return function(b)
    return function(c) a = a + 1; return a + b + c end
  end
end
local f = outer(1)(10)
print("nested", f(100), f(100))

-- Recursion through a local function and mutual recursion through upvalues.
local function fact(n) if n <= 1 then return 1 end return n * fact(n - 1) end
local isEven, isOdd
function isEven(n) if n == 0 then return true end return isOdd(n - 1) end
function isOdd(n) if n == 0 then return false end return isEven(n - 1) end
print("recursion", fact(10), isEven(10), isOdd(7), isEven(7))

-- Deep recursion that is not a tail call, and tail calls that never grow the stack.
local function depth(n) if n == 0 then return 0 end return 1 + depth(n - 1) end
local function loop(n, acc) if n == 0 then return acc end return loop(n - 1, acc + 2) end
print("depth", depth(5000), loop(100000, 0))

-- Functions as values in tables, methods with self.
local obj = {v = 5}
function obj.get(self) return self.v end
function obj:add(d) self.v = self.v + d; return self end
print("method", obj:add(3):add(4):get(), obj.get(obj))

-- Upvalues shared between sibling closures survive the frame.
local function pair()
  local shared = {}
  local function put(k, v) shared[k] = v end
  local function take(k) local v = shared[k]; shared[k] = nil; return v end
  return put, take
end
local put, take = pair()
put("a", 1); put("b", 2)
print("shared", take("a"), take("a"), take("b"))

-- A closure made in a loop over a changing upvalue.
local acc = 0
local adders = {}
for i = 1, 4 do
  adders[i] = function() acc = acc + i; return acc end
end
for i = 4, 1, -1 do adders[i]() end
print("acc", acc)

-- setfenv/getfenv on closures.
local function readsGlobal() return someGlobal end
someGlobal = "global"
setfenv(readsGlobal, {someGlobal = "private"})
print("fenv", readsGlobal(), someGlobal, getfenv(readsGlobal).someGlobal)
