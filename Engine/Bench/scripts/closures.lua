-- tiny: 1
-- Closures and upvalues: closures made in loops (each capturing a fresh
-- local), shared upvalues read and written by several closures, iterators
-- that are closures, composition and currying. Size: thousands of rounds.
local k = tonumber(arg and arg[1]) or 300
local n = k * 1000

local function counter()
  local count = 0
  return function() count = count + 1; return count end,
         function() return count end,
         function(v) count = v end
end

local function compose(f, g) return function(x) return f(g(x)) end end
local function curry(f) return function(a) return function(b) return f(a, b) end end end
local function add(a, b) return (a + b) % 65521 end

local function range(from, to)
  local i = from - 1
  return function()
    if i < to then
      i = i + 1
      return i
    end
  end
end

local check = 0
local inc, get, set = counter()
local double = function(x) return x * 2 % 65521 end
local addOne = curry(add)(1)
local both = compose(double, addOne)
for r = 1, n do
  -- A closure per iteration over the loop's own fresh local.
  local fs = {}
  for j = 1, 8 do fs[j] = function(x) return x + j + r % 7 end end
  local s = 0
  for j = 1, 8 do s = s + fs[j](j) end
  inc()
  if get() > 1000 then set(0) end
  -- Upvalues shared by a pair of closures made in the same scope.
  local total = 0
  local function push(v) total = total + v end
  local function pop() local t = total; total = 0; return t end
  for v in range(1, 4) do push(v * r % 11) end
  check = (check + s + pop() + both(r % 1000) + get()) % 65521
end
print("closures", k, check)
